// The tiled cube walk: every pixel handed once with the asked layers' values in every
// interleave and byte order, bad bands and no-data as NaN, bounded tiles, cancel and errors.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "analysis/bm_tiles.h"
#include "analysis_fixture.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

namespace velt {
namespace {

using analysistest::TCubeSpec;
using analysistest::TTempDir;

double Value(int32_t x, int32_t y, int32_t l) { return 1000.0 * l + 10.0 * y + x; }

struct TWalkCase {
    const char* Name;
    const char* Interleave;
    int DataType;
    bool BigEndian;
    bool InMemory;     // through GDAL's in-memory files, else a file on disk
    size_t TileBytes;  // forces tiles of several rows, of one row, or of pieces of a row
};

class WalkCubeCases : public ::testing::TestWithParam<TWalkCase> {};

TEST_P(WalkCubeCases, HandsEveryPixelOnceWithItsValues) {
    const TWalkCase& c = GetParam();
    TCubeSpec s{13, 11, 6, c.Interleave, c.DataType, c.BigEndian, ""};
    TTempDir dir;
    TRasterCube cube;
    if (c.InMemory)
        cube.OpenEnviBytes(analysistest::HeaderText(s), analysistest::DataBytes(s, Value));
    else
        cube.Open(analysistest::WriteCube(dir / "cube", s, Value));
    const std::vector<int32_t> layers{2, 3, 6};
    std::vector<int> seen(static_cast<size_t>(s.X * s.Y), 0);
    std::mutex m;
    std::atomic<int> bad{0}, big{0};
    TCubeWalkOptions opt;
    opt.MaxTileBytes = c.TileBytes;
    opt.Threads = 2;
    WalkCube(cube, layers, opt, [&](const TSpectraBlock& b) {
        if (b.Values.size() * sizeof(double) > std::max(c.TileBytes, 3 * sizeof(double))) ++big;
        EXPECT_EQ(b.Layers, layers);
        for (int32_t y = b.Y0; y < b.Y0 + b.H; ++y)
            for (int32_t x = b.X0; x < b.X0 + b.W; ++x) {
                const size_t p = static_cast<size_t>((y - b.Y0) * b.W + (x - b.X0));
                for (size_t k = 0; k < layers.size(); ++k)
                    if (b.Spectrum(p)[k] != Value(x, y, layers[k])) ++bad;
                if (b.NoData[p] != 0) ++bad;
                std::lock_guard<std::mutex> g(m);
                ++seen[static_cast<size_t>(y * s.X + x)];
            }
    });
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(big.load(), 0);
    for (int n : seen) ASSERT_EQ(n, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, WalkCubeCases,
    ::testing::Values(TWalkCase{"bsq_f32_file_rows", "bsq", 4, false, false, 13 * 3 * 8 * 4},
                      TWalkCase{"bsq_i16_mem_pieces", "bsq", 2, false, true, 5 * 3 * 8},
                      TWalkCase{"bil_u16_file_onerow", "bil", 12, false, false, 13 * 3 * 8},
                      TWalkCase{"bil_f64_be_file", "bil", 5, true, false, 1 << 20},
                      TWalkCase{"bip_f32_file_pieces", "bip", 4, false, false, 4 * 3 * 8},
                      TWalkCase{"bip_i16_be_mem", "bip", 2, true, true, 2 * 13 * 3 * 8},
                      TWalkCase{"bsq_f64_file_pixel", "bsq", 5, false, false, 1}),
    [](const ::testing::TestParamInfo<TWalkCase>& row) { return std::string(row.param.Name); });

TEST(WalkCube, BadBandsAndNoDataReadNaN) {
    // Layer 2 is a bad band; -1 is the no-data value. Pixel (0, 0) holds it in every layer,
    // pixel (1, 0) in every good layer, pixel (2, 0) only in layer 3.
    TCubeSpec s{3, 2, 4, "bip", 4, false, "bbl = {1, 0, 1, 1}\ndata ignore value = -1\n"};
    auto f = [](int32_t x, int32_t y, int32_t l) {
        if (y == 0 && x == 0) return -1.0;
        if (y == 0 && x == 1) return l == 2 ? 7.0 : -1.0;
        if (y == 0 && x == 2 && l == 3) return -1.0;
        return Value(x, y, l);
    };
    TTempDir dir;
    TRasterCube cube;
    cube.Open(analysistest::WriteCube(dir / "nd", s, f));
    std::vector<double> vals(static_cast<size_t>(s.X * s.Y * 4));
    std::vector<uint8_t> flags(static_cast<size_t>(s.X * s.Y));
    WalkCube(cube, {1, 2, 3, 4}, {}, [&](const TSpectraBlock& b) {
        for (size_t p = 0; p < b.NPixels(); ++p) {
            const size_t at = static_cast<size_t>((b.Y0 + static_cast<int32_t>(p) / b.W) * s.X +
                                                  b.X0 + static_cast<int32_t>(p) % b.W);
            flags[at] = b.NoData[p];
            for (size_t k = 0; k < 4; ++k) vals[at * 4 + k] = b.Spectrum(p)[k];
        }
    });
    EXPECT_EQ(flags, (std::vector<uint8_t>{1, 1, 0, 0, 0, 0}));
    for (size_t p = 0; p < flags.size(); ++p) {
        const auto x = static_cast<int32_t>(p % 3), y = static_cast<int32_t>(p / 3);
        for (int32_t l = 1; l <= 4; ++l) {
            const double v = vals[p * 4 + static_cast<size_t>(l - 1)];
            const bool nan = l == 2 || f(x, y, l) == -1.0;
            if (nan)
                EXPECT_TRUE(std::isnan(v)) << "pixel " << p << " layer " << l;
            else
                EXPECT_EQ(v, f(x, y, l)) << "pixel " << p << " layer " << l;
        }
    }
}

TEST(WalkCube, ProgressRisesToOneAndCancelStopsTheWalk) {
    TCubeSpec s{8, 40, 3, "bsq", 4, false, ""};
    TTempDir dir;
    TRasterCube cube;
    cube.Open(analysistest::WriteCube(dir / "p", s, Value));
    TCubeWalkOptions opt;
    opt.MaxTileBytes = 8 * 3 * 8;  // one row a tile: 40 tiles
    opt.Threads = 2;
    std::vector<double> seen;
    opt.Progress = [&](double f) {
        seen.push_back(f);
        return true;
    };
    std::atomic<int> tiles{0};
    WalkCube(cube, {1, 3}, opt, [&](const TSpectraBlock&) { ++tiles; });
    EXPECT_EQ(tiles.load(), 40);
    ASSERT_FALSE(seen.empty());
    EXPECT_DOUBLE_EQ(seen.back(), 1.0);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_GE(seen[i], seen[i - 1]);

    // The first finished tile cancels; the others wait for that answer, so only the tiles
    // already in flight (two tokens) may still run.
    std::atomic<bool> answered{false};
    tiles = 0;
    opt.Progress = [&](double f) {
        if (f == 0.0) return true;
        answered = true;
        return false;
    };
    EXPECT_THROW(WalkCube(cube, {1, 3}, opt,
                          [&](const TSpectraBlock& b) {
                              ++tiles;
                              if (b.Y0 == 0) return;
                              while (!answered)
                                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
                              // Leaves the walking thread time to pass the answer on.
                              std::this_thread::sleep_for(std::chrono::milliseconds(50));
                          }),
                 EWalkCancelled);
    EXPECT_GE(tiles.load(), 1);
    EXPECT_LE(tiles.load(), 3);
}

TEST(WalkCube, RefusesBadLayersAndPassesTheJobsErrorOn) {
    TCubeSpec s{4, 3, 3, "bil", 4, false, ""};
    TTempDir dir;
    TRasterCube cube;
    cube.Open(analysistest::WriteCube(dir / "e", s, Value));
    const std::vector<std::vector<int32_t>> refused{{0}, {4}, {2, 2}, {3, 1}};
    for (const auto& layers : refused) {
        int calls = 0;
        try {
            WalkCube(cube, layers, {}, [&](const TSpectraBlock&) { ++calls; });
            ADD_FAILURE() << "accepted layers starting " << layers[0];
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(cube.FileName()), std::string::npos) << e.what();
        }
        EXPECT_EQ(calls, 0);
    }
    EXPECT_THROW(WalkCube(cube, {1}, {},
                          [](const TSpectraBlock&) { throw std::runtime_error("job failed"); }),
                 std::runtime_error);
}

}  // namespace
}  // namespace velt
