// TMetaData: the calibration model (forward with lookup tables, inverse, pieces, resets).
#include <algorithm>
#include <cmath>

#include "core/bm_metadata.h"

namespace velt {

namespace {
constexpr TDims kAllDims[4] = {dimX, dimY, dimL, dimT};
}  // namespace

void TMetaData::RebuildIxLUT() const {
    for (TDims d : kAllDims) {
        const TAxisCalib& c = Calib[d];
        auto& lut = FIxLUT[d];
        lut.resize(static_cast<size_t>(c.Size()));
        for (int32_t i = 1; i <= c.Size(); ++i)
            lut[static_cast<size_t>(i - 1)] = c.Forward(i, static_cast<double>(i));
    }
    IxLUTValid = true;
}

double TMetaData::IndexToWorld(TDims dim, int32_t index) const {
    if (!IxLUTValid) RebuildIxLUT();
    const auto& lut = FIxLUT[dim];
    if (lut.empty()) return 0.0;  // an axis without indices has no coordinates
    const int32_t n = static_cast<int32_t>(lut.size());
    index = std::clamp(index, 1, n);
    return lut[static_cast<size_t>(index - 1)];
}

double TMetaData::IndexToWorld(TDims dim, double rIndex) const {
    return Calib[dim].ForwardAt(rIndex);
}

int32_t TMetaData::WorldToIndex(TDims dim, double coord, int32_t grp) const {
    double resid = 0.0;
    return WorldToIndex(dim, coord, grp, resid);
}

// The cube picks the inverse parameters by coordinate: the last piece whose smaller
// world limit lies at or below it (on the layer axis, only pieces of the group count).
int32_t TMetaData::WorldToIndex(TDims dim, double coord, int32_t grp, double& resid) const {
    resid = 0.0;
    const TAxisCalib& c = Calib[dim];
    int32_t p = 0;
    for (int32_t q = c.NumPieces; q >= 1 && p == 0; --q) {
        if (!(c.PcsLimits.Elem(2, q) <= coord)) continue;
        if (dim == dimL) {
            const int64_t f = c.PieceFirst(q);
            const int32_t g =
                (f >= 1 && f <= 2147483647) ? GroupNr.Elem(static_cast<int32_t>(f)) : 0;
            if (g != grp) continue;
        }
        p = q;
    }
    if (p == 0) {
        if (dim == dimL) return -1;
        p = 1;  // below the whole axis
    }
    const int64_t first = c.PieceFirst(p);
    const double h = c.InverseAt(first, coord);
    if (std::isnan(h)) return -2147483647;  // no index for an undefined coordinate
    return TAxisCalib::IndexFromInverse(first, h, resid);
}

int32_t TMetaData::WorldToIndexRounded(TDims dim, double coord, int32_t grp) const {
    double resid = 0.0;
    const int32_t ix = WorldToIndex(dim, coord, grp, resid);
    return TAxisCalib::RoundedIndex(ix, resid);
}

void TMetaData::ClearSclParams(TDims dim) {
    Calib[dim].SetIdentity();
    IxLUTValid = false;
}

void TMetaData::ClearLayerSclParams(int32_t FirstLayer, int32_t LastLayer) {
    Calib[dimL].SetIdentity(FirstLayer, LastLayer);
    RecalcCalibPieces(dimL);
    IxLUTValid = false;
}

int32_t TMetaData::RecalcCalibPieces(TDims dim) {
    IxLUTValid = false;
    return Calib[dim].RecalcPieces(CubeSize(dim), dim == dimL ? &GroupNr : nullptr);
}

}  // namespace velt
