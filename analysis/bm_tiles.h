// Whole cubes walked in tiles that follow the file's interleave: the layers a job needs,
// read band by band for BSQ and line by line for BIL/BIP, handed to a job on parallel
// tasks as blocks of pixel spectra.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

namespace velt {

class TRasterCube;

// A rectangle of pixels with the spectra of the layers a job asked for.
// Pixels are numbered row by row: p = (y - Y0) * W + (x - X0), x and y 0-based.
struct TSpectraBlock {
    int32_t X0 = 0, Y0 = 0, W = 0, H = 0;
    // 1-based layers held, ascending, as the job asked for them.
    std::vector<int32_t> Layers;
    // Values[p * Layers.size() + k] is layer Layers[k] of pixel p. A value of a bad band
    // ("bbl" 0) or equal to the cube's no-data value reads NaN.
    std::vector<double> Values;
    // 1 for a pixel of the cube's no-data (every layer of the pixel that was read holds the
    // no-data value), else 0; one entry per pixel.
    std::vector<uint8_t> NoData;

    size_t NPixels() const { return static_cast<size_t>(W) * static_cast<size_t>(H); }
    size_t NLayers() const { return Layers.size(); }
    const double* Spectrum(size_t p) const { return Values.data() + p * Layers.size(); }
};

// Progress in 0 .. 1; returns false to cancel the walk.
using TWalkProgress = std::function<bool(double fraction)>;

struct TCubeWalkOptions {
    // Largest tile in bytes of doubles; bounds the walk's memory together with Threads.
    size_t MaxTileBytes = size_t{32} << 20;
    // Parallel tasks; 0: as many as oneTBB's arena allows.
    int32_t Threads = 0;
    // Called from the walking thread after each finished tile; may be empty.
    TWalkProgress Progress;
    // The rows walked: FirstRow (0-based) and the RowCount rows from it (0: to the last row).
    int32_t FirstRow = 0, RowCount = 0;
};

// Raised by WalkCube when Progress returned false; nothing more is handed to the job.
class EWalkCancelled : public std::runtime_error {
public:
    EWalkCancelled() : std::runtime_error("cancelled") {}
};

// Reads every pixel of the cube's time slot 1 (of the rows Options selects) in tiles over the
// given layers (1-based,
// ascending, each within 1 .. SizeL) and calls Job once per tile, on parallel tasks: a job
// writes only the outputs of its own block's pixels, so tiles never share an output. Read
// failures and rows outside the cube raise EInOutError naming the file; EWalkCancelled on
// cancel. The pages of the rows of a mapped cube of more than 2 GiB are handed back as the
// walk leaves them (TRasterCube::ReleaseRows), so that it holds only the tiles under way.
void WalkCube(const TRasterCube& Cube, const std::vector<int32_t>& Layers,
              const TCubeWalkOptions& Options,
              const std::function<void(const TSpectraBlock&)>& Job);

class TMat4D;

// Walks the cube over the given layers and gathers N values per pixel into Maps, resized to
// SizeX x rows x N: Maps.Elem(x + 1, y + 1 - FirstRow, i, 1) is value i (1-based) of pixel
// (x, y), rows as Options selects them. Eval
// fills out[p * N + k] (value k + 1, 0-based k) for every pixel p of its block; it runs on
// parallel tasks. Errors as WalkCube.
void WalkIntoMaps(const TRasterCube& Cube, const std::vector<int32_t>& Layers, size_t N,
                  const TCubeWalkOptions& Options, TMat4D& Maps,
                  const std::function<void(const TSpectraBlock&, double* out)>& Eval);

}  // namespace velt
