// The velt program run on fixtures: exit status, output, JSON, bad input and refused
// overwrites.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "formats/bm_formats.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/signature.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"
#include "tests/cli/velt_run.h"

namespace velt {
namespace {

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
        TCase{"ParticlesHelpNamesTheTableOption", "particles --help", 0, "--table", ""},
        TCase{"ConvertHelpNamesTheOutputOption", "convert --help", 0, "-o,--output", ""},
        TCase{"BandsCountFromOne", "particles --help", 0, "numbered from 1", ""},
        TCase{"PixelsCountFromZero", "spectrum --help", 0, "column and row from 0", ""},
        TCase{"NoSubcommand", "", 2, "", "subcommand"},
        TCase{"UnknownOption", "info --bogus x", 2, "", "bogus"},
        TCase{"MissingFile", "check /nonexistent/x.scl", 1, "",
              "velt: /nonexistent/x.scl: no such file"},
        TCase{"UnknownKind", "info " + kData + "/unknown.txt", 1, "",
              "unknown.txt: not a file of the suite"},
        TCase{"CsvBadNumber", "check " + kData + "/bad_number.csv", 1, "",
              "bad_number.csv: line 3, column 2: 'x' is not a number"},
        TCase{"DetectBadNumber", "detect " + kData + "/bad_number.csv", 1, "",
              "line 3, column 2: 'x' is not a number"},
        TCase{"DetectUnknownElement", "detect " + kData + "/small.csv --lines Xx", 2, "",
              "Xx: no such element symbol"},
        TCase{"DetectUnknownAtmosphere", "detect " + kData + "/small.csv --atmosphere nitrogen", 2,
              "", "nitrogen: no such atmosphere"},
        TCase{"DetectUnknownAskedElement", "detect " + kData + "/small.csv --element Qq", 2, "",
              "Qq: no such element symbol"},
        TCase{"DetectMissingDatabase", "detect " + kData + "/small.csv --db /nonexistent.bin", 1,
              "", "/nonexistent.bin: emission-line database not found or invalid"},
        TCase{"LinesOfIron", "lines --element Fe --range 371 372 --common", 0, "\tFe\t", ""},
        TCase{"CheckGoodCsv", "check " + kData + "/small.csv", 0, "small.csv: OK", ""},
        TCase{"ShortMaskNamesTheBytes",
              "check " + std::string(VELT_SOURCE_DIR) + "/fuzz/corpus/pixmask/truncated.imsk", 1,
              "", "truncated.imsk: the header needs 8192 bytes, the file holds 4200 bytes\n"},
        TCase{"ShortCompanionNamesTheBytes",
              "check " + std::string(VELT_SOURCE_DIR) + "/fuzz/corpus/ptcf/truncated.ptcf", 1, "",
              "truncated.ptcf: the header needs 4288 bytes, the file holds 4200 bytes\n"},
        TCase{"UnknownSubcommand", "infp x", 2, "",
              "'infp' is not a subcommand; did you mean 'info'?"},
        TCase{"UnknownSubcommandAfterOption", "--threads 2 bogus x", 2, "",
              "'bogus' is not a subcommand (velt --help"},
        TCase{"ClassesBoundIsShort", "convert a.txt -o b.csv --classes 0", 2, "",
              "'0' is not a whole number of 1 or more"},
        TCase{"SymbolsIgnoreCase", "lines --element fe --range 371 372 --common", 0, "\tFe\t", ""},
        TCase{"TableOptionOfSpectra",
              "convert " + kData + "/small.csv -o /tmp/never.scl --decimal-comma", 2, "",
              "small.csv: the particle table's options apply to particle files only"}),
    [](const auto& p) { return std::string(p.param.Name); });

TEST_F(VeltProgram, InfoJsonDescribesEachFileInInputOrder) {
    const TRun r = Velt("info --json " + kBhvo + " " + kDb + " " + kData + "/small.csv");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto js = JsonLines(r.Out);
    ASSERT_EQ(js.size(), 3u);
    for (const auto& j : js) EXPECT_EQ(j["schema"], "veltrano-info/1");
    EXPECT_EQ(js[0]["kind"], "spectra-csv");
    EXPECT_EQ(js[0]["size"]["layers"], 6144);
    EXPECT_EQ(js[0]["spectra"], 1);
    EXPECT_EQ(js[1]["kind"], "emission-lines");
    EXPECT_EQ(js[1]["lines"].get<int64_t>() * 26, js[1]["bytes"].get<int64_t>());
    EXPECT_EQ(js[1]["wavelengths"]["units"], "nm");
    EXPECT_EQ(js[2]["file"], kData + "/small.csv");
    EXPECT_TRUE(js[2]["ok"].get<bool>());
}

// The schema of velt info names every kind of data file the suite recognises (the schema
// test then needs a sample of each).
TEST(InfoSchema, ListsEveryKindOfDataFile) {
    std::string text;
    ASSERT_TRUE(ReadFileBytes(
        std::string(VELT_SOURCE_DIR) + "/cli/schema/veltrano-info.schema.json", text));
    const auto kinds = nlohmann::json::parse(text)["properties"]["kind"]["enum"];
    const std::set<std::string> listed(kinds.begin(), kinds.end());
    for (int k = 0; k < kDataFileKindCount; ++k)
        EXPECT_TRUE(listed.count(DataFileKindNames[k])) << DataFileKindNames[k];
}

TEST_F(VeltProgram, ConvertCsvToCollectionAndBack) {
    const TRun r = Velt("convert " + kData + "/small.csv -o " + P("s.scl"));
    ASSERT_EQ(r.Status, 0);
    EXPECT_EQ(r.Out, "wrote " + P("s.scl") + " (spectra collection, 1 spectra)\n");
    EXPECT_EQ(Velt("--quiet convert --force " + kData + "/small.csv -o " + P("s.scl")).Out, "");
    TSpecCollection c;
    ASSERT_EQ(c.Load(P("s.scl")), 1);
    EXPECT_EQ(c.NLayers(), 8);
    EXPECT_EQ(c.GetItem(0)->Caption(), "s");
    const TRun info = Velt("info --json " + P("s.scl"));
    ASSERT_EQ(info.Status, 0) << info.Err;
    EXPECT_EQ(JsonLines(info.Out)[0]["kind"], "spectra-collection");
    ASSERT_EQ(Velt("convert " + P("s.scl") + " -o " + P("back.csv") + " --separator ';'").Status,
              0);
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
    const TRun refused = Velt("convert " + kData + "/small.csv -o " + P("out.csv"));
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("out.csv: exists; use --force"), std::string::npos) << refused.Err;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(P("out.csv"), bytes));
    EXPECT_EQ(bytes, "keep");
    EXPECT_EQ(Velt("convert --force " + kData + "/small.csv -o " + P("out.csv")).Status, 0);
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

// The verdicts: named in the summary line of the text, listed with their evidence by
// --identify, the same in JSON and CSV.
TEST_F(VeltProgram, DetectIdentifiesTheElementsOfBasalt) {
    const TRun text = Velt("detect --vacuum " + kBhvo);
    ASSERT_EQ(text.Status, 0) << text.Err;
    const TRun json = Velt("detect --vacuum --json --identify " + kBhvo);
    ASSERT_EQ(json.Status, 0) << json.Err;
    const auto js = JsonLines(json.Out);
    ASSERT_EQ(js.size(), 1u);
    std::string present;
    for (const auto& z : js[0]["present"]) present += " " + z.get<std::string>();
    EXPECT_NE(text.Out.find("  present:" + present + "  possible:"), std::string::npos) << text.Out;
    for (const char* z : {" Si", " Fe", " Ca", " Al"})
        EXPECT_NE(present.find(z), std::string::npos);
    size_t listed = 0;
    for (const auto& e : js[0]["identify"]) {
        if (e["verdict"] != "present") continue;
        ++listed;
        bool own = false;
        for (const auto& l : e["lines"]) own = own || (l["seen"] && l["owner"] == e["element"]);
        EXPECT_TRUE(own) << e["element"];
    }
    EXPECT_EQ(listed, js[0]["present"].size());
    const TRun csv = Velt("detect --vacuum --csv --identify " + kBhvo);
    ASSERT_EQ(csv.Status, 0) << csv.Err;
    EXPECT_EQ(csv.Out.substr(0, csv.Out.find('\n')),
              "file,spectrum,element,verdict,confirmed,against,lines");
    size_t rows = 0;
    for (size_t p = 0; (p = csv.Out.find(",present,", p)) != std::string::npos; ++p) ++rows;
    EXPECT_EQ(rows, listed);
    // Synthetic elements are not judged unless asked for.
    for (const auto& e : js[0]["identify"]) EXPECT_NE(e["element"], "Tc");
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
    // Standard error is a pipe here: no progress bar.
    EXPECT_EQ(a.Err, "");
    size_t pos = 0;
    for (int k = 0; k < 6; ++k) {
        const size_t at = a.Out.find("," + many.Names[static_cast<size_t>(k)] + ",", pos);
        ASSERT_NE(at, std::string::npos) << k;
        pos = at;
    }
    // A spectral library is read spectrum by spectrum by the workers: the same results as
    // the same spectra read whole from a table.
    ASSERT_EQ(Velt("convert " + P("many.csv") + " -o " + P("many.sli")).Status, 0);
    ASSERT_EQ(Velt("convert " + P("many.sli") + " -o " + P("back.csv")).Status, 0);
    const TRun lib = Velt("detect --csv --threads 2 " + P("many.sli"));
    const TRun table = Velt("detect --csv --threads 1 " + P("back.csv"));
    ASSERT_EQ(lib.Status, 0) << lib.Err;
    EXPECT_EQ(ReplaceAll(lib.Out, P("many.sli"), "IN"), ReplaceAll(table.Out, P("back.csv"), "IN"));
}

// ---- Raster cubes: tests/data/cli/cube.hdr + cube.img, 4 samples x 3 lines x 6 bands,
// uint16 BIL, value 100 * band + 10 * line + sample, wavelengths 400..403 and 500, 502 nm
// (two spectrometer ranges), band 3 marked bad, no-data 9999, fwhm 1 and 2.

const std::string kCubeHdr = kData + "/cube.hdr";
const std::string kCubeImg = kData + "/cube.img";
const double kCubeWl[6] = {400, 401, 402, 403, 500, 502};
double CubeValue(int x, int y, int band) { return 100.0 * band + 10.0 * y + x; }

TEST_F(VeltProgram, InfoDescribesACubeByHeaderOrDataFile) {
    const TRun r = Velt("info --json " + kCubeHdr + " " + kCubeImg);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto js = JsonLines(r.Out);
    ASSERT_EQ(js.size(), 2u);
    for (const auto& j : js) {
        EXPECT_EQ(j["kind"], "raster-cube");
        EXPECT_EQ(j["size"], (nlohmann::json{{"columns", 4}, {"rows", 3}, {"layers", 6}}));
        EXPECT_EQ(j["files"]["header"], kCubeHdr);
        EXPECT_EQ(j["files"]["data"], kCubeImg);
        EXPECT_EQ(j["data_type"], "uint16");
        EXPECT_EQ(j["interleave"], "bil");
        EXPECT_EQ(j["no_data"], 9999);
        EXPECT_EQ(j["bad_bands"], 1);
        EXPECT_EQ(j["fwhm"]["max"], 2);
        EXPECT_EQ(j["wavelengths"],
                  (nlohmann::json{{"first", 400}, {"last", 502}, {"units", "Nanometers"}}));
        const auto& cal = j["calibration"];
        EXPECT_EQ(cal["source"], "header");
        EXPECT_EQ(cal["groups"], 2);
        ASSERT_EQ(cal["ranges"].size(), 2u);
        EXPECT_EQ(cal["ranges"][1], (nlohmann::json{{"first_layer", 5},
                                                    {"last_layer", 6},
                                                    {"wl_first", 500},
                                                    {"wl_last", 502},
                                                    {"step", 2},
                                                    {"fit_error", 0}}));
        EXPECT_EQ(j["description"], "Small test cube");
    }
    // The text keeps its lines for people, the ranges as prose.
    const TRun text = Velt("info " + kCubeHdr);
    ASSERT_EQ(text.Status, 0) << text.Err;
    EXPECT_NE(text.Out.find("\n  range-2: layers 5-6, 500-502 Nanometers, step 2, fit error 0\n"),
              std::string::npos)
        << text.Out;
    EXPECT_NE(text.Out.find("\n  columns: 4\n"), std::string::npos) << text.Out;
}

TEST_F(VeltProgram, SpectrumGivesThePixelsWavelengthValuePairs) {
    const TRun json = Velt("spectrum " + kCubeHdr + " --at 3,2 --json");
    ASSERT_EQ(json.Status, 0) << json.Err;
    const auto j = JsonLines(json.Out).at(0);
    EXPECT_EQ(j["x"], 3);
    EXPECT_EQ(j["y"], 2);
    ASSERT_EQ(j["pairs"].size(), 6u);
    for (int l = 0; l < 6; ++l) {
        EXPECT_NEAR(j["pairs"][l][0].get<double>(), kCubeWl[l], 1e-9) << l;
        EXPECT_EQ(j["pairs"][l][1].get<double>(), CubeValue(3, 2, l + 1)) << l;
    }
    const TRun text = Velt("spectrum " + kCubeImg + " --at 0,1");
    ASSERT_EQ(text.Status, 0) << text.Err;
    EXPECT_EQ(text.Out.substr(0, 8), "400\t110\n");
    const TRun csv = Velt("spectrum " + kCubeImg + " --at 0,1 --csv");
    TSpectraCsv parsed;
    ASSERT_EQ(ReadSpectraCsv(csv.Out, parsed), csvOk) << csv.Out;
    EXPECT_EQ(parsed.Names, std::vector<std::string>{"0,1"});
    EXPECT_EQ(parsed.Spectra[0][5], CubeValue(0, 1, 6));
}

TEST_F(VeltProgram, DetectReadsACubePixelRangeByRange) {
    const TRun r = Velt("detect --json " + kCubeHdr + " --at 1,1");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto j = JsonLines(r.Out).at(0);
    EXPECT_EQ(j["spectrum"], "1,1");
    ASSERT_EQ(j["ranges"].size(), 2u);
    EXPECT_EQ(j["ranges"][0]["first_layer"], 1);
    EXPECT_EQ(j["ranges"][0]["last_layer"], 4);
    EXPECT_EQ(j["ranges"][1]["first_layer"], 5);
    EXPECT_NEAR(j["ranges"][1]["wl_last"].get<double>(), 502, 1e-6);
}

TEST_F(VeltProgram, ConvertCubeToEnviWithItsMetadataFile) {
    ASSERT_EQ(Velt("convert " + kCubeHdr + " -o " + P("out.hdr")).Status, 0);
    ASSERT_TRUE(fs::exists(P("out.img")));
    ASSERT_TRUE(fs::exists(P("out.velt")));
    TRasterCube c;
    c.Open(P("out.hdr"));
    ASSERT_EQ(c.SizeX(), 4);
    ASSERT_EQ(c.SizeY(), 3);
    ASSERT_EQ(c.SizeL(), 6);
    EXPECT_EQ(c.DataType(), "float32");
    EXPECT_TRUE(c.VeltFileLoaded());
    EXPECT_EQ(c.Fwhm(), (TDoubleArray{1, 1, 1, 1, 2, 2}));
    for (int l = 1; l <= 6; ++l) {
        EXPECT_NEAR(c.MetaData().IndexToWorld(dimL, l), kCubeWl[l - 1], 1e-6) << l;
        EXPECT_NEAR(c.Wavelengths()[static_cast<size_t>(l - 1)], kCubeWl[l - 1], 1e-6) << l;
    }
    EXPECT_EQ(c.ReadSpectrum(2, 1), (TDoubleArray{112, 212, 312, 412, 512, 612}));
    const TRun again = Velt("convert " + kCubeHdr + " -o " + P("out.img"));
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("out.img: exists; use --force"), std::string::npos) << again.Err;
    EXPECT_EQ(Velt("convert --force " + kCubeHdr + " -o " + P("out.img")).Status, 0);
}

// The ".velt" file beside its cube stands for the cube wherever a cube is read; checked whole
// it reads like any other metadata file.
TEST_F(VeltProgram, AMetadataFileBesideItsCubeOpensAsTheCube) {
    ASSERT_EQ(Velt("convert " + kCubeHdr + " -o " + P("out.hdr")).Status, 0);
    const TRun check = Velt("check " + P("out.velt"));
    EXPECT_EQ(check.Status, 0) << check.Out << check.Err;
    EXPECT_NE(check.Out.find("out.velt: OK"), std::string::npos) << check.Out;
    const TRun viaVelt = Velt("spectrum " + P("out.velt") + " --at 2,1");
    const TRun viaHdr = Velt("spectrum " + P("out.hdr") + " --at 2,1");
    ASSERT_EQ(viaVelt.Status, 0) << viaVelt.Err;
    EXPECT_EQ(viaVelt.Out, viaHdr.Out);
    fs::remove(P("out.hdr"));
    const TRun alone = Velt("spectrum " + P("out.velt") + " --at 2,1");
    EXPECT_EQ(alone.Status, 1);
    EXPECT_NE(alone.Err.find("no ENVI header out.hdr of its cube lies beside it"),
              std::string::npos)
        << alone.Err;
}

// A cube converts to an ENVI cube only: an output named like a table is refused, not
// written as a cube under that name.
TEST_F(VeltProgram, ConvertRefusesACubeUnderATableName) {
    const TRun r = Velt("convert " + kCubeHdr + " -o " + P("out.csv"));
    EXPECT_EQ(r.Status, 2);
    EXPECT_NE(r.Err.find("out.csv: a raster cube is written as an ENVI cube"), std::string::npos)
        << r.Err;
    EXPECT_FALSE(fs::exists(P("out.csv")));
}

// A data file shorter than its header says: the message names the file once, and both the
// bytes the header needs and the bytes the file holds.
TEST_F(VeltProgram, AShortCubeNamesTheBytesNeededAndHeld) {
    std::string hdr;
    ASSERT_TRUE(ReadFileBytes(kCubeHdr, hdr));
    hdr = ReplaceAll(hdr, "samples = 4", "samples = 4000");
    hdr = ReplaceAll(hdr, "lines = 3", "lines = 3000");
    ASSERT_TRUE(WriteFileAtomic(P("big.hdr"), hdr));
    ASSERT_TRUE(WriteFileAtomic(P("big.img"), std::string(1000, '\0')));
    // Every subcommand that reads the cube, by its header or its data file: one line that
    // begins with the data file, named once.
    for (const char* args : {"info HDR", "info IMG", "check HDR", "spectrum HDR --at 0,0",
                             "detect HDR --at 0,0", "map HDR --elements Fe -o OUT.img",
                             "convert IMG -o OUT.img", "classify HDR --kmeans 2 -o OUT.img",
                             "pca HDR -n 2 -o OUT.img", "particles HDR --range 1 2 -o OUT.txt"}) {
        std::string cmd = ReplaceAll(args, "HDR", P("big.hdr"));
        cmd = ReplaceAll(ReplaceAll(cmd, "IMG", P("big.img")), "OUT", P("out"));
        const TRun r = Velt(cmd);
        EXPECT_EQ(r.Status, 1) << args;
        EXPECT_EQ(r.Err.rfind("velt: " + P("big.img") + ": the header promises 144000000 bytes", 0),
                  0u)
            << args << ": " << r.Err;
        EXPECT_NE(r.Err.find("the file holds 1000 bytes\n"), std::string::npos) << args << r.Err;
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << args << r.Err;
        EXPECT_EQ(r.Err.find(P("big.hdr")), std::string::npos) << args << r.Err;
    }
}

// CSV -> ENVI spectral library -> collection -> CSV keeps names, wavelengths and values.
TEST_F(VeltProgram, ConvertSpectraThroughAnEnviSpectralLibrary) {
    ASSERT_EQ(Velt("convert " + kData + "/small.csv -o " + P("lib.sli")).Status, 0);
    const TRun info = Velt("info --json " + P("lib.sli"));
    ASSERT_EQ(info.Status, 0) << info.Err;
    const auto j = JsonLines(info.Out).at(0);
    EXPECT_EQ(j["kind"], "envi-spectral-library");
    EXPECT_EQ(j["spectra"], 1);
    EXPECT_EQ(j["size"]["layers"], 8);
    EXPECT_EQ(j["first_names"], std::vector<std::string>{"s"});
    ASSERT_EQ(Velt("convert " + P("lib.sli") + " -o " + P("lib.scl")).Status, 0);
    ASSERT_EQ(Velt("convert " + P("lib.scl") + " -o " + P("back.csv")).Status, 0);
    TSpectraCsv back, orig;
    ASSERT_EQ(LoadSpectraCsv(P("back.csv"), back), csvOk);
    ASSERT_EQ(LoadSpectraCsv(kData + "/small.csv", orig), csvOk);
    EXPECT_EQ(back.Names, orig.Names);
    ASSERT_EQ(back.Wl.size(), orig.Wl.size());
    for (size_t i = 0; i < orig.Wl.size(); ++i) {
        EXPECT_NEAR(back.Wl[i], orig.Wl[i], 1e-4);
        EXPECT_EQ(back.Spectra[0][i], orig.Spectra[0][i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cubes, Usage,
    ::testing::Values(TCase{"SpectrumOutsideTheCube", "spectrum " + kCubeHdr + " --at 4,0", 1, "",
                            "cube.hdr: pixel 4,0 lies outside the cube of 4 x 3 pixels"},
                      TCase{"SpectrumNeedsAPixel", "spectrum " + kCubeHdr, 2, "", "--at"},
                      TCase{"SpectrumOfANonCube", "spectrum " + kData + "/small.csv --at 0,0", 1,
                            "", "small.csv: "},
                      TCase{"DetectCubeWithoutPixel", "detect " + kCubeHdr, 1, "",
                            "cube.hdr: a raster cube: name the pixel with --at X,Y"},
                      TCase{"CheckReadsEveryBand", "check " + kCubeImg, 0, "cube.img: OK", ""}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- Particles: tests/data/cli/grains.png, 8 x 6 grey, background 0; a 2 x 2 square of
// 200, a pair of 150, a row of six 250 (line 4) and one pixel of 120. grains_mask.png is 1
// on line 4 only.

const std::string kGrains = kData + "/grains.png";

// An output that cannot be written (its directory is missing) is refused before any work:
// neither the particle file nor its companion is left behind, and one message says why.
TEST_F(VeltProgram, OutputInAMissingDirectoryRefusedBeforeAnyWork) {
    const TRun r = Velt("particles " + kGrains + " --range 140 255 -o " + P("p.txt") + " --table " +
                        P("none/t.csv"));
    EXPECT_EQ(r.Status, 1) << r.Err;
    EXPECT_EQ(r.Err, "velt: " + P("none/t.csv") + ": no such directory: " + P("none") + "\n");
    EXPECT_FALSE(fs::exists(P("p.txt")));
    EXPECT_FALSE(fs::exists(P("p.ptcf")));
}

struct TParticleCase {
    const char* Name;
    std::string Args;
    int Particles, Pixels, MinSize, MaxSize;
};

class ParticleAnalysis : public ::testing::TestWithParam<TParticleCase> {};

TEST_P(ParticleAnalysis, CountsSizesAndTheWrittenFile) {
    const TParticleCase& c = GetParam();
    const fs::path out = fs::temp_directory_path() / ("velt_cli_particles_" + std::string(c.Name) +
                                                      "_" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out);
    const std::string file = (out / "p.txt").string();
    const TRun r = Velt("particles " + kGrains + " " + c.Args + " --json -o " + file);
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto j = JsonLines(r.Out).at(0);
    EXPECT_EQ(j["particles"], c.Particles);
    EXPECT_EQ(j["pixels"], c.Pixels);
    EXPECT_EQ(j["min_size"], c.MinSize);
    EXPECT_EQ(j["max_size"], c.MaxSize);
    TParticles p;
    std::string id, refs;
    int32_t w = 8, h = 6;
    ASSERT_EQ(p.Load(file, id, w, h, refs), 0);
    EXPECT_EQ(p.NParticles(), c.Particles);
    EXPECT_EQ(id, "grains.png");
    EXPECT_EQ(p.GetClassName(1), "grains");
    EXPECT_EQ(p.GetClassID(1), "G");
    fs::remove_all(out);
}

INSTANTIATE_TEST_SUITE_P(
    Grains, ParticleAnalysis,
    ::testing::Values(
        TParticleCase{"Bright", "--range 140 255 --class grains --id G", 3, 12, 2, 6},
        TParticleCase{"BrightAndLarge", "--range 140 255 --min-size 3 --class grains --id G", 2, 10,
                      4, 6},
        TParticleCase{"Dim", "--range 100 160 --class grains --id G", 2, 3, 1, 2},
        TParticleCase{"MaskedRow",
                      "--range 140 255 --class grains --id G --mask " + kData + "/grains_mask.png",
                      2, 6, 2, 4}),
    [](const auto& p) { return std::string(p.param.Name); });

// The particle table of a particle file with the export's filter and number options.
TEST_F(VeltProgram, ConvertParticlesToTheParticleTable) {
    ASSERT_EQ(Velt("particles " + kGrains + " --range 140 255 -o " + P("p.txt")).Status, 0);
    ASSERT_EQ(Velt("convert " + P("p.txt") + " -o " + P("t.csv") +
                   " --separator ';' --decimal-comma --min-size 3 --classes 1")
                  .Status,
              0);
    std::string table;
    ASSERT_TRUE(ReadFileBytes(P("t.csv"), table));
    EXPECT_NE(table.find(";Minimum Size:;3\r\n"), std::string::npos) << table;
    EXPECT_NE(table.find(";No. Exported Particles:;2\r\n"), std::string::npos) << table;
    // The 2 x 2 square: size 4, area 4 square pixels written with a decimal comma.
    EXPECT_NE(table.find(";00001;4;4,00000000000000;1;"), std::string::npos) << table;
    EXPECT_EQ(table.find(";00003;"), std::string::npos) << table;
    const TRun refused = Velt("convert " + P("p.txt") + " -o " + P("t.csv"));
    EXPECT_EQ(refused.Status, 1);
    EXPECT_NE(refused.Err.find("t.csv: exists; use --force"), std::string::npos);
}

TEST_F(VeltProgram, ParticlesRefuseToReplaceTheirOutput) {
    ASSERT_TRUE(WriteFileAtomic(P("p.txt"), "keep"));
    const TRun r = Velt("particles " + kGrains + " --range 140 255 -o " + P("p.txt"));
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("p.txt: exists; use --force"), std::string::npos) << r.Err;
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(P("p.txt"), bytes));
    EXPECT_EQ(bytes, "keep");
    EXPECT_EQ(Velt("particles --force " + kGrains + " --range 140 255 -o " + P("p.txt")).Status, 0);
}

// One convention for outputs: -o names the main output, --table a particle table. The
// older spellings still work with a note on standard error that names the new one; both at
// once, or none, are a usage error that writes nothing.
TEST_F(VeltProgram, OlderOutputSpellingsWorkWithANote) {
    ASSERT_TRUE(WriteFileAtomic(P("acme.txt"), "id=acme\r\n"));
    struct TSpelling {
        std::string Args;
        int Status;
        std::vector<std::string> Written;
        std::string Err;  // "" : nothing on standard error
    };
    const std::string small = kData + "/small.csv", grains = kGrains + " --range 140 255";
    const std::vector<TSpelling> cases = {
        {"convert " + small + " -o " + P("new.scl"), 0, {"new.scl"}, ""},
        {"convert " + small + " " + P("old.scl"),
         0,
         {"old.scl"},
         "velt: convert: the output as an argument ('" + P("old.scl") +
             "') is deprecated; use -o " + P("old.scl") + "\n"},
        {"convert " + small + " " + P("a.scl") + " -o " + P("b.scl"),
         2,
         {},
         "velt: convert: the output is named twice"},
        {"convert " + small, 2, {}, "velt: convert: name the output with -o FILE\n"},
        {"particles " + grains + " -o " + P("p1.txt") + " --table " + P("t1.csv"),
         0,
         {"p1.txt", "t1.csv"},
         ""},
        {"particles " + grains + " -o " + P("p2.txt") + " --csv " + P("t2.csv"),
         0,
         {"p2.txt", "t2.csv"},
         "velt: particles: --csv FILE is deprecated; use --table FILE\n"},
        {"particles " + grains + " -o " + P("p3.txt") + " --csv " + P("t3.csv") + " --table " +
             P("t4.csv"),
         2,
         {},
         "--csv FILE and --table FILE both name the table"},
        {"brand " + P("acme.txt") + " " + dir.string() + " -o " + P("b1.txt"), 0, {"b1.txt"}, ""},
        {"brand " + P("acme.txt") + " " + P("b2.txt"),
         0,
         {"b2.txt"},
         "velt: brand: the output as an argument ('" + P("b2.txt") + "') is deprecated"},
        {"brand " + P("acme.txt") + " " + P("b3.txt") + " " + dir.string(),
         0,
         {"b3.txt"},
         "is deprecated; use -o " + P("b3.txt")},
    };
    for (const TSpelling& c : cases) {
        const TRun r = Velt(c.Args);
        EXPECT_EQ(r.Status, c.Status) << c.Args << "\n" << r.Err;
        if (c.Err.empty())
            EXPECT_EQ(r.Err, "") << c.Args;
        else
            EXPECT_NE(r.Err.find(c.Err), std::string::npos) << c.Args << "\n" << r.Err;
        for (const std::string& f : c.Written) EXPECT_TRUE(fs::exists(P(f))) << c.Args << ": " << f;
    }
    for (const char* f : {"a.scl", "b.scl", "p3.txt", "t3.csv", "t4.csv"})
        EXPECT_FALSE(fs::exists(P(f))) << f;
    // The older spelling is left out of the options of the help.
    const std::string help = Velt("particles --help").Out;
    EXPECT_EQ(help.substr(0, help.find("Conventions of every subcommand")).find("--csv"),
              std::string::npos)
        << help;
}

INSTANTIATE_TEST_SUITE_P(
    Particles, Usage,
    ::testing::Values(
        TCase{"EmptyRange", "particles " + kGrains + " --range 5 5 -o /tmp/never.txt", 2, "",
              "--range needs LO below HI"},
        TCase{"NoSuchBand", "particles " + kGrains + " --band 2 --range 1 9 -o /tmp/never.txt", 1,
              "", "grains.png: no band 2 (the image has 1)"},
        TCase{"MaskOfAnotherSize",
              "particles " + kGrains + " --mask " + kCubeImg + " --range 1 9 -o /tmp/never.txt", 1,
              "", "cube.img: the mask is 4 x 3, the image 8 x 6"},
        TCase{"ImageNotARaster", "particles " + kData + "/small.csv --range 1 9 -o /tmp/never.txt",
              1, "", "small.csv: "},
        TCase{"ConvertBrokenParticleFile",
              "convert " + kData + "/broken_particles.txt -o /tmp/never.csv", 1, "",
              "broken_particles.txt: malformed particle file or companion"}),
    [](const auto& p) { return std::string(p.param.Name); });

// ---- Branding, keys and signatures; the start-up files in velt info ----

TEST_F(VeltProgram, BrandWritesADefinitionThatInfoChecks) {
    ASSERT_TRUE(WriteFileAtomic(P("logo.bmp"), "BM not really a picture"));
    ASSERT_TRUE(WriteFileAtomic(P("acme.txt"),
                                "# vendor settings\r\nid=acme\r\n"
                                "splashscreen=logo.bmp\r\ndate=20260101000000\r\n"));
    ASSERT_EQ(Velt("keygen " + P("acme.pub") + " " + P("acme.sec")).Status, 0);
    const std::string out = P("veltbranding_acme.txt");
    const TRun brand =
        Velt("brand " + P("acme.txt") + " -o " + out + " --update-key " + P("acme.pub"));
    ASSERT_EQ(brand.Status, 0) << brand.Err;
    TRun info = Velt("info --json " + out);
    ASSERT_EQ(info.Status, 0) << info.Err;
    auto j = JsonLines(info.Out).at(0);
    EXPECT_EQ(j["kind"], "branding");
    EXPECT_EQ(j["digest_matches"], true);
    EXPECT_EQ(j["id"], "acme");
    EXPECT_EQ(j["update_key"], true);
    ASSERT_EQ(j["pictures"].size(), 1u);
    EXPECT_EQ(j["pictures"][0]["key"], "splashscreen");
    EXPECT_EQ(j["pictures"][0]["file"], "logo.bmp");
    EXPECT_EQ(j["pictures"][0]["state"], "matches");
    EXPECT_EQ(j["pictures"][0]["crc"], j["pictures"][0]["expected_crc"]);
    // A changed picture is caught with the start-up's code for the splash picture.
    ASSERT_TRUE(WriteFileAtomic(P("logo.bmp"), "BM another picture"));
    info = Velt("info --json " + out);
    EXPECT_EQ(info.Status, 1);
    j = JsonLines(info.Out).at(0);
    EXPECT_EQ(j["code"], -3);
    EXPECT_EQ(j["pictures"][0]["state"], "differs");
    EXPECT_NE(info.Err.find("veltbranding_acme.txt: picture logo.bmp CRC-32"), std::string::npos);
    // A changed setting line breaks the digest.
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(out, bytes));
    ASSERT_TRUE(WriteFileAtomic(out, ReplaceAll(bytes, "id=acme", "id=acne")));
    info = Velt("check " + out);
    EXPECT_EQ(info.Status, 1);
    EXPECT_NE(info.Out.find("FAILED (code -2)"), std::string::npos) << info.Out;
    EXPECT_NE(info.Err.find("the digest does not match the settings"), std::string::npos)
        << info.Err;
    EXPECT_EQ(info.Out.find("the digest"), std::string::npos) << "reason printed twice";
    const TRun again = Velt("brand " + P("acme.txt") + " -o " + out);
    EXPECT_EQ(again.Status, 1);
    EXPECT_NE(again.Err.find("exists; use --force"), std::string::npos);
}

TEST_F(VeltProgram, SignMakesASignatureTheKeyVerifies) {
    ASSERT_EQ(Velt("keygen " + P("k.pub") + " " + P("k.sec")).Status, 0);
    const TRun secretKept = Velt("keygen " + P("k2.pub") + " " + P("k.sec") + " --force");
    EXPECT_EQ(secretKept.Status, 1);
    EXPECT_NE(secretKept.Err.find("k.sec"), std::string::npos);
    const std::string def = "data\\a.bin;1.0;a.bin\r\n";
    ASSERT_TRUE(WriteFileAtomic(P("def.txt"), def));
    ASSERT_EQ(Velt("sign " + P("def.txt") + " " + P("k.sec")).Status, 0);
    TSignPublicKey pub{};
    TSignature sig{};
    std::string error;
    ASSERT_TRUE(LoadSignFile(P("k.pub"), pub, &error)) << error;
    ASSERT_TRUE(LoadSignFile(P("def.txt.sig"), sig, &error)) << error;
    EXPECT_TRUE(VerifySignature(def, sig, pub));
    EXPECT_FALSE(VerifySignature(def + "x", sig, pub));
    EXPECT_EQ(Velt("sign " + P("def.txt") + " " + P("k.sec")).Status, 1);
    const TRun noKey = Velt("sign " + P("def.txt") + " " + P("def.txt") + " --force");
    EXPECT_EQ(noKey.Status, 1);
    EXPECT_NE(noKey.Err.find("def.txt"), std::string::npos);
}

TEST_F(VeltProgram, InfoRecognisesTheStartupFiles) {
    TRegistryData reg;
    reg.SetString("Software\\Tovani\\Veltrano", "Language", "2");
    reg.SetDWord("Software\\Tovani\\Veltrano\\lastfiles", "Count", 3);
    ASSERT_TRUE(WriteFileAtomic(P("user.reg"), reg.Format()));
    TInt2DArray map;
    map.Resize(3, 2);
    map[2][1] = 7;
    ASSERT_EQ(WritePixAttribMapFile(map, P("cube.pcmp"), "cube 7"), 0);
    const std::string src = VELT_SOURCE_DIR;
    const TRun r = Velt("info --json " + P("user.reg") + " " + src +
                        "/data/lang/veltrano-ger.itl " + src + "/fuzz/corpus/colmap/full.colmap " +
                        P("cube.pcmp") + " " + VELT_BINARY_DIR + "/data/libs_spdc.txt");
    ASSERT_EQ(r.Status, 0) << r.Err;
    const auto js = JsonLines(r.Out);
    ASSERT_EQ(js.size(), 5u);
    EXPECT_EQ(js[0]["kind"], "registry");
    EXPECT_EQ(js[0]["values"], 2);
    EXPECT_EQ(js[0]["bytes"], fs::file_size(P("user.reg")));
    EXPECT_EQ(js[0]["suite_key"], true);
    EXPECT_EQ(js[1]["kind"], "language");
    EXPECT_EQ(js[1]["language"], "lgGerman");
    EXPECT_EQ(js[2]["kind"], "palette");
    EXPECT_EQ(js[2]["colours"], 500);
    EXPECT_EQ(js[3]["kind"], "attribute-map");
    EXPECT_EQ(js[3]["size"], (nlohmann::json{{"columns", 3}, {"rows", 2}}));
    EXPECT_EQ(js[3]["data_id"], "cube 7");
    EXPECT_EQ(js[4]["kind"], "libs-line-descriptors");
    // A truncated attribute map fails its reader.
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(P("cube.pcmp"), bytes));
    ASSERT_TRUE(WriteFileAtomic(P("short.pcmp"), bytes.substr(0, bytes.size() - 6)));
    const TRun bad = Velt("check " + P("short.pcmp"));
    EXPECT_EQ(bad.Status, 1);
    EXPECT_NE(bad.Err.find("short.pcmp: malformed or truncated attribute map"), std::string::npos)
        << bad.Err;
}

}  // namespace
}  // namespace velt
