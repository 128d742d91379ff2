// TMetaData: calibration fitted to known world coordinates, and unit sizes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "core/bm_metadata.h"
#include "platform/numeric.h"

namespace velt {

namespace {

// Terms whose t-test significance level is at or above this are dropped from a fit.
constexpr double kSignificance = 0.1;
constexpr int kMaxOrder = 6;

// o + c1*u + ... + c6*u^6 with the parameters of element j at relative position r.
double ForwardOfElement(const TMetaData& md, TDims d, int32_t j, double r) {
    const double u = md.SclFactor[d].Elem(j) * r - md.SclXShift[d].Elem(j);
    return CalibPolynomial(md.SclOffset[d].Elem(j), md.SclCoeffs[d], j, u);
}

// Power of ten that brings the coordinate range into 1 .. 10. A range of 0 (all
// coordinates equal) or a non-finite one has no such power; it keeps the scale 1.
double InverseScale(const TDoubleArray& data) {
    if (data.empty()) return 1.0;
    const auto [lo, hi] = std::minmax_element(data.begin(), data.end());
    double h = std::abs(*hi - *lo);
    double g = 1.0;
    if (!(h > 0.0) || !std::isfinite(h)) return g;
    while (h > 10.0) {
        g = g * 0.1;
        h = h * 0.1;
    }
    while (h < 1.0) {
        g = g * 10.0;
        h = h * 10.0;
    }
    return g;
}

// The x value of a unit-size element pair: i clamped to 1 .. n-1; an axis of a single
// element measures the step of that element from position 1 to 2.
int32_t ClampPairIndex(int32_t index, int32_t n) {
    return std::clamp(index, 1, std::max(n - 1, 1));
}

}  // namespace

int32_t TMetaData::CalibrateFromData(TDims Dim, int32_t FirstIx, int32_t LastIx, int32_t POrderFw,
                                     int32_t POrderBw, const TDoubleArray& Data) {
    // Each failing check overwrites the result: the last one in this order wins.
    int32_t res = 0;
    if (POrderFw < 1 || POrderFw > kMaxOrder || POrderBw < 1 || POrderBw > kMaxOrder) res = -1;
    const auto count = static_cast<int64_t>(Data.size());
    if (FirstIx < 1 || LastIx < 1 || count < FirstIx || count < LastIx) res = -2;
    if (FirstIx >= LastIx) res = -3;
    if (LastIx > CubeSize(Dim)) res = -4;
    if (res != 0) return res;

    double f = 1.0;
    for (double d = LastIx - FirstIx; d > 10.0; d = d / 10.0) f = f * 0.1;
    const double g = InverseScale(Data);

    std::vector<double> fx, fy, bx, by;
    for (int32_t i = FirstIx; i <= LastIx; ++i) {
        const double rel = i - FirstIx + 1;
        const double w = Data[static_cast<size_t>(i - 1)];
        fx.push_back(f * rel);
        fy.push_back(w);
        bx.push_back(g * w);
        by.push_back(rel);
    }
    const int32_t n = LastIx - FirstIx + 1;

    // Parameters of one direction, written to every element of the range.
    struct TParams {
        double offset = 0.0, scale = 1.0, shift = 0.0;
        double c[kMaxOrder + 1] = {};  // c[1] .. c[6]
    };
    auto lineParams = [](const std::vector<double>& x, const std::vector<double>& y, double s) {
        const TLineFitResult lf = FitStraightLine(x, y);
        TParams p;
        p.offset = lf.D;
        p.c[1] = lf.K;
        p.scale = s;
        return p;
    };
    auto polyParams = [](const std::vector<double>& x, const std::vector<double>& y, int q,
                         double s) {
        const TPolyFitResult pf = FitCentredPolynomial(x, y, q, 0.0);
        TParams p;
        p.offset = pf.Coeffs[0];
        for (int j = 1; j <= q; ++j)
            if (pf.Alpha[static_cast<size_t>(j)] < kSignificance)
                p.c[j] = pf.Coeffs[static_cast<size_t>(j)];
        p.scale = s;
        p.shift = pf.Center;
        return p;
    };
    // Up to six points a polynomial is not trusted, whatever order was asked for.
    const TParams fw = n <= 6 ? lineParams(fx, fy, f) : polyParams(fx, fy, POrderFw, f);
    const TParams bw = n <= 6 ? lineParams(bx, by, g) : polyParams(bx, by, POrderBw, g);

    for (int32_t i = FirstIx; i <= LastIx; ++i) {
        SclOffset[Dim].SetElem(i, fw.offset);
        SclFactor[Dim].SetElem(i, fw.scale);
        SclXShift[Dim].SetElem(i, fw.shift);
        SclOffsetInv[Dim].SetElem(i, bw.offset);
        SclFactorInv[Dim].SetElem(i, bw.scale);
        SclXShiftInv[Dim].SetElem(i, bw.shift);
        for (int k = 1; k <= kMaxOrder; ++k) {
            SclCoeffs[Dim].SetElem(k, i, fw.c[k]);
            SclCoeffsInv[Dim].SetElem(k, i, bw.c[k]);
        }
    }
    // The pieces stay as they are: the caller runs RecalcCalibPieces so that the fitted
    // range becomes its own piece, whose first index the relative positions refer to.
    IxLUTValid = false;
    return 0;
}

int32_t TMetaData::CalcInverseCalib(TDims dd) {
    if (dd != dimX && dd != dimY) return 0;
    const int32_t n = dd == dimX ? FSizeX : FSizeY;
    // No index, nothing to fit (and no element to write).
    if (n < 1) return -1;
    const double s1 = SclFactorInv[dd].Elem(1);
    std::vector<double> x, y;
    x.reserve(static_cast<size_t>(n));
    y.reserve(static_cast<size_t>(n));
    for (int32_t i = 1; i <= n; ++i) {
        x.push_back(IndexToWorld(dd, i) * s1);
        y.push_back(i);
    }
    // A single index gets an order-0 fit: its offset and centre, higher terms untouched.
    const int q = std::min(kMaxOrder, n - 1);
    const TPolyFitResult pf = FitCentredPolynomial(x, y, q, 0.0);
    double centre = pf.Center;
    if (std::abs(centre) < 1e-10) centre = 0.0;
    int32_t res = 0;
    if (!pf.Success) res = -1;
    if (pf.NearSingular) res = -2;

    // Written whatever the result; coefficients above q and the factors stay.
    for (int32_t i = 1; i <= n; ++i) {
        SclXShiftInv[dd].SetElem(i, centre);
        SclOffsetInv[dd].SetElem(i, pf.Coeffs[0]);
        for (int j = 1; j <= q; ++j) {
            const double k = pf.Coeffs[static_cast<size_t>(j)];
            const bool keep =
                pf.Alpha[static_cast<size_t>(j)] < kSignificance && std::abs(k) > 1e-10;
            SclCoeffsInv[dd].SetElem(j, i, keep ? k : 0.0);
        }
    }
    IxLUTValid = false;
    return res;
}

double TMetaData::UnitSize(TDims dim, int32_t index) const {
    const int32_t n = SclFactor[dim].NrOfElem();
    if (n < 1) return 0.0;
    const int32_t i = ClampPairIndex(index, n);
    const int32_t j = std::min(i + 1, n);
    // Layers count from their group's first layer, the other axes from index 1.
    int32_t ref = 1;
    if (dim == dimL) {
        ref = FirstIndexOfGroup(GroupNr.Elem(i));
        if (ref < 1) ref = 1;
    }
    return std::abs(ForwardOfElement(*this, dim, j, i - ref + 2.0) -
                    ForwardOfElement(*this, dim, i, i - ref + 1.0));
}

namespace {
// World steps of X and Y between index i and i+1 (positions from index 1, no pieces).
void UnitSteps(const TMetaData& md, int32_t index, double& ux, double& uy) {
    const int32_t nx = md.SclFactor[dimX].NrOfElem(), ny = md.SclFactor[dimY].NrOfElem();
    const int32_t n = std::min(nx, ny);
    ux = uy = 0.0;
    if (n < 1) return;
    const int32_t i = ClampPairIndex(index, n);
    const int32_t jx = std::min(i + 1, nx), jy = std::min(i + 1, ny);
    ux = std::abs(ForwardOfElement(md, dimX, jx, i + 1.0) - ForwardOfElement(md, dimX, i, i));
    uy = std::abs(ForwardOfElement(md, dimY, jy, i + 1.0) - ForwardOfElement(md, dimY, i, i));
}
}  // namespace

double TMetaData::UnitSizeXY(double Slope, int32_t index) const {
    double ux = 0.0, uy = 0.0;
    UnitSteps(*this, index, ux, uy);
    if (Slope < 1.0) return std::sin(Slope) * ux + std::cos(Slope) * uy;
    return uy;
}

double TMetaData::UnitSizeXY(double LdX, double LdY, int32_t index) const {
    double ux = 0.0, uy = 0.0;
    UnitSteps(*this, index, ux, uy);
    return ux * LdX * LdX + uy * LdY * LdY;
}

}  // namespace velt
