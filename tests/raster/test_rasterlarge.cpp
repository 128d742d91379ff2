// A cube larger than memory: a sparse 4 GiB file opens, a band or a spectrum is read with
// memory in proportion to what is read, and rows read are handed back.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster_fixture.h"

namespace velt {
namespace {

using rastertest::TTempDir;

constexpr int32_t kX = 2048, kY = 2048, kL = 256;  // float32: 4 GiB
constexpr int64_t kBytes = int64_t{kX} * kY * kL * 4;

// Peak resident memory of this process so far, in MiB.
double PeakRssMiB() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_maxrss) / 1024.0;
}

struct TProbe {
    int32_t x, y, l;
    float v;
};
constexpr TProbe kProbes[] = {
    {5, 7, 200, 1.5f}, {kX - 1, kY - 1, kL, -2.25f}, {0, 0, 1, 3e8f}, {5, 7, 1, 7.0f}};

// Offset of a value in the file for the interleave.
int64_t OffsetOf(const std::string& il, const TProbe& p) {
    const int64_t x = p.x, y = p.y, l = p.l - 1;
    if (il == "bsq") return ((l * kY + y) * kX + x) * 4;
    if (il == "bil") return ((y * kL + l) * kX + x) * 4;
    return ((y * kX + x) * kL + l) * 4;
}

class LargeCube : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        const std::string il = GetParam();
        const std::string data = Dir / "big.raw";
        const int fd = ::open(data.c_str(), O_CREAT | O_RDWR | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, kBytes), 0) << "no room for a sparse file";
        for (const TProbe& p : kProbes) ASSERT_EQ(::pwrite(fd, &p.v, 4, OffsetOf(il, p)), 4);
        ::close(fd);
        rastertest::WriteBytes(Dir / "big.hdr",
                               "ENVI\nsamples = " + std::to_string(kX) + "\nlines = " +
                                   std::to_string(kY) + "\nbands = " + std::to_string(kL) +
                                   "\nheader offset = 0\nfile type = ENVI Standard\n"
                                   "data type = 4\ninterleave = " +
                                   il + "\nbyte order = 0\n");
        Cube.Open(Dir / "big.hdr");
    }

    TTempDir Dir;
    TRasterCube Cube;
};

TEST_P(LargeCube, SpectraWithLittleMemory) {
    const double before = PeakRssMiB();
    for (const TProbe& p : kProbes) {
        const TDoubleArray s = Cube.ReadSpectrum(p.x, p.y);
        ASSERT_EQ(s.size(), static_cast<size_t>(kL));
        EXPECT_EQ(s[p.l - 1], p.v) << p.x << "," << p.y;
    }
    const TDoubleArray s = Cube.ReadSpectrum(5, 7);
    EXPECT_EQ(s[0], 7.0);
    EXPECT_EQ(s[199], 1.5);
    EXPECT_EQ(s[100], 0.0);
    EXPECT_LT(PeakRssMiB() - before, 64.0) << "a spectrum is " << kL * 4 << " bytes";
}

// A band of a band-interleaved cube is a contiguous 16 MiB of the file (a band of BIL or BIP
// spans the whole file).
class LargeBsqCube : public LargeCube {};

TEST_P(LargeBsqCube, BandWithMemoryOfOneBand) {
    const double before = PeakRssMiB();
    const TDouble2DArray a = Cube.ReadBand(200);
    EXPECT_EQ(a[5][7], 1.5);
    EXPECT_EQ(a[6][7], 0.0);
    const TDouble2DArray last = Cube.ReadBand(kL);
    EXPECT_EQ(last[kX - 1][kY - 1], -2.25);
    // Two bands as doubles (2 x 32 MiB) and their file pages (2 x 16 MiB), nowhere near 4 GiB.
    EXPECT_LT(PeakRssMiB() - before, 160.0);
}

// Resident pages of mapped files, in MiB (RssFile of /proc/self/status).
double FileRssMiB() {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("RssFile:", 0) == 0) return std::atof(line.c_str() + 8) / 1024.0;
    return -1.0;
}

// The last 8 rows of every layer map 16 MiB of the file in each interleave; released, they
// leave the process, and read again they hold the same values.
TEST_P(LargeCube, ReleasedRowsLeaveTheProcessAndReadAgain) {
    std::vector<int32_t> layers(kL);
    for (int32_t l = 0; l < kL; ++l) layers[static_cast<size_t>(l)] = l + 1;
    const double before = FileRssMiB();
    ASSERT_GE(before, 0.0) << "no RssFile in /proc/self/status";
    const std::vector<double> v = Cube.ReadPixels(0, kY - 8, kX, 8, layers);
    const size_t last = v.size() - 1;  // pixel (kX - 1, kY - 1), layer kL
    EXPECT_EQ(v[last], -2.25);
    const double mapped = FileRssMiB();
    EXPECT_GT(mapped - before, 12.0);
    Cube.ReleaseRows(kY - 8, 8);
    EXPECT_LT(FileRssMiB() - before, 2.0) << "mapped " << mapped - before << " MiB";
    EXPECT_EQ(Cube.ReadPixels(0, kY - 8, kX, 8, layers), v);
}

TEST_P(LargeCube, FullLoadRefusedBeyondTheLimit) {
    TMat4D c;
    try {
        Cube.LoadAll(c, uint64_t{1} << 30);
        ADD_FAILURE() << "loaded";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("needs " + std::to_string(kBytes * 2) + " bytes"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(c.SizeX(), 0);
}

INSTANTIATE_TEST_SUITE_P(Interleaves, LargeCube, ::testing::Values("bsq", "bil", "bip"));
INSTANTIATE_TEST_SUITE_P(Bands, LargeBsqCube, ::testing::Values("bsq"));

}  // namespace
}  // namespace velt
