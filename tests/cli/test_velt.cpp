// The velt program run on fixtures: exit status, output, JSON, bad input and refused
// overwrites.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "platform/files.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

const std::string kData = VELT_TEST_DATA;
const std::string kBhvo = std::string(VELT_SOURCE_DIR) +
                          "/tests/data/emission/bhvo2/chemcam_bhvo2_loc1_spectrum.csv";
const std::string kDb = std::string(VELT_BINARY_DIR) + "/data/veltdb_libs_orig.bin";

struct TRun {
    int Status = -1;
    std::string Out, Err;
};

// Runs velt with the arguments (a shell command line) and collects both outputs.
TRun Velt(const std::string& args) {
    const fs::path err = fs::temp_directory_path() / ("velt_err_" + std::to_string(getpid()));
    const std::string cmd = std::string("VELT_DB=") + kDb + " " + VELT_PROGRAM + " " + args +
                            " 2>" + err.string();
    TRun r;
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) r.Out.append(buf, n);
    const int st = pclose(p);
    r.Status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    ReadFileBytes(err, r.Err);
    fs::remove(err);
    return r;
}

std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> v;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) v.push_back(nlohmann::json::parse(line));
    return v;
}

class VeltProgram : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velt_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

struct TCase {
    const char* Name;
    std::string Args;
    int Status;
    std::string OutHas, ErrHas;
};

class Usage : public ::testing::TestWithParam<TCase> {};

TEST_P(Usage, StatusAndMessages) {
    const TCase& c = GetParam();
    const TRun r = Velt(c.Args);
    EXPECT_EQ(r.Status, c.Status) << r.Out << r.Err;
    EXPECT_NE(r.Out.find(c.OutHas), std::string::npos) << r.Out;
    EXPECT_NE(r.Err.find(c.ErrHas), std::string::npos) << r.Err;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Usage,
    ::testing::Values(
        TCase{"Version", "--version", 0, "velt ", ""},
        TCase{"HelpHasExample", "detect --help", 0, "Example: velt detect", ""},
        TCase{"NoSubcommand", "", 2, "", "subcommand"},
        TCase{"UnknownOption", "info --bogus x", 2, "", "bogus"},
        TCase{"MissingFile", "check /nonexistent/x.scl", 1, "", "velt: /nonexistent/x.scl: no such file"},
        TCase{"UnknownKind", "info " + kData + "/unknown.txt", 1, "",
              "unknown.txt: not a file of the suite"},
        TCase{"CsvBadNumber", "check " + kData + "/bad_number.csv", 1, "",
              "bad_number.csv: line 3, column 2: 'x' is not a number"},
        TCase{"DetectBadNumber", "detect " + kData + "/bad_number.csv", 1, "",
              "line 3, column 2: 'x' is not a number"},
        TCase{"DetectUnknownElement", "detect " + kData + "/small.csv --lines Xx", 2, "",
              "Xx: no such element symbol"},
        TCase{"DetectMissingDatabase", "detect " + kData + "/small.csv --db /nonexistent.bin", 1,
              "", "/nonexistent.bin: emission-line database not found or invalid"},
        TCase{"LinesOfIron", "lines --element Fe --range 371 372 --common", 0, "\tFe\t", ""},
        TCase{"CheckGoodCsv", "check " + kData + "/small.csv", 0, "small.csv: OK", ""}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(VeltProgram, InfoJsonDescribesEachFileInInputOrder) {
    const TRun r = Velt("info --json " + kBhvo + " " + kDb + " " + kData + "/small.csv");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto js = JsonLines(r.Out);
    ASSERT_EQ(js.size(), 3u);
    EXPECT_EQ(js[0]["kind"], "spectra-csv");
    EXPECT_EQ(js[0]["fields"]["layers"], 6144);
    EXPECT_EQ(js[0]["fields"]["spectra"], 1);
    EXPECT_EQ(js[1]["kind"], "emission-lines");
    EXPECT_EQ(js[1]["fields"]["lines"].get<int64_t>() * 26, js[1]["fields"]["bytes"].get<int64_t>());
    EXPECT_EQ(js[2]["file"], kData + "/small.csv");
    EXPECT_TRUE(js[2]["ok"].get<bool>());
}

TEST_F(VeltProgram, ConvertCsvToCollectionAndBack) {
    ASSERT_EQ(Velt("convert " + kData + "/small.csv " + P("s.scl")).Status, 0);
    TSpecCollection c;
    ASSERT_EQ(c.Load(P("s.scl")), 1);
    EXPECT_EQ(c.NLayers(), 8);
    EXPECT_EQ(c.GetItem(0)->Caption(), "s");
    const TRun info = Velt("info --json " + P("s.scl"));
    ASSERT_EQ(info.Status, 0) << info.Err;
    EXPECT_EQ(JsonLines(info.Out)[0]["kind"], "spectra-collection");
    ASSERT_EQ(Velt("convert " + P("s.scl") + " " + P("back.csv") + " --separator ';'").Status, 0);
    TSpectraCsv back, orig;
    ASSERT_EQ(LoadSpectraCsv(P("back.csv"), back), csvOk);
    ASSERT_EQ(LoadSpectraCsv(kData + "/small.csv", orig), csvOk);
    EXPECT_EQ(back.Names, orig.Names);
    ASSERT_EQ(back.Wl.size(), orig.Wl.size());
    for (size_t i = 0; i < orig.Wl.size(); ++i) {
        EXPECT_NEAR(back.Wl[i], orig.Wl[i], 1e-4);
        EXPECT_NEAR(back.Spectra[0][i], orig.Spectra[0][i], 1e-5);
    }
}

TEST_F(VeltProgram, ExistingOutputIsReplacedOnlyWithForce) {
    ASSERT_TRUE(WriteFileAtomic(P("out.csv"), "keep"));
    const TRun refused = Velt("convert " + kData + "/small.csv " + P("out.csv"));
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("out.csv: exists; use --force"), std::string::npos) << refused.Err;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(P("out.csv"), bytes));
    EXPECT_EQ(bytes, "keep");
    EXPECT_EQ(Velt("convert --force " + kData + "/small.csv " + P("out.csv")).Status, 0);
    ASSERT_TRUE(ReadFileBytes(P("out.csv"), bytes));
    EXPECT_EQ(bytes.substr(0, 6), "wl,s\r\n");
}

TEST_F(VeltProgram, DetectFindsTheMajorElementsOfBasalt) {
    const TRun r = Velt("detect --vacuum --json --top 5 --lines Fe " + kBhvo);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto js = JsonLines(r.Out);
    ASSERT_EQ(js.size(), 1u);
    const auto& ranges = js[0]["ranges"];
    ASSERT_GE(ranges.size(), 3u);
    std::set<std::string> top;
    for (const auto& rg : ranges) {
        EXPECT_EQ(rg["code"], 0);
        for (const auto& e : rg["ranking"]) top.insert(e["element"].get<std::string>());
        for (const auto& l : rg["lines"]) {
            EXPECT_GE(l["wavelength"].get<double>(), rg["wl_first"].get<double>());
            EXPECT_LE(l["wavelength"].get<double>(), rg["wl_last"].get<double>());
        }
    }
    for (const char* z : {"Si", "Fe", "Ca", "Mg", "Na", "Ti"}) EXPECT_TRUE(top.count(z)) << z;
}

// Many spectra of one file come out in input order, the same on one thread as on two.
TEST_F(VeltProgram, DetectOrderAndThreadsDoNotChangeResults) {
    TSpectraCsv one, many;
    ASSERT_EQ(LoadSpectraCsv(kBhvo, one), csvOk);
    many.WlName = "wavelength";
    many.Wl = one.Wl;
    for (int k = 0; k < 6; ++k) {
        many.Names.push_back("s" + std::to_string(k));
        TDoubleArray s = one.Spectra[0];
        for (size_t i = 0; i < s.size(); ++i) s[i] *= 1.0 + 0.1 * k;
        many.Spectra.push_back(s);
    }
    ASSERT_TRUE(WriteFileAtomic(P("many.csv"), WriteSpectraCsv(many)));
    const TRun a = Velt("detect --csv --threads 1 " + P("many.csv"));
    const TRun b = Velt("detect --csv --threads 2 " + P("many.csv"));
    ASSERT_EQ(a.Status, 0) << a.Err;
    EXPECT_EQ(a.Out, b.Out);
    size_t pos = 0;
    for (int k = 0; k < 6; ++k) {
        const size_t at = a.Out.find("," + many.Names[static_cast<size_t>(k)] + ",", pos);
        ASSERT_NE(at, std::string::npos) << k;
        pos = at;
    }
}

}  // namespace
}  // namespace velt
