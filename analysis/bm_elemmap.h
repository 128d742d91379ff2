// Element maps: the detection score of chosen elements in every pixel of a cube, range by
// range of the wavelength axis, with the detector and defaults of the suite's detection.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bm_tiles.h"
#include "emission/bm_libsdb_spectrum.h"
#include "platform/containers.h"
#include "platform/exceptions.h"

namespace velt {

class TLibsDB;
class TRasterCube;

// Atomic numbers of a list of element symbols ("Fe,Ca", blanks allowed, symbols in any
// letter case); empty text gives every element 1 .. 103. EConvertError naming the first
// unknown symbol.
std::vector<int32_t> ParseElementList(const std::string& List);

// The scores of chosen elements prepared for one wavelength axis: one TSpectrumDetector per
// thread, copied from one prepared detector. Outputs per spectrum, element by element and
// within an element range by range: out[e * NRanges() + r] is the score (percent, 0 .. 100)
// of element Elements[e] in range r + 1. A range whose detection fails, or that holds a
// value that is not finite (bad bands, no-data), gives NaN; a no-data pixel gives NaN
// everywhere.
class TElementMapper {
public:
    // Db is copied; Wl in nm, one per layer. EConvertError for an element outside 1 .. 103
    // or an empty element list.
    TElementMapper(const TLibsDB& Db, const TDoubleArray& Wl, const std::vector<int32_t>& Elements,
                   const TDetectParams& Params = {});
    ~TElementMapper();
    TElementMapper(const TElementMapper&) = delete;
    TElementMapper& operator=(const TElementMapper&) = delete;

    int32_t NRanges() const;
    size_t Count() const;  // Elements().size() * NRanges()
    const std::vector<int32_t>& Elements() const;
    // "Fe (range 1)", in output order.
    const std::vector<std::string>& BandNames() const;
    // Scores of one spectrum of Wl.size() values into out (Count() values). Thread-safe.
    void EvaluateSpectrum(const double* s, double* out) const;
    // Scores of every pixel of a block read over all layers: out[p * Count() + i].
    void EvaluateBlock(const TSpectraBlock& b, double* out) const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

// The wavelengths of a cube's layers as its calibration gives them (what detection uses).
// EInOutError naming the file when the cube has no wavelengths.
TDoubleArray CubeWavelengths(const TRasterCube& Cube);

// Maps of every output over a cube: maps sized SizeX x SizeY x Count(), maps.Elem(x + 1,
// y + 1, i, 1) is output i at pixel (x, y). Every layer is read, in tiles (WalkCube).
void ElementMaps(const TRasterCube& Cube, const TElementMapper& Mapper, const TCubeWalkOptions& Opt,
                 TMat4D& Maps);

}  // namespace velt
