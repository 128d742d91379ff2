// TAxisCalib: parameters, pieces, forward and inverse evaluation of one axis calibration.
#include "core/bm_axiscalib.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "platform/numbers.h"

namespace velt {

namespace {
constexpr double kMaxIndex = 2147483647.0;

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

void TAxisCalib::Resize(int32_t n) {
    for (TVector* v : {&Offset, &Factor, &XShift, &OffsetInv, &FactorInv, &XShiftInv}) v->Resize(n);
    Coeffs.Resize(6, n);
    CoeffsInv.Resize(6, n);
}

void TAxisCalib::ClearParams() {
    for (TVector* v : {&Offset, &Factor, &XShift, &OffsetInv, &FactorInv, &XShiftInv})
        *v = TVector();
    Coeffs = TMatrix();
    CoeffsInv = TMatrix();
}

TCalibParams TAxisCalib::Params(int32_t i) const {
    TCalibParams p;
    p.Offset = Offset.Elem(i);
    p.Factor = Factor.Elem(i);
    p.XShift = XShift.Elem(i);
    p.OffsetInv = OffsetInv.Elem(i);
    p.FactorInv = FactorInv.Elem(i);
    p.XShiftInv = XShiftInv.Elem(i);
    for (int k = 0; k < 6; ++k) {
        p.Coeffs[static_cast<size_t>(k)] = Coeffs.Elem(k + 1, i);
        p.CoeffsInv[static_cast<size_t>(k)] = CoeffsInv.Elem(k + 1, i);
    }
    return p;
}

void TAxisCalib::SetParams(int32_t i, const TCalibParams& p) {
    Offset.SetElem(i, p.Offset);
    Factor.SetElem(i, p.Factor);
    XShift.SetElem(i, p.XShift);
    OffsetInv.SetElem(i, p.OffsetInv);
    FactorInv.SetElem(i, p.FactorInv);
    XShiftInv.SetElem(i, p.XShiftInv);
    for (int k = 0; k < 6; ++k) {
        Coeffs.SetElem(k + 1, i, p.Coeffs[static_cast<size_t>(k)]);
        CoeffsInv.SetElem(k + 1, i, p.CoeffsInv[static_cast<size_t>(k)]);
    }
}

bool TAxisCalib::SameParams(int32_t a, int32_t b) const {
    for (const TVector* v : {&Offset, &Factor, &XShift, &OffsetInv, &FactorInv, &XShiftInv})
        if (v->Elem(a) != v->Elem(b)) return false;
    for (int k = 1; k <= 6; ++k)
        if (Coeffs.Elem(k, a) != Coeffs.Elem(k, b) || CoeffsInv.Elem(k, a) != CoeffsInv.Elem(k, b))
            return false;
    return true;
}

void TAxisCalib::SetIdentity() {
    const int n = Coeffs.NrOfRows();
    Offset.Fill(0.0);
    Factor.Fill(1.0);
    XShift.Fill(0.0);
    OffsetInv.Fill(0.0);
    FactorInv.Fill(1.0);
    XShiftInv.Fill(0.0);
    for (TMatrix* c : {&Coeffs, &CoeffsInv}) {
        c->Fill(0.0);
        for (int r = 1; r <= c->NrOfRows(); ++r) c->SetElem(1, r, 1.0);
    }
    NumPieces = 1;
    PcsLimits.Resize(4, 1);
    PcsLimits.SetElem(1, 1, 1.0);
    PcsLimits.SetElem(2, 1, 1.0);
    PcsLimits.SetElem(3, 1, n);
    PcsLimits.SetElem(4, 1, n);
}

void TAxisCalib::SetIdentity(int32_t First, int32_t Last) {
    const int32_t hi = std::min(Last, Coeffs.NrOfRows());
    for (int32_t i = std::max(First, 1); i <= hi; ++i) SetParams(i, TCalibParams{});
}

int32_t TAxisCalib::RecalcPieces(int32_t n, const TIntVector* Groups) {
    std::vector<std::pair<int32_t, int32_t>> pieces;
    int32_t start = 1;
    // Beyond the stored rows every parameter and group reads 0, so no piece can start after
    // the first index past them: a size taken from a file is never walked index by index.
    int32_t stored = std::max({Offset.NrOfElem(), Factor.NrOfElem(), XShift.NrOfElem(),
                               OffsetInv.NrOfElem(), FactorInv.NrOfElem(), XShiftInv.NrOfElem(),
                               Coeffs.NrOfRows(), CoeffsInv.NrOfRows()});
    if (Groups) stored = std::max(stored, Groups->NrOfElem());
    const auto last = static_cast<int32_t>(std::min<int64_t>(n, int64_t{stored} + 1));
    for (int32_t i = 2; i <= last; ++i) {
        if (!SameParams(i - 1, i) || (Groups && Groups->Elem(i - 1) != Groups->Elem(i))) {
            pieces.emplace_back(start, i - 1);
            start = i;
        }
    }
    pieces.emplace_back(start, n);  // with n < 2 the single piece 1 .. n

    NumPieces = static_cast<int32_t>(pieces.size());
    PcsLimits = TMatrix(4, NumPieces);
    for (int32_t p = 1; p <= NumPieces; ++p) {
        PcsLimits.SetElem(1, p, pieces[static_cast<size_t>(p - 1)].first);
        PcsLimits.SetElem(3, p, pieces[static_cast<size_t>(p - 1)].second);
    }
    // World limits need the first indices of all pieces, which are now in place.
    for (int32_t p = 1; p <= NumPieces; ++p) {
        double lo = ForwardAt(pieces[static_cast<size_t>(p - 1)].first);
        double hi = ForwardAt(pieces[static_cast<size_t>(p - 1)].second);
        if (hi < lo) std::swap(lo, hi);
        PcsLimits.SetElem(2, p, lo);
        PcsLimits.SetElem(4, p, hi);
    }
    return NumPieces;
}

int64_t TAxisCalib::PieceFirst(int32_t p) const {
    const double v = PcsLimits.Elem(1, p);
    if (!(std::fabs(v) < 4e18)) return 0;
    return RoundHalfEven(v);
}

double TAxisCalib::Forward(int32_t e, double r) const {
    // Last piece whose first index is <= e, or piece 1.
    int32_t p = NumPieces;
    while (p > 1 && PcsLimits.Elem(1, p) > e) --p;
    const double first = static_cast<double>(PieceFirst(p));
    const double u = Factor.Elem(e) * (r - first + 1.0) - XShift.Elem(e);
    return CalibPolynomial(Offset.Elem(e), Coeffs, e, u);
}

double TAxisCalib::ForwardAt(double r) const {
    const int32_t n = Size();
    // Clamp in floating point first so that a huge or NaN index never overflows the cast.
    double t = std::trunc(r);
    if (!(t >= 1.0)) t = 1.0;
    if (t > n) t = n;
    return Forward(std::max(static_cast<int32_t>(t), 1), r);
}

double TAxisCalib::InverseAt(int64_t f, double w) const {
    const int32_t i = ClampToInt32(f);  // a first index read from a file may be anything
    const double u = w * FactorInv.Elem(i) - XShiftInv.Elem(i);
    return CalibPolynomial(OffsetInv.Elem(i), CoeffsInv, i, u);
}

int32_t TAxisCalib::IndexFromInverse(int64_t First, double h, double& resid) {
    resid = 0.0;
    if (h < -kMaxIndex) return -2147483647;
    if (h > kMaxIndex) return 2147483647;
    const double th = std::trunc(h);
    resid = h - th;
    // First + trunc(h) - 1 can leave the 32-bit range when First is large; saturate.
    return ClampToInt32(First + static_cast<int64_t>(th) - 1);
}

int32_t TAxisCalib::RoundedIndex(int32_t Index, double resid) {
    return ClampToInt32(static_cast<int64_t>(Index) + RoundHalfEven(resid));
}

}  // namespace velt
