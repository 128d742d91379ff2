// Reading cubes that Spectral Python and gdal_translate wrote, in every interleave, data
// type and byte order, with and without a header offset: every value equals numpy's reading
// of the raw bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster_fixture.h"

namespace velt {
namespace {

constexpr int32_t kX = 7, kY = 5, kL = 4;  // sizes the fixture script writes

struct TFixture {
    std::string Name, Writer, Interleave, Type, Ext;
    int ByteOrder = 0, Offset = 0;
    std::string Row() const {
        return Name + ":" + Writer + ":" + Interleave + ":" + Type + ":" +
               std::to_string(ByteOrder) + ":" + std::to_string(Offset) + ":" +
               (Ext.empty() ? "none" : Ext);
    }
    bool Envi() const { return Interleave != "tif"; }
};

void PrintTo(const TFixture& f, std::ostream* os) { *os << f.Name; }

std::vector<TFixture> Fixtures() {
    const char* exts[] = {".img", ".dat", "", ".raw", ".bsq"};
    const char* ints[] = {"bsq", "bil", "bip"};
    const char* types[] = {"uint8", "int16", "uint16", "int32", "uint32", "float32", "float64"};
    std::vector<TFixture> v;
    int k = 0;
    for (const char* il : ints)
        for (const char* t : types) {
            for (int bo : {0, 1})
                v.push_back({std::string("spectral_") + il + "_" + t + (bo ? "_be" : "_le"),
                             "spectral", il, t, exts[k++ % 5], bo, 0});
            v.push_back({std::string("gdal_") + il + "_" + t, "gdal", il, t, exts[k++ % 5], 0, 0});
        }
    v.push_back({"offset_bsq_float32_le", "spectral", "bsq", "float32", ".img", 0, 13});
    v.push_back({"offset_bil_int16_be", "spectral", "bil", "int16", ".dat", 1, 128});
    v.push_back({"offset_bip_float64_be", "spectral", "bip", "float64", "", 1, 7});
    v.push_back({"offset_bip_uint32_le", "spectral", "bip", "uint32", ".raw", 0, 3});
    for (const char* t : {"int64", "uint64", "uint16", "float32"})
        v.push_back({std::string("geotiff_") + t, "gdal", "tif", t, ".tif", 0, 0});
    return v;
}

class RasterRead : public ::testing::TestWithParam<TFixture> {
public:
    // ctest runs every test in a process of its own: the fixtures are written once into the
    // build directory (under a lock) and kept while the script and the table stay the same.
    static void SetUpTestSuite() {
        if (!Dir.empty()) return;
        Dir = std::string(VELT_BINARY_DIR) + "/tests/raster/fixtures";
        std::string rows;
        for (const TFixture& f : Fixtures()) rows += " " + f.Row();
        const std::string script = rastertest::Script("make_fixtures.py");
        const std::string stamp = Dir + "/stamp";
        const int lock = ::open((Dir + ".lock").c_str(), O_CREAT | O_RDWR, 0644);
        ASSERT_GE(lock, 0);
        ::flock(lock, LOCK_EX);
        std::error_code ec;
        const bool fresh = rastertest::ReadBytes(stamp) == rows &&
                           std::filesystem::last_write_time(stamp, ec) >=
                               std::filesystem::last_write_time(script, ec);
        if (!fresh) {
            std::filesystem::remove_all(Dir, ec);
            const std::string cmd = rastertest::Python() + " " + script + " " + Dir + rows;
            EXPECT_EQ(rastertest::Run(cmd + " > /dev/null 2>&1"), 0) << cmd;
            rastertest::WriteBytes(stamp, rows);
        }
        ::close(lock);
    }

protected:
    // Expected value of sample x, line y, layer l (1-based).
    double Expected(int32_t x, int32_t y, int32_t l) const {
        return Want[static_cast<size_t>(((l - 1) * kY + y) * kX + x)];
    }
    void SetUp() override {
        const TFixture& f = GetParam();
        Want = rastertest::ReadDoubles(Dir + "/" + (f.Name + ".expected"));
        ASSERT_EQ(Want.size(), static_cast<size_t>(kX * kY * kL));
        // Users name the header or the data file: both open the same cube.
        const bool viaHeader = f.Envi() && f.Name.size() % 2 == 0;
        Cube.Open(Dir + "/" + (f.Name + (viaHeader ? ".hdr" : f.Ext)));
    }

    static std::string Dir;
    std::vector<double> Want;
    TRasterCube Cube;
};

std::string RasterRead::Dir;

TEST_P(RasterRead, SizesTypeAndLayout) {
    const TFixture& f = GetParam();
    EXPECT_EQ(Cube.SizeX(), kX);
    EXPECT_EQ(Cube.SizeY(), kY);
    EXPECT_EQ(Cube.SizeL(), kL);
    EXPECT_EQ(Cube.DataType(), f.Type);
    EXPECT_EQ(Cube.DriverName(), f.Envi() ? "ENVI" : "GTiff");
    if (f.Envi()) {
        EXPECT_EQ(Cube.Interleave(), f.Interleave);
        EXPECT_EQ(Cube.FileName(), Dir + "/" + (f.Name + f.Ext));
        EXPECT_EQ(Cube.HeaderFileName(), Dir + "/" + (f.Name + ".hdr"));
        // Raw files on disk in the machine's byte order are read through the mapping (bytes
        // have no order).
        EXPECT_EQ(Cube.UsesVirtualMemory(), f.ByteOrder == 0 || f.Type == "uint8");
    }
    const TMetaData& md = Cube.MetaData();
    EXPECT_EQ(md.SizeX(), kX);
    EXPECT_EQ(md.SizeY(), kY);
    EXPECT_EQ(md.SizeL(), kL);
    EXPECT_EQ(md.DFileType, iftEnviStandard);
}

TEST_P(RasterRead, BandsEqualTheRawBytes) {
    for (int32_t l = 1; l <= kL; ++l) {
        const TDouble2DArray a = Cube.ReadBand(l);
        ASSERT_EQ(a.SizeX(), kX);
        ASSERT_EQ(a.SizeY(), kY);
        for (int32_t x = 0; x < kX; ++x)
            for (int32_t y = 0; y < kY; ++y)
                ASSERT_EQ(a[x][y], Expected(x, y, l)) << x << "," << y << " layer " << l;
    }
}

TEST_P(RasterRead, SpectraEqualTheRawBytes) {
    for (int32_t x = 0; x < kX; ++x)
        for (int32_t y = 0; y < kY; ++y) {
            const TDoubleArray s = Cube.ReadSpectrum(x, y);
            ASSERT_EQ(s.size(), static_cast<size_t>(kL));
            for (int32_t l = 1; l <= kL; ++l)
                ASSERT_EQ(s[l - 1], Expected(x, y, l)) << x << "," << y << " layer " << l;
        }
}

// A spectrum read past the mapping equals the one read through it.
TEST_P(RasterRead, DirectSpectraEqualMappedOnes) {
    for (int32_t x = 0; x < kX; ++x) {
        const TDoubleArray direct = Cube.ReadSpectrumDirect(x, kY - 1);
        ASSERT_EQ(direct.size(), static_cast<size_t>(kL));
        for (int32_t l = 1; l <= kL; ++l) ASSERT_EQ(direct[l - 1], Expected(x, kY - 1, l)) << l;
        EXPECT_EQ(Cube.ReadSpectrum(x, kY - 1), direct);
    }
    EXPECT_THROW(Cube.ReadSpectrumDirect(kX, 0), EInOutError);
}

TEST_P(RasterRead, WindowEqualsTheRawBytes) {
    TDouble3DArray a;
    Cube.ReadWindow(2, 1, 4, 3, 2, 4, a);
    ASSERT_EQ(a.SizeX(), 4);
    ASSERT_EQ(a.SizeY(), 3);
    ASSERT_EQ(a.SizeZ(), 3);
    for (int32_t x = 0; x < 4; ++x)
        for (int32_t y = 0; y < 3; ++y)
            for (int32_t k = 0; k < 3; ++k)
                ASSERT_EQ(a[x][y][k], Expected(2 + x, 1 + y, 2 + k)) << x << "," << y << "," << k;
}

TEST_P(RasterRead, FullLoadEqualsTheRawBytes) {
    TMat4D c;
    Cube.LoadAll(c);
    ASSERT_EQ(c.SizeX(), kX);
    ASSERT_EQ(c.SizeL(), kL);
    ASSERT_EQ(c.SizeT(), 1);
    for (int32_t l = 1; l <= kL; ++l)
        for (int32_t y = 0; y < kY; ++y)
            for (int32_t x = 0; x < kX; ++x)
                ASSERT_EQ(c.Elem(x + 1, y + 1, l, 1), Expected(x, y, l))
                    << x << "," << y << "," << l;
}

// Items the fixture script puts into every header that Spectral Python writes
// (gdal_translate keeps only some).
class RasterReadItems : public RasterRead {};

TEST_P(RasterReadItems, HeaderItems) {
    const TFixture& f = GetParam();
    EXPECT_EQ(Cube.Wavelengths(), (TDoubleArray{400.0, 410.0, 420.0, 430.0}));
    EXPECT_EQ(Cube.WavelengthUnits(), "Nanometers");
    EXPECT_EQ(Cube.Fwhm(), (TDoubleArray{2.5, 2.5, 2.5, 2.5}));
    EXPECT_EQ(Cube.BadBands(), (TDoubleArray{1, 1, 1, 0}));
    EXPECT_EQ(Cube.BandNames(), (std::vector<std::string>{"b0", "b1", "b2", "b3"}));
    EXPECT_TRUE(Cube.HasNoData());
    EXPECT_EQ(Cube.NoData(), 0.0);
    EXPECT_EQ(Cube.HeaderItem("byte order"), std::to_string(f.ByteOrder));
    EXPECT_EQ(Cube.HeaderItem("Header_Offset"), std::to_string(f.Offset));
    EXPECT_EQ(Cube.MetaData().DFileSampleID, "fixture " + f.Name);
    // The layer axis carries the wavelengths: one range, step 10 nm.
    ASSERT_EQ(Cube.WaveCalib().Ranges.size(), 1u);
    EXPECT_DOUBLE_EQ(Cube.WaveCalib().Ranges[0].Step, 10.0);
    EXPECT_LT(Cube.WaveCalib().MaxFitError, 1e-9);
    for (int32_t l = 1; l <= kL; ++l)
        EXPECT_NEAR(Cube.MetaData().IndexToWorld(dimL, l), 390.0 + 10.0 * l, 1e-9);
    EXPECT_NE(Cube.Summary().find("7 samples x 5 lines x 4 bands"), std::string::npos)
        << Cube.Summary();
}

// Threads sharing one cube read the same values as one thread alone.
TEST_P(RasterRead, SharedCubeReadsFromThreads) {
    std::vector<int> bad(4, 0);
    std::vector<std::thread> th;
    for (int t = 0; t < 4; ++t)
        th.emplace_back([&, t] {
            for (int rep = 0; rep < 20; ++rep)
                for (int32_t x = 0; x < kX; ++x) {
                    const TDoubleArray s = Cube.ReadSpectrum(x, (x + t) % kY);
                    for (int32_t l = 1; l <= kL; ++l)
                        if (s[l - 1] != Expected(x, (x + t) % kY, l)) ++bad[t];
                }
        });
    for (std::thread& t : th) t.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

std::vector<TFixture> SpectralFixtures() {
    std::vector<TFixture> v;
    for (const TFixture& f : Fixtures())
        if (f.Writer == "spectral") v.push_back(f);
    return v;
}

INSTANTIATE_TEST_SUITE_P(Writers, RasterRead, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<TFixture>& p) { return p.param.Name; });
INSTANTIATE_TEST_SUITE_P(Writers, RasterReadItems, ::testing::ValuesIn(SpectralFixtures()),
                         [](const ::testing::TestParamInfo<TFixture>& p) { return p.param.Name; });

}  // namespace
}  // namespace velt
