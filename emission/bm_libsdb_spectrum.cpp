// Element detection of a whole measured spectrum, range by range.
#include "emission/bm_libsdb_spectrum.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <system_error>

#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_detect.h"
#include "platform/environment.h"
#include "platform/numbers.h"
#include "platform/numeric.h"

namespace velt {

namespace {

// A spectrometer range prepared for detection: its own layer axis (group 1), its own
// copy of the database and the detection plan for both. Neither changes after
// preparation, so the plan is used without the database's check of its key, which
// compares the whole calibration on every call.
struct TPreparedRange {
    TSpecRange R;
    TMetaData Md;
    TLibsDB Db;
    double WlFirst = 0.0, WlLast = 0.0, Unit = 0.0;
    TLibsDetectPlan Plan;
    bool PlanBuilt = false;

    void CopyFrom(const TPreparedRange& o) {
        R = o.R;
        Md.Clone(o.Md);
        Db.Assign(o.Db);
        WlFirst = o.WlFirst;
        WlLast = o.WlLast;
        Unit = o.Unit;
        Plan = o.Plan;
        PlanBuilt = o.PlanBuilt;
    }

    // DetectElementsInSpectrum of the range's database on its axis, group 1.
    int32_t Detect(const TDoubleArray& sub, const TDetectParams& p, double tolerance,
                   double minHeight, TDoubleArray& scores) {
        TDetectSetup g;
        const int32_t res =
            CheckDetection(Md, sub.size(), 1, p.HalfWidth, tolerance, minHeight, p.SigLevel, g);
        if (res != 0) return res;
        if (!PlanBuilt) {
            Plan.Build(Db.Lines(), 0, Md, 1, p.HalfWidth, p.SigLevel, g.First, g.Last, g.WlFirst,
                       g.WlLast);
            PlanBuilt = true;
        }
        ScoreElements(Plan, sub, g.MaxShift, minHeight, scores);
        return 0;
    }
};

// Calibrates the layers of one range as an axis of its own, all in group 1.
void PrepareRange(TPreparedRange& pr, const TDoubleArray& wl) {
    const TDoubleArray sub(wl.begin() + pr.R.First - 1, wl.begin() + pr.R.Last);
    const auto n = static_cast<int32_t>(sub.size());
    pr.Md.ResizeContainers(1, 1, n, 1);
    pr.Md.Clear();
    TWaveCalibReport rep;
    CalibrateLayerAxis(pr.Md, sub, &rep);
    if (rep.Ranges.size() > 1) {
        // The range rule looks at the steps near each layer; on the range alone it can
        // split once more. The detection wants the range whole.
        for (int32_t l = 1; l <= n; ++l) pr.Md.GroupNr.SetElem(l, 1);
        pr.Md.RecalcCalibPieces(dimL);
    }
    pr.WlFirst = pr.Md.IndexToWorld(dimL, 1);
    pr.WlLast = pr.Md.IndexToWorld(dimL, n);
    pr.Unit = pr.Md.UnitSize(dimL, (1 + n) / 2);
}

std::vector<int32_t> RankByScore(const TDoubleArray& scores) {
    std::vector<int32_t> z(scores.size());
    std::iota(z.begin(), z.end(), 1);
    std::stable_sort(z.begin(), z.end(), [&](int32_t a, int32_t b) {
        return scores[static_cast<size_t>(a - 1)] > scores[static_cast<size_t>(b - 1)];
    });
    return z;
}

bool InRange(double wl, double a, double b) { return wl >= std::min(a, b) && wl <= std::max(a, b); }

// The shift the detection takes its scores from: the first shift in -m .. m with the
// largest total of the elements' summed positive correlations over the common lines in
// the range (0 when no total is positive).
int32_t BestShift(const TPreparedRange& pr, const TDoubleArray& spec, int32_t m,
                  const TDetectParams& p, double minH) {
    int32_t best = 0;
    double bestTotal = 0.0;
    const TOESLinesArray& lines = pr.Db.Lines();
    for (int32_t s = -m; s <= m; ++s) {
        std::array<double, kElementCount + 1> sc{};
        for (size_t i = 0; i < lines.size(); ++i) {
            const TOESLine& l = lines[i];
            if (!l.IsCommon || !InRange(l.WaveLength, pr.WlFirst, pr.WlLast)) continue;
            const double r = pr.Db.LineTriCorr(pr.Md, spec, static_cast<int32_t>(i + 1), 1,
                                               p.HalfWidth, s, minH, p.SigLevel);
            if (r > 0 && l.Element >= 1 && l.Element <= kElementCount)
                sc[static_cast<size_t>(l.Element)] += r;
        }
        double total = 0.0;
        for (int z = 1; z <= kElementCount; ++z) total += sc[static_cast<size_t>(z)];
        if (total > bestTotal) {
            bestTotal = total;
            best = s;
        }
    }
    return best;
}

void AddLines(const TPreparedRange& pr, const TDoubleArray& spec, int32_t z, const TDetectParams& p,
              TRangeDetection& d) {
    const int32_t m = pr.Unit > 0 ? static_cast<int32_t>(RoundHalfEven(d.Tolerance / pr.Unit)) : 0;
    d.BestShift = BestShift(pr, spec, m, p, d.MinHeight);
    const TOESLinesArray& lines = pr.Db.Lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        const TOESLine& l = lines[i];
        if (l.Element != z || !l.IsCommon || !InRange(l.WaveLength, pr.WlFirst, pr.WlLast))
            continue;
        TLineCorrelation lc;
        lc.LineIndex = static_cast<int32_t>(i + 1);
        lc.Line = l;
        lc.Corr = pr.Db.LineTriCorr(pr.Md, spec, lc.LineIndex, 1, p.HalfWidth, d.BestShift,
                                    d.MinHeight, p.SigLevel);
        d.Lines.push_back(lc);
    }
}

}  // namespace

double VacuumToAirNm(double nm) {
    const double s2 = std::pow(1000.0 / nm, 2);  // wavenumber squared, 1/um^2
    const double n = 1.0 + 1e-8 * (8342.13 + 2406030.0 / (130.0 - s2) + 15997.0 / (38.9 - s2));
    return nm / n;
}

double SpectrumNoise(const TDoubleArray& Spec, int32_t First, int32_t Last) {
    First = std::max(First, 1);
    Last = std::min(Last, static_cast<int32_t>(Spec.size()));
    if (Last - First < 1) return 0.0;
    std::vector<double> d;
    d.reserve(static_cast<size_t>(Last - First));
    for (int32_t l = First; l < Last; ++l)
        d.push_back(Spec[static_cast<size_t>(l)] - Spec[static_cast<size_t>(l - 1)]);
    const double med = MedianInPlace(d);
    for (double& x : d) x = std::fabs(x - med);
    return 1.4826 * MedianInPlace(d) / std::sqrt(2.0);
}

struct TSpectrumDetector::TImpl {
    TDetectParams P;
    int32_t N = 0;
    std::vector<std::unique_ptr<TPreparedRange>> Ranges;
    TDoubleArray Sub;  // the current range's values
};

TSpectrumDetector::TSpectrumDetector(const TLibsDB& Db, const TDoubleArray& Wl,
                                     const TDetectParams& Params)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->P = Params;
    FImpl->N = static_cast<int32_t>(Wl.size());
    TDoubleArray wl = Wl;
    if (Params.VacuumWavelengths)
        for (double& w : wl) w = VacuumToAirNm(w);
    for (const TSpecRange& r : FindSpectrometerRanges(wl)) {
        auto pr = std::make_unique<TPreparedRange>();
        pr->R = r;
        pr->Db.Assign(Db);
        PrepareRange(*pr, wl);
        FImpl->Ranges.push_back(std::move(pr));
    }
}

TSpectrumDetector::TSpectrumDetector(const TSpectrumDetector& Other)
    : FImpl(std::make_unique<TImpl>()) {
    FImpl->P = Other.FImpl->P;
    FImpl->N = Other.FImpl->N;
    for (const auto& o : Other.FImpl->Ranges) {
        auto pr = std::make_unique<TPreparedRange>();
        pr->CopyFrom(*o);
        FImpl->Ranges.push_back(std::move(pr));
    }
}

TSpectrumDetector::~TSpectrumDetector() = default;

int32_t TSpectrumDetector::NLayers() const { return FImpl->N; }
int32_t TSpectrumDetector::NRanges() const { return static_cast<int32_t>(FImpl->Ranges.size()); }
const TDetectParams& TSpectrumDetector::Params() const { return FImpl->P; }

std::vector<TRangeDetection> TSpectrumDetector::Detect(const TDoubleArray& Spec, int32_t LinesOf) {
    const TDetectParams& p = FImpl->P;
    const bool sizeOk = static_cast<int32_t>(Spec.size()) == FImpl->N;
    std::vector<TRangeDetection> out;
    for (size_t k = 0; k < FImpl->Ranges.size(); ++k) {
        TPreparedRange& pr = *FImpl->Ranges[k];
        TRangeDetection d;
        d.Range = static_cast<int32_t>(k + 1);
        d.FirstLayer = pr.R.First;
        d.LastLayer = pr.R.Last;
        d.WlFirst = pr.WlFirst;
        d.WlLast = pr.WlLast;
        d.Step = pr.R.Step;
        d.Tolerance = p.ToleranceSteps * pr.Unit;
        if (!sizeOk) {
            d.Code = -1;
            out.push_back(std::move(d));
            continue;
        }
        TDoubleArray& sub = FImpl->Sub;
        sub.assign(Spec.begin() + pr.R.First - 1, Spec.begin() + pr.R.Last);
        d.Noise = SpectrumNoise(sub, 1, static_cast<int32_t>(sub.size()));
        d.MinHeight = p.MinHeightNoise * d.Noise;
        d.Code = pr.Detect(sub, p, d.Tolerance, d.MinHeight, d.Scores);
        if (d.Code == 0) {
            d.Ranking = RankByScore(d.Scores);
            if (LinesOf >= 1 && LinesOf <= kElementCount) AddLines(pr, sub, LinesOf, p, d);
        }
        out.push_back(std::move(d));
    }
    return out;
}

std::vector<TRangeDetection> DetectElementsByRange(const TLibsDB& Db, const TDoubleArray& Wl,
                                                   const TDoubleArray& Spec,
                                                   const TDetectParams& Params, int32_t LinesOf) {
    TSpectrumDetector det(Db, Wl, Params);
    return det.Detect(Spec, LinesOf);
}

std::string FindFactoryDatabase(const std::string& File) {
    namespace fs = std::filesystem;
    if (!File.empty()) return File;
    if (const char* env = std::getenv("VELT_DB"); env && *env) return env;
    std::vector<fs::path> dirs;
    std::error_code ec;
    const fs::path exe = OwnExecutable();
    if (!exe.empty()) {
        dirs.push_back(exe.parent_path());
        dirs.push_back(exe.parent_path().parent_path() / "data");
        if (fs::path shared = InstalledDataDir(exe.parent_path()); !shared.empty())
            dirs.push_back(std::move(shared));
    }
    if (!HomeDir.empty()) dirs.emplace_back(HomeDir);
    if (const char* home = std::getenv("VELT_HOME"); home && *home) dirs.emplace_back(home);
    for (const fs::path& d : dirs) {
        const fs::path f = d / kLibsFactoryFileName;
        if (fs::is_regular_file(f, ec)) return f.string();
    }
    return "";
}

}  // namespace velt
