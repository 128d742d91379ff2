// The layer axis calibrated from a list of wavelengths.
#include "core/bm_wavecalib.h"

#include <algorithm>
#include <cmath>

#include "platform/numeric.h"

namespace velt {

namespace {

constexpr size_t kStepWindow = 8;       // steps that define the usual step of a range
constexpr double kStepTolerance = 0.3;  // relative change of the step that ends a range
constexpr int32_t kFitOrder = 5;

// The resolution the wavelengths were written with (0.01 for "400.01, 400.03, ..."), or 0
// when they carry more than 6 decimals. Rounding makes neighbouring steps differ by up to
// two of these, which must not end a range.
double DecimalQuantum(const TDoubleArray& wl) {
    double scale = 1.0;
    for (int k = 0; k <= 6; ++k, scale *= 10.0) {
        const bool whole = std::all_of(wl.begin(), wl.end(), [scale](double w) {
            return std::abs(w * scale - std::round(w * scale)) <= 1e-4;
        });
        if (whole) return 1.0 / scale;
    }
    return 0.0;
}

// True when step d does not continue the steps of the window (the last steps of a range).
bool EndsRange(const std::vector<double>& window, double d, double quantum) {
    if (window.empty()) return false;
    std::vector<double> w = window;
    const double usual = MedianInPlace(w);
    if (d * usual < 0.0) return true;  // the axis turns back: an overlap
    return !(std::abs(d - usual) <= kStepTolerance * std::abs(usual) + 2.0 * quantum);
}

TSpecRange MakeRange(const TDoubleArray& wl, int32_t first, int32_t last) {
    TSpecRange r;
    r.First = first;
    r.Last = last;
    if (last > first)
        r.Step = (wl[static_cast<size_t>(last - 1)] - wl[static_cast<size_t>(first - 1)]) /
                 (last - first);
    return r;
}

// A range of one layer: its wavelength at the layer, the neighbours' step beside it.
void CalibrateSingleLayer(TMetaData& md, int32_t layer, double w, double step) {
    if (step == 0.0) step = 1.0;
    md.SclOffset[dimL].SetElem(layer, w);
    md.SclFactor[dimL].SetElem(layer, 1.0);
    md.SclXShift[dimL].SetElem(layer, 1.0);  // u = 0 at the layer itself
    md.SclOffsetInv[dimL].SetElem(layer, 1.0);
    md.SclFactorInv[dimL].SetElem(layer, 1.0);
    md.SclXShiftInv[dimL].SetElem(layer, w);
    for (int k = 1; k <= 6; ++k) {
        md.SclCoeffs[dimL].SetElem(k, layer, k == 1 ? step : 0.0);
        md.SclCoeffsInv[dimL].SetElem(k, layer, k == 1 ? 1.0 / step : 0.0);
    }
    md.IxLUTValid = false;
}

// Step of the nearest range with more than one layer; 0 when there is none.
double NeighbourStep(const std::vector<TSpecRange>& ranges, size_t k) {
    for (size_t d = 1; d < ranges.size(); ++d) {
        if (k + d < ranges.size() && ranges[k + d].Step != 0.0) return ranges[k + d].Step;
        if (k >= d && ranges[k - d].Step != 0.0) return ranges[k - d].Step;
    }
    return 0.0;
}

}  // namespace

std::vector<TSpecRange> FindSpectrometerRanges(const TDoubleArray& wl) {
    std::vector<TSpecRange> ranges;
    const auto n = static_cast<int32_t>(wl.size());
    if (n == 0) return ranges;
    const double quantum = DecimalQuantum(wl);
    std::vector<double> window;
    int32_t first = 1;
    for (int32_t l = 1; l < n; ++l) {  // the step from layer l to l+1
        const double d = wl[static_cast<size_t>(l)] - wl[static_cast<size_t>(l - 1)];
        if (EndsRange(window, d, quantum)) {
            ranges.push_back(MakeRange(wl, first, l));
            first = l + 1;
            window.clear();
            continue;
        }
        window.push_back(d);
        if (window.size() > kStepWindow) window.erase(window.begin());
    }
    ranges.push_back(MakeRange(wl, first, n));
    return ranges;
}

int32_t CalibrateLayerAxis(TMetaData& md, const TDoubleArray& wl, TWaveCalibReport* rep) {
    if (wl.empty() || md.SizeL() != static_cast<int64_t>(wl.size())) return -1;
    for (double w : wl)
        if (!std::isfinite(w)) return -2;
    TWaveCalibReport r;
    r.Ranges = FindSpectrometerRanges(wl);
    for (size_t k = 0; k < r.Ranges.size(); ++k) {
        const TSpecRange& g = r.Ranges[k];
        for (int32_t l = g.First; l <= g.Last; ++l)
            md.GroupNr.SetElem(l, static_cast<int32_t>(k) + 1);
        if (g.First == g.Last)
            CalibrateSingleLayer(md, g.First, wl[static_cast<size_t>(g.First - 1)],
                                 NeighbourStep(r.Ranges, k));
        else
            md.CalibrateFromData(dimL, g.First, g.Last, kFitOrder, kFitOrder, wl);
    }
    md.RecalcCalibPieces(dimL);
    for (TSpecRange& g : r.Ranges) {
        for (int32_t l = g.First; l <= g.Last; ++l)
            g.FitError = std::max(
                g.FitError, std::abs(md.IndexToWorld(dimL, l) - wl[static_cast<size_t>(l - 1)]));
        r.MaxFitError = std::max(r.MaxFitError, g.FitError);
    }
    if (rep) *rep = std::move(r);
    return 0;
}

}  // namespace velt
