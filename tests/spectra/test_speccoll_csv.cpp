// Spectra as CSV text: separators, line ends, headers, errors with line numbers, the
// conversion into a collection with its calibration, and the writer.
#include <gtest/gtest.h>

#include <clocale>
#include <string>
#include <vector>

#include "core/bm_wavecalib.h"
#include "platform/files.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {
namespace {

struct TReadCase {
    const char* Name;
    std::string Text;
    std::string WlName;
    TDoubleArray Wl;
    std::vector<std::string> Names;
    std::vector<TDoubleArray> Spectra;
};

class ReadCsv : public ::testing::TestWithParam<TReadCase> {};

TEST_P(ReadCsv, GivesWavelengthsAndNamedSpectra) {
    const TReadCase& c = GetParam();
    TSpectraCsv csv;
    std::string err;
    ASSERT_EQ(ReadSpectraCsv(c.Text, csv, &err), csvOk) << err;
    EXPECT_EQ(csv.WlName, c.WlName);
    EXPECT_EQ(csv.Wl, c.Wl);
    EXPECT_EQ(csv.Names, c.Names);
    EXPECT_EQ(csv.Spectra, c.Spectra);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, ReadCsv,
    ::testing::Values(
        TReadCase{"CommaLf",
                  "wl,a,b\n400.5,1,2\n401,-3e2,4.25\n",
                  "wl",
                  {400.5, 401},
                  {"a", "b"},
                  {{1, -300}, {2, 4.25}}},
        TReadCase{"SemicolonCrLfDecimalComma",
                  "nm;x\r\n400,5;1,5\r\n401;2\r\n",
                  "nm",
                  {400.5, 401},
                  {"x"},
                  {{1.5, 2}}},
        TReadCase{"TabLoneCr", "wl\ts\r1\t2\r3\t4", "wl", {1, 3}, {"s"}, {{2, 4}}},
        TReadCase{"NoHeader",
                  "1,2,3\n4,5,6\n",
                  "",
                  {1, 4},
                  {"spectrum 1", "spectrum 2"},
                  {{2, 5}, {3, 6}}},
        TReadCase{"QuotedNamesWithSeparator",
                  "\"wave, nm\",\"a \"\"b\"\"\"\n1,2\n",
                  "wave, nm",
                  {1},
                  {"a \"b\""},
                  {{2}}},
        TReadCase{"ByteOrderMarkBlanksCommentsEmptyLines",
                  "\xEF\xBB\xBFwl , v \n# measured\n\n 1 , 2 \n\n3,4\n\n",
                  "wl",
                  {1, 3},
                  {"v"},
                  {{2, 4}}},
        TReadCase{"TrailingSeparator", "wl,a,\n1,2,\n", "wl", {1}, {"a"}, {{2}}},
        TReadCase{"EmptyNameGetsColumnNumber",
                  "wl,,b\n1,2,3\n",
                  "wl",
                  {1},
                  {"spectrum 1", "b"},
                  {{2}, {3}}},
        TReadCase{
            "Windows1252Name", "wl,Intensit\xE9\n1,2\n", "wl", {1}, {"Intensit\xC3\xA9"}, {{2}}},
        // Quotes mark text: a first line of quoted numbers is a header.
        TReadCase{
            "QuotedNumbersAreNames", "\"300.2\";\"0,4\"\n1;2\n", "300.2", {1}, {"0,4"}, {{2}}}),
    [](const auto& p) { return std::string(p.param.Name); });

struct TErrorCase {
    const char* Name;
    std::string Text;
    int32_t Code;
    std::string Message;
};

class ReadCsvError : public ::testing::TestWithParam<TErrorCase> {};

TEST_P(ReadCsvError, NamesLineAndReason) {
    const TErrorCase& c = GetParam();
    TSpectraCsv csv;
    std::string err;
    EXPECT_EQ(ReadSpectraCsv(c.Text, csv, &err), c.Code);
    EXPECT_EQ(err, c.Message);
    EXPECT_TRUE(csv.Wl.empty() && csv.Spectra.empty() && csv.Names.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Malformed, ReadCsvError,
    ::testing::Values(
        TErrorCase{"Empty", "", csvNoData, "no data"},
        TErrorCase{"OnlyComments", "# x\r\n\r\n", csvNoData, "no data"},
        TErrorCase{"HeaderAlone", "wl,a\r\n", csvNoData, "a header but no data rows"},
        TErrorCase{"OneColumn", "wl\n1\n", csvColumns,
                   "line 1: one column; a wavelength column and spectrum columns are needed"},
        TErrorCase{"RowTooShort", "wl,a,b\n1,2,3\n\n4,5\n", csvColumns,
                   "line 4: 2 columns instead of 3"},
        TErrorCase{"NotANumber", "wl,a\n1,2\n3,abc\n", csvNumber,
                   "line 3, column 2: 'abc' is not a number"},
        TErrorCase{"EmptyCell", "wl,a,b\n1,,3\n", csvNumber,
                   "line 2, column 2: '' is not a number"},
        TErrorCase{"NumberWithJunk", "wl;a\r\n1;2x\r\n", csvNumber,
                   "line 2, column 2: '2x' is not a number"},
        TErrorCase{"BinaryBytes", std::string("wl,a\n1,\x01\x9f\0B\n", 12), csvNumber,
                   "line 2, column 2: (binary data) is not a number"},
        TErrorCase{"DecimalCommaInCommaFile", "wl,a\n1,2,5\n", csvColumns,
                   "line 2: 3 columns instead of 2"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST(ReadCsvFile, MissingFileIsReported) {
    TSpectraCsv csv;
    std::string err;
    EXPECT_EQ(LoadSpectraCsv("/nonexistent/spectra.csv", csv, &err), csvNoFile);
    EXPECT_EQ(err, "cannot be read");
}

// Numbers must not follow the user's locale (a German one reads "," as the separator).
TEST(ReadCsvLocale, PointIsTheSeparatorUnderAGermanLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    TSpectraCsv csv;
    const int32_t res = ReadSpectraCsv("wl,a\n0.5,1.25\n", csv);
    std::setlocale(LC_ALL, "C");
    ASSERT_EQ(res, csvOk);
    EXPECT_EQ(csv.Wl, TDoubleArray{0.5});
    EXPECT_EQ(csv.Spectra[0], TDoubleArray{1.25});
}

// Two spectrometers: 0.1 nm steps from 300 nm, a gap, 0.2 nm steps from 500 nm.
TSpectraCsv TwoRangeCsv() {
    TSpectraCsv csv;
    csv.WlName = "wavelength";
    csv.Names = {"rock, polished", "soil"};
    csv.Spectra.resize(2);
    for (int i = 0; i < 60; ++i) {
        csv.Wl.push_back(i < 30 ? 300.0 + 0.1 * i : 500.0 + 0.2 * (i - 30));
        csv.Spectra[0].push_back(i * 1.5 - 7);
        csv.Spectra[1].push_back(1e6 / (i + 1));
    }
    return csv;
}

TEST(CsvCollection, RangesBecomeGroupsAndSpectraItems) {
    const TSpectraCsv csv = TwoRangeCsv();
    TSpecCollection coll;
    TWaveCalibReport rep;
    ASSERT_EQ(SpectraCsvToCollection(csv, coll, &rep), 0);
    ASSERT_EQ(rep.Ranges.size(), 2u);
    EXPECT_TRUE(coll.CalibWasInit());
    ASSERT_EQ(coll.NLayers(), 60);
    EXPECT_EQ(coll.GetGroupNr(30), 1);
    EXPECT_EQ(coll.GetGroupNr(31), 2);
    for (int32_t l = 1; l <= 60; ++l)
        EXPECT_NEAR(coll.IndexToWL(l), csv.Wl[static_cast<size_t>(l - 1)], 1e-6) << l;
    ASSERT_EQ(coll.NSpectra(), 2);
    for (int32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(coll.GetItem(i)->Caption(), csv.Names[static_cast<size_t>(i)]);
        EXPECT_EQ(coll.GetItem(i)->CItemType(), ciReference);
        EXPECT_EQ(coll.GetItem(i)->SpectrumAsArray(), csv.Spectra[static_cast<size_t>(i)]);
    }
}

TEST(CsvCollection, EmptyWavelengthListIsRefusedAndLeavesNoItems) {
    TSpecCollection coll;
    coll.AddSpecOfPixel(1, 1, 1, 0, "old", "", {1.0});
    EXPECT_EQ(SpectraCsvToCollection(TSpectraCsv{}, coll), -1);
    EXPECT_EQ(coll.NSpectra(), 0);
}

// CSV -> collection -> collection file -> collection -> CSV keeps names and values.
TEST(CsvCollection, RoundTripThroughTheCollectionFile) {
    const TSpectraCsv csv = TwoRangeCsv();
    TSpecCollection coll, back;
    ASSERT_EQ(SpectraCsvToCollection(csv, coll), 0);
    std::string bytes;
    ASSERT_TRUE(coll.SaveToBytes(bytes));
    ASSERT_EQ(back.LoadFromBytes(bytes), 2);
    for (char sep : {',', ';', '\t'}) {
        TSpectraCsv again;
        std::string err;
        ASSERT_EQ(ReadSpectraCsv(WriteSpectraCsv(back, sep), again, &err), csvOk) << err;
        EXPECT_EQ(again.Names, csv.Names);
        ASSERT_EQ(again.Wl.size(), csv.Wl.size());
        for (size_t r = 0; r < csv.Wl.size(); ++r) EXPECT_NEAR(again.Wl[r], csv.Wl[r], 1e-4);
        // The collection file keeps six significant digits.
        for (size_t s = 0; s < 2; ++s)
            for (size_t r = 0; r < csv.Wl.size(); ++r)
                EXPECT_NEAR(again.Spectra[s][r], csv.Spectra[s][r],
                            1e-5 * std::abs(csv.Spectra[s][r]) + 1e-9);
    }
}

TEST(CsvWriter, ExactTextWithQuotedNamesAndCrLf) {
    TSpectraCsv csv;
    csv.WlName = "nm";
    csv.Wl = {400.5, 1e-300};
    csv.Names = {"a;b", "say \"hi\""};
    csv.Spectra = {{1, 0.1}, {-2.5, 3}};
    EXPECT_EQ(WriteSpectraCsv(csv, ';'),
              "nm;\"a;b\";\"say \"\"hi\"\"\"\r\n400.5;1;-2.5\r\n1e-300;0.1;3\r\n");
    TSpectraCsv back;
    ASSERT_EQ(ReadSpectraCsv(WriteSpectraCsv(csv, ','), back), csvOk);
    EXPECT_EQ(back.Names, csv.Names);
    EXPECT_EQ(back.Wl, csv.Wl);
    EXPECT_EQ(back.Spectra, csv.Spectra);
}

// Names that read as numbers (under either separator's rules) are quoted, so the header
// stays a header whichever separator the text is written with.
TEST(CsvWriter, NamesThatReadAsNumbersStayNames) {
    TSpectraCsv csv;
    csv.WlName = "300.2";
    csv.Wl = {1, 2};
    csv.Names = {"00,4", "7"};
    csv.Spectra = {{5, 6}, {8, 9}};
    EXPECT_EQ(WriteSpectraCsv(csv, ';'), "\"300.2\";\"00,4\";\"7\"\r\n1;5;8\r\n2;6;9\r\n");
    for (const char sep : {',', ';', '\t'}) {
        TSpectraCsv back;
        ASSERT_EQ(ReadSpectraCsv(WriteSpectraCsv(csv, sep), back), csvOk) << sep;
        EXPECT_EQ(back.WlName, csv.WlName) << sep;
        EXPECT_EQ(back.Names, csv.Names) << sep;
        EXPECT_EQ(back.Wl, csv.Wl) << sep;
        EXPECT_EQ(back.Spectra, csv.Spectra) << sep;
    }
}

TEST(CsvWriter, ItemWithoutCaptionIsNamedByItsIdentifier) {
    TSpecCollection coll;
    ASSERT_EQ(SpectraCsvToCollection(TwoRangeCsv(), coll), 0);
    coll.GetItem(1)->SetCaption("");
    TSpectraCsv back;
    ASSERT_EQ(ReadSpectraCsv(WriteSpectraCsv(coll), back), csvOk);
    EXPECT_EQ(back.Names[1], "spectrum " + std::to_string(coll.GetItem(1)->ItemId()));
}

}  // namespace
}  // namespace velt
