// Descriptor strings: the current layout byte for byte, round trips, older layouts,
// malformed lines and the short labels.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <memory>

#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"
#include "platform/text.h"

namespace velt {
namespace {

std::unique_ptr<TSpdc> Spdc(TSpdcMode m, TBLMode bl = blNone) {
    auto d = std::make_unique<TSpdc>();
    d->SetName("DC0003");
    d->SetMode(m);
    d->SetBLMode(bl);
    return d;
}

std::unique_ptr<TSpdc> Read(const std::string& line, bool* ok = nullptr) {
    auto d = std::make_unique<TSpdc>();
    bool r = d->ReadDescString(line);
    if (ok) *ok = r;
    return d;
}

TEST(DescString, WorkedExampleByteForByte) {
    auto d = Spdc(smArea, blLinear);
    d->SetParB1(1500);
    d->SetParB2(1700);
    d->SetContentType(ctIRspec);
    d->SetCaption("Band");
    d->SetColorMap("Gray");
    EXPECT_EQ(d->AsString(),
              "DC0003|18|smArea|blLinear| 1.500000000E+03| 1.700000000E+03|4|0|irspec;0|Band|Gray");
}

TEST(DescString, ModeFieldsOfEveryMode) {
    // Positions 1, 2, 3, 4 for A1, A2, B1, B2 make every field recognisable.
    const std::string r1 = " 1.000000000E+00", r2 = " 2.000000000E+00", r3 = " 3.000000000E+00",
                      r4 = " 4.000000000E+00";
    struct Row {
        TSpdcMode mode;
        TBLMode bl;
        std::string fields;  // fields 2 .. the neighbours (or the last mode field)
    } rows[] = {
        {smUndefined, blNone, "smUndefined|blNone|" + r1 + "|6"},
        {smPeak, blNone, "smPeak|blNone|" + r1 + "|6"},
        {smPeak, blLinear, "smPeak|blLinear|" + r1 + "|" + r3 + "|" + r4 + "|6"},
        {smPeak, blP1Level, "smPeak|blP1Level|" + r1 + "|" + r3 + "|6"},
        {smArea, blNone, "smArea|blNone|" + r3 + "|" + r4 + "|6"},
        {smCorrTempl, blNone, "smCorrTempl|blNone|" + r1 + "|" + r3 + "|" + r4 + "|6"},
        {smCorrInvTempl, blNone, "smCorrInvTempl|blNone|" + r1 + "|" + r3 + "|" + r4 + "|6"},
        {smPkRatio, blNone, "smPkRatio|blNone|" + r1 + "|" + r2 + "|6"},
        {smPkRatio, blLinear, "smPkRatio|blLinear|" + r1 + "|" + r2 + "|" + r3 + "|" + r4 + "|6"},
        {smPkRatio, blP1Level, "smPkRatio|blP1Level|" + r1 + "|" + r2 + "|" + r3 + "|6"},
        {smCentroid, blNone, "smCentroid|blNone|" + r3 + "|" + r4},
        {smVarDiff, blNone, "smVarDiff|blNone|" + r3 + "|" + r4},
        {smArRatio, blNone, "smAreaRatio|blNone|" + r1 + "|" + r2 + "|" + r3 + "|" + r4 + "|6"},
        {smVirtSpdc, blNone, "smVirtSpdc|blNone|dc1/dc2"},
        {smIntGridFilt, blNone, "smIntGridFilt|blNone|0|6"},
        {smGCorrTempl, blNone, "smGCorrTempl|blNone|" + r3 + "|" + r4 + "|6"},
        {smGCorrInvTempl, blNone, "smGCorrInvTempl|blNone|" + r3 + "|" + r4 + "|6"},
        {smDeriv1, blNone, "smDeriv1|blNone|" + r1 + "|6"},
        {smLogARatio, blNone, "smLogARatio|blNone|" + r3 + "|" + r4 + "|" + r1},
        {smTriCorrOnly, blNone, "smTriCorrOnly|blNone|" + r1 + "|" + r3 + "|" + r4},
    };
    for (const Row& r : rows) {
        auto d = Spdc(r.mode, r.bl);
        d->SetParA1(1);
        d->SetParA2(2);
        d->SetParB1(3);
        d->SetParB2(4);
        d->SetBLNeighb(6);
        d->SetVirtSpdc("dc1/dc2");
        d->SetGroup(2);
        d->SetContentType(ctRaman);
        d->SetDerivOrder(1);
        d->SetCaption("C");
        d->SetColorMap("M");
        std::string expected = "DC0003|18|" + r.fields + "|2|raman;1|C|M";
        EXPECT_EQ(d->AsString(), expected) << SpdcModeKeyword(r.mode);
    }
}

TEST(DescString, RoundTripOfEveryModeAndBaselineMode) {
    for (int m = 0; m < kSpdcModeCount; ++m) {
        for (TBLMode bl : {blNone, blLinear, blP1Level}) {
            auto d = Spdc(static_cast<TSpdcMode>(m), bl);
            d->SetName("DC0042");
            d->SetParA1(1500.25);
            d->SetParA2(-0.125);
            d->SetParB1(1234567.891);
            d->SetParB2(2.5e-7);
            // The triangle correlation's text carries no neighbours; reading gives 0.
            d->SetBLNeighb(m == smTriCorrOnly ? 0 : 11);
            d->SetGroup(3);
            d->SetContentType(ctOESsl);
            d->SetDerivOrder(2);
            d->SetCaption("Band \xC3\xA4");
            d->SetColorMap("rainbow");
            d->SetVirtSpdc("(dc1+dc2)/2");
            if (m == smIntGridFilt) {
                d->AddGridFilter({1, -2, 300}, 1500, 1700.5, 1490, 1710, 4, 100);
                d->AddGridFilter({7, 8, 9, 10}, 10, 20, 30, 40, 0, 0);
            }
            std::string line = d->AsString();
            bool ok = false;
            auto back = Read(line, &ok);
            const std::string what = line;
            EXPECT_TRUE(ok) << what;
            EXPECT_EQ(back->Mode(), d->Mode()) << what;
            EXPECT_EQ(back->BLMode(), bl) << what;
            if (m == smUndefined) {
                // Nothing after the keywords is read for an undefined descriptor.
                EXPECT_EQ(back->Name(), "DC0042");
                EXPECT_EQ(back->Caption(), "");
                EXPECT_EQ(back->ParA1(), 0);
            } else {
                EXPECT_EQ(back->AsString(), line) << what;
                EXPECT_TRUE(back->IsEqual(*d)) << what;
                EXPECT_EQ(back->Caption(), d->Caption()) << what;
                EXPECT_EQ(back->DerivOrder(), 2) << what;
                EXPECT_EQ(back->Group(), 3) << what;
            }
            if (m == smIntGridFilt) {
                ASSERT_EQ(back->NumGridFilt(), 2);
                EXPECT_EQ(back->GetGridFilt(1)->Intensities(), (TIntArray{1, -2, 300}));
                EXPECT_EQ(back->GetGridFilt(1)->RangeHigh(), 1700.5);
                EXPECT_EQ(back->GetGridFilt(1)->NNeighb(), 100);
                EXPECT_EQ(back->GetGridFilt(2)->BaseLP2(), 40);
            }
            if (m == smVirtSpdc) {
                EXPECT_EQ(back->VirtSpdc(), "(dc1+dc2)/2");
            }
        }
    }
}

TEST(DescString, GridFilterBlockText) {
    auto d = Spdc(smIntGridFilt);
    d->AddGridFilter({1, 2, 1}, 1500, 1700, 1490, 1710, 2, 5);
    d->AddGridFilter({1, 2, 3}, 1, 1, 1, 1, 0, 0);
    d->SetGridFilt(2, std::make_unique<TGridFilter>());  // a filter without intensities
    EXPECT_EQ(d->AsString(),
              "DC0003|18|smIntGridFilt|blNone|2"
              "[ 1.500000000E+03; 1.700000000E+03; 1.490000000E+03; 1.710000000E+03;2;5;1;2;1;]"
              "[ 0.000000000E+00; 0.000000000E+00; 0.000000000E+00; 0.000000000E+00;0;0;]"
              "|4|0|undefined;0||");
    auto back = Read(d->AsString());
    ASSERT_EQ(back->NumGridFilt(), 2);
    EXPECT_EQ(back->GetGridFilt(2)->Size(), 0);
    EXPECT_EQ(back->GetGridFilt(1)->Intensities(), (TIntArray{1, 2, 1}));
}

TEST(DescString, LongRealNotation) {
    struct Row {
        double v;
        const char* text;
    } rows[] = {
        {1500, " 1.500000000E+03"},
        {-0.25, "-2.500000000E-01"},
        {0, " 0.000000000E+00"},
        {1234567890.5, " 1.234567891E+09"},
        {-1234567890.5, "-1.234567891E+09"},
        {1e99, " 1.000000000E+99"},
        {1e-99, " 1.000000000E-99"},
        {1e100, "****************"},
        {-1e-100, "****************"},
        {9.9999999996e99, "****************"},
    };
    for (const Row& r : rows) {
        auto d = Spdc(smDeriv1);
        d->SetParA1(r.v);
        EXPECT_EQ(Split(d->AsString(), '|')[4], r.text) << r.v;
    }
}

TEST(DescString, NameIsCutTo20Characters) {
    auto d = Spdc(smDeriv1);
    d->SetName("ABCDEFGHIJKLMNOPQRSTUVWXY");
    EXPECT_EQ(Split(d->AsString(), '|')[0], "ABCDEFGHIJKLMNOPQRST");
}

TEST(DescString, TriangleCorrelationHasNoNeighbourField) {
    auto d = Spdc(smTriCorrOnly);
    d->SetBLNeighb(9);
    auto back = Read(d->AsString());
    EXPECT_EQ(back->BLNeighb(), 0);
    EXPECT_EQ(back->Mode(), smTriCorrOnly);
}

TEST(DescString, ReadingNamesRealsAndContentTypes) {
    struct Row {
        const char* name;
        std::string line;
        std::string spdcName;
        double b1;
        TLayerType ct;
        int32_t deriv;
    } rows[] = {
        {"blanks before dc7", "  dc7|18|smArea|blNone|1|2|4|0|irspec;0|c|m", "DC0007", 1, ctIRspec,
         0},
        {"five digits keep four", "DC12345|18|smArea|blNone|1|2|4|0|irspec;0|c|m", "DC2345", 1,
         ctIRspec, 0},
        {"any prefix", "XY12|18|smArea|blNone|1|2|4|0|irspec;0|c|m", "DC0012", 1, ctIRspec, 0},
        {"negative number", "DC-12|18|smArea|blNone|1|2|4|0|irspec;0|c|m", "DC-0012", 1, ctIRspec,
         0},
        {"comma decimal", "DC1|18|smArea|blNone|1,5E3|2|4|0|raman;2|c|m", "DC0001", 1500, ctRaman,
         2},
        {"empty real", "DC1|18|smArea|blNone||2|4|0|raman;2|c|m", "DC0001", 0, ctRaman, 2},
        {"real with tail", "DC1|18|smArea|blNone| 12.5xyz|2|4|0|raman|c|m", "DC0001", 12.5, ctRaman,
         0},
        {"huge real clamped", "DC1|18|smArea|blNone|9E999|2|4|0|raman|c|m", "DC0001", 1.7e308,
         ctRaman, 0},
        {"unknown content type", "DC1|18|smArea|blNone|1|2|4|0|nonsense;1|c|m", "DC0001", 1,
         ctUndefined, 1},
        {"invalid ct", "DC1|18|smArea|blNone|1|2|4|0|invalid ct;3|c|m", "DC0001", 1, ctUndefined,
         3},
        {"afm keyword", "DC1|18|smArea|blNone|1|2|4|0|afmdata;0|c|m", "DC0001", 1, ctAFM, 0},
    };
    for (const Row& r : rows) {
        bool ok = false;
        auto d = Read(r.line, &ok);
        EXPECT_TRUE(ok) << r.name;
        EXPECT_EQ(d->Name(), r.spdcName) << r.name;
        EXPECT_EQ(d->ParB1(), r.b1) << r.name;
        EXPECT_EQ(d->ContentType(), r.ct) << r.name;
        EXPECT_EQ(d->DerivOrder(), r.deriv) << r.name;
        EXPECT_EQ(d->Caption(), "c") << r.name;
        EXPECT_EQ(d->Version(), 18) << r.name;
    }
}

TEST(DescString, Version13TemplateLinesHaveNoNeighbourField) {
    auto v13 = Read("DC0001|13|smCorrTempl|blNone|1600|1500|1700|3|raman;0|T|M");
    EXPECT_EQ(v13->BLNeighb(), 5);
    EXPECT_EQ(v13->Group(), 3);
    EXPECT_EQ(v13->ParB2(), 1700);
    EXPECT_EQ(v13->ContentType(), ctRaman);
    EXPECT_EQ(v13->ColorMap(), "M");
    auto v14 = Read("DC0001|14|smCorrInvTempl|blNone|1600|1500|1700|7|3|raman;0|T|M");
    EXPECT_EQ(v14->BLNeighb(), 7);
    EXPECT_EQ(v14->Group(), 3);
    EXPECT_EQ(v14->Mode(), smCorrInvTempl);
}

TEST(DescString, OldestLayout) {
    bool ok = false;
    auto d = Read("DC0002|smPeak|1600|1500|1700|blNone|3|2", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d->Mode(), smPeak);
    EXPECT_EQ(d->ParA1(), 1600);
    EXPECT_EQ(d->ParB1(), 1500);
    EXPECT_EQ(d->ParB2(), 1700);
    EXPECT_EQ(d->BLNeighb(), 3);
    EXPECT_EQ(d->Group(), 2);
    EXPECT_EQ(d->ContentType(), ctUndefined);

    d = Read("DC0002|smAreaRatio|1|2|3|blP1Level|3|1|uvvis|Cap|Map", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d->Mode(), smArRatio);
    EXPECT_EQ(d->BLMode(), blP1Level);
    EXPECT_EQ(d->ContentType(), ctUvVis);
    EXPECT_EQ(d->Caption(), "Cap");
    EXPECT_EQ(d->ColorMap(), "Map");
    EXPECT_EQ(d->ParA2(), 0);

    for (const char* ct : {"nonsense", "invalid ct", "uvvis;0"}) {
        d = Read(std::string("DC0002|smArea|1|2|3|blLinear|3|1|") + ct + "|Cap|Map", &ok);
        EXPECT_FALSE(ok) << ct;
        EXPECT_EQ(d->Mode(), smArea) << ct;  // what was read stays
        EXPECT_EQ(d->Group(), 1) << ct;
        EXPECT_EQ(d->Caption(), "") << ct;
    }
}

TEST(DescString, ShortAndMalformedLines) {
    struct Row {
        const char* name;
        const char* line;
        TSpdcMode mode;  // mode after reading
    } rows[] = {
        {"seven fields", "DC0001|18|smArea|blNone|1|2|4", smUndefined},
        {"empty line", "", smUndefined},
        {"unknown mode keyword", "DC0001|18|smAreaX|blNone|1|2|4|0|irspec;0|c|m", smUndefined},
        {"keywords are case-sensitive", "DC0001|18|smarea|blNone|1|2|4|0|irspec;0|c|m",
         smUndefined},
        {"unknown baseline keyword", "DC0001|18|smPeak|blCurved|1|2|4|0|irspec;0|c|m", smUndefined},
        {"oldest, unknown mode", "DC0001|smWhat|1|2|3|blNone|3|2", smUndefined},
        {"ends before the colour map", "DC0001|18|smArea|blNone|1|2|4|0|irspec;0|c", smArea},
        {"ends inside the mode fields", "DC0001|18|smAreaRatio|blNone|1|2|3|4", smArRatio},
        {"announces more filters than it holds",
         "DC0001|18|smIntGridFilt|blNone|3[1;2;3;4;0;0;5;6;7;]|4|0|irspec;0|c|m", smIntGridFilt},
        {"filter with too few values", "DC0001|18|smIntGridFilt|blNone|1[1;2;3]|4|0|irspec;0|c|m",
         smIntGridFilt},
    };
    for (const Row& r : rows) {
        bool ok = true;
        auto d = Read(r.line, &ok);
        EXPECT_FALSE(ok) << r.name;
        EXPECT_EQ(d->Mode(), r.mode) << r.name;
        EXPECT_EQ(d->Version(), 18) << r.name;
    }
    auto d = Read("DC0001|18|smArea|blNone|1|2|4");
    EXPECT_EQ(d->BLNeighb(), 4);
    EXPECT_EQ(d->Name(), "");
    d = Read("DC0001|18|smIntGridFilt|blNone|3[1;2;3;4;0;0;5;6;7;]|4|0|irspec;0|c|m");
    ASSERT_EQ(d->NumGridFilt(), 1);
    EXPECT_EQ(d->GetGridFilt(1)->Intensities(), (TIntArray{5, 6, 7}));
    EXPECT_EQ(d->Caption(), "c");
}

TEST(DescString, UndefinedModeReadsNothingBeyondTheKeywords) {
    bool ok = false;
    auto d = Read("DC0001|18|smUndefined|blLinear|junk|junk|junk|junk|raman;junk|c|m", &ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(d->Mode(), smUndefined);
    EXPECT_EQ(d->BLMode(), blLinear);
    EXPECT_EQ(d->Caption(), "");
    EXPECT_EQ(d->ContentType(), ctUndefined);
}

TEST(DescString, MalformedIntegersRaiseConversionErrors) {
    const char* lines[] = {
        "DCx|18|smArea|blNone|1|2|4|0|irspec;0|c|m",
        "DC|18|smArea|blNone|1|2|4|0|irspec;0|c|m",
        "DC1|1x|smArea|blNone|1|2|4|0|irspec;0|c|m",
        "DC1|18|smArea|blNone|1|2|4.5|0|irspec;0|c|m",
        "DC1|18|smArea|blNone|1|2|4|g|irspec;0|c|m",
        "DC1|18|smArea|blNone|1|2|4|0|irspec;x|c|m",
        "DC1|18|smArea|blNone|1|2|4|0|irspec;|c|m",
        "DC1|18|smArea|blNone|1|2|4|99999999999|irspec;0|c|m",
        "DC1|smPeak|1|2|3|blNone|x|2",
        "DC1|18|smIntGridFilt|blNone|a[1;2;3;4;0;0;]|4|0|irspec;0|c|m",
        "DC1|18|smIntGridFilt|blNone|1[1;2;3;4;z;0;]|4|0|irspec;0|c|m",
        "DC1|18|smIntGridFilt|blNone|1[1;2;3;4;0;z;]|4|0|irspec;0|c|m",
        "DC1|18|smIntGridFilt|blNone|1[1;2;3;4;0;0;1;q;]|4|0|irspec;0|c|m",
    };
    for (const char* l : lines) {
        TSpdc d;
        EXPECT_THROW(d.ReadDescString(l), EConvertError) << l;
    }
}

TEST(DescString, NumbersDoNotDependOnTheLocale) {
    auto d = Spdc(smArea, blLinear);
    d->SetParB1(1500.5);
    d->SetParB2(-0.25);
    const std::string before = d->AsString();
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    std::locale::global(std::locale("de_DE.UTF-8"));
    EXPECT_EQ(d->AsString(), before);
    auto back = Read(before);
    EXPECT_EQ(back->ParB1(), 1500.5);
    EXPECT_EQ(back->ShortID(false), "ABL [1501...-0.2500]");
    std::locale::global(std::locale::classic());
    std::setlocale(LC_ALL, "C");
}

TEST(ShortLabels, ShortestID) {
    struct Row {
        TSpdcMode mode;
        TBLMode bl;
        const char* id;
    } rows[] = {
        {smPeak, blNone, "PRW"},          {smArea, blLinear, "ABL"},
        {smPkRatio, blP1Level, "RLV"},    {smArRatio, blLinear, "BBL"},
        {smCorrTempl, blLinear, "TC"},    {smCentroid, blNone, "CEN"},
        {smCorrInvTempl, blNone, "TCI"},  {smVirtSpdc, blNone, "VD"},
        {smIntGridFilt, blNone, "IGF"},   {smGCorrTempl, blNone, "GC"},
        {smGCorrInvTempl, blNone, "GCI"}, {smVarDiff, blNone, "VAR"},
        {smDeriv1, blNone, "DV1"},        {smLogARatio, blNone, "LAR"},
        {smTriCorrOnly, blNone, "COO"},   {smUndefined, blNone, "unknown"},
    };
    for (const Row& r : rows) EXPECT_EQ(Spdc(r.mode, r.bl)->ShortestID(), r.id) << r.id;
}

TEST(ShortLabels, ShortIDWithShortRealNotation) {
    struct Row {
        const char* name;
        TSpdcMode mode;
        TBLMode bl;
        double a1, a2, b1, b2;
        int32_t nb;
        const char* label;
    } rows[] = {
        {"area example", smArea, blLinear, 0, 0, 1500, 1700, 4, "ABL [1500...1700]"},
        {"four digits rounded", smPeak, blNone, 1234.56, 0, 0, 0, 4, "PRW [1235]"},
        {"three digits", smPeak, blNone, 123.456, 0, 0, 0, 4, "PRW [123.5]"},
        {"half", smPeak, blNone, 0.5, 0, 0, 0, 4, "PRW [0.5000]"},
        {"hundredths", smPeak, blNone, 0.0123, 0, 0, 0, 4, "PRW [0.01230]"},
        {"six digits", smPeak, blNone, 123456.7, 0, 0, 0, 4, "PRW [123457]"},
        {"thousandths", smPeak, blNone, 0.00123, 0, 0, 0, 4, "PRW [1.230E-03]"},
        {"eight digits", smPeak, blNone, 12345678, 0, 0, 0, 4, "PRW [1.235E+07]"},
        {"zero", smPeak, blNone, 0, 0, 0, 0, 4, "PRW [0.000]"},
        {"negative", smPeak, blNone, -1.5, 0, 0, 0, 4, "PRW [-1.500]"},
        {"half away from zero", smPeak, blNone, 2.0005, 0, 0, 0, 4, "PRW [2.001]"},
        {"exponent of three digits", smPeak, blNone, 1e100, 0, 0, 0, 4, "PRW [**********]"},
        {"template", smCorrTempl, blNone, 1600, 0, 1500, 1700, 4, "TC [1600,1500...1700]"},
        {"inverse template", smCorrInvTempl, blNone, 1600, 0, 1500, 1700, 4,
         "TCI [1600,1500...1700]"},
        {"ratio", smPkRatio, blLinear, 1600, 2900, 0, 0, 4, "RBL [1600/2900]"},
        {"centroid", smCentroid, blNone, 0, 0, 10, 20, 4, "CEN [10.00...20.00]"},
        {"area ratio", smArRatio, blNone, 1, 2, 3, 4, 4, "BRW [3.000/1.000]"},
        {"gauss 0", smGCorrTempl, blNone, 0, 0, 1, 2, 0, "GC [1.000...2.000,0]"},
        {"gauss 1", smGCorrTempl, blNone, 0, 0, 1, 2, 1, "GC [1.000...2.000,0.5]"},
        {"gauss 3", smGCorrInvTempl, blNone, 0, 0, 1, 2, 3, "GCI [1.000...2.000,2]"},
        {"gauss 4", smGCorrTempl, blNone, 0, 0, 1, 2, 4, "GC [1.000...2.000,2]"},
        {"gauss 5", smGCorrTempl, blNone, 0, 0, 1, 2, 5, "GC [1.000...2.000,3]"},
        {"gauss 127", smGCorrTempl, blNone, 0, 0, 1, 2, 127, "GC [1.000...2.000,64]"},
        {"variance", smVarDiff, blNone, 0, 0, 1, 2, 4, "VAR [1.000...2.000]"},
        {"derivative", smDeriv1, blNone, 42, 0, 0, 0, 7, "DV1 [42.00,7]"},
        {"log ratio", smLogARatio, blNone, 9, 0, 1, 2, 4, "LAR [1.000...2.000]"},
        {"triangle", smTriCorrOnly, blNone, 9, 0, 1, 2, 4, "COO [9.000,1.000...2.000]"},
        {"undefined", smUndefined, blNone, 9, 0, 1, 2, 4, "unknown"},
    };
    for (const Row& r : rows) {
        auto d = Spdc(r.mode, r.bl);
        d->SetParA1(r.a1);
        d->SetParA2(r.a2);
        d->SetParB1(r.b1);
        d->SetParB2(r.b2);
        d->SetBLNeighb(r.nb);
        d->SetCaption("Band");
        EXPECT_EQ(d->ShortID(false), r.label) << r.name;
        EXPECT_EQ(d->ShortID(true), std::string(r.label) + ": Band") << r.name;
    }
}

TEST(ShortLabels, VirtualAndGridFilterLabels) {
    auto v = Spdc(smVirtSpdc);
    v->SetVirtSpdc("dc1+dc2+dc3+dc4+dc5");  // 19 characters
    EXPECT_EQ(v->ShortID(false), "VD [dc1+dc2+dc3+dc4+dc5]");
    v->SetVirtSpdc("(dc1+dc2)/(dc3+dc45)");  // 20
    EXPECT_EQ(v->ShortID(false), "VD [(dc1+dc2)/(dc3+dc45)]");
    v->SetVirtSpdc("(dc1+dc2)/(dc3+dc456)");  // 21
    EXPECT_EQ(v->ShortID(false), "VD [(dc1+dc2)/(dc3+dc4..]");

    auto g = Spdc(smIntGridFilt);
    EXPECT_EQ(g->ShortID(false), "IGF [0x]");
    g->AddGridFilter({1, 2, 3}, 1500, 1700, 1, 1, 0, 0);
    EXPECT_EQ(g->ShortID(false), "IGF [1500...1700]");
    g->AddGridFilter({1, 2, 3}, 1, 2, 1, 1, 0, 0);
    g->AddGridFilter({1, 2, 3}, 1, 2, 1, 1, 0, 0);
    EXPECT_EQ(g->ShortID(false), "IGF [3x]");

    auto u = Spdc(smUndefined);
    u->SetCaption("X");
    EXPECT_EQ(u->ShortID(true), "unknown: X");
}

}  // namespace
}  // namespace velt
