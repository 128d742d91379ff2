// The metadata file (".velt"): golden file, round trip, old versions, bad input,
// header reading, number texts, side files and photo copies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>
#include <regex>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

const std::string kData = VELT_TEST_DATA;
const std::string kIdent = " 1.0000000E+00  0.0000000E+00";
const std::string kIdentPair = kIdent + ";" + kIdent;

std::string ReadAll(const std::string& path) {
    std::string s;
    EXPECT_TRUE(ReadFileBytes(path, s)) << path;
    return s;
}

// Sizes the object from the file's header, clears it and loads the file.
int32_t LoadSized(TMetaData& md, const std::string& path) {
    int32_t v = 0, x = 0, y = 0, l = 0, t = 0;
    if (md.ReadMetaHeader(path, v, x, y, l, t) != 0) return -100;
    md.ResizeContainers(x, y, l, t);
    md.Clear();
    return md.Load(path);
}

// Loads CR LF-joined lines into an object sized x y l t beforehand.
int32_t LoadLines(TMetaData& md, const std::vector<std::string>& lines, int x = 2, int y = 2,
                  int l = 3, int t = 1) {
    md.ResizeContainers(x, y, l, t);
    md.Clear();
    std::vector<std::string> all = {"\\version 4"};
    all.insert(all.end(), lines.begin(), lines.end());
    return md.LoadFromBytes(JoinCrLf(all), "/nonexistent/dir/mem.velt");
}

class TempDir {
public:
    TempDir() {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        FPath = fs::temp_directory_path() /
                ("velt_veltfile_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TempDir() { fs::remove_all(FPath); }
    std::string Str() const { return FPath.string() + "/"; }
    std::string Sub(const std::string& name) const {
        fs::create_directories(FPath / name);
        return (FPath / name).string() + "/";
    }

private:
    fs::path FPath;
};

void Touch(const std::string& path, const std::string& content = "jpeg") {
    std::ofstream(path, std::ios::binary) << content;
}

// ---------------------------------------------------------------- golden file

TEST(VeltGolden, LoadsTheHandMadeFile) {
    TMetaData md;
    ASSERT_EQ(LoadSized(md, kData + "/golden.velt"), 0);
    EXPECT_EQ(md.DataFName, "golden.velt");
    EXPECT_EQ(md.DataFPath, kData + "/");
    EXPECT_EQ(md.DFileDateAsString(), "2023-11-02 08:15:30");
    EXPECT_EQ(md.DFileDate, EncodeDateTime(2023, 11, 2, 8, 15, 30));
    EXPECT_EQ(md.DFileAuthor, "J\xC3\xBCrgen M\xC3\xBCller");  // Windows-1252 on disk
    EXPECT_EQ(md.DFileType, iftChemvision);
    EXPECT_EQ(md.TilePos(), (TPoint{3, -1}));
    EXPECT_EQ(md.DFileSampleID, "S-17");
    EXPECT_EQ(md.DFileAxIds[dimL], "Wavelength");
    EXPECT_EQ(md.DataCubeCRC, "1A2B3C4D");
    EXPECT_EQ(md.LayerTechData.Elem(1), 0);
    EXPECT_EQ(md.LayerTechData.Elem(13), 12);
    EXPECT_EQ(md.LayerTechData.Elem(14), -13);
    EXPECT_NE(md.DFileProtocol.find("<li>dark frame</ul>"), std::string::npos);

    // X: world = 10 + 0.25 i, inverse i = 4 w - 40.
    EXPECT_DOUBLE_EQ(md.IndexToWorld(dimX, 2), 10.5);
    EXPECT_EQ(md.SclCoeffsInv[dimX].Elem(1, 4), 4.0);
    EXPECT_EQ(md.SclOffsetInv[dimX].Elem(4), -40.0);
    EXPECT_EQ(md.WorldToIndex(dimX, 10.75, 0), 3);
    // Y: a label on row 1, rows 2 and 3 reversed.
    EXPECT_EQ(md.PropLabels[dimY].Elem(1, 1), "top");
    EXPECT_FALSE(md.ReverseFlag[dimY].Bit(1));
    EXPECT_TRUE(md.ReverseFlag[dimY].Bit(3));

    // Layers: three groups.
    const int32_t groups[] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 3};
    for (int l = 1; l <= 14; ++l) EXPECT_EQ(md.GroupNr.Elem(l), groups[l - 1]) << l;
    EXPECT_EQ(md.LayerCType[0], ctIRspec);
    EXPECT_EQ(md.LayerCType[11], ctRaman);
    EXPECT_EQ(md.Derivative[11], 1);
    EXPECT_EQ(md.LayerCType[13], ctPixMask);
    EXPECT_EQ(md.PropLabels[dimL].Elem(1, 12), "Raman");
    EXPECT_TRUE(md.ReverseFlag[dimL].Bit(13));
    EXPECT_EQ(md.SclXShift[dimL].Elem(12), 0.5);
    EXPECT_EQ(md.SclCoeffs[dimL].Elem(2, 13), -0.25);
    EXPECT_EQ(md.SclFactorInv[dimL].Elem(11), 0.1);
    EXPECT_EQ(md.SclCoeffsInv[dimL].Elem(6, 11), 1.234568e-12);
    EXPECT_EQ(md.NumCalPieces[dimL], 3);
    // Layer 12 is position 2 of its piece: u = 2 - 0.5, 390 + 10 u - 0.25 u^2.
    EXPECT_DOUBLE_EQ(md.IndexToWorld(dimL, 12), 404.4375);
    EXPECT_EQ(md.SclOffset[dimT].Elem(1), -0.5);
    EXPECT_EQ(md.SclCoeffs[dimT].Elem(1, 1), 1234.5679);
    EXPECT_EQ(md.PropLabels[dimT].Elem(1, 1), "first slot");

    EXPECT_EQ(md.PixMaskNames(1), "Bad pixels");
    EXPECT_EQ(md.PixMaskNames(32), "Region A");
    EXPECT_EQ(md.PixMaskNames(2), "");
    EXPECT_EQ(md.PixAttribNames(0), "(none)");
    EXPECT_EQ(md.PixAttribNames(127), "pore");
    // The attribute map beside the file: (3,1) = 256 is value 1 of layer 2, (4,3) layer 4.
    EXPECT_EQ(md.PixAttribRaw(2, 1), 1);
    EXPECT_EQ(md.PixAttrib(2, 3, 1), 1);
    EXPECT_EQ(md.PixAttrib(1, 1, 2), 127);
    EXPECT_EQ(md.PixAttrib(4, 4, 3), 1);
    EXPECT_EQ(md.LinkedFiles[3], "spectra.txt");
    EXPECT_EQ(md.LinkedFiles[10], "/data/other.velt");

    ASSERT_EQ(md.NumPhotos, 3);
    const TPhotoInfo& a = md.Photos[1];
    EXPECT_EQ(a.FName, "photo_a.jpg");
    EXPECT_NEAR(a.PTF->Elem(1, 1), 0.1, 1e-12);
    EXPECT_NEAR(a.PTF->Elem(3, 1), 10.5, 1e-12);
    EXPECT_NEAR(a.PTF->Elem(3, 2), 20.25, 1e-12);
    EXPECT_NEAR(a.RsqrY, 1.0, 1e-12);
    const TPhotoInfo& b = md.Photos[2];
    EXPECT_EQ(b.Layer, 2);
    EXPECT_EQ(b.CalPoints->Elem(1, 1), 0.12346);
    EXPECT_EQ(b.CalPoints->Elem(2, 1), 1234567.0);
    EXPECT_EQ(b.CalPoints->Elem(2, 2), 0.01234);
    EXPECT_EQ(b.CalPoints->Elem(1, 3), 1e7);
    EXPECT_EQ(b.CalPoints->Elem(4, 2), 80.0);
    EXPECT_EQ(md.Photos[3].TSlot, 2);
    EXPECT_EQ(md.Photos[3].CalPoints->NrOfRows(), 1);
}

TEST(VeltGolden, WriterReproducesItByteForByte) {
    TMetaData md;
    ASSERT_EQ(LoadSized(md, kData + "/golden.velt"), 0);
    EXPECT_EQ(md.FormatMetaData(), ReadAll(kData + "/golden.velt"));
}

TEST(VeltGolden, NumberTextsDoNotDependOnTheLocale) {
    const char* old = std::setlocale(LC_ALL, nullptr);
    const std::string saved = old ? old : "C";
    std::locale oldGlobal;
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "German locale not installed";
    }
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    TMetaData md;
    const int32_t r = LoadSized(md, kData + "/golden.velt");
    const std::string text = md.FormatMetaData();
    std::locale::global(oldGlobal);
    std::setlocale(LC_ALL, saved.c_str());
    ASSERT_EQ(r, 0);
    EXPECT_EQ(text, ReadAll(kData + "/golden.velt"));
}

// ---------------------------------------------------------------- version 1

TEST(VeltVersion1, GroupsFromRangeLinesAndLabelInField4) {
    TMetaData md;
    ASSERT_EQ(LoadSized(md, kData + "/v1_noversion.velt"), 0);
    const int32_t groups[] = {1, 1, 1, 1, 2, 2, 2, 2, 1, 3, 3, 3};
    for (int l = 1; l <= 12; ++l) EXPECT_EQ(md.GroupNr.Elem(l), groups[l - 1]) << l;
    EXPECT_EQ(md.PropLabels[dimL].Elem(1, 2), "IR");
    EXPECT_EQ(md.PropLabels[dimL].Elem(1, 9), "single");
    EXPECT_EQ(md.PropLabels[dimX].Elem(1, 2), "east");
    EXPECT_EQ(md.LayerCType[5], ctPixMask);  // "BADPIXMASK" in any case
    EXPECT_EQ(md.Derivative[5], 0);
    EXPECT_EQ(md.LayerCType[10], ctUvVis);
    EXPECT_EQ(md.Derivative[10], 2);
    EXPECT_TRUE(md.ReverseFlag[dimL].Bit(11));
    EXPECT_FALSE(md.ReverseFlag[dimL].Bit(9));  // "n" is not "r"
    // No inverse text: derived from the forward line, c1' = 1/c1 and o' = -o/c1.
    EXPECT_EQ(md.SclCoeffsInv[dimX].Elem(1, 1), 0.5);
    EXPECT_EQ(md.SclOffsetInv[dimX].Elem(1), -0.5);
    EXPECT_EQ(md.SclCoeffsInv[dimL].Elem(1, 11), 2.0);
    EXPECT_EQ(md.SclOffsetInv[dimL].Elem(11), -200.0);
}

// ---------------------------------------------------------------- round trip

TEST(VeltRoundTrip, EveryFieldSurvivesSaveAndLoad) {
    TempDir tmp;
    const std::string src = tmp.Sub("src"), dst = tmp.Sub("dst");
    TMetaData md;
    md.ResizeContainers(5, 4, 20, 2);
    md.Clear();
    md.DataFPath = src;
    md.DFileDate = EncodeDateTime(2024, 3, 5, 14, 7, 9);
    md.DFileAuthor = "A. Author";
    md.DFileSampleID = "sample \xC3\xA4";  // a character of the code page
    md.DFileType = iftEnviSpecLib;
    md.DataCubeCRC = "DEADBEEF";
    md.SetTilePos(TPoint{7, 9});
    md.DFileAxIds[dimL] = "Raman shift";
    for (int l = 1; l <= 20; ++l) md.LayerTechData.SetElem(l, l * 3 - 7);

    // Two calibrated layer groups with values the file's digits hold exactly.
    for (int l = 13; l <= 20; ++l) md.GroupNr.SetElem(l, 2);
    for (int l = 1; l <= 20; ++l) {
        const bool g2 = l > 12;
        md.SclOffset[dimL].SetElem(l, g2 ? 1000.0 : 400.0);
        md.SclCoeffs[dimL].SetElem(1, l, g2 ? 3.0 : 2.5);
        md.SclCoeffs[dimL].SetElem(2, l, g2 ? -0.125 : 0.0);
        md.SclXShift[dimL].SetElem(l, g2 ? 0.5 : 0.0);
        md.SclFactor[dimL].SetElem(l, g2 ? 0.1 : 1.0);
        md.SclOffsetInv[dimL].SetElem(l, g2 ? 2.0 : -160.0);
        md.SclCoeffsInv[dimL].SetElem(1, l, g2 ? 1.0 : 0.4);
        md.SclFactorInv[dimL].SetElem(l, g2 ? 10.0 : 1.0);
    }
    ASSERT_EQ(md.SetLayerPropsOfGroup(1, ctIRspec, 0, "IR", false), 0);
    ASSERT_EQ(md.SetLayerPropsOfGroup(2, ctRaman, 2, "Raman 2nd", true), 0);
    md.IxLUTValid = false;
    md.RecalcCalibPieces(dimL);
    md.PropLabels[dimX].SetElem(1, 2, "Zone \xC3\xA4");
    md.ReverseFlag[dimY].SetBit(4, true);

    ASSERT_EQ(md.AddPixMask("Bad"), 1);
    ASSERT_EQ(md.AddPixMask("ROI"), 2);
    md.SetPixMaskNames(32, "Top bit");
    md.SetPixMask(2, 3, 0x80000003u);
    md.SetPixMask(5, 4, 0x2u);
    md.SetPixAttribNames(0, "(none)");
    md.SetPixAttribNames(1, "grain");
    md.SetPixAttribNames(5, "pore");
    md.SetPixAttrib(1, 2, 3, 5);
    md.SetPixAttrib(4, 5, 1, 1);

    for (const char* n : {"p1.jpg", "p2.jpg", "p3.jpg"}) {
        Touch(src + n);
        ASSERT_GT(md.AddPhoto(src + n), 0);
    }
    for (int k = 1; k <= 3; ++k) {
        TMatrix cp(4, 3);
        const double pts[3][4] = {{1.5, 2.25, 0, 0}, {3.5, 2.25, 200, 0}, {1.5, 4.75, 0, 100}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) cp.SetElem(c + 1, r + 1, pts[r][c] * (c < 2 ? k : 1));
        md.Photos[static_cast<size_t>(k)].CalPoints = cp;
        md.Photos[static_cast<size_t>(k)].Layer = k + 1;
        md.Photos[static_cast<size_t>(k)].TSlot = 3 - k;
        md.FitPhotoTransforms(k);
    }
    md.LinkedFiles[1] = "first.txt";
    md.LinkedFiles[4] = "fourth.velt";
    md.LinkedFiles[10] = "last.spc";
    md.InitProtocol("Cube imported", {"gain 2"});
    md.AddToProtocol("Masks added", {});
    md.AddToProtocol("Saved", {"a", "b"});

    ASSERT_EQ(md.SaveMetaData(dst + "cube.velt"), 0);
    EXPECT_EQ(md.DataFPath, dst);
    EXPECT_EQ(md.DataFName, "cube.velt");
    for (const char* n : {"cube.imsk", "cube.pcmp", "p1.jpg", "p2.jpg", "p3.jpg"})
        EXPECT_TRUE(fs::exists(dst + n)) << n;
    EXPECT_EQ(md.Photos[2].FName, "p2.jpg");

    TMetaData back;
    ASSERT_EQ(LoadSized(back, dst + "cube.velt"), 0);
    std::string id;
    ASSERT_EQ(back.LoadPixMask(dst + "cube.imsk", id), 0);

    EXPECT_EQ(back.DFileDate, md.DFileDate);
    EXPECT_EQ(back.DFileAuthor, md.DFileAuthor);
    EXPECT_EQ(back.DFileSampleID, md.DFileSampleID);
    EXPECT_EQ(back.DFileType, md.DFileType);
    EXPECT_EQ(back.DataCubeCRC, md.DataCubeCRC);
    EXPECT_EQ(back.TilePos(), md.TilePos());
    EXPECT_EQ(back.DFileAxIds, md.DFileAxIds);
    EXPECT_EQ(back.LayerTechData, md.LayerTechData);
    for (TDims d : {dimX, dimY, dimL, dimT}) {
        SCOPED_TRACE(static_cast<int>(d));
        EXPECT_EQ(back.SclOffset[d], md.SclOffset[d]);
        EXPECT_EQ(back.SclFactor[d], md.SclFactor[d]);
        EXPECT_EQ(back.SclXShift[d], md.SclXShift[d]);
        EXPECT_EQ(back.SclCoeffs[d], md.SclCoeffs[d]);
        EXPECT_EQ(back.SclOffsetInv[d], md.SclOffsetInv[d]);
        EXPECT_EQ(back.SclFactorInv[d], md.SclFactorInv[d]);
        EXPECT_EQ(back.SclXShiftInv[d], md.SclXShiftInv[d]);
        EXPECT_EQ(back.SclCoeffsInv[d], md.SclCoeffsInv[d]);
        EXPECT_EQ(back.ReverseFlag[d], md.ReverseFlag[d]);
        EXPECT_EQ(back.PropLabels[d], md.PropLabels[d]);
        EXPECT_EQ(back.NumCalPieces[d], md.NumCalPieces[d]);
        EXPECT_EQ(back.CalPcsLimits[d], md.CalPcsLimits[d]);
    }
    EXPECT_EQ(back.GroupNr, md.GroupNr);
    EXPECT_EQ(back.LayerCType, md.LayerCType);
    EXPECT_EQ(back.Derivative, md.Derivative);
    for (int k = 1; k <= 32; ++k) EXPECT_EQ(back.PixMaskNames(k), md.PixMaskNames(k)) << k;
    for (int k = 0; k < 128; ++k) EXPECT_EQ(back.PixAttribNames(k), md.PixAttribNames(k)) << k;
    EXPECT_EQ(back.PixMaskArray(), md.PixMaskArray());
    EXPECT_EQ(back.PixAttribArray(), md.PixAttribArray());
    EXPECT_EQ(back.LinkedFiles, md.LinkedFiles);
    ASSERT_EQ(back.NumPhotos, 3);
    for (size_t k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        const TPhotoInfo &p = back.Photos[k], &q = md.Photos[k];
        EXPECT_EQ(p.FName, q.FName);
        EXPECT_EQ(p.Layer, q.Layer);
        EXPECT_EQ(p.TSlot, q.TSlot);
        EXPECT_EQ(*p.CalPoints, *q.CalPoints);
        for (int r = 1; r <= 2; ++r)
            for (int c = 1; c <= 3; ++c) {
                EXPECT_NEAR(p.PTF->Elem(c, r), q.PTF->Elem(c, r), 1e-9);
                EXPECT_NEAR(p.PTFInv->Elem(c, r), q.PTFInv->Elem(c, r), 1e-9);
            }
        EXPECT_NEAR(p.RsqrX, q.RsqrX, 1e-12);
    }
    // The protocol comes back without its line breaks.
    EXPECT_EQ(back.DFileProtocol, ReplaceAll(md.DFileProtocol, "\r\n", ""));
    EXPECT_EQ(ReplaceAll(md.GetProtocol(true), "\r\n", ""), back.GetProtocol(true));
}

TEST(VeltRoundTrip, ZeroLayersWriteAnEmptyTechDataSection) {
    TMetaData md;
    md.ResizeContainers(3, 2, 0, 1);
    md.Clear();
    const std::string text = md.FormatMetaData();
    EXPECT_NE(text.find("\r\n\\layertecdat 0\r\n\\sampleid "), std::string::npos);
    EXPECT_NE(text.find("\r\n\\propsl 0\r\n\\propst 1\r\n"), std::string::npos);
    TMetaData back;
    back.ResizeContainers(3, 2, 0, 1);
    back.Clear();
    EXPECT_EQ(back.LoadFromBytes(text, "/nonexistent/x.velt"), 0);
}

// ---------------------------------------------------------------- bad input

TEST(VeltLoad, ResultCodes) {
    struct Row {
        const char* name;
        std::vector<std::string> lines;
        int32_t expected;
    };
    const Row rows[] = {
        {"empty file", {}, 0},
        {"lines outside sections are skipped", {"junk", "\\author X", "more junk"}, 0},
        {"unknown key", {"\\colour red"}, -2},
        {"keys are case-sensitive", {"\\SizeX 2"}, -2},
        {"unreadable date", {"\\datetime 2023-13-45 99:00:00"}, -3},
        {"size differs from the object", {"\\sizel 4"}, -5},
        {"unknown content type", {"\\propsl 1", "1;3:nosuchtype:" + kIdentPair + ":N:1:"}, -1},
        {"badpixmask with an order",
         {"\\propsl 1", "1;3:badpixmask;1:" + kIdentPair + ":N:1:"},
         -1},
        {"keyword in the wrong case", {"\\propsl 1", "1;3:IRSPEC:" + kIdentPair + ":N:1:"}, -1},
        {"all-zero calibration",
         {"\\propsx 1", "1;2:: 0.0000000E+00  0.0000000E+00; 0.0000000E+00  0.0000000E+00:N::"},
         -6},
        {"unknown type, then an all-zero axis: the last status wins",
         {"\\propsl 1",
          "1;3:nosuch: 0.0000000E+00  0.0000000E+00; 0.0000000E+00  0.0000000E+00:N:1:"},
         -6},
        {"section count beyond the file", {"\\maskids 5", "1:a"}, -4},
        {"huge section count", {"\\description 2000000000", "x"}, -4},
        {"negative section count", {"\\description -1"}, -4},
        {"property line with too few fields", {"\\propsx 1", "1;2:: 1.0 0.0"}, -4},
        {"count that does not parse", {"\\sizex two"}, -4},
        {"number missing in a parameter text", {"\\propsx 1", "1;2:: 1.0;CP 1 2:N::"}, -4},
        {"group that does not parse", {"\\propsl 1", "1;3:irspec:" + kIdentPair + ":N:x:"}, -4},
        {"index that does not parse", {"\\propsx 1", "a;b::" + kIdentPair + ":N::"}, -4},
        {"photo section beyond the file", {"\\photos 3", "1;1;a.jpg;"}, -4},
        {"photo point without numbers", {"\\photos 1", "1;1;a.jpg;[x,y] "}, -4},
        {"mask name without number", {"\\maskids 1", "no colon here"}, -4},
        {"file type out of range", {"\\filetype 9"}, -4},
        {"tile position with one number", {"\\tilepos 5"}, -4},
        {"technical data that does not parse", {"\\layertecdat 1", "1 x 3"}, -4},
        {"attribute array of another size", {"\\pixattribs 3 2"}, -5},
        {"run reaching far beyond the axis",
         {"\\propsx 1", "1;2000000000::" + kIdentPair + ":N::"},
         0},
    };
    for (const Row& r : rows) {
        TMetaData md;
        EXPECT_EQ(LoadLines(md, r.lines), r.expected) << r.name;
    }
}

TEST(VeltLoad, MissingFileIsUnreadable) {
    TMetaData md;
    md.ResizeContainers(2, 2, 3, 1);
    md.Clear();
    EXPECT_EQ(md.Load("/nonexistent/dir/cube.dat"), -4);
    EXPECT_EQ(md.DataFName, "cube.velt");
    EXPECT_EQ(md.DataFPath, "/nonexistent/dir/");
}

TEST(VeltLoad, StopsAfterTheSectionThatSetAStatus) {
    TMetaData md;
    EXPECT_EQ(LoadLines(md, {"\\propsl 2", "1:nosuch:" + kIdentPair + ":N:1:",
                             "2;3:irspec:" + kIdentPair + ":N:2:late", "\\author Late"}),
              -1);
    EXPECT_EQ(md.LayerCType[0], ctUndefined);
    EXPECT_EQ(md.LayerCType[2], ctIRspec);  // the section was read to its end
    EXPECT_EQ(md.PropLabels[dimL].Elem(1, 3), "late");
    EXPECT_EQ(md.DFileAuthor, "");  // nothing after it
    TMetaData other;
    EXPECT_EQ(LoadLines(other, {"\\colour red", "\\author Late"}), -2);
    EXPECT_EQ(other.DFileAuthor, "");
}

TEST(VeltLoad, SectionsAndValues) {
    TMetaData md;
    ASSERT_EQ(
        LoadLines(md,
                  {"\\linkedfiles 2", "3: spectra.txt", "12:ignored", "\\maskids 2", "0:ignored",
                   "7:   Seven", "\\pixattnames 1", "4:four", "\\author    Lead Blanks",
                   "\\sampleid  kept ", "\\description 2", "<p>one</p>", "<p>two</p>",
                   "\\certificate signed by X", "\\layertecdat 1", "5 6", "\\tilepos 4 -2"},
                  2, 2, 3, 1),
        0);
    EXPECT_EQ(md.LinkedFiles[3], "spectra.txt");
    for (int k = 1; k <= 10; ++k)
        if (k != 3) {
            EXPECT_EQ(md.LinkedFiles[static_cast<size_t>(k)], "") << k;
        }
    EXPECT_EQ(md.PixMaskNames(7), "Seven");
    EXPECT_EQ(md.PixAttribNames(0), "(none)");
    EXPECT_EQ(md.PixAttribNames(4), "four");
    EXPECT_EQ(md.DFileAuthor, "Lead Blanks");
    EXPECT_EQ(md.DFileSampleID, " kept ");
    EXPECT_EQ(md.DFileProtocol, "<html><body><p>one</p><p>two</p></body></html>");
    EXPECT_EQ(md.Certificate, "signed by X");
    EXPECT_EQ(md.LayerTechData.Elem(1), 5);
    EXPECT_EQ(md.LayerTechData.Elem(2), 6);
    EXPECT_EQ(md.LayerTechData.Elem(3), 0);  // missing numbers read as 0
    EXPECT_EQ(md.TilePos(), (TPoint{4, -2}));
}

TEST(VeltLoad, ParameterTexts) {
    struct Row {
        const char* name;
        std::string params;
        double c1, offset, shift, factor, c2, invC1, invOffset;
    };
    const Row rows[] = {
        {"polynomial identity without inverse",
         "CP 0.000000E+00 1.000000E+00 0.000000E+00 1.000000E+00 0 0 0 0 0", 1, 0, 0, 1, 0, 1, 0},
        {"decimal commas", "2,5 1,0", 2.5, 1.0, 0, 1, 0, 0.4, -0.4},
        {"zero slope gives the unit inverse", "0.0 7.0", 0.0, 7.0, 0, 1, 0, 1, 0},
        {"asterisk field of the polynomial form", "CP ************* 2.0 3.0 4.0 5.0 0 0 0 0", 4.0,
         3.0, 0.0, 2.0, 5.0, 0.25, -0.75},
        {"asterisk field of the linear form", " 3.0000000E+00 **************", 3.0, 0.0, 0, 1, 0,
         1.0 / 3.0, 0.0},
    };
    for (const Row& r : rows) {
        TMetaData md;
        ASSERT_EQ(LoadLines(md, {"\\propsx 1", "1;2::" + r.params + ":N::"}), 0) << r.name;
        EXPECT_DOUBLE_EQ(md.SclCoeffs[dimX].Elem(1, 2), r.c1) << r.name;
        EXPECT_DOUBLE_EQ(md.SclOffset[dimX].Elem(2), r.offset) << r.name;
        EXPECT_DOUBLE_EQ(md.SclXShift[dimX].Elem(2), r.shift) << r.name;
        EXPECT_DOUBLE_EQ(md.SclFactor[dimX].Elem(2), r.factor) << r.name;
        EXPECT_DOUBLE_EQ(md.SclCoeffs[dimX].Elem(2, 2), r.c2) << r.name;
        EXPECT_DOUBLE_EQ(md.SclCoeffsInv[dimX].Elem(1, 2), r.invC1) << r.name;
        EXPECT_DOUBLE_EQ(md.SclOffsetInv[dimX].Elem(2), r.invOffset) << r.name;
        EXPECT_EQ(md.SclFactorInv[dimX].Elem(2), 1.0) << r.name;
    }
}

TEST(VeltLoad, LongLabelsAreCut) {
    TMetaData md;
    const std::string label(300, 'x');
    ASSERT_EQ(LoadLines(md, {"\\propsx 1", "1;2::" + kIdentPair + ":N::" + label}), 0);
    EXPECT_EQ(md.PropLabels[dimX].Elem(1, 1), std::string(255, 'x'));
}

TEST(VeltLoad, PhotosAreCleanedAndLimitedToTen) {
    TempDir tmp;
    std::vector<std::string> lines = {"\\sizex 2", "\\photos 12"};
    for (int k = 1; k <= 12; ++k) {
        if (k != 2) Touch(tmp.Str() + "p" + std::to_string(k) + ".jpg");
        lines.push_back("1;" + std::to_string(k) + ";p" + std::to_string(k) +
                        ".jpg;[1.0000,2.0000,3,4] ");
    }
    lines.push_back("\\author After");
    const std::string file = tmp.Str() + "cube.velt";
    ASSERT_TRUE(WriteFileAtomic(file, JoinCrLf(lines)));
    TMetaData md;
    md.ResizeContainers(2, 2, 1, 1);
    md.Clear();
    ASSERT_EQ(md.Load(file), 0);
    // Ten lines read; p2 is missing from the directory and dropped, the rest move down.
    ASSERT_EQ(md.NumPhotos, 9);
    EXPECT_EQ(md.Photos[1].FName, "p1.jpg");
    EXPECT_EQ(md.Photos[2].FName, "p3.jpg");
    EXPECT_EQ(md.Photos[2].Layer, 3);
    EXPECT_EQ(md.Photos[9].FName, "p10.jpg");
    EXPECT_EQ(md.DFileAuthor, "After");  // the two extra lines were skipped
}

// ---------------------------------------------------------------- header

TEST(VeltHeader, ReadsVersionAndSizes) {
    TMetaData md;
    int32_t v = 0, x = -1, y = -1, l = -1, t = -1;
    ASSERT_EQ(md.ReadMetaHeader(kData + "/golden.dat", v, x, y, l, t), 0);  // extension replaced
    EXPECT_EQ(v, 4);
    EXPECT_EQ(x, 4);
    EXPECT_EQ(y, 3);
    EXPECT_EQ(l, 14);
    EXPECT_EQ(t, 1);
    ASSERT_EQ(md.ReadMetaHeader(kData + "/v1_noversion.velt", v, x, y, l, t), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(l, 12);
    v = 9;
    EXPECT_EQ(md.ReadMetaHeader("/nonexistent/none.velt", v, x, y, l, t), -1);
    EXPECT_EQ(v, 1);
}

TEST(VeltHeader, MissingKeysKeepValuesAndSectionsAreSkipped) {
    int32_t v = 0, x = 11, y = 22, l = 33, t = 44;
    const std::string text =
        JoinCrLf({"\\sizex 5", "\\description 2", "\\sizey 999", "<p>x</p>", "\\sizet 6"});
    ASSERT_EQ(ParseMetaHeader(text, v, x, y, l, t), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 22);  // the line inside the protocol is content, not a key
    EXPECT_EQ(l, 33);
    EXPECT_EQ(t, 6);
    EXPECT_EQ(ParseMetaHeader(JoinCrLf({"\\sizex 5x"}), v, x, y, l, t), -1);
}

// ---------------------------------------------------------------- writer texts

TEST(VeltWriter, AxisPropertyLines) {
    TMetaData md;
    md.ResizeContainers(640, 3, 6, 1);
    md.Clear();
    std::vector<std::string> sl;
    md.GetAxProps(dimX, sl);
    ASSERT_EQ(sl.size(), 1u);
    EXPECT_EQ(sl[0], "1;640:: 1.0000000E+00  0.0000000E+00; 1.0000000E+00  0.0000000E+00:N::");

    // Y: a label and a reversal split the runs; negative and tiny numbers, asterisks.
    md.PropLabels[dimY].SetElem(1, 3, "edge");
    md.SclOffset[dimY].SetElem(2, -1234.56789);
    md.SclCoeffs[dimY].SetElem(1, 2, 1e150);
    md.SclCoeffsInv[dimY].SetElem(1, 2, -0.000123456789);
    md.ReverseFlag[dimY].SetBit(2, true);
    md.GetAxProps(dimY, sl);
    ASSERT_EQ(sl.size(), 3u);
    EXPECT_EQ(sl[0], "1::" + kIdentPair + ":N::");
    EXPECT_EQ(sl[1], "2::************** -1.2345679E+03;-1.2345679E-04  0.0000000E+00:R::");
    EXPECT_EQ(sl[2], "3::" + kIdentPair + ":N::edge");

    // Layers: polynomial form, content type with derivative order, group, label.
    for (int l = 4; l <= 6; ++l) {
        md.GroupNr.SetElem(l, 2);
        md.SclXShift[dimL].SetElem(l, 2.5);
        md.SclCoeffs[dimL].SetElem(6, l, -1e-120);
        md.SclFactorInv[dimL].SetElem(l, 0.01);
    }
    ASSERT_EQ(md.SetLayerPropsOfGroup(1, ctBwImg, 0, "grey", false), 0);
    ASSERT_EQ(md.SetLayerPropsOfGroup(2, ctAFM, 3, "height", true), 0);
    md.GetAxProps(dimL, sl);
    ASSERT_EQ(sl.size(), 2u);
    EXPECT_EQ(sl[0], "1;3:bwimg:" + kIdentPair + ":N:1:grey");
    EXPECT_EQ(sl[1],
              "4;6:afmdata;3:CP 2.500000E+00 1.000000E+00 0.000000E+00 1.000000E+00 0.000000E+00 "
              "0.000000E+00 0.000000E+00 0.000000E+00 *************;CP 0.000000E+00 1.000000E-02 "
              "0.000000E+00 1.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00 0.000000E+00 "
              "0.000000E+00:R:2:height");
}

TEST(VeltWriter, PhotoCoordinateTexts) {
    TempDir tmp;
    TMetaData md;
    md.ResizeContainers(2, 2, 1, 1);
    md.Clear();
    md.DataFPath = tmp.Str();
    Touch(tmp.Str() + "p.jpg");
    ASSERT_EQ(md.AddPhoto(tmp.Str() + "p.jpg"), 1);
    const double vals[][2] = {{9.999996, 0.099999}, {1e-120, -2.5e120}, {-0.1, 9999999.4}};
    TMatrix cp(4, 3);
    for (int r = 0; r < 3; ++r) {
        cp.SetElem(1, r + 1, vals[r][0]);
        cp.SetElem(2, r + 1, vals[r][1]);
        cp.SetElem(3, r + 1, 2.5 + r);  // photo pixels rounded half to even
        cp.SetElem(4, r + 1, -0.5);
    }
    md.Photos[1].CalPoints = cp;
    const std::string text = md.FormatMetaData();
    EXPECT_NE(text.find("\\photos 1\r\n1;1;p.jpg;[10.0000,9.9999E-02,2,0] "
                        "[1.0000E-120,-2.5000E+120,4,0] [-0.10000,9999999,4,0] \r\n"),
              std::string::npos)
        << text.substr(text.find("\\photos"));
}

TEST(VeltWriter, LineBreaksInValuesCannotForgeKeys) {
    TMetaData md;
    md.ResizeContainers(2, 2, 1, 1);
    md.Clear();
    md.DFileAuthor = "evil\r\n\\sizex 99";
    md.SetPixMaskNames(3, "two\nlines");
    md.DFileProtocol = "<html><body>a\nb\rc\r\n</body></html>";
    const std::string text = md.FormatMetaData();
    EXPECT_NE(text.find("\\author evil  \\sizex 99\r\n"), std::string::npos);
    EXPECT_NE(text.find("\\description 4\r\n<html><body>a\r\nb\r\nc\r\n</body></html>\r\n"),
              std::string::npos);
    TMetaData back;
    back.ResizeContainers(2, 2, 1, 1);
    back.Clear();
    ASSERT_EQ(back.LoadFromBytes(text, "/nonexistent/x.velt"), 0);
    EXPECT_EQ(back.SizeX(), 2);
    EXPECT_EQ(back.PixMaskNames(3), "two lines");
    EXPECT_EQ(back.DFileProtocol, "<html><body>abc</body></html>");
}

// ---------------------------------------------------------------- saving

TEST(VeltSave, PhotosAreCopiedAndTheCacheWins) {
    TempDir tmp;
    const std::string src = tmp.Sub("old"), dst = tmp.Sub("new"), work = tmp.Sub("work");
    const std::string savedWork = WorkDir;
    WorkDir = work;
    TMetaData md;
    md.ResizeContainers(2, 2, 1, 1);
    md.Clear();
    md.DataFPath = src;
    Touch(src + "a.jpg", "original a");
    Touch(src + "b.jpg", "original b");
    ASSERT_EQ(md.AddPhoto(src + "a.jpg"), 1);
    ASSERT_EQ(md.AddPhoto(src + "b.jpg"), 2);
    Touch(work + "$PHCACHE_b.jpg", "edited b");
    const int32_t r = md.SaveMetaData(dst + "cube.velt");
    WorkDir = savedWork;
    ASSERT_EQ(r, 0);
    std::string a, b;
    ASSERT_TRUE(ReadFileBytes(dst + "a.jpg", a));
    ASSERT_TRUE(ReadFileBytes(dst + "b.jpg", b));
    EXPECT_EQ(a, "original a");
    EXPECT_EQ(b, "edited b");
    EXPECT_EQ(md.Photos[1].FName, "a.jpg");
    // Saving again in the same place copies nothing onto itself.
    EXPECT_EQ(md.SaveMetaData(dst + "cube.velt"), 0);
    ASSERT_TRUE(ReadFileBytes(dst + "a.jpg", a));
    EXPECT_EQ(a, "original a");
    // No side files without named masks; the attribute map is written for any array.
    EXPECT_FALSE(fs::exists(dst + "cube.imsk"));
    EXPECT_TRUE(fs::exists(dst + "cube.pcmp"));
}

TEST(VeltSave, SideFileFailuresAndMainFileFailure) {
    TempDir tmp;
    TMetaData md;
    md.ResizeContainers(3, 2, 1, 1);
    md.Clear();
    ASSERT_EQ(md.AddPixMask("m"), 1);
    // A directory where the mask file should go makes its writer fail.
    fs::create_directories(tmp.Str() + "cube.imsk");
    EXPECT_EQ(md.SaveMetaData(tmp.Str() + "cube.velt"), -2);
    EXPECT_TRUE(fs::exists(tmp.Str() + "cube.velt"));
    // The attribute map writer reports by code only; that code is not passed on.
    fs::remove_all(tmp.Str() + "cube.imsk");
    fs::remove(tmp.Str() + "cube.pcmp");
    fs::create_directories(tmp.Str() + "cube.pcmp");
    EXPECT_EQ(md.SaveMetaData(tmp.Str() + "cube.velt"), 0);

    EXPECT_THROW(md.SaveMetaData("/nonexistent/dir/cube.velt"), EInOutError);
}

// ---------------------------------------------------------------- protocol

TEST(Protocol, EntriesNewestFirstAfterBody) {
    TMetaData md;
    md.InitProtocol("First", {"gain 2"});
    md.AddToProtocol("Second", {});
    md.AddToProtocol("Third", {"a", "b"});
    const std::string ts = R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)";
    const std::regex doc(
        "<html><head><title>Veltrano Action Protocol</title><meta content=\"text/html; "
        "charset=iso-8859-1\" http-equiv=Content-Type></head><body>"
        "<p>" +
        ts +
        ": Third<ul><li>a<li>b</ul></p>\r\n"
        "<p>" +
        ts +
        ": Second</p>\r\n"
        "<p>" +
        ts + ": First<ul><li>gain 2</ul></p>\r\n</body></html>");
    EXPECT_TRUE(std::regex_match(md.DFileProtocol, doc)) << md.DFileProtocol;

    const std::string body = md.GetProtocol(true);
    EXPECT_EQ(body.substr(0, 3), "<p>");
    EXPECT_EQ(body.substr(body.size() - 6), "</p>\r\n");
    // Breaks for <p>, <li> and </ul>; the document's own CR LF after each entry stays.
    const std::regex text("\r\n" + ts + ": third\r\na\r\nb\r\n\r\n\r\n" + ts + ": second\r\n\r\n" +
                          ts + ": first\r\ngain 2\r\n\r\n");
    EXPECT_TRUE(std::regex_match(md.GetProtocol(false), text)) << md.GetProtocol(false);

    // The written description has one line per CR plus one.
    md.ResizeContainers(1, 1, 1, 1);
    EXPECT_NE(md.FormatMetaData().find("\\description 4\r\n"), std::string::npos);
}

TEST(Protocol, DocumentsWithoutOrWithOddBody) {
    TMetaData md;
    md.DFileProtocol = "plain";
    md.AddToProtocol("x", {});
    EXPECT_EQ(md.DFileProtocol.substr(0, 3), "<p>");
    EXPECT_EQ(md.DFileProtocol.substr(md.DFileProtocol.size() - 5), "plain");
    EXPECT_EQ(md.GetProtocol(true), "");
    md.DFileProtocol = "<HTML><BODY>Hi</Body></HTML>";
    EXPECT_EQ(md.GetProtocol(true), "Hi");
    md.DFileProtocol = "</body>x<body>";
    EXPECT_EQ(md.GetProtocol(true), "");
}

TEST(Protocol, HtmlToText) {
    struct Row {
        const char* html;
        const char* text;
    };
    const Row rows[] = {
        {"<P>A &amp; B</P>", "\r\na & b"},
        {"x<br>y<BR/>z", "x\r\ny\r\nz"},
        {"<ul><LI>one<li>two</UL>", "\r\none\r\ntwo\r\n"},
        {"<table><tr class=a><td>c</td></tr></table>", "\r\nc"},
        {"<pre>kept</pre><b>bold</b>", "keptbold"},
        {"&lt;tag&gt; &quot;q&quot; &#65;&#x42;", "<tag> \"q\" AB"},
        {"a &unknown; b & c", "a &unknown; b & c"},
        {"unclosed <p", "unclosed \r\n"},
    };
    for (const Row& r : rows) EXPECT_EQ(HtmlToText(r.html), r.text) << r.html;
}

}  // namespace
}  // namespace velt
