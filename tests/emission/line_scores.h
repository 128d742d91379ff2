// The element scores of one layer group computed line by line, as the detection defines
// them, for the tests and the benchmark to hold the prepared detection against: for every
// shift s in -m .. m (m the tolerance in layer steps, rounded half to even) the sum per
// element of the positive correlations of its common lines inside the group's wavelengths;
// the shift with the largest total over all elements wins (the first on a tie); an element
// with 5 common lines or more scores 100 x its sum there over its line count, else 0.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/bm_metadata.h"
#include "emission/bm_libsdb.h"

namespace velt::test {

// LineCorr(i, s): the correlation of line i (1-based database index) at shift s layers.
template <typename F>
TDoubleArray LineByLineScores(const TLibsDB& db, const TMetaData& md, int32_t grp, double tol,
                              F&& LineCorr) {
    int32_t first = 0, last = 0;
    md.ObtainGroupLayerLimits(grp, first, last);
    const double u = md.UnitSize(dimL, (first + last) / 2);
    const double lo = md.IndexToWorld(dimL, first), hi = md.IndexToWorld(dimL, last);
    const auto m = static_cast<int32_t>(std::nearbyint(tol / u));  // half to even
    std::vector<std::vector<double>> score(static_cast<size_t>(2 * m + 1),
                                           std::vector<double>(104, 0.0));
    std::vector<int32_t> count(104, 0);
    for (int32_t sh = -m; sh <= m; ++sh)
        for (int32_t i = 1; i <= db.NLines(); ++i) {
            const TOESLine l = db.GetLibsLine(i);
            if (!l.IsCommon || l.WaveLength < lo || l.WaveLength > hi) continue;
            const auto z = static_cast<size_t>(l.Element);
            const double r = LineCorr(i, sh);
            if (r > 0) score[static_cast<size_t>(sh + m)][z] += r;
            if (sh == 0) ++count[z];
        }
    int32_t best = 0;
    double bestTotal = 0;
    for (int32_t sh = -m; sh <= m; ++sh) {
        double t = 0;
        for (size_t z = 1; z <= 103; ++z) t += score[static_cast<size_t>(sh + m)][z];
        if (t > bestTotal) {
            bestTotal = t;
            best = sh;
        }
    }
    TDoubleArray out(103, 0.0);
    for (size_t z = 1; z <= 103; ++z)
        if (count[z] >= 5) out[z - 1] = 100.0 * score[static_cast<size_t>(best + m)][z] / count[z];
    return out;
}

// The same with the library's own correlation of one line, TLibsDB::LineTriCorr.
inline TDoubleArray LineByLineScores(const TLibsDB& db, const TMetaData& md,
                                     const TDoubleArray& spec, int32_t grp, int32_t P, double tol,
                                     double minHgt, double sig) {
    return LineByLineScores(db, md, grp, tol, [&](int32_t i, int32_t sh) {
        return db.LineTriCorr(md, spec, i, grp, P, sh, minHgt, sig);
    });
}

}  // namespace velt::test
