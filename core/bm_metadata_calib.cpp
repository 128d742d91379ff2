// TMetaData: the calibration model (forward with lookup tables, inverse, pieces, resets).
#include <algorithm>
#include <cmath>

#include "core/bm_metadata.h"
#include "platform/numbers.h"

namespace velt {

namespace {
constexpr TDims kAllDims[4] = {dimX, dimY, dimL, dimT};
constexpr double kMaxIndex = 2147483647.0;

// The rounded first index of a piece; limits come from files, so huge values saturate.
int64_t PieceFirst(const TMatrix& lim, int p) {
    const double v = lim.Elem(1, p);
    if (!(std::fabs(v) < 4e18)) return 0;
    return RoundHalfEven(v);
}

int32_t ClampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, -2147483647, 2147483647));
}
}  // namespace

double CalibPolynomial(double o, const TMatrix& c, int32_t row, double u) {
    double w = o, pw = 1.0;
    for (int k = 1; k <= 6; ++k) {
        pw = pw * u;
        w = w + c.Elem(k, row) * pw;
    }
    return w;
}

double TMetaData::EvalForward(TDims d, int32_t e, double r) const {
    // Last piece whose first index is <= e, or piece 1.
    int p = NumCalPieces[d];
    while (p > 1 && CalPcsLimits[d].Elem(1, p) > e) --p;
    const double first = static_cast<double>(PieceFirst(CalPcsLimits[d], p));
    const double u = SclFactor[d].Elem(e) * (r - first + 1.0) - SclXShift[d].Elem(e);
    return CalibPolynomial(SclOffset[d].Elem(e), SclCoeffs[d], e, u);
}

double TMetaData::ForwardInt(TDims d, int32_t i) const {
    return EvalForward(d, i, static_cast<double>(i));
}

void TMetaData::RebuildIxLUT() const {
    for (TDims d : kAllDims) {
        const int n = SclFactor[d].NrOfElem();
        auto& lut = FIxLUT[d];
        lut.resize(static_cast<size_t>(n));
        for (int i = 1; i <= n; ++i) lut[static_cast<size_t>(i - 1)] = ForwardInt(d, i);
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
    const int n = SclFactor[dim].NrOfElem();
    // Clamp in floating point first so that a huge or NaN index never overflows the cast.
    double t = std::trunc(rIndex);
    if (!(t >= 1.0)) t = 1.0;
    if (t > n) t = n;
    const int32_t e = std::max(static_cast<int32_t>(t), 1);
    return EvalForward(dim, e, rIndex);
}

int32_t TMetaData::WorldToIndex(TDims dim, double coord, int32_t grp) const {
    double resid = 0.0;
    return WorldToIndex(dim, coord, grp, resid);
}

int32_t TMetaData::WorldToIndex(TDims dim, double coord, int32_t grp, double& resid) const {
    resid = 0.0;
    const TMatrix& lim = CalPcsLimits[dim];
    int p = 0;
    if (dim == dimL) {
        for (int q = NumCalPieces[dim]; q >= 1; --q) {
            const int64_t f = PieceFirst(lim, q);
            const int32_t g =
                (f >= 1 && f <= 2147483647) ? GroupNr.Elem(static_cast<int32_t>(f)) : 0;
            if (lim.Elem(2, q) <= coord && g == grp) {
                p = q;
                break;
            }
        }
        if (p == 0) return -1;
    } else {
        for (int q = NumCalPieces[dim]; q >= 1; --q)
            if (lim.Elem(2, q) <= coord) {
                p = q;
                break;
            }
        if (p == 0) p = 1;  // below the whole axis
    }
    const int64_t first64 = PieceFirst(lim, p);
    const int32_t first = ClampToInt32(first64);
    const double u = coord * SclFactorInv[dim].Elem(first) - SclXShiftInv[dim].Elem(first);
    const double h = CalibPolynomial(SclOffsetInv[dim].Elem(first), SclCoeffsInv[dim], first, u);
    if (std::isnan(h)) return -2147483647;  // no index for an undefined coordinate
    if (h < -kMaxIndex) return -2147483647;
    if (h > kMaxIndex) return 2147483647;
    const double th = std::trunc(h);
    resid = h - th;
    // first + trunc(h) - 1 can leave the 32-bit range when first is large; saturate.
    return ClampToInt32(first64 + static_cast<int64_t>(th) - 1);
}

int32_t TMetaData::WorldToIndexRounded(TDims dim, double coord, int32_t grp) const {
    double resid = 0.0;
    const int32_t ix = WorldToIndex(dim, coord, grp, resid);
    return ClampToInt32(static_cast<int64_t>(ix) + RoundHalfEven(resid));
}

void TMetaData::ClearSclParams(TDims dim) {
    const int n = SclCoeffs[dim].NrOfRows();
    SclOffset[dim].Fill(0.0);
    SclFactor[dim].Fill(1.0);
    SclXShift[dim].Fill(0.0);
    SclOffsetInv[dim].Fill(0.0);
    SclFactorInv[dim].Fill(1.0);
    SclXShiftInv[dim].Fill(0.0);
    for (TMatrix* c : {&SclCoeffs[dim], &SclCoeffsInv[dim]}) {
        c->Fill(0.0);
        for (int r = 1; r <= c->NrOfRows(); ++r) c->SetElem(1, r, 1.0);
    }
    NumCalPieces[dim] = 1;
    CalPcsLimits[dim].Resize(4, 1);
    CalPcsLimits[dim].SetElem(1, 1, 1.0);
    CalPcsLimits[dim].SetElem(2, 1, 1.0);
    CalPcsLimits[dim].SetElem(3, 1, n);
    CalPcsLimits[dim].SetElem(4, 1, n);
    IxLUTValid = false;
}

void TMetaData::ClearLayerSclParams(int32_t FirstLayer, int32_t LastLayer) {
    const int32_t lo = std::max(FirstLayer, 1);
    const int32_t hi = std::min(LastLayer, SclCoeffs[dimL].NrOfRows());
    for (int32_t i = lo; i <= hi; ++i) {
        SclOffset[dimL].SetElem(i, 0.0);
        SclFactor[dimL].SetElem(i, 1.0);
        SclXShift[dimL].SetElem(i, 0.0);
        SclOffsetInv[dimL].SetElem(i, 0.0);
        SclFactorInv[dimL].SetElem(i, 1.0);
        SclXShiftInv[dimL].SetElem(i, 0.0);
        for (int k = 1; k <= 6; ++k) {
            SclCoeffs[dimL].SetElem(k, i, k == 1 ? 1.0 : 0.0);
            SclCoeffsInv[dimL].SetElem(k, i, k == 1 ? 1.0 : 0.0);
        }
    }
    RecalcCalibPieces(dimL);
    IxLUTValid = false;
}

int32_t TMetaData::RecalcCalibPieces(TDims dim) {
    const int n = CubeSize(dim);
    auto sameParams = [&](int a, int b) {
        if (SclOffset[dim].Elem(a) != SclOffset[dim].Elem(b)) return false;
        if (SclFactor[dim].Elem(a) != SclFactor[dim].Elem(b)) return false;
        if (SclXShift[dim].Elem(a) != SclXShift[dim].Elem(b)) return false;
        if (SclOffsetInv[dim].Elem(a) != SclOffsetInv[dim].Elem(b)) return false;
        if (SclFactorInv[dim].Elem(a) != SclFactorInv[dim].Elem(b)) return false;
        if (SclXShiftInv[dim].Elem(a) != SclXShiftInv[dim].Elem(b)) return false;
        for (int k = 1; k <= 6; ++k) {
            if (SclCoeffs[dim].Elem(k, a) != SclCoeffs[dim].Elem(k, b)) return false;
            if (SclCoeffsInv[dim].Elem(k, a) != SclCoeffsInv[dim].Elem(k, b)) return false;
        }
        return dim != dimL || GroupNr.Elem(a) == GroupNr.Elem(b);
    };
    std::vector<std::pair<int, int>> pieces;
    int start = 1;
    for (int i = 2; i <= n; ++i) {
        if (!sameParams(i - 1, i)) {
            pieces.emplace_back(start, i - 1);
            start = i;
        }
    }
    pieces.emplace_back(start, n);  // with n < 2 the single piece 1 .. n

    TMatrix& lim = CalPcsLimits[dim];
    lim.Resize(4, 1);
    lim.Resize(4, static_cast<int>(pieces.size()));
    NumCalPieces[dim] = static_cast<int32_t>(pieces.size());
    for (size_t k = 0; k < pieces.size(); ++k) {
        const int row = static_cast<int>(k) + 1;
        lim.SetElem(1, row, pieces[k].first);
        lim.SetElem(3, row, pieces[k].second);
    }
    // World limits need the first indices of all pieces, which are now in place.
    for (size_t k = 0; k < pieces.size(); ++k) {
        const int row = static_cast<int>(k) + 1;
        double lo = IndexToWorld(dim, static_cast<double>(pieces[k].first));
        double hi = IndexToWorld(dim, static_cast<double>(pieces[k].second));
        if (hi < lo) std::swap(lo, hi);
        lim.SetElem(2, row, lo);
        lim.SetElem(4, row, hi);
    }
    IxLUTValid = false;
    return NumCalPieces[dim];
}

}  // namespace velt
