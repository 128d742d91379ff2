// Pieces of the workbench's spectrum plots.
#include "workbench/wb_plot.h"

#include <QValueAxis>
#include <algorithm>
#include <cmath>

namespace velt {

std::vector<QList<QPointF>> SpectrumPlotPoints(const TDoubleArray& wl, const TDoubleArray& s,
                                               const std::vector<TSpecRange>& ranges) {
    const size_t n = std::min(wl.size(), s.size());
    std::vector<TSpecRange> parts = ranges;
    if (parts.empty() && n > 0) parts.push_back({1, static_cast<int32_t>(n)});
    std::vector<QList<QPointF>> lists(parts.size());
    for (size_t k = 0; k < parts.size(); ++k) {
        const size_t first = static_cast<size_t>(std::max(1, parts[k].First)) - 1;
        const size_t last = std::min(n, static_cast<size_t>(std::max(0, parts[k].Last)));
        for (size_t i = first; i < last; ++i)
            if (std::isfinite(s[i]) && std::isfinite(wl[i])) lists[k].append(QPointF(wl[i], s[i]));
    }
    return lists;
}

QList<QPointF> ThinForPlot(const QList<QPointF>& pts, double x0, double x1, int columns) {
    if (columns < 1 || pts.size() <= 2 * static_cast<qsizetype>(columns) || !(x1 > x0)) return pts;
    QList<QPointF> out;
    out.reserve(2 * columns + 2);
    const double scale = columns / (x1 - x0);
    auto column = [&](const QPointF& p) {
        return static_cast<int>(std::clamp((p.x() - x0) * scale, 0.0, columns - 1.0));
    };
    qsizetype first = 0;
    while (first < pts.size()) {
        const int c = column(pts[first]);
        qsizetype lo = first, hi = first, end = first + 1;
        for (; end < pts.size() && column(pts[end]) == c; ++end) {
            if (pts[end].y() < pts[lo].y()) lo = end;
            if (pts[end].y() > pts[hi].y()) hi = end;
        }
        out.append(pts[std::min(lo, hi)]);
        if (hi != lo) out.append(pts[std::max(lo, hi)]);
        first = end;
    }
    return out;
}

double NiceTickStep(double span, int ticks) {
    if (!(span > 0) || ticks < 1) return 1;
    const double raw = span / ticks;
    const double decade = std::pow(10.0, std::floor(std::log10(raw)));
    for (const double m : {1.0, 2.0, 5.0})
        if (m * decade >= raw) return m * decade;
    return 10 * decade;
}

void SetRangeWithRoundTicks(QValueAxis* axis, double lo, double hi, int ticks) {
    // Fixed ticks while range and step change: the old step over the new range (or the
    // new over the old) could ask the chart for hundreds of thousands of tick items.
    axis->setTickType(QValueAxis::TicksFixed);
    axis->setRange(lo, hi);
    axis->setTickAnchor(0);
    axis->setTickInterval(NiceTickStep(hi - lo, ticks));
    axis->setLabelFormat("%.6g");
    axis->setTickType(QValueAxis::TicksDynamic);
}

}  // namespace velt
