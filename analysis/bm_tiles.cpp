// The tiled cube walk: a oneTBB pipeline whose first stage places the tiles one after the
// other and reads them (a cube that is not mapped is read serially anyway), whose second
// stage runs the job on tiles in parallel (reading those of a mapped cube first), and whose
// last stage reports progress (and gives the rows of a large mapped cube back to the system
// once they are done); tile buffers are reused, at most one per token.
#include "analysis/bm_tiles.h"

#include <oneapi/tbb/concurrent_queue.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/parallel_pipeline.h>
#include <oneapi/tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#include "platform/containers.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

namespace velt {

namespace {

constexpr size_t kMinTiles = 32;
constexpr double kKeepMappedBytes = 2.0 * (1 << 30);  // mapped cubes up to 2 GiB stay mapped

double CubeBytes(const TRasterCube& cube) {
    return static_cast<double>(cube.SizeX()) * cube.SizeY() * cube.SizeL() * cube.BytesPerValue();
}

// The tiles of a walk: rectangles of whole rows where a row fits into a tile, else pieces
// of one row.
struct TTiling {
    int32_t SizeX = 0, SizeY = 0, Row0 = 0, TileW = 0, TileH = 0;
    int32_t PerRow = 0;  // tiles across one row band
    int64_t Count = 0;

    // sy rows from row0.
    TTiling(int32_t sx, int32_t row0, int32_t sy, size_t layers, size_t maxBytes)
        : SizeX(sx), SizeY(sy), Row0(row0) {
        const size_t pixelBytes = sizeof(double) * std::max<size_t>(layers, 1);
        // At least 32 tiles where the cube has the pixels, so that the parallel stage has
        // work for every thread until near the end.
        const size_t total = static_cast<size_t>(sx) * static_cast<size_t>(sy);
        const size_t pixels =
            std::max<size_t>(std::min(maxBytes / pixelBytes, total / kMinTiles), 1);
        const auto w = static_cast<size_t>(sx);
        if (pixels >= w) {
            TileW = sx;
            TileH = static_cast<int32_t>(std::min<size_t>(pixels / w, static_cast<size_t>(sy)));
        } else {
            TileW = static_cast<int32_t>(pixels);
            TileH = 1;
        }
        PerRow = (sx + TileW - 1) / TileW;
        Count = static_cast<int64_t>(PerRow) * ((sy + TileH - 1) / TileH);
    }

    void Place(int64_t i, TSpectraBlock& b) const {
        const auto band = static_cast<int32_t>(i / PerRow);
        const auto col = static_cast<int32_t>(i % PerRow);
        b.X0 = col * TileW;
        b.Y0 = band * TileH;
        b.W = std::min(TileW, SizeX - b.X0);
        b.H = std::min(TileH, SizeY - b.Y0);
        b.Y0 += Row0;
    }
};

// What the reading stage knows of the cube's bad bands and no-data value.
struct TValueRules {
    std::vector<uint8_t> Bad;  // per listed layer: 1 for a bad band
    bool HasNoData = false;
    double NoData = 0.0;

    bool IsNoData(double v) const {
        return HasNoData && (std::isnan(NoData) ? std::isnan(v) : v == NoData);
    }

    // Bad bands and no-data values to NaN; the pixel's flag when every good layer read holds
    // the no-data value.
    void Apply(TSpectraBlock& b) const {
        const size_t n = b.NLayers();
        const size_t np = b.NPixels();
        b.NoData.assign(np, 0);
        if (!HasNoData && std::find(Bad.begin(), Bad.end(), 1) == Bad.end()) return;
        const bool anyGood = std::find(Bad.begin(), Bad.end(), 0) != Bad.end();
        constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
        for (size_t p = 0; p < np; ++p) {
            double* s = b.Values.data() + p * n;
            bool allNoData = anyGood && HasNoData;
            for (size_t k = 0; k < n; ++k) {
                const bool nd = IsNoData(s[k]);
                if (!Bad[k] && !nd) allNoData = false;
                if (Bad[k] || nd) s[k] = kNaN;
            }
            b.NoData[p] = allNoData ? 1 : 0;
        }
    }
};

TValueRules RulesOf(const TRasterCube& cube, const std::vector<int32_t>& layers) {
    TValueRules r;
    const TDoubleArray& bbl = cube.BadBands();
    r.Bad.resize(layers.size(), 0);
    for (size_t k = 0; k < layers.size(); ++k) {
        const auto i = static_cast<size_t>(layers[k] - 1);
        if (i < bbl.size() && bbl[i] == 0.0) r.Bad[k] = 1;
    }
    r.HasNoData = cube.HasNoData();
    r.NoData = cube.NoData();
    return r;
}

void CheckLayers(const TRasterCube& cube, const std::vector<int32_t>& layers) {
    if (!cube.IsOpen()) throw EInOutError("no cube is open");
    for (size_t k = 0; k < layers.size(); ++k) {
        if (layers[k] < 1 || layers[k] > cube.SizeL())
            throw EInOutError(cube.FileName() + ": layer " + std::to_string(layers[k]) +
                              " outside 1 .. " + std::to_string(cube.SizeL()));
        if (k > 0 && layers[k] <= layers[k - 1])
            throw EInOutError(cube.FileName() + ": the layers of a walk must ascend");
    }
}

// The number of rows a walk covers; EInOutError when they leave the cube.
int32_t RowsOf(const TRasterCube& cube, const TCubeWalkOptions& o) {
    const int32_t rows = o.RowCount == 0 ? cube.SizeY() - o.FirstRow : o.RowCount;
    if (o.FirstRow < 0 || rows < 0 || o.FirstRow + rows > cube.SizeY() ||
        (rows == 0 && cube.SizeY() > 0))
        throw EInOutError(cube.FileName() + ": rows " + std::to_string(o.FirstRow) + " .. " +
                          std::to_string(o.FirstRow + rows - 1) + " outside 0 .. " +
                          std::to_string(cube.SizeY() - 1));
    return rows;
}

// Progress handed from the pipeline's threads to the thread that called WalkCube.
struct TProgressBox {
    std::mutex M;
    std::condition_variable Cv;
    int64_t Done = 0;
    bool Finished = false;
    std::exception_ptr Error;
};

void RunPipeline(const TRasterCube& cube, const std::vector<int32_t>& layers,
                 const TCubeWalkOptions& opt, const TTiling& tiling, const TValueRules& rules,
                 const std::function<void(const TSpectraBlock&)>& job, std::atomic<bool>& stop,
                 TProgressBox& box) {
    const int threads = opt.Threads > 0 ? opt.Threads : tbb::task_arena::automatic;
    tbb::task_arena arena(threads);
    // As many tiles under way as threads can work on them (global_control may allow fewer
    // than the arena's default): each keeps its buffer.
    const auto tokens = std::max<size_t>(
        1,
        std::min(static_cast<size_t>(arena.max_concurrency()),
                 tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism)));
    std::vector<TSpectraBlock> pool(tokens);
    tbb::concurrent_queue<TSpectraBlock*> free;
    for (auto& b : pool) free.push(&b);
    auto fill = [&](TSpectraBlock& b) {
        b.Layers = layers;
        b.Values.resize(b.NPixels() * layers.size());
        if (!layers.empty()) cube.ReadPixels(b.X0, b.Y0, b.W, b.H, layers, b.Values.data());
        rules.Apply(b);
    };
    // The tiles of a mapped cube are read by the parallel stage, the others in order by the
    // first one.
    const bool parallelReads = cube.UsesVirtualMemory();
    int64_t next = 0;
    auto read = [&](tbb::flow_control& fc) -> TSpectraBlock* {
        if (next >= tiling.Count || stop.load()) {
            fc.stop();
            return nullptr;
        }
        // A free buffer always waits: the pool holds one per token.
        TSpectraBlock* b = nullptr;
        if (!free.try_pop(b)) throw std::logic_error("no free tile buffer");
        tiling.Place(next++, *b);
        if (!parallelReads) fill(*b);
        return b;
    };
    auto work = [&](TSpectraBlock* b) {
        if (stop.load()) return b;
        if (parallelReads) fill(*b);
        job(*b);
        return b;
    };
    // The rows of a large mapped cube are given back once every tile of them is done; a
    // smaller one stays mapped, so that the next walk over it need not map its pages again.
    const bool release = parallelReads && CubeBytes(cube) > kKeepMappedBytes;
    std::vector<int32_t> doneOfBand(static_cast<size_t>(tiling.Count / tiling.PerRow), 0);
    auto finish = [&](TSpectraBlock* b) {
        if (release) {
            const auto band = static_cast<size_t>((b->Y0 - tiling.Row0) / tiling.TileH);
            if (++doneOfBand[band] == tiling.PerRow) cube.ReleaseRows(b->Y0, b->H);
        }
        {
            std::lock_guard<std::mutex> g(box.M);
            box.Done += static_cast<int64_t>(b->NPixels());
        }
        box.Cv.notify_one();
        free.push(b);
    };
    arena.execute([&] {
        tbb::parallel_pipeline(
            tokens,
            tbb::make_filter<void, TSpectraBlock*>(tbb::filter_mode::serial_in_order, read) &
                tbb::make_filter<TSpectraBlock*, TSpectraBlock*>(tbb::filter_mode::parallel, work) &
                tbb::make_filter<TSpectraBlock*, void>(tbb::filter_mode::serial_out_of_order,
                                                       finish));
    });
}

}  // namespace

void WalkCube(const TRasterCube& Cube, const std::vector<int32_t>& Layers,
              const TCubeWalkOptions& Options,
              const std::function<void(const TSpectraBlock&)>& Job) {
    CheckLayers(Cube, Layers);
    const int32_t rows = RowsOf(Cube, Options);
    if (Cube.SizeX() < 1 || rows < 1) return;
    const TTiling tiling(Cube.SizeX(), Options.FirstRow, rows, Layers.size(), Options.MaxTileBytes);
    const TValueRules rules = RulesOf(Cube, Layers);
    const int64_t total = static_cast<int64_t>(Cube.SizeX()) * rows;
    std::atomic<bool> stop{false};
    TProgressBox box;
    // The pipeline runs on a thread of its own, so that Progress is always called from the
    // thread that called WalkCube (a GUI task's thread, Python's thread) and may take its time.
    std::thread walker([&] {
        try {
            RunPipeline(Cube, Layers, Options, tiling, rules, Job, stop, box);
        } catch (...) {
            std::lock_guard<std::mutex> g(box.M);
            box.Error = std::current_exception();
        }
        {
            std::lock_guard<std::mutex> g(box.M);
            box.Finished = true;
        }
        box.Cv.notify_one();
    });
    bool cancelled = false;
    int64_t shown = -1;
    std::unique_lock<std::mutex> lk(box.M);
    for (;;) {
        box.Cv.wait(lk, [&] { return box.Finished || box.Done != shown; });
        const int64_t done = box.Done;
        const bool finished = box.Finished;
        if (done != shown && Options.Progress && !cancelled) {
            shown = done;
            lk.unlock();
            if (!Options.Progress(static_cast<double>(done) / static_cast<double>(total))) {
                cancelled = true;
                stop.store(true);
            }
            lk.lock();
        }
        shown = done;
        if (finished && box.Done == shown) break;
    }
    lk.unlock();
    walker.join();
    if (box.Error) std::rethrow_exception(box.Error);
    if (cancelled) throw EWalkCancelled();
}

void WalkIntoMaps(const TRasterCube& Cube, const std::vector<int32_t>& Layers, size_t N,
                  const TCubeWalkOptions& Options, TMat4D& Maps,
                  const std::function<void(const TSpectraBlock&, double* out)>& Eval) {
    const int32_t rows = RowsOf(Cube, Options);
    Maps.Resize(Cube.SizeX(), rows, static_cast<int>(N), 1);
    double* dst = Maps.Data();
    const auto sx = static_cast<size_t>(Cube.SizeX());
    const size_t plane = sx * static_cast<size_t>(rows);
    WalkCube(Cube, Layers, Options, [&](const TSpectraBlock& b) {
        std::vector<double> vals(b.NPixels() * N);
        Eval(b, vals.data());
        const auto w = static_cast<size_t>(b.W);
        for (size_t p = 0; p < b.NPixels(); ++p) {
            const size_t at = (static_cast<size_t>(b.Y0 - Options.FirstRow) + p / w) * sx +
                              static_cast<size_t>(b.X0) + p % w;
            for (size_t k = 0; k < N; ++k) dst[k * plane + at] = vals[p * N + k];
        }
    });
}

}  // namespace velt
