// Internals of the element detection: the triangular line templates and the prepared
// detection plan that TLibsDB keeps between calls. Not for use outside emission/.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/bm_metadata.h"
#include "emission/bm_libsdb.h"

namespace velt {

// Most common lines of one element that one template merges.
constexpr int kMaxTemplateLines = 20;

// The template of one line: everything LineTriCorr needs that does not depend on the
// spectrum, the shift or the peak-height limit.
struct TLineTemplate {
    bool Valid = false;   // false: the result is 0 for every shift
    bool Single = false;  // single-line branch (peak-height test applies)
    int32_t Centre = 0;   // single line: its layer (the pairs lie around it the same for all)
    int32_t N = 0;        // number of pairs
    // Layer (1-based, shift 0) and weight of every pair, in the order of summation.
    std::vector<int32_t> Layers;
    std::vector<double> Weights;
    double SumW = 0.0, SumW2 = 0.0;  // sums of the weights in pair order
    // The parts of the correlation that depend on the weights alone.
    double VarW = 0.0;     // SumW2 - SumW * SumW / N
    bool NoSpread = true;  // N <= 2 or the weights do not spread: r is 0 at every shift
    double SqrtDf = 0.0;   // sqrt(N - 2), degrees of freedom of the test
    // Shifts for which the template is evaluated; outside the result is 0 (the
    // single-line window leaves the group, or the merged window leaves the spectrum).
    int32_t SMin = 0, SMax = -1;
};

// Critical value |t| of the one-sided test at SigLevel with n - 2 degrees of freedom
// (0 when n - 2 < 1).
double LibsCriticalT(double SigLevel, int32_t n);

// Builds the template of line elix (1-based, valid) in group SGroup with layer limits
// First .. Last and half width P (0 .. 100).
TLineTemplate BuildLineTemplate(const TOESLinesArray& Lines, const TMetaData& MetaData,
                                int32_t elix, int32_t SGroup, int32_t P, int32_t First,
                                int32_t Last);

// Significant correlation of the spectrum with a template at shift s; crit is
// LibsCriticalT(SigLevel, T.N).
double EvalLineTemplate(const TLineTemplate& T, const double* Spec, int32_t s, double MinPkHgt,
                        double crit);

// The critical values of a template's test: |t|, and a correlation so far below the one
// that reaches |t| that no rounding can make it pass (a tenth of a percent below).
struct TTemplateCrit {
    double T = 0.0, RLow = 0.0, RLow2 = 0.0;  // RLow2: RLow squared
};
TTemplateCrit TemplateCrit(double SigLevel, int32_t n);

// What the detection prepares once per database, calibration, group, half width and
// significance level, with the working buffers of the scoring (so a plan serves one
// thread at a time).
struct TLibsDetectPlan {
    // Key: the database version and the parts of the metadata the templates depend on.
    uint64_t Version = 0;
    int32_t SGroup = 0, P = 0, First = 0, Last = 0, SizeL = 0;
    double SigLevel = 0.0, WlFirst = 0.0, WlLast = 0.0;
    std::array<TVector, 6> Scl;  // forward and inverse vectors of the layer axis
    TMatrix Coeffs, CoeffsInv, Pieces;
    int32_t NumPieces = 0;
    TIntVector GroupNr;

    // The common lines in the group's range, in database order: element and template.
    std::vector<int32_t> LineElement;
    std::vector<int32_t> LineTemplate;
    std::vector<TLineTemplate> Templates;            // distinct templates
    std::vector<TTemplateCrit> Crit;                 // critical values of each template
    std::array<int32_t, kElementCount + 1> Count{};  // lines per element (1-based)

    // Working buffers of ScoreElements.
    std::vector<double> Padded;  // the spectrum, then zeros
    std::vector<double> R;       // template x shift
    // Single-line templates have the same pairs and weights around their centre, so their
    // correlation depends on the position alone: each position is evaluated once, for all
    // templates that reach it, in runs of consecutive positions (collected for MaxShift).
    int32_t Proto = -1;  // the first such template (-1: none)
    int32_t PosShift = -1;
    std::vector<std::pair<int32_t, int32_t>> PosRuns;  // first and last layer of each run
    std::vector<double> RPos;                          // r at each layer
    std::vector<std::array<double, kElementCount + 1>> ShiftScore;  // per shift

    bool Matches(uint64_t version, const TMetaData& md, int32_t sgroup, int32_t p, double sig,
                 int32_t first, int32_t last, double wlFirst, double wlLast) const;
    void Build(const TOESLinesArray& Lines, uint64_t version, const TMetaData& md, int32_t sgroup,
               int32_t p, double sig, int32_t first, int32_t last, double wlFirst, double wlLast);
};

// The checks of DetectElementsInSpectrum in their order (the last failing one decides)
// and what they yield for a valid call.
struct TDetectSetup {
    int32_t First = 1, Last = 1;         // the group's layer limits
    double WlFirst = 0.0, WlLast = 0.0;  // their wavelengths
    int32_t MaxShift = 0;                // largest shift m, layers
};
int32_t CheckDetection(const TMetaData& md, size_t specSize, int32_t SGroup, int32_t PeakHWid,
                       double Tolerance, double MinPkHgt, double SigLevel, TDetectSetup& Setup);

// The scores of DetectElementsInSpectrum from a plan built for the spectrum's calibration
// (Spec.size() == plan.SizeL); every shift of a template is evaluated in one pass.
void ScoreElements(TLibsDetectPlan& Plan, const TDoubleArray& Spec, int32_t MaxShift,
                   double MinPkHgt, TDoubleArray& PSEScores);

}  // namespace velt
