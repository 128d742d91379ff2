// velt-bench-libs: velt_core
// Mask operations on a 4096 x 4096 image beside one plain copy of the data array (the
// memory-bandwidth floor); prints each operation's time as a ratio of that copy, and the
// cost of the integer IndexToWorld once its lookup table exists.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "core/bm_metadata.h"

namespace {
using Clock = std::chrono::steady_clock;

// Best of several runs, in milliseconds.
double BestMs(int runs, const std::function<void()>& f) {
    double best = 1e300;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Clock::now();
        f();
        const auto t1 = Clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    return best;
}

volatile double gSink = 0;
volatile int32_t gISink = 0;
}  // namespace

int main() {
    using namespace velt;
    constexpr int kN = 4096;
    constexpr int kRuns = 7;
    TMetaData md;
    md.ResizeContainers(kN, kN, 200, 1);
    md.Clear();
    for (int k = 1; k <= 4; ++k) md.AddPixMask("m" + std::to_string(k));

    TDouble2DArray data(kN, kN), copy(kN, kN);
    uint64_t s = 12345;
    for (size_t i = 0; i < data.Count(); ++i) {
        s = s * 6364136223846793005ull + 1442695040888963407ull;
        data.Data()[i] = static_cast<double>(s >> 40) / static_cast<double>(1u << 24);
    }
    int32_t n = 0;
    md.PixMaskByThreshold(1, data, 0.5, cmLT, moCopy, n);
    md.PixMaskByThreshold(2, data, 0.25, cmGT, moCopy, n);
    md.PixMaskByThreshold(3, data, 0.75, cmLE, moCopy, n);

    const double tCopy = BestMs(kRuns, [&] {
        std::memcpy(copy.Data(), data.Data(), data.Count() * sizeof(double));
        gSink = copy.Data()[data.Count() / 2];
    });
    const double tThr = BestMs(kRuns, [&] {
        md.PixMaskByThreshold(4, data, 0.5, cmGE, moAdd, n);
        gISink = n;
    });
    const double tComb = BestMs(kRuns, [&] { gISink = md.CombinePixMasks({1, -2, 3}, 4, mcAND); });
    const double tCount = BestMs(kRuns, [&] { gISink = md.CountPixMaskZeros(0x5u); });

    std::printf("image %d x %d, best of %d runs\n", kN, kN, kRuns);
    std::printf("%-28s %9.2f ms  ratio %5.2f\n", "copy of the data array", tCopy, 1.0);
    std::printf("%-28s %9.2f ms  ratio %5.2f\n", "PixMaskByThreshold", tThr, tThr / tCopy);
    std::printf("%-28s %9.2f ms  ratio %5.2f\n", "CombinePixMasks (3 masks)", tComb, tComb / tCopy);
    std::printf("%-28s %9.2f ms  ratio %5.2f\n", "CountPixMaskZeros", tCount, tCount / tCopy);

    // Integer IndexToWorld: the first call builds the tables, later calls read them.
    for (int i = 1; i <= 200; ++i) md.SclCoeffs[dimL].SetElem(2, i, 1e-3);
    md.RecalcCalibPieces(dimL);
    const auto t0 = Clock::now();
    gSink = md.IndexToWorld(dimL, 1);
    const double tFirst = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    constexpr int kCalls = 10'000'000;
    const double tLut = BestMs(3, [&] {
        double acc = 0;
        for (int i = 0; i < kCalls; ++i) acc += md.IndexToWorld(dimL, 1 + (i % 200));
        gSink = acc;
    });
    const double tPoly = BestMs(3, [&] {
        double acc = 0;
        for (int i = 0; i < kCalls; ++i) acc += md.IndexToWorld(dimL, 1.0 + (i % 200));
        gSink = acc;
    });
    std::printf("IndexToWorld first call (tables built): %.1f us\n", tFirst);
    std::printf(
        "IndexToWorld integer (table read): %.2f ns/call; real form: %.2f ns/call; "
        "ratio %.2f\n",
        tLut * 1e6 / kCalls, tPoly * 1e6 / kCalls, tPoly / tLut);
    return 0;
}
