// Bad input: every way a cube is refused gives an error naming the file and the reason.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "raster_fixture.h"

namespace velt {
namespace {

using rastertest::TTempDir;

// An ENVI header; extra lines are appended as they are.
std::string Header(int samples, int lines, int bands, int type, const std::string& extra = "") {
    return "ENVI\nsamples = " + std::to_string(samples) + "\nlines = " + std::to_string(lines) +
           "\nbands = " + std::to_string(bands) +
           "\nheader offset = 0\nfile type = ENVI Standard\n" +
           "data type = " + std::to_string(type) + "\ninterleave = bsq\nbyte order = 0\n" + extra;
}

struct TBadCase {
    const char* name;
    std::string header;                // "" = no header file
    int dataBytes;                     // -1 = no data file
    const char* open;                  // "hdr" or "data": the file the user names
    std::vector<std::string> message;  // parts the message must hold besides the file name
};

void PrintTo(const TBadCase& c, std::ostream* os) { *os << c.name; }

const TBadCase kBad[] = {
    {"ShortDataFile",
     Header(4, 3, 2, 2),
     40,
     "hdr",
     {"promises 48 bytes", "4 samples x 3 lines x 2 bands x 2 bytes", "holds 40 bytes"}},
    {"ShortDataFileAfterOffset",
     ReplaceAll(Header(4, 3, 2, 12), "header offset = 0", "header offset = 10"),
     50,
     "data",
     {"promises 58 bytes", "header offset 10", "holds 50 bytes"}},
    {"HugeSizesSmallFile",
     Header(100000, 100000, 100, 4),
     64,
     "hdr",
     {"cube.img: the header promises 4000000000000 bytes", "the file holds 64 bytes"}},
    {"MissingDataFile", Header(2, 2, 1, 1), -1, "hdr", {"no data file beside the header"}},
    {"MissingHeader", "", 16, "data", {"no ENVI header lies beside it"}},
    {"UnknownDataType", Header(2, 2, 1, 7), 32, "hdr", {"data_type"}},
    // GDAL 3.6's ENVI driver has no 64-bit integers (ENVI data types 14 and 15).
    {"Int64NotReadByGdal36", Header(2, 2, 1, 14), 32, "hdr", {"data_type"}},
    {"ComplexData", Header(2, 2, 1, 6), 32, "hdr", {"complex data (CFloat32) is not supported"}},
    {"UnknownInterleave",
     ReplaceAll(Header(2, 2, 1, 1), "interleave = bsq", "interleave = bxq"),
     4,
     "hdr",
     {"unknown interleave 'bxq'"}},
    {"WavelengthNotANumber",
     Header(2, 2, 2, 1, "wavelength = { 400, 4l0 }\n"),
     8,
     "hdr",
     {"wavelength 2 ('4l0') is not a number"}},
    {"WavelengthCountDiffers",
     Header(2, 2, 2, 1, "wavelength = { 400, 410, 420 }\n"),
     8,
     "hdr",
     {"3 values of 'wavelength' for 2 bands"}},
    {"FwhmCountDiffers",
     Header(2, 2, 2, 1, "fwhm = { 1 }\n"),
     8,
     "hdr",
     {"1 values of 'fwhm' for 2 bands"}},
    {"BadBandListNotANumber",
     Header(2, 2, 2, 1, "bbl = { 1, x }\n"),
     8,
     "hdr",
     {"bbl 2 ('x') is not a number"}},
    {"NoBands", Header(2, 2, 0, 1), 8, "hdr", {}},
};

class RasterBadInput : public ::testing::TestWithParam<TBadCase> {};

TEST_P(RasterBadInput, ClearErrorNamingTheFile) {
    const TBadCase& c = GetParam();
    TTempDir dir;
    if (!c.header.empty()) rastertest::WriteBytes(dir / "cube.hdr", c.header);
    if (c.dataBytes >= 0)
        rastertest::WriteBytes(dir / "cube.img",
                               std::string(static_cast<size_t>(c.dataBytes), '\1'));
    const std::string path = dir / (std::string(c.open) == "hdr" ? "cube.hdr" : "cube.img");
    TRasterCube cube;
    try {
        cube.Open(path);
        FAIL() << "opened";
    } catch (const EInOutError& e) {
        const std::string msg = e.what();
        EXPECT_NE(msg.find(dir / "cube."), std::string::npos) << msg;
        for (const std::string& part : c.message)
            EXPECT_NE(msg.find(part), std::string::npos) << msg;
    }
    EXPECT_FALSE(cube.IsOpen());
}

INSTANTIATE_TEST_SUITE_P(Files, RasterBadInput, ::testing::ValuesIn(kBad),
                         [](const ::testing::TestParamInfo<TBadCase>& p) { return p.param.name; });

TEST(RasterBadInputPaths, NoSuchFileAndNotARaster) {
    TTempDir dir;
    TRasterCube cube;
    try {
        cube.Open(dir / "absent.img");
        ADD_FAILURE() << "opened";
    } catch (const EInOutError& e) {
        EXPECT_EQ(std::string(e.what()), dir / "absent.img" + ": no such file");
    }
    rastertest::WriteBytes(dir / "notes.txt", "just some words\n");
    EXPECT_THROW(cube.Open(dir / "notes.txt"), EInOutError);
}

// A header beside two files of its base name: the one that can hold the cube is opened.
TEST(RasterOpenPaths, HeaderBesideAnUnrelatedFileOfTheSameName) {
    TTempDir dir;
    rastertest::WriteBytes(dir / "cube.hdr", Header(2, 2, 1, 2));
    rastertest::WriteBytes(dir / "cube", "note");  // 4 bytes, the cube needs 8
    rastertest::WriteBytes(dir / "cube.img", std::string("\x05\x00\x06\x00\x07\x00\x08\x00", 8));
    TRasterCube cube;
    cube.Open(dir / "cube.hdr");
    EXPECT_EQ(cube.FileName(), dir / "cube.img");
    EXPECT_EQ(cube.ReadSpectrum(1, 0), TDoubleArray{6.0});
}

// Bytes from memory: messages name "header" and "data".
TEST(RasterBadInputMemory, ShortDataNamesTheData) {
    TRasterCube cube;
    try {
        cube.OpenEnviBytes(Header(4, 3, 2, 2), std::string(40, '\0'));
        ADD_FAILURE() << "opened";
    } catch (const EInOutError& e) {
        const std::string msg = e.what();
        EXPECT_EQ(msg.rfind("data: the header promises 48 bytes", 0), 0u) << msg;
    }
    cube.OpenEnviBytes(Header(2, 1, 1, 2), std::string("\x01\x00\xff\xff", 4));
    EXPECT_EQ(cube.ReadSpectrum(0, 0), TDoubleArray{1.0});
    EXPECT_EQ(cube.ReadSpectrum(1, 0), TDoubleArray{-1.0});
}

// A mapped cube whose data file another program cuts short while it is open: reads of the
// pages that are gone fail naming the data file, and so does every read after them (the
// mapping holds zeros there now); reads before the cut gave the file's values.
TEST(RasterBadInputReads, DataFileCutShortWhileOpen) {
    TTempDir dir;
    const int32_t w = 64, h = 64, bands = 8;  // 16 KB a band: every band on pages of its own
    rastertest::WriteBytes(dir / "cube.hdr", Header(w, h, bands, 4));
    rastertest::WriteBytes(dir / "cube.img", std::string(size_t{4} * w * h * bands, '\0'));
    TRasterCube cube;
    cube.Open(dir / "cube.hdr");
    ASSERT_TRUE(cube.UsesVirtualMemory());
    EXPECT_EQ(cube.ReadBand(1)[3][4], 0.0);
    std::filesystem::resize_file(dir / "cube.img", size_t{4} * w * h * 2);  // two bands left
    EXPECT_EQ(cube.ReadBand(2)[5][6], 0.0);
    const std::string cut = dir / "cube.img" + ": the data file was cut short while it was read";
    struct Row {
        const char* name;
        std::function<void()> read;
    };
    TDouble3DArray win;
    const Row rows[] = {
        {"band past the end", [&] { cube.ReadBand(bands); }},
        {"band before the end, after the damage", [&] { cube.ReadBand(1); }},
        {"spectrum", [&] { cube.ReadSpectrum(0, 0); }},
        {"window", [&] { cube.ReadWindow(0, 0, 2, 2, 1, bands, win); }},
    };
    for (const Row& r : rows) {
        try {
            r.read();
            ADD_FAILURE() << r.name << ": read";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()), cut) << r.name;
        }
    }
}

TEST(RasterBadInputReads, IndicesOutsideTheCube) {
    TRasterCube cube;
    cube.OpenEnviBytes(Header(3, 2, 2, 1), std::string(12, '\2'));
    struct Row {
        const char* name;
        std::function<void()> read;
        const char* message;
    };
    TDouble3DArray w;
    double buf[6] = {};
    const Row rows[] = {
        {"layer 0", [&] { cube.ReadBand(0); }, "layer 0 outside 1 .. 2"},
        {"layer 3", [&] { cube.ReadBand(3); }, "layer 3 outside 1 .. 2"},
        {"pixel x", [&] { cube.ReadSpectrum(3, 0); }, "pixel (3, 0) outside"},
        {"pixel y", [&] { cube.ReadSpectrum(0, -1); }, "pixel (0, -1) outside"},
        {"window", [&] { cube.ReadWindow(1, 0, 3, 1, 1, 2, w); }, "pixel (3, 0) outside"},
        {"layers reversed", [&] { cube.ReadWindow(0, 0, 1, 1, 2, 1, w); }, "before the first"},
        {"memory",
         [&] {
             TMat4D c;
             cube.LoadAll(c, 8);
         },
         "needs 96 bytes as doubles"},
        {"rows of layer 0", [&] { cube.ReadBandRows(0, buf); }, "layer 0 outside 1 .. 2"},
        {"rows of layer 3", [&] { cube.ReadBandRows(3, buf, "float64"); }, "layer 3 outside"},
        {"rows past the right edge", [&] { cube.ReadWindowRows(2, 0, 2, 1, 1, 1, buf); },
         "pixel (3, 0) outside"},
        {"rows past the last line", [&] { cube.ReadWindowRows(0, 1, 1, 2, 1, 1, buf); },
         "pixel (0, 2) outside"},
        {"rows before the first column", [&] { cube.ReadWindowRows(-1, 0, 1, 1, 1, 1, buf); },
         "pixel (-1, 0) outside"},
        {"rows of a huge window", [&] { cube.ReadWindowRows(1, 0, INT32_MAX, 1, 1, 1, buf); },
         "outside"},
        {"rows of a huge window as a vector",
         [&] { cube.ReadWindowRowsAs<float>(0, 0, INT32_MAX, INT32_MAX, 1, 2); }, "outside"},
        {"rows of no pixels", [&] { cube.ReadWindowRows(0, 0, 0, 1, 1, 1, buf); },
         "an empty window"},
        {"rows of layers reversed", [&] { cube.ReadWindowRows(0, 0, 1, 1, 2, 1, buf); },
         "before the first"},
        {"rows as an unknown type", [&] { cube.ReadBandRows(1, buf, "float16"); },
         "no data type 'float16'"},
        {"rows into nothing", [&] { cube.ReadBandRows(1, nullptr); }, "no memory"},
        {"rows of a closed cube", [&] { TRasterCube().ReadBandRows(1, buf); }, "no cube is open"},
    };
    for (const Row& r : rows) {
        try {
            r.read();
            ADD_FAILURE() << r.name;
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace velt
