// Numeric routines of the analysis units: least-squares fits with coefficient
// significance, multiple linear regression by SVD, correlation and Student's t.
#pragma once

#include <span>
#include <vector>

namespace velt {

// Median of v (the mean of the two middle values for an even count; 0 when empty), values
// that are not numbers counted as the largest. The order of v changes.
double MedianInPlace(std::span<double> v);

// Straight-line least squares y = K*x + D over the pairs (x[i], y[i]).
struct TLineFitResult {
    double K = 0.0;             // slope
    double D = 0.0;             // intercept
    double Rsqr = 0.0;          // squared correlation of x and y; 0 when y has no spread
    bool Success = false;       // false: fewer than two points, sizes differ, a value is not
                                // finite, or all x are equal (K = 0, D = mean of y then)
    bool NearSingular = false;  // the spread of x is so small against its magnitude that
                                // K has lost most of its digits (relative 1e-10)
};
TLineFitResult FitStraightLine(std::span<const double> x, std::span<const double> y);

// Centred polynomial least squares of order q (0 .. n-1):
//   y = k0 + sum j=1..q  kj * (x - Center)^j.
// Solved by SVD of the column-scaled design matrix, so high orders on large x ranges
// keep their accuracy.
struct TPolyFitResult {
    std::vector<double> Coeffs;  // k0 .. kq (q + 1 entries; zeros when the fit failed early)
    // Alpha[j]: two-sided significance level of the t-test of kj = 0 (j = 0 .. q); 0 when
    // the residual or the coefficient's standard error is 0 (an exact fit), 1 for a
    // coefficient the data do not determine (rank-deficient design).
    std::vector<double> Alpha;
    std::vector<double> StdErr;  // standard error of each kj
    double Center = 0.0;         // the centre used (the mean of x when 0 was passed)
    double ResidStdDev = 0.0;    // sqrt(residual sum of squares / (n - q - 1)); 0 for n = q + 1
    double Rsqr = 0.0;           // 1 - RSS/TSS; 0 when y has no spread
    bool Success = false;        // false: q < 0, q >= n, sizes differ, a value not finite,
                                 // or the design is rank-deficient (then the minimum-norm
                                 // solution is returned)
    bool NearSingular = false;   // condition number of the scaled design above 1e10
};
// Center = 0 means "use the mean of x" (every caller of the metadata unit passes 0).
TPolyFitResult FitCentredPolynomial(std::span<const double> x, std::span<const double> y, int order,
                                    double center = 0.0);

// Multiple linear regression y = Constant + sum m Coeffs[m] * predictors[m][i], least
// squares on the design matrix [1 | predictors] (the column of ones only when
// withConstant), solved by SVD; singular values below 1e-14 times the largest are
// treated as zero (minimum-norm solution then). predictors holds one vector per
// predictor, each with one value per observation.
struct TMultiRegResult {
    std::vector<double> Coeffs;  // one per predictor
    double Constant = 0.0;       // 0 when withConstant is false
    int Rank = 0;                // singular values kept
    bool Success = false;        // false: no observation, sizes differ or a value not finite
};
TMultiRegResult MultipleLinearRegression(const std::vector<std::vector<double>>& predictors,
                                         std::span<const double> y, bool withConstant = true);

// Pearson correlation coefficient of a and b. 0 with *ok = false when the sizes differ,
// there are fewer than two pairs, a value is not finite, or either has no spread.
double Correlation(std::span<const double> a, std::span<const double> b, bool* ok = nullptr);

// Student's t distribution with df > 0 degrees of freedom.
// Two-sided significance level of |t|: P(|T| >= |t|); 1 for t = 0.
double StudentTTwoSided(double t, double df);
// Quantile: the t with P(T <= t) = p, for 0 < p < 1.
double StudentTQuantile(double p, double df);

// Unit eigenvector (vx, vy) of the larger eigenvalue of the symmetric 2 x 2 matrix
// [[sxx, sxy], [sxy, syy]] (for example a covariance matrix), signed as cyclic Jacobi
// rotations starting from the identity give it: for sxy = 0 it is (1, 0) when
// sxx >= syy and (0, 1) otherwise; for sxy != 0 the component along the axis of the
// larger diagonal entry is positive (the x component when sxx = syy).
void PrincipalAxis2x2(double sxx, double syy, double sxy, double& vx, double& vy);

}  // namespace velt
