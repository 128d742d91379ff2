// The formats a cube opens from: the image and cube formats GDAL writes here open with their
// values; files GDAL takes for grids, services or virtual datasets are refused by name.
#include <cpl_string.h>
#include <gdal_priv.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster_fixture.h"

namespace velt {
namespace {

using rastertest::TTempDir;

struct TFormatCase {
    const char* driver;  // GDAL's driver that writes the file and reads it back
    const char* file;    // the file written, which the cube opens
    int bands;
    std::vector<const char*> options;  // creation options
    bool exact;                        // false for lossy compression: sizes only
};

void PrintTo(const TFormatCase& c, std::ostream* os) { *os << c.driver; }

const TFormatCase kFormats[] = {
    {"ENVI", "cube.img", 3, {}, true},
    {"GTiff", "cube.tif", 3, {}, true},
    {"PNG", "cube.png", 3, {}, true},
    {"JPEG", "cube.jpg", 3, {"QUALITY=100"}, false},
    {"GIF", "cube.gif", 1, {}, true},
    {"BMP", "cube.bmp", 3, {}, true},
    {"PNM", "cube.ppm", 3, {}, true},
    {"WEBP", "cube.webp", 3, {"LOSSLESS=YES"}, true},
    {"JP2OpenJPEG", "cube.jp2", 3, {"REVERSIBLE=YES", "QUALITY=100"}, true},
    // One band each: GDAL writes the bands of these as separate arrays.
    {"netCDF", "cube.nc", 1, {"FORMAT=NC4"}, true},  // netCDF-4: an HDF5 file
    {"HDF4Image", "cube.hdf", 1, {}, true},
    // GDAL 3.6's FITS driver reads the rows it wrote in the other order.
    {"FITS", "cube.fits", 3, {}, false},
    {"HFA", "cube_erdas.img", 3, {}, true},
    {"PCIDSK", "cube.pix", 3, {}, true},
    {"NITF", "cube.ntf", 3, {}, true},
    {"EHdr", "cube.bil", 3, {}, true},
    {"ERS", "cube.ers", 3, {}, true},
    {"ISIS3", "cube.cub", 3, {}, true},
    {"PDS4", "cube.xml", 3, {}, true},
    {"VICAR", "cube.vic", 3, {}, true},
    {"LAN", "cube.lan", 3, {}, true},
    {"RRASTER", "cube.grd", 3, {}, true},
};

// Value of band b (1-based) at pixel (x, y) of the written images.
uint8_t ValueAt(int x, int y, int b) { return static_cast<uint8_t>(40 * b + 3 * y + x); }

// Writes a 3 x 2 uint8 image of c.bands bands through c.driver as path.
bool WriteImage(const TFormatCase& c, const std::string& path) {
    GDALAllRegister();
    GDALDriver* mem = GetGDALDriverManager()->GetDriverByName("MEM");
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName(c.driver);
    if (!mem || !drv) return false;
    GDALDatasetUniquePtr src(mem->Create("", 3, 2, c.bands, GDT_Byte, nullptr));
    for (int b = 1; b <= c.bands; ++b) {
        uint8_t v[6];
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) v[y * 3 + x] = ValueAt(x, y, b);
        if (src->GetRasterBand(b)->RasterIO(GF_Write, 0, 0, 3, 2, v, 3, 2, GDT_Byte, 0, 0) !=
            CE_None)
            return false;
    }
    CPLStringList opts;
    for (const char* o : c.options) opts.AddString(o);
    GDALDatasetUniquePtr out(
        drv->CreateCopy(path.c_str(), src.get(), FALSE, opts.List(), nullptr, nullptr));
    return out != nullptr;
}

class RasterFormats : public ::testing::TestWithParam<TFormatCase> {};

TEST_P(RasterFormats, OpenWithTheirValues) {
    const TFormatCase& c = GetParam();
    TTempDir dir;
    ASSERT_TRUE(WriteImage(c, dir / c.file)) << CPLGetLastErrorMsg();
    TRasterCube cube;
    cube.Open(dir / c.file);
    EXPECT_EQ(cube.DriverName(), c.driver);
    EXPECT_EQ(cube.SizeX(), 3);
    EXPECT_EQ(cube.SizeY(), 2);
    ASSERT_EQ(cube.SizeL(), c.bands);
    if (!c.exact) return;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{2, 1}}) {
        TDoubleArray want;
        for (int b = 1; b <= c.bands; ++b) want.push_back(ValueAt(x, y, b));
        EXPECT_EQ(cube.ReadSpectrum(x, y), want) << "pixel " << x << ", " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Gdal, RasterFormats, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<TFormatCase>& p) {
                             return std::string(p.param.driver);
                         });

// The first 152 bytes of a CTable2 datum grid whose header claims 60 million columns: GDAL's
// driver would size a line buffer from them before anything checks the file.
std::string CTable2Head() {
    std::string b(152, '\0');
    std::memcpy(b.data(), "CTABLE V2", 9);
    const double origin[4] = {0.0, 0.0, 0.01, 0.01};
    std::memcpy(b.data() + 96, origin, sizeof origin);
    const int32_t size[2] = {60000000, 1};
    std::memcpy(b.data() + 128, size, sizeof size);
    return b;
}

TEST(RasterOtherFormats, RefusedNamingWhatGdalTakesThemFor) {
    TTempDir dir;
    rastertest::WriteBytes(dir / "grid.bin", CTable2Head());
    // A tile service description would make GDAL fetch tiles from the network.
    rastertest::WriteBytes(dir / "tiles.xml",
                           "<GDAL_WMS><Service name=\"TMS\"><ServerUrl>http://127.0.0.1:9/"
                           "${z}/${x}/${y}.png</ServerUrl></Service><DataWindow><UpperLeftX>-180"
                           "</UpperLeftX><UpperLeftY>90</UpperLeftY><LowerRightX>180</LowerRightX>"
                           "<LowerRightY>-90</LowerRightY><TileLevel>1</TileLevel></DataWindow>"
                           "</GDAL_WMS>\n");
    // A virtual raster stands for another file.
    const TFormatCase tif{"GTiff", "band.tif", 1, {}, true};
    ASSERT_TRUE(WriteImage(tif, dir / "band.tif"));
    rastertest::WriteBytes(dir / "stack.vrt",
                           "<VRTDataset rasterXSize=\"3\" rasterYSize=\"2\"><VRTRasterBand "
                           "dataType=\"Byte\" band=\"1\"><SimpleSource><SourceFilename "
                           "relativeToVRT=\"1\">band.tif</SourceFilename><SourceBand>1</SourceBand>"
                           "</SimpleSource></VRTRasterBand></VRTDataset>\n");
    const struct {
        const char* file;
        const char* format;
    } rows[] = {{"grid.bin", "CTable2 Datum Grid Shift"},
                {"tiles.xml", "OGC Web Map Service"},
                {"stack.vrt", "Virtual Raster"}};
    for (const auto& r : rows) {
        TRasterCube cube;
        try {
            cube.Open(dir / r.file);
            ADD_FAILURE() << r.file << " opened";
        } catch (const EInOutError& e) {
            EXPECT_EQ(std::string(e.what()),
                      dir / r.file + ": not an image format the suite opens (GDAL takes it for " +
                          r.format + ")");
        }
        EXPECT_FALSE(cube.IsOpen());
    }
}

}  // namespace
}  // namespace velt
