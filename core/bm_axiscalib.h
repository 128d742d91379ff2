// Calibration of one axis: index -> world coordinate through piecewise polynomials and
// back, as the cube's metadata and a spectra collection keep it.
#pragma once

#include <array>
#include <cstdint>

#include "platform/containers.h"

namespace velt {

// o + c1*u + ... + c6*u^6 with the coefficients c(1..6, row): powers by repeated
// multiplication, terms added in order. Every holder of an axis calibration (the cube,
// a spectra collection) evaluates it through this one function, so that their results
// agree bit for bit.
double CalibPolynomial(double o, const TMatrix& c, int32_t row, double u);

// The calibration parameters of one index, forward and inverse; the defaults are the
// identity.
struct TCalibParams {
    double Offset = 0.0, Factor = 1.0, XShift = 0.0;
    std::array<double, 6> Coeffs{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    double OffsetInv = 0.0, FactorInv = 1.0, XShiftInv = 0.0;
    std::array<double, 6> CoeffsInv{1.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    bool operator==(const TCalibParams&) const = default;
};

// The parameters of every index of an axis (elements 1 .. size) and the pieces of equal
// parameters. The forward calibration of index e at real index r is
// CalibPolynomial(Offset(e), Coeffs, e, Factor(e) * (r - first + 1) - XShift(e)), first
// being the first index of e's piece; the inverse of coordinate w with the parameters of
// index f is CalibPolynomial(OffsetInv(f), CoeffsInv, f, w * FactorInv(f) - XShiftInv(f)),
// counted from f. Which f a coordinate takes is the holder's choice.
struct TAxisCalib {
    TVector Offset, Factor, XShift;
    TMatrix Coeffs;  // c1 .. c6: 6 columns x one row per index
    TVector OffsetInv, FactorInv, XShiftInv;
    TMatrix CoeffsInv;
    int32_t NumPieces = 0;
    // One row per piece: first index, smaller world value, last index, larger world value.
    TMatrix PcsLimits;

    // Number of indices with parameters.
    int32_t Size() const { return Factor.NrOfElem(); }
    // Every parameter container to n indices, keeping what fits; new indices are all 0. A
    // size below 1 changes nothing (as the containers' own Resize).
    void Resize(int32_t n);
    // Every parameter container emptied; the pieces stay.
    void ClearParams();
    // Parameters of index i (0 for every field outside the containers) / writes them
    // (ignored outside).
    TCalibParams Params(int32_t i) const;
    void SetParams(int32_t i, const TCalibParams& p);
    // True when indices a and b have the same forward and inverse parameters.
    bool SameParams(int32_t a, int32_t b) const;
    // Identity parameters on every index and one piece over the rows of Coeffs.
    void SetIdentity();
    // Identity parameters on indices First .. Last (limited to the rows of Coeffs); the
    // pieces are not recomputed.
    void SetIdentity(int32_t First, int32_t Last);
    // Splits indices 1 .. n into pieces of equal parameters (and, with Groups, equal
    // group numbers) and sets their limits; the number of pieces (1 for n < 2).
    int32_t RecalcPieces(int32_t n, const TIntVector* Groups);

    // First index of piece p, rounded; limits read from files may be anything, so values
    // far outside the integers give 0.
    int64_t PieceFirst(int32_t p) const;
    // Forward calibration with the parameters of index e at real index r.
    double Forward(int32_t e, double r) const;
    // Forward calibration of a real index: the parameters of its integer part, limited to
    // 1 .. Size().
    double ForwardAt(double r) const;
    // The inverse polynomial of coordinate w with the parameters of index f (a real index
    // counted from f; NaN when w has none). An f outside the axis has all parameters 0.
    double InverseAt(int64_t f, double w) const;
    // First + trunc(h) - 1 with resid := h - trunc(h); saturated at +-2147483647 (resid
    // then 0). h must not be NaN.
    static int32_t IndexFromInverse(int64_t First, double h, double& resid);
    // Index plus the residual rounded half to even, saturated at +-2147483647.
    static int32_t RoundedIndex(int32_t Index, double resid);
};

}  // namespace velt
