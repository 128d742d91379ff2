// The layer axis calibrated from a list of wavelengths: spectrometer ranges become layer
// groups, each range gets its own polynomial calibration piece.
#pragma once

#include <cstdint>
#include <vector>

#include "core/bm_metadata.h"
#include "platform/containers.h"

namespace velt {

// One spectrometer range of a wavelength list. Layers are 1-based (layer l is wl[l-1]).
struct TSpecRange {
    int32_t First = 0, Last = 0;  // first and last layer of the range
    double Step = 0.0;            // mean step between its layers (signed; 0 for one layer)
    double FitError = 0.0;        // largest |calibration - wavelength|; set by CalibrateLayerAxis
};

// Spectrometer ranges of a wavelength list, in layer order, covering every layer. A range
// ends where a step leaves the usual step of the range (the median of its last 8 steps)
// by more than 30 % (plus twice the resolution the wavelengths were written with): a gap,
// an overlap (a step that changes sign), or a spectrometer with another step. The steps
// inside a range may drift slowly, as a grating's do. Empty for an empty list.
std::vector<TSpecRange> FindSpectrometerRanges(const TDoubleArray& wl);

// What CalibrateLayerAxis did.
struct TWaveCalibReport {
    std::vector<TSpecRange> Ranges;  // one per layer group, group k = Ranges[k-1]
    double MaxFitError = 0.0;        // largest FitError of all ranges
};

// Calibrates the layer axis of md from wl (wl[l-1] is the world coordinate of layer l).
// Sizes nothing: md.SizeL() must equal wl.size(). Sets GroupNr of every layer to its range
// number (1, 2, ..., also beyond 4), fits each range with CalibrateFromData of order 5
// (a straight line up to 6 layers; a one-layer range gets its wavelength as offset), then
// RecalcCalibPieces(dimL). Layer types, labels and the other axes stay as they are.
// Result: 0; -1 the list is empty or its length differs from md.SizeL(); -2 a wavelength
// is not finite. md is unchanged on an error. rep may be null.
int32_t CalibrateLayerAxis(TMetaData& md, const TDoubleArray& wl, TWaveCalibReport* rep);

}  // namespace velt
