// Reading cubes that Spectral Python and gdal_translate wrote, in every interleave, data
// type and byte order, with and without a header offset: every value equals numpy's reading
// of the raw bytes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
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

// Value i of a buffer of values of the named type, as a double.
double ValueOf(const std::vector<unsigned char>& buf, const std::string& type, size_t i) {
    auto at = [&](auto v) {
        std::memcpy(&v, buf.data() + i * sizeof v, sizeof v);
        return static_cast<double>(v);
    };
    if (type == "uint8") return at(uint8_t{});
    if (type == "int16") return at(int16_t{});
    if (type == "uint16") return at(uint16_t{});
    if (type == "int32") return at(int32_t{});
    if (type == "uint32") return at(uint32_t{});
    if (type == "int64") return at(int64_t{});
    if (type == "uint64") return at(uint64_t{});
    if (type == "float32") return at(float{});
    if (type == "float64") return at(double{});
    ADD_FAILURE() << "type " << type;
    return 0.0;
}

// Rows in the file's type hold the values of the [x][y] band, row by row; as doubles the
// same values, as float32 the same rounded to float32.
TEST_P(RasterRead, BandRowsEqualTheBands) {
    const size_t n = static_cast<size_t>(kX * kY);
    for (int32_t l = 1; l <= kL; ++l) {
        const TDouble2DArray a = Cube.ReadBand(l);
        std::vector<unsigned char> raw(n * static_cast<size_t>(Cube.BytesPerValue()) + 1, 0xAB);
        Cube.ReadBandRows(l, raw.data());
        EXPECT_EQ(raw.back(), 0xAB) << "written past the band";
        const std::vector<double> d = Cube.ReadBandRowsAs<double>(l);
        const std::vector<float> f = Cube.ReadBandRowsAs<float>(l);
        ASSERT_EQ(d.size(), n);
        for (int32_t y = 0; y < kY; ++y)
            for (int32_t x = 0; x < kX; ++x) {
                const size_t i = static_cast<size_t>(y * kX + x);
                ASSERT_EQ(ValueOf(raw, Cube.DataType(), i), a[x][y]) << x << "," << y << " " << l;
                ASSERT_EQ(d[i], a[x][y]) << x << "," << y << " layer " << l;
                ASSERT_EQ(f[i], static_cast<float>(a[x][y])) << x << "," << y << " layer " << l;
            }
    }
}

// Windows in the file's order ([y][x][band]) hold the values of the [x][y][band] windows:
// the whole cube, single pixels and lines at the edges, one layer, all layers, inner ones.
TEST_P(RasterRead, WindowRowsEqualTheWindows) {
    struct TWin {
        int32_t x0, y0, w, h, l0, l1;
    };
    const TWin wins[] = {{0, 0, kX, kY, 1, kL},    {kX - 1, kY - 1, 1, 1, kL, kL},
                         {0, kY - 1, kX, 1, 2, 3}, {kX - 3, 0, 3, kY, 1, 1},
                         {2, 1, 4, 3, 2, 4},       {0, 0, 1, kY, 1, kL}};
    for (const TWin& v : wins) {
        TDouble3DArray a;
        Cube.ReadWindow(v.x0, v.y0, v.w, v.h, v.l0, v.l1, a);
        const int32_t n = v.l1 - v.l0 + 1;
        std::vector<unsigned char> raw(static_cast<size_t>(v.w * v.h * n * Cube.BytesPerValue()));
        Cube.ReadWindowRows(v.x0, v.y0, v.w, v.h, v.l0, v.l1, raw.data());
        const std::vector<double> d =
            Cube.ReadWindowRowsAs<double>(v.x0, v.y0, v.w, v.h, v.l0, v.l1);
        for (int32_t y = 0; y < v.h; ++y)
            for (int32_t x = 0; x < v.w; ++x)
                for (int32_t k = 0; k < n; ++k) {
                    const size_t i = static_cast<size_t>((y * v.w + x) * n + k);
                    ASSERT_EQ(ValueOf(raw, Cube.DataType(), i), a[x][y][k])
                        << "window at " << v.x0 << "," << v.y0 << ": " << x << "," << y << "," << k;
                    ASSERT_EQ(d[i], Expected(v.x0 + x, v.y0 + y, v.l0 + k));
                }
    }
}

// A cube of 12 layers (wider than a pixel run of BIP) written here in each interleave, in
// both byte orders, with a header offset: windows over all layers, over a run of layers
// and over two equal the [x][y][band] windows, in the file's type and as float64. Lines of
// 37 float64 pixels of BIP are gathered with a stride wider than a cache line.
TEST(RasterReadRows, WindowsOfManyLayersInEveryLayout) {
    constexpr int32_t nx = 37, ny = 3, nl = 12, offset = 9;
    rastertest::TTempDir dir;
    for (const char* il : {"bsq", "bil", "bip"})
        for (const bool big : {false, true})
            for (const int type : {2, 5}) {  // int16, float64
                const size_t bytes = type == 2 ? 2 : 8;
                std::string raw(offset, '\0');
                for (int32_t i = 0; i < nx * ny * nl; ++i) {
                    // value of the i-th stored value: its position, negative for int16 too
                    const double v = 3 * i - 100.5 * (type == 5);
                    char b[8];
                    const auto iv = static_cast<int16_t>(3 * i - 100);
                    if (type == 2) std::memcpy(b, &iv, 2);
                    if (type == 5) std::memcpy(b, &v, 8);
                    if (big) std::reverse(b, b + bytes);
                    raw.append(b, bytes);
                }
                const std::string base =
                    dir / (std::string(il) + (big ? "_be" : "_le") + std::to_string(type));
                rastertest::WriteBytes(base + ".img", raw);
                rastertest::WriteBytes(
                    base + ".hdr",
                    "ENVI\nsamples = 37\nlines = 3\nbands = 12\nheader offset = 9\n"
                    "file type = ENVI Standard\ndata type = " +
                        std::to_string(type) + "\ninterleave = " + il +
                        "\nbyte order = " + (big ? "1" : "0") + "\n");
                TRasterCube cube;
                cube.Open(base + ".hdr");
                for (const auto& [l0, l1] : {std::pair{1, nl}, {2, 11}, {5, 6}, {nl, nl}})
                    for (const auto& [x0, w] : {std::pair{0, nx}, {1, 3}, {2, 33}}) {
                        TDouble3DArray a;
                        cube.ReadWindow(x0, 1, w, 2, l0, l1, a);
                        const int32_t n = l1 - l0 + 1;
                        std::vector<unsigned char> got(static_cast<size_t>(w * 2 * n) * bytes);
                        cube.ReadWindowRows(x0, 1, w, 2, l0, l1, got.data());
                        const std::vector<double> d =
                            cube.ReadWindowRowsAs<double>(x0, 1, w, 2, l0, l1);
                        for (int32_t y = 0; y < 2; ++y)
                            for (int32_t x = 0; x < w; ++x)
                                for (int32_t k = 0; k < n; ++k) {
                                    const size_t i = static_cast<size_t>((y * w + x) * n + k);
                                    ASSERT_EQ(ValueOf(got, cube.DataType(), i), a[x][y][k])
                                        << base << " layers " << l0 << ".." << l1 << " x " << x
                                        << " y " << y << " k " << k;
                                    ASSERT_EQ(d[i], a[x][y][k]) << base;
                                }
                    }
            }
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
