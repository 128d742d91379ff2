// Spectra collection file: golden bytes, round trip, earlier versions, lenient sections,
// progress and the rejection of malformed input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <locale>
#include <random>
#include <string>

#include "core/bm_metadata.h"
#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "spectra/bm_speccoll.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

std::string ReadData(const std::string& name) {
    std::string b;
    EXPECT_TRUE(ReadFileBytes(fs::path(VELT_TEST_DATA) / name, b)) << name;
    return b;
}

fs::path TempFile(const std::string& name) {
    fs::path d = fs::temp_directory_path() / ("velt_spectra_" + std::to_string(::getpid()));
    fs::create_directories(d);
    return d / name;
}

std::string Utf8(const char* s) { return s; }

// Three layers: 1-2 IR in group 1 (identity), 3 Raman in group 2, reversed, first
// derivative, with its own forward parameters.
void InitThreeLayers(TSpecCollection& c) {
    TMetaData md;
    md.ResizeContainers(2, 2, 3, 1);
    md.Clear();
    md.LayerCType = {ctIRspec, ctIRspec, ctRaman};
    md.Derivative = {0, 0, 1};
    md.GroupNr.SetElem(3, 2);
    md.ReverseFlag[dimL].SetBit(3, true);
    md.SclXShift[dimL].SetElem(3, 0.5);
    md.SclFactor[dimL].SetElem(3, 2.0);
    md.SclOffset[dimL].SetElem(3, -12.5);
    md.SclCoeffs[dimL].SetElem(2, 3, 0.25);
    md.RecalcCalibPieces(dimL);
    c.InitCalib(md);
}

// The collection that golden_v3.scl describes.
void FillGolden(TSpecCollection& c) {
    InitThreeLayers(c);
    c.SetVeltFName(Utf8("C:\\data\\cube \xC3\xA4.velt"));
    c.SetClassName(1, " leaf");
    c.SetFlagName(3, "checked");
    c.SpCollFeats.Resize(2, 0);
    TFeatMatProps a;
    a.FeatNum = 4;
    a.FeatName = "Colour";
    a.FeatKind = fkString;
    a.Comment = "main colour";
    a.PresetValues = "red;green";
    a.Sorted = true;
    c.SpCollFeats.SetFeatProps(1, a);
    TFeatMatProps b;
    b.FeatNum = 7;
    b.FeatName = "Round";
    b.FeatKind = fkTriState;
    c.SpCollFeats.SetFeatProps(2, b);
    c.AddSpecOfPolygonArea(1, 1,
                           Utf8("Fl\xC3\xA4"
                                "che"),
                           "", {{5, 6}, {8, 10}, {8, 10}, {5, 10}}, {1500.0, -0.25, 1e-3},
                           {0.5, 0.0, 12345.67});
    TSpCollItem* p = c.GetItem(0);
    p->SetCateg(4, "red<ish");
    p->SetStatFlg(0x80000008u);
    p->SetTimeStamp(EncodeDateTime(2024, 5, 6, 7, 8, 9));
    c.AddSpecOfClustMean(2, 0, 40, "", "", {7.0}, {1.0});
    c.GetItem(1)->SetTimeStamp(EncodeDateTime(2024, 12, 31, 23, 59, 59));
}

TEST(SpCollFileSave, WritesTheGoldenBytes) {
    TSpecCollection c;
    FillGolden(c);
    ASSERT_EQ(c.GetItem(0)->ItemId(), 0);  // a polygon as first item starts at 0 ...
    std::string bytes;
    ASSERT_TRUE(c.SaveToBytes(bytes));
    // ... so the golden file, which holds 1 and 2, needs the loaded numbering: load it
    // and write it again to compare the whole text.
    TSpecCollection l;
    ASSERT_EQ(l.LoadFromBytes(ReadData("golden_v3.scl")), 2);
    InitThreeLayers(l);
    std::string again;
    ASSERT_TRUE(l.SaveToBytes(again));
    EXPECT_EQ(again, ReadData("golden_v3.scl"));
    // Our own collection differs only in the two identifier lines.
    std::string expected = ReadData("golden_v3.scl");
    size_t p = expected.find("#iscItemId 1\r\n");
    ASSERT_NE(p, std::string::npos);
    expected.replace(p, 14, "#iscItemId 0\r\n");
    p = expected.find("#iscItemId 2\r\n");
    expected.replace(p, 14, "#iscItemId 1\r\n");
    EXPECT_EQ(bytes, expected);
}

TEST(SpCollFileSave, SameBytesUnderAGermanLocale) {
    TSpecCollection c;
    FillGolden(c);
    std::string plain;
    c.SaveToBytes(plain);
    std::locale old;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "de_DE.UTF-8 is not installed";
    }
    std::string german;
    c.SaveToBytes(german);
    TSpecCollection l;
    l.LoadFromBytes(german);
    std::locale::global(old);
    EXPECT_EQ(german, plain);
    EXPECT_EQ(l.GetItem(0)->GetStdDevVal(2), 12345.7);
}

TEST(SpCollFileSave, RefusesWithoutInitialisedCalibrationAndKeepsTheOldFile) {
    fs::path f = TempFile("uninit.scl");
    ASSERT_TRUE(WriteFileAtomic(f, "previous"));
    TSpecCollection c;
    c.AddSpecOfPixel(0, 0, 1, 0, "", "", {1.0});
    EXPECT_EQ(c.Save(f.string()), -1);
    std::string b;
    ReadFileBytes(f, b);
    EXPECT_EQ(b, "previous");
    // A loaded collection is not initialised either, until InitCalib runs.
    TSpecCollection l;
    l.LoadFromBytes(ReadData("golden_v3.scl"));
    EXPECT_EQ(l.Save(f.string()), -1);
    // An uninitialised collection does not even try to write.
    EXPECT_EQ(c.Save((TempFile("no_such_dir") / "x" / "y.scl").string()), -1);
}

TEST(SpCollFileSave, FileWrittenInPiecesEqualsTheBytes) {
    TSpecCollection c;
    InitThreeLayers(c);
    TDoubleArray spec(1024), sdev(1024);
    for (int k = 0; k < 1024; ++k) {
        spec[static_cast<size_t>(k)] = k * 1.25 - 300;
        sdev[static_cast<size_t>(k)] = k * 1e-3;
    }
    for (int i = 0; i < 300; ++i) c.AddSpecOfCircArea(i, i, 1, i % 128, 2, "c", "", spec, sdev);
    std::vector<int32_t> fromFile, fromBytes;
    fs::path f = TempFile("pieces.scl");
    ASSERT_EQ(c.Save(f.string(), [&](TComponent*, int32_t v) { fromFile.push_back(v); }), 0);
    std::string expected, written;
    ASSERT_TRUE(c.SaveToBytes(expected, [&](TComponent*, int32_t v) { fromBytes.push_back(v); }));
    ASSERT_GT(expected.size(), size_t{3} << 20);  // several pieces
    ASSERT_TRUE(ReadFileBytes(f, written));
    EXPECT_EQ(written, expected);
    EXPECT_EQ(fromFile, fromBytes);
    TSpecCollection l;
    ASSERT_EQ(l.Load(f.string()), 300);
    EXPECT_EQ(l.GetItem(299)->SpectrumAsArray(), spec);
}

// A spectrum line as the platform's FormatExp writes the two values (asterisks for a value
// that is not finite).
std::string ReferenceSpecLine(double a, double b) {
    auto field = [](double v) {
        return std::isfinite(v) ? FormatExp(v, 6, 2, true, 12) : std::string(12, '*');
    };
    return field(a) + " " + field(b) + "\r\n";
}

TEST(SpCollFileSave, EverySpectrumLineAsFormatExpWritesIt) {
    // Long spectra of random values, ties of the sixth digit, powers of ten and values at
    // the edges of the field, written in pieces by two threads: the file equals the bytes,
    // and each item's block equals its values as FormatExp writes them.
    TSpecCollection c;
    InitThreeLayers(c);
    std::mt19937_64 rng(77);
    std::uniform_real_distribution<double> mant(-10.0, 10.0);
    std::uniform_int_distribution<int> ex(-104, 104), tie(1000000, 9999999);
    const double edges[] = {0.0,   -0.0,          1e-101,    9.999995e99, 9.99999e99,
                            1e100, 9.999995e-100, 4.9e-324,  NAN,         -INFINITY,
                            1e308, 0.1234565,     -9.999995, 1500.0,      -0.25};
    for (int i = 0; i < 160; ++i) {
        TDoubleArray spec(2048), sdev(2048);
        for (size_t k = 0; k < spec.size(); ++k) {
            spec[k] = mant(rng) * std::pow(10.0, ex(rng));
            const std::string t =
                std::to_string(tie(rng) / 10 * 10 + 5) + "e" + std::to_string(ex(rng) - 6);
            sdev[k] = k % 16 == 0 ? edges[(k / 16 + static_cast<size_t>(i)) % std::size(edges)]
                                  : std::strtod(t.c_str(), nullptr);
        }
        c.AddSpecOfCircArea(i, i, 1, i % 128, 2, "c", "", spec, sdev);
    }
    fs::path f = TempFile("reference_lines.scl");
    ASSERT_EQ(c.Save(f.string()), 0);
    std::string written, bytes;
    ASSERT_TRUE(ReadFileBytes(f, written));
    ASSERT_TRUE(c.SaveToBytes(bytes));
    ASSERT_GT(written.size(), size_t{4} << 20);  // pieces for both threads
    EXPECT_EQ(written, bytes);
    size_t at = 0;
    for (int32_t i = 0; i < c.NSpectra(); ++i) {
        const TSpCollItem& it = *c.GetItem(i);
        const std::string key = "#iscSpectrum " + std::to_string(it.SpecLength()) + "\r\n";
        at = written.find(key, at);
        ASSERT_NE(at, std::string::npos) << "item " << i;
        at += key.size();
        std::string expected;
        for (int32_t k = 0; k < it.SpecLength(); ++k)
            expected += ReferenceSpecLine(it.GetSpecVal(k), it.GetStdDevVal(k));
        ASSERT_EQ(written.compare(at, expected.size(), expected), 0) << "item " << i;
        at += expected.size();
    }
}

TEST(SpCollFileSave, AnErrorWhileBothThreadsWorkKeepsTheOldFile) {
    // 100 items of about 110 kB: pieces of ten items, every other one formatted by the
    // second thread. A stop in the first piece comes before that thread starts; the others
    // come while it formats a piece (15, 35, 100) or between its pieces (50). Its pieces
    // hold values that take the slow way to six digits (ties), this thread's zeros, so
    // that it is still at work when this one stops.
    TSpecCollection c;
    InitThreeLayers(c);
    const TDoubleArray zeros(4096, 0.0), ties(4096, 1.234565);
    for (int i = 0; i < 100; ++i) {
        const TDoubleArray& v = (i / 10) % 2 ? ties : zeros;
        c.AddSpecOfCircArea(i, i, 1, 0, 2, "c", "", v, v);
    }
    fs::path f = TempFile("error_midway.scl");
    struct TStop {};
    for (int32_t stopAt : {5, 15, 35, 50, 100}) {
        ASSERT_TRUE(WriteFileAtomic(f, "previous"));
        auto stop = [stopAt](TComponent*, int32_t v) {
            if (v == stopAt) throw TStop();
        };
        EXPECT_THROW(c.Save(f.string(), stop), TStop) << stopAt;
        std::string kept;
        ASSERT_TRUE(ReadFileBytes(f, kept));
        EXPECT_EQ(kept, "previous") << stopAt;
        size_t files = 0;
        for (const auto& e : fs::directory_iterator(f.parent_path()))
            files += e.path().filename().string().rfind("error_midway", 0) == 0 ? 1 : 0;
        EXPECT_EQ(files, 1u) << "no temporary file left, stop at " << stopAt;
    }
}

TEST(SpCollFileSave, UnwritableTargetRaisesInOutError) {
    TSpecCollection c;
    InitThreeLayers(c);
    EXPECT_THROW(c.Save((TempFile("no_such_dir") / "x" / "y.scl").string()), EInOutError);
}

TEST(SpCollFileRoundTrip, EveryItemTypeAndEverySection) {
    TSpecCollection c;
    FillGolden(c);
    c.AddSpecOfPixel(3, 4, 1, 127, "  padded caption", "<1=a>", {1.0, 2.0, 3.0});
    c.AddSpecOfCircArea(9, 8, 2, 5, 6, "circle", "<2=&>", {0.1, -2e-7, 3e22}, {1e-30, 0, 5});
    c.AddSpecOfPixel(0, 0, 1, 0, "reference", "", {4.0, 5.0, 6.0});
    c.GetItem(4)->SetCItemType(ciReference);
    c.SetClassName(127, "last class");
    c.SetClId(127, "ID-127");
    for (int i = 0; i < c.NSpectra(); ++i)
        c.GetItem(i)->SetTimeStamp(EncodeDateTime(2023, 1, 2, 3, 4, 5 + i));
    c.DeleteItemByIndex(1);  // leave a gap in the identifiers: 0, 2, 3, 4
    fs::path f = TempFile("roundtrip.scl");
    ASSERT_EQ(c.Save(f.string()), 0);

    TSpecCollection l;
    ASSERT_EQ(l.Load(f.string()), 4);
    EXPECT_EQ(l.VeltFName(), c.VeltFName());
    for (int k = 0; k < 128; ++k) {
        EXPECT_EQ(l.GetClassName(k), c.GetClassName(k)) << k;
        EXPECT_EQ(l.GetClId(k), c.GetClId(k)) << k;
    }
    for (int k = 0; k < 16; ++k) EXPECT_EQ(l.GetFlagName(k), c.GetFlagName(k));
    ASSERT_EQ(l.SpCollFeats.NrOfFeatures(), 2);
    EXPECT_EQ(l.SpCollFeats.FeatProps(1), c.SpCollFeats.FeatProps(1));
    EXPECT_EQ(l.SpCollFeats.FeatProps(2), c.SpCollFeats.FeatProps(2));
    ASSERT_EQ(l.NLayers(), 3);
    for (int k = 1; k <= 3; ++k) {
        EXPECT_EQ(l.LayerCalib(k), c.LayerCalib(k)) << k;
        EXPECT_EQ(l.IndexToWL(k), c.IndexToWL(k)) << k;
    }
    EXPECT_EQ(l.NumCalPieces(), c.NumCalPieces());
    EXPECT_EQ(l.CalPcsLimits(), c.CalPcsLimits());

    const int32_t ids[] = {1, 2, 3, 4};  // the first always gets 1, the others are kept
    for (int i = 0; i < 4; ++i) {
        const TSpCollItem* a = c.GetItem(i);
        const TSpCollItem* b = l.GetItem(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(b->ItemId(), ids[i]);
        EXPECT_EQ(b->CItemType(), a->CItemType());
        EXPECT_EQ(b->PosX(), a->PosX());
        EXPECT_EQ(b->PosY(), a->PosY());
        EXPECT_EQ(b->PosT(), a->PosT());
        EXPECT_EQ(b->ClassNr(), a->ClassNr());
        EXPECT_EQ(b->AllCats(), a->AllCats());
        EXPECT_EQ(b->StatFlg(), a->StatFlg());
        EXPECT_EQ(b->TimeStamp(), a->TimeStamp());
        EXPECT_EQ(b->Boundary(), a->Boundary());
        ASSERT_EQ(b->SpecLength(), a->SpecLength());
        for (int k = 0; k < a->SpecLength(); ++k) {
            EXPECT_NEAR(b->GetSpecVal(k), a->GetSpecVal(k), std::fabs(a->GetSpecVal(k)) * 5e-6);
            EXPECT_NEAR(b->GetStdDevVal(k), a->GetStdDevVal(k),
                        std::fabs(a->GetStdDevVal(k)) * 5e-6);
        }
    }
    // Radius and count come back only for the types that write them.
    EXPECT_EQ(l.GetItem(0)->RadMeanSize(), 0);  // polygon: the count is not stored
    EXPECT_EQ(l.GetItem(2)->RadMeanSize(), 6);
    EXPECT_EQ(l.GetItem(0)->Caption(), c.GetItem(0)->Caption());
    EXPECT_EQ(l.GetItem(1)->Caption(), "padded caption");  // leading blanks are lost
    EXPECT_EQ(l.GetItem(3)->Caption(), "reference");
}

TEST(SpCollFileRoundTrip, TextIsWindows1252OnDisk) {
    TSpecCollection c;
    InitThreeLayers(c);
    c.AddSpecOfPixel(0, 0, 1, 0, Utf8("\xE2\x82\xAC \xCE\xB1"), "", {1.0});  // euro, alpha
    std::string b;
    c.SaveToBytes(b);
    EXPECT_NE(b.find("#iscCaption \x80 ?\r\n"), std::string::npos);
}

TEST(SpCollFileRoundTrip, ValuesTheFieldCannotHoldReadBackAsZero) {
    TSpecCollection c;
    InitThreeLayers(c);
    c.AddSpecOfCircArea(0, 0, 1, 0, 1, "", "", {1e-120, NAN, -INFINITY, 1e150},
                        {2.5, 1e100, 0.0, -0.0});
    std::string b;
    c.SaveToBytes(b);
    EXPECT_NE(b.find("\r\n************  2.50000E+00\r\n"), std::string::npos);
    EXPECT_NE(b.find("\r\n************  0.00000E+00\r\n"), std::string::npos);
    TSpecCollection l;
    ASSERT_EQ(l.LoadFromBytes(b), 1);
    EXPECT_EQ(l.GetItem(0)->SpectrumAsArray(), (TDoubleArray{0, 0, 0, 0}));
    EXPECT_EQ(l.GetItem(0)->StdDevAsArray(), (TDoubleArray{2.5, 0, 0, 0}));
}

TEST(SpCollFileLoad, EarlierVersions) {
    TSpecCollection v1;
    ASSERT_EQ(v1.LoadFromBytes(ReadData("version1.scl")), 2);
    EXPECT_EQ(v1.VeltFName(), "old.velt");
    const TSpCollItem* a = v1.GetItem(0);
    EXPECT_EQ(a->ItemId(), 1);
    EXPECT_EQ(a->PosX(), 12);  // ISCPOSX
    EXPECT_EQ(a->PosY(), 13);
    EXPECT_EQ(a->SpectrumAsArray(), (TDoubleArray{1.5, -20.0, 3.0}));
    EXPECT_EQ(a->StdDevAsArray(), (TDoubleArray{0, 0, 0}));
    const TSpCollItem* b = v1.GetItem(1);
    EXPECT_EQ(b->ItemId(), 2);
    EXPECT_EQ(b->CItemType(), ciCircArea);
    EXPECT_EQ(b->RadMeanSize(), 4);
    EXPECT_EQ(b->SpectrumAsArray(), (TDoubleArray{4.0, 0.5}));

    TSpecCollection v2;
    ASSERT_EQ(v2.LoadFromBytes(ReadData("version2.scl")), 3);
    EXPECT_EQ(v2.GetItem(0)->ItemId(), 1);
    EXPECT_EQ(v2.GetItem(1)->ItemId(), 2);
    EXPECT_EQ(v2.GetItem(2)->ItemId(), 3);
    EXPECT_EQ(v2.GetItem(0)->StdDevAsArray(), (TDoubleArray{0.1, 0.2}));
    EXPECT_EQ(v2.GetItem(1)->SpectrumAsArray(), (TDoubleArray{3.0}));
    EXPECT_EQ(v2.GetItem(1)->StdDevAsArray(), (TDoubleArray{0.3}));
    EXPECT_EQ(v2.GetItem(2)->SpecLength(), 0);

    // Version 3 keeps identifiers except the first item's.
    std::string v3 = ReadData("version2.scl");
    v3.replace(v3.find("#iscVersion 2"), 13, "#iscVersion 3");
    TSpecCollection l3;
    ASSERT_EQ(l3.LoadFromBytes(v3), 3);
    EXPECT_EQ(l3.GetItem(0)->ItemId(), 1);
    EXPECT_EQ(l3.GetItem(1)->ItemId(), 41);
    EXPECT_EQ(l3.GetItem(2)->ItemId(), 17);
}

TEST(SpCollFileLoad, SectionsTheWriterNeverProduces) {
    TSpecCollection c;
    ASSERT_EQ(c.LoadFromBytes(ReadData("odd_sections.scl")), 1);
    // Class table without "$CLID:" and shorter than 128 lines.
    EXPECT_EQ(c.GetClassName(0), "first");
    EXPECT_EQ(c.GetClId(0), "");
    EXPECT_EQ(c.GetClassName(1), "second class");
    EXPECT_EQ(c.GetClassName(2), "third");
    EXPECT_EQ(c.GetClId(2), "ID3");
    EXPECT_EQ(c.GetClassName(3), "");
    EXPECT_EQ(c.GetClId(127), "");
    // Flags: by position without "=", cut at a second "=", nothing outside 0 .. 15.
    const char* flags[16] = {"zero", "one", "(undefined)", "(undefined)", "one more", "5",
                             "6",    "7",   "8",           "9",           "10",       "11",
                             "12",   "13",  "14",          "15"};
    for (int f = 0; f < 16; ++f) EXPECT_EQ(c.GetFlagName(f), flags[f]) << f;
    // Category definitions with missing fields keep their defaults.
    ASSERT_EQ(c.SpCollFeats.NrOfFeatures(), 4);
    TFeatMatProps p = c.SpCollFeats.FeatProps(1);
    EXPECT_EQ(p.FeatNum, 2);
    EXPECT_EQ(p.FeatName, "Size");
    EXPECT_EQ(p.FeatKind, fkDouble);
    EXPECT_EQ(p.Comment, "");
    EXPECT_EQ(c.SpCollFeats.FeatProps(2), TFeatMatProps{});
    p = c.SpCollFeats.FeatProps(3);
    EXPECT_EQ(p.FeatKind, fkUndefined);
    EXPECT_EQ(p.Comment, "c");
    EXPECT_EQ(p.PresetValues, "p");
    EXPECT_FALSE(p.Sorted);
    EXPECT_EQ(c.SpCollFeats.FeatProps(4).FeatName, "Only");
    // The keyword with a blank is found; the unknown keyword gives ctUndefined and
    // the asterisk and missing reals read as 0.
    ASSERT_EQ(c.NLayers(), 3);
    TSpCollLayerCalib k = c.LayerCalib(2);
    EXPECT_EQ(k.LayerType, ctInvalid);
    EXPECT_TRUE(k.Reversed);
    EXPECT_EQ(k.Derivative, 2);
    EXPECT_EQ(k.Offset, -12.5);
    EXPECT_EQ(k.Coeffs[5], 0.125);
    k = c.LayerCalib(3);
    EXPECT_EQ(k.LayerType, ctUndefined);
    EXPECT_EQ(k.XShift, 1.0);
    EXPECT_EQ(k.Factor, 0.0);
    EXPECT_EQ(k.Offset, 3.0);
    EXPECT_EQ(k.Coeffs[0], 0.0);
    // Unknown item type: the item stays a pixel.
    EXPECT_EQ(c.GetItem(0)->CItemType(), ciPixel);
    EXPECT_EQ(c.GetItem(0)->SpectrumAsArray(), (TDoubleArray{0.0, 2.0}));
    EXPECT_EQ(c.GetItem(0)->StdDevAsArray(), (TDoubleArray{-1.0, 0.0}));
}

TEST(SpCollFileLoad, CalibrationOfTheInvalidTypeSurvivesARoundTrip) {
    TSpecCollection c;
    InitThreeLayers(c);
    c.SetLayerType(2, ctInvalid);
    std::string b;
    c.SaveToBytes(b);
    TSpecCollection l;
    l.LoadFromBytes(b);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(l.LayerCalib(k), c.LayerCalib(k)) << k;
}

TEST(SpCollFileLoad, OverlappingCalibrationLinesLaterOneWins) {
    std::string f =
        "#iscCalib 2\r\n"
        "1 4 1 irspec N 0 0 1 10\r\n"
        "2 3 2 raman N 0 0 1 20\r\n";
    TSpecCollection c;
    c.LoadFromBytes(f);
    ASSERT_EQ(c.NLayers(), 4);
    const int32_t groups[] = {1, 2, 2, 1};
    const double offsets[] = {10, 20, 20, 10};
    for (int l = 1; l <= 4; ++l) {
        EXPECT_EQ(c.GetGroupNr(l), groups[l - 1]);
        EXPECT_EQ(c.LayerCalib(l).Offset, offsets[l - 1]);
    }
}

TEST(SpCollFileLoad, TimeStampAndFlagsParsing) {
    std::string f =
        "#iscVersion 3\r\n#iscItemIx 0\r\n#iscFlags $4000000a tail\r\n"
        "#iscTimeStamp yesterday\r\n#iscEndOfItem 0\r\n"
        "#iscItemIx 1\r\n#iscFlags zz\r\n#iscTimeStamp 2020-02-29 12:00:01\r\n#iscEndOfItem 0\r\n";
    TDateTime before = Now();
    TSpecCollection c;
    ASSERT_EQ(c.LoadFromBytes(f), 2);
    EXPECT_EQ(c.GetItem(0)->StatFlg(), 0x4000000Au);
    EXPECT_GE(c.GetItem(0)->TimeStamp(), before - 1.0 / 86400);  // time of loading
    EXPECT_EQ(c.GetItem(1)->StatFlg(), 0u);
    EXPECT_EQ(c.GetItem(1)->TimeStamp(), EncodeDateTime(2020, 2, 29, 12, 0, 1));
}

TEST(SpCollFileLoad, SecondEndLineAppendsTheSameItemAgain) {
    std::string f =
        "#iscVersion 3\r\n#iscItemIx 0\r\n#iscCaption twice\r\n#iscSpectrum 2\r\n"
        " 1.00000E+00  2.00000E+00\r\n 3.00000E+00  4.00000E+00\r\n"
        "#iscEndOfItem 0\r\n#iscPosX 9\r\n#iscEndOfItem 0\r\n";
    TSpecCollection c;
    ASSERT_EQ(c.LoadFromBytes(f), 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(c.GetItem(i)->Caption(), "twice");
        EXPECT_EQ(c.GetItem(i)->SpectrumAsArray(), (TDoubleArray{1.0, 3.0}));
        EXPECT_EQ(c.GetItem(i)->StdDevAsArray(), (TDoubleArray{2.0, 4.0}));
    }
    EXPECT_EQ(c.GetItem(0)->PosX(), 0);
    EXPECT_EQ(c.GetItem(1)->PosX(), 9);
}

TEST(SpCollFileLoad, MissingFileClearsAndGivesMinusOne) {
    TSpecCollection c;
    c.AddSpecOfPixel(0, 0, 1, 0, "", "", {1.0});
    c.SetVeltFName("x");
    EXPECT_EQ(c.Load(TempFile("does_not_exist.scl").string()), -1);
    EXPECT_EQ(c.NSpectra(), 0);
    EXPECT_EQ(c.VeltFName(), "");
    int32_t n = 5;
    std::string name = "y";
    EXPECT_EQ(c.LoadHeader(TempFile("does_not_exist.scl").string(), n, name), -1);
}

TEST(SpCollFileLoad, HeaderOnly) {
    fs::path f = TempFile("header.scl");
    ASSERT_TRUE(WriteFileAtomic(f, ReadData("golden_v3.scl")));
    TSpecCollection c;
    int32_t n = 0;
    std::string name;
    EXPECT_EQ(c.LoadHeader(f.string(), n, name), 0);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(name, Utf8("C:\\data\\cube \xC3\xA4.velt"));
    EXPECT_EQ(TSpecCollection::LoadHeaderFromBytes("#iscversion 3\r\n #iscNItems 4\r\n", n, name),
              0);
    EXPECT_EQ(n, 0);  // not at the start of its line
    EXPECT_EQ(name, "");
}

TEST(SpCollFileProgress, StepsOfOneHundredthOrSingleItems) {
    TSpecCollection c;
    InitThreeLayers(c);
    for (int i = 0; i < 250; ++i) c.AddSpecOfPixel(i, 0, 1, 0, "", "", {1.0});
    std::vector<int32_t> saved, loaded;
    std::string b;
    c.SaveToBytes(b, [&saved](TComponent* s, int32_t v) {
        EXPECT_EQ(s, nullptr);
        saved.push_back(v);
    });
    TSpecCollection l;
    l.LoadFromBytes(b, [&loaded](TComponent*, int32_t v) { loaded.push_back(v); });
    std::vector<int32_t> expected;
    for (int v = 1; v <= 125; ++v) expected.push_back(v);
    EXPECT_EQ(saved, expected);
    EXPECT_EQ(loaded, expected);

    std::vector<int32_t> none;  // without "iscNItems" the step is 1
    TSpecCollection v1;
    v1.LoadFromBytes("#iscItemIx 0\r\n#iscItemIx 1\r\n",
                     [&none](TComponent*, int32_t v) { none.push_back(v); });
    EXPECT_EQ(none, (std::vector<int32_t>{1, 2}));
}

TEST(SpCollFileLoad, MalformedInputRaisesConversionError) {
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {
        {"position not an integer", "#iscPosX 12a\r\n"},
        {"identifier beyond 32 bits", "#iscItemId 99999999999\r\n"},
        {"spectrum line not a number", "#iscVersion 2\r\n#iscSpectrum 1\r\nabc 1.0\r\n"},
        {"standard deviation missing", "#iscVersion 2\r\n#iscSpectrum 1\r\n 1.00000E+00\r\n"},
        {"spectrum cut short", "#iscSpectrum 4\r\n1\r\n2\r\n"},
        {"spectrum longer than the file", "#iscSpectrum 2000000000\r\n1\r\n"},
        {"negative spectrum length", "#iscSpectrum -1\r\n"},
        {"outline step not a number", "#iscBoundary 1\r\n3 x\r\n"},
        {"outline longer than the file", "#iscBoundary 1000000\r\n1 1\r\n"},
        {"category definitions beyond the file", "#iscCatDefs 100000000\r\n1=a|string|||\r\n"},
        {"category number not an integer", "#iscCatDefs 1\r\nx=a|string|||FALSE\r\n"},
        {"flag number not an integer", "#iscFlagNames 1\r\nx=a\r\n"},
        {"calibration layer beyond the supported count",
         "#iscCalib 1\r\n1 2000000000 1 irspec N 0\r\n"},
        {"calibration layer not an integer", "#iscCalib 1\r\n1 two 1 irspec N 0\r\n"},
    };
    for (const auto& r : rows) {
        TSpecCollection c;
        EXPECT_THROW(c.LoadFromBytes(r.text), EConvertError) << r.name;
    }
}

TEST(SpCollFileLoad, ReadingStopsWhereTheErrorIs) {
    std::string f =
        "#iscVersion 3\r\n#iscVeltFName kept.velt\r\n"
        "#iscItemIx 0\r\n#iscSpectrum 1\r\n1 1\r\n#iscEndOfItem 0\r\n"
        "#iscItemIx 1\r\n#iscPosX bad\r\n#iscEndOfItem 0\r\n";
    TSpecCollection c;
    EXPECT_THROW(c.LoadFromBytes(f), EConvertError);
    EXPECT_EQ(c.VeltFName(), "kept.velt");
    EXPECT_EQ(c.NSpectra(), 1);
}

// ---- Large collections: blocks in the writer's layout are read after the scan, on two
// threads; everything must come out as reading line by line gives it.

// 80 items of 1,024 layers (enough lines for the second thread), values of both signs
// over many exponents; item 7 holds one value outside the range the fast reader takes.
std::string LargeCollectionBytes(TSpecCollection& c) {
    InitThreeLayers(c);
    std::mt19937_64 rng(31);
    std::uniform_real_distribution<double> mant(1.0, 9.99);
    std::uniform_int_distribution<int> ex(-12, 20);
    for (int i = 0; i < 80; ++i) {
        TDoubleArray spec(1024), sdev(1024);
        for (size_t l = 0; l < spec.size(); ++l) {
            spec[l] = (l % 3 == 0 ? -1 : 1) * mant(rng) * std::pow(10.0, ex(rng));
            sdev[l] = mant(rng) * std::pow(10.0, ex(rng));
        }
        if (i == 7) spec[5] = 1.5e-20;
        c.AddSpecOfCircArea(i, 2 * i, 1, i % 5, 3, "item " + std::to_string(i), "<1=x>", spec,
                            sdev);
    }
    std::string b;
    EXPECT_TRUE(c.SaveToBytes(b));
    return b;
}

// The bytes with a blank added before the line end of every spectrum line of the items
// for which pick(item index) holds: such lines take the line-by-line road.
std::string WithLooseLines(const std::string& b, const std::function<bool(int)>& pick) {
    std::string out;
    int item = -1;
    bool inSpectrum = false;
    for (size_t pos = 0; pos < b.size();) {
        size_t end = b.find("\r\n", pos);
        std::string line = b.substr(pos, end - pos);
        pos = end + 2;
        if (line.rfind("#iscItemIx", 0) == 0) ++item;
        if (line.rfind("#", 0) == 0)
            inSpectrum = line.rfind("#iscSpectrum", 0) == 0;
        else if (inSpectrum && pick(item))
            line += ' ';
        out += line + "\r\n";
    }
    return out;
}

bool SameBits(const TDoubleArray& a, const TDoubleArray& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0);
}

void ExpectSameItems(const TSpecCollection& a, const TSpecCollection& b) {
    ASSERT_EQ(a.NSpectra(), b.NSpectra());
    for (int32_t i = 0; i < a.NSpectra(); ++i) {
        const TSpCollItem& x = *a.GetItem(i);
        const TSpCollItem& y = *b.GetItem(i);
        EXPECT_EQ(x.ItemId(), y.ItemId()) << i;
        EXPECT_EQ(x.Caption(), y.Caption()) << i;
        EXPECT_EQ(x.PosX(), y.PosX()) << i;
        ASSERT_EQ(x.SpecLength(), y.SpecLength()) << i;
        ASSERT_EQ(x.StdDevAsArray().size(), y.StdDevAsArray().size()) << i;
        // Bit for bit: the sign of zero included.
        EXPECT_TRUE(SameBits(x.SpectrumAsArray(), y.SpectrumAsArray())) << i;
        EXPECT_TRUE(SameBits(x.StdDevAsArray(), y.StdDevAsArray())) << i;
    }
}

TEST(SpCollFileLoadLarge, SameItemsAndProgressAsReadingLineByLine) {
    TSpecCollection src;
    const std::string fixed = LargeCollectionBytes(src);
    const std::string loose = WithLooseLines(fixed, [](int) { return true; });
    const std::string mixed = WithLooseLines(fixed, [](int i) { return i % 2 == 1; });
    ASSERT_NE(fixed, loose);
    std::vector<int32_t> pFixed, pLoose, pMixed;
    TSpecCollection a, b, m;
    ASSERT_EQ(a.LoadFromBytes(fixed, [&pFixed](TComponent*, int32_t v) { pFixed.push_back(v); }),
              80);
    ASSERT_EQ(b.LoadFromBytes(loose, [&pLoose](TComponent*, int32_t v) { pLoose.push_back(v); }),
              80);
    ASSERT_EQ(m.LoadFromBytes(mixed, [&pMixed](TComponent*, int32_t v) { pMixed.push_back(v); }),
              80);
    ExpectSameItems(a, b);
    ExpectSameItems(m, b);
    std::vector<int32_t> expected;
    for (int v = 1; v <= 80; ++v) expected.push_back(v);
    EXPECT_EQ(pFixed, expected);
    EXPECT_EQ(pLoose, expected);
    EXPECT_EQ(pMixed, expected);
    EXPECT_EQ(a.GetItem(7)->GetSpecVal(5), 1.5e-20);  // the block read line by line
}

TEST(SpCollFileLoadLarge, AnErrorLeavesTheItemsBeforeItWithTheirValues) {
    TSpecCollection src;
    const std::string fixed = LargeCollectionBytes(src);
    const std::string loose = WithLooseLines(fixed, [](int) { return true; });
    struct Row {
        const char* name;
        std::string tail;  // replaces the last item's block
        int32_t kept;
    } rows[] = {
        {"bad key value", "#iscItemIx 79\r\n#iscPosX bad\r\n", 79},
        {"bad spectrum line",
         "#iscItemIx 79\r\n#iscSpectrum 2\r\n 1.00000E+00  1.00000E+00\r\n x.00000E+00  "
         "1.00000E+00\r\n",
         79},
        {"spectrum cut short", "#iscItemIx 79\r\n#iscSpectrum 3\r\n 1.00000E+00  1.00000E+00\r\n",
         79},
    };
    TSpecCollection ref;
    ASSERT_EQ(ref.LoadFromBytes(loose), 80);
    for (const auto& r : rows) {
        std::string f = fixed.substr(0, fixed.rfind("\r\n#iscItemIx") + 2) + r.tail;
        std::vector<int32_t> progress;
        TSpecCollection c;
        EXPECT_THROW(
            c.LoadFromBytes(f, [&progress](TComponent*, int32_t v) { progress.push_back(v); }),
            EConvertError)
            << r.name;
        ASSERT_EQ(c.NSpectra(), r.kept) << r.name;
        EXPECT_EQ(progress.size(), 80u) << r.name;
        TSpecCollection part;
        part.Assign(ref);
        while (part.NSpectra() > r.kept) part.DeleteItemByIndex(part.NSpectra() - 1);
        ExpectSameItems(c, part);
    }
}

// ---- Load reads the file through a window: the size of the window never shows.

// Everything a collection holds, as its writer puts it, after binding its calibration.
std::string Written(TSpecCollection& c) {
    TMetaData md;
    c.CopyWLSclParsToMetaData(md);
    md.SetSizeL(c.NLayers());
    c.InitCalib(md);
    std::string b;
    EXPECT_TRUE(c.SaveToBytes(b));
    return b;
}

// Loads the bytes from a file through windows of w bytes and compares with reading them as
// one buffer: same content, values, progress and error.
void ExpectWindowsChangeNothing(const std::string& bytes, const std::vector<size_t>& windows,
                                const std::string& what) {
    fs::path f = TempFile("windows.scl");
    ASSERT_TRUE(WriteFileAtomic(f, bytes));
    TSpecCollection whole;
    std::vector<int32_t> pWhole;
    bool wholeThrew = false;
    try {
        whole.LoadFromBytes(bytes, [&pWhole](TComponent*, int32_t v) { pWhole.push_back(v); });
    } catch (const EConvertError&) {
        wholeThrew = true;
    }
    for (size_t w : windows) {
        SCOPED_TRACE(what + ", window " + std::to_string(w));
        TSpecCollection c;
        std::vector<int32_t> p;
        bool threw = false;
        try {
            c.LoadInWindows(f.string(), w, [&p](TComponent*, int32_t v) { p.push_back(v); });
        } catch (const EConvertError&) {
            threw = true;
        }
        EXPECT_EQ(threw, wholeThrew);
        EXPECT_EQ(p, pWhole);
        EXPECT_EQ(c.VeltFName(), whole.VeltFName());
        ExpectSameItems(c, whole);
        TSpecCollection a, b;
        a.Assign(c);
        b.Assign(whole);
        EXPECT_EQ(Written(a), Written(b));
    }
}

std::vector<size_t> SmallWindows() {
    std::vector<size_t> w;
    for (size_t i = 1; i <= 64; ++i) w.push_back(i);
    for (size_t i : {100, 255, 1000, 4096}) w.push_back(i);
    return w;
}

TEST(SpCollFileLoadWindows, TestFilesAndEveryKindOfLineEnd) {
    for (const char* name : {"golden_v3.scl", "odd_sections.scl", "version1.scl", "version2.scl"})
        ExpectWindowsChangeNothing(ReadData(name), SmallWindows(), name);
    // Lone CRs and LFs next to CR LF, a CR as the very last byte, a fixed-layout block, an
    // empty line at the end of a window whatever its size.
    ExpectWindowsChangeNothing(
        "#iscVersion 3\r#iscVeltFName a b\n#iscCalib 1\r\n1 2 1 irspec N 0 1 1\r"
        "#iscItemIx 0\n\n#iscCaption one\r\r#iscSpectrum 3\r\n"
        " 1.00000E+00  2.00000E+00\r\n-3.00000E-01  4.00000E+22\r\n 5.00000E+00  6.00000E+00\r\n"
        "#iscEndOfItem 0\r\n#iscItemIx 1\r#iscSpectrum 2\n1 2\r3 4\n#iscEndOfItem 0\r",
        SmallWindows(), "line ends");
}

TEST(SpCollFileLoadWindows, LinesLongerThanTheWindow) {
    const std::string caption(100000, 'c');
    ExpectWindowsChangeNothing("#iscVersion 3\r\n#iscItemIx 0\r\n#iscCaption " + caption +
                                   "\r\n#iscEndOfItem 0\r\n#iscItemIx 1\r\n#iscCaption " + caption,
                               {1, 7, 4096, 65536}, "long captions");
}

// Lines ended by CR alone, many of them: the reader takes each line end as it comes.
TEST(SpCollFileLoad, ManyLinesEndedByCarriageReturns) {
    std::string bytes = "#iscVersion 3\r";
    const int32_t n = 100000;
    for (int32_t i = 0; i < n; ++i)
        bytes += "#iscItemIx " + std::to_string(i) + "\r#iscItemID " + std::to_string(i + 7) +
                 "\r#iscEndOfItem 0\r";
    TSpecCollection whole;
    ASSERT_EQ(whole.LoadFromBytes(bytes), n);
    EXPECT_EQ(whole.GetItem(n - 1)->ItemId(), n + 6);
    const fs::path f = TempFile("lone_cr.scl");
    ASSERT_TRUE(WriteFileAtomic(f, bytes));
    TSpecCollection windows;
    ASSERT_EQ(windows.LoadInWindows(f.string(), 4096), n);
    EXPECT_EQ(windows.GetItem(n - 1)->ItemId(), n + 6);
}

// A spectrum or outline that claims more lines than follow with values is refused, and
// one that claims more than the file holds before anything is read.
TEST(SpCollFileLoad, ClaimedLinesWithoutValuesAreRefused) {
    std::string empties;
    for (int i = 0; i < 20000; ++i) empties += "\r\n";
    const char* rows[] = {"#iscItemIx 0\n#iscSpectrum 20000\n",
                          "#iscItemIx 0\n#iscBoundary 20000\n",
                          "#iscItemIx 0\n#iscSpectrum 2000000\n"};
    for (const char* head : rows) {
        TSpecCollection c;
        EXPECT_THROW(c.LoadFromBytes(head + empties), EConvertError) << head;
        EXPECT_EQ(c.NSpectra(), 0) << head;
    }
}

// The bytes up to and including the end line of the k-th item (k = 0: up to the first item).
std::string FirstItems(const std::string& b, int k) {
    size_t at = b.find("#iscItemIx");
    for (int i = 0; i < k; ++i) at = b.find("\r\n", b.find("#iscEndOfItem", at)) + 2;
    return b.substr(0, at);
}

// A file that ends before the items "iscNItems" announces is an error naming the missing
// items, whether it ends between items or inside one; a file without the count reads as
// far as it goes.
TEST(SpCollFileLoad, FileEndingBeforeTheAnnouncedItems) {
    TSpecCollection src;
    const std::string full = LargeCollectionBytes(src);
    ASSERT_NE(full.find("#iscNItems 80\r\n"), std::string::npos);
    struct Row {
        const char* name;
        std::string bytes;
        int32_t kept;
        std::string says;
    } rows[] = {
        {"only the header", FirstItems(full, 0), 0,
         "ends after 0 of the 80 spectra its header "
         "announces (spectra 1 to 80 missing"},
        {"five items", FirstItems(full, 5), 5,
         "ends after 5 of the 80 spectra its header "
         "announces (spectra 6 to 80 missing"},
        {"inside the last item", full.substr(0, full.rfind("#iscEndOfItem")), 79,
         "(spectrum 80 missing or cut short)"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        for (const size_t window : {size_t{1000}, kSpCollLoadWindow}) {
            const std::string file = TempFile("cut.scl").string();
            ASSERT_TRUE(WriteFileAtomic(file, r.bytes));
            TSpecCollection c;
            try {
                c.LoadInWindows(file, window);
                ADD_FAILURE() << "no error";
            } catch (const EInOutError& e) {
                EXPECT_NE(std::string(e.what()).find(r.says), std::string::npos) << e.what();
            }
            EXPECT_EQ(c.NSpectra(), r.kept);
        }
        // Without the count the same bytes are an older file that holds what it holds.
        TSpecCollection old;
        EXPECT_EQ(old.LoadFromBytes(ReplaceAll(r.bytes, "#iscNItems 80\r\n", "")), r.kept);
    }
}

TEST(SpCollFileLoadWindows, MalformedInputFailsAtTheSamePlace) {
    const char* rows[] = {
        "#iscVersion 2\r\n#iscItemIx 0\r\n#iscSpectrum 1\r\n 1.00000E+00  2.00000E+00\r\n"
        "#iscEndOfItem 0\r\n#iscItemIx 1\r\n#iscSpectrum 2\r\n 1.00000E+00  2.00000E+00\r\nabc "
        "1.0\r\n",
        "#iscItemIx 0\r\n#iscSpectrum 4\r\n1\r\n2\r\n",
        "#iscItemIx 0\r\n#iscEndOfItem 0\r\n#iscBoundary 1000000\r\n1 1\r\n",
        "#iscItemIx 0\r\n#iscEndOfItem 0\r\n#iscCalib 1\r\n1 two 1 irspec N 0\r\n",
    };
    for (const char* r : rows) ExpectWindowsChangeNothing(r, SmallWindows(), r);
}

TEST(SpCollFileLoadWindows, LargeCollectionWithBlocksAcrossWindows) {
    TSpecCollection src;
    const std::string fixed = LargeCollectionBytes(src);
    // Windows smaller than a block (read line by line), a few blocks, and the default.
    ExpectWindowsChangeNothing(fixed, {1000, 30000, 100000, kSpCollLoadWindow}, "large");
    std::string cut = fixed.substr(0, fixed.rfind("\r\n#iscItemIx") + 2) +
                      "#iscItemIx 79\r\n#iscSpectrum 2\r\n 1.00000E+00  1.00000E+00\r\nx\r\n";
    ExpectWindowsChangeNothing(cut, {30000, kSpCollLoadWindow}, "large, error at the end");
}

}  // namespace
}  // namespace velt
