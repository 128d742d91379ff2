// Pieces of the workbench's spectrum plots: the points of a spectrum cut at the gaps
// between spectrometer ranges, and the points a plot of a given width can show.
#pragma once

#include <QList>
#include <QPointF>
#include <vector>

class QValueAxis;

#include "core/bm_wavecalib.h"
#include "platform/containers.h"

namespace velt {

// Points of the spectrum plot: one list per spectrometer range (as FindSpectrometerRanges
// gives them for wl), x the wavelength wl[i], y the value s[i]; values that are not finite
// are left out. Each list becomes a series of its own, so no line crosses the gap between
// two ranges. Without ranges, one list over all layers.
std::vector<QList<QPointF>> SpectrumPlotPoints(const TDoubleArray& wl, const TDoubleArray& s,
                                               const std::vector<TSpecRange>& ranges);

// The points of one plot series thinned to what `columns` screen columns between x0 and x1
// can show: where a column holds more than two points, its lowest and highest (in their
// order) stand for it, so peaks keep their heights. Fewer points than 2 * columns come back
// as they are. The points run in order of x (ascending or descending).
QList<QPointF> ThinForPlot(const QList<QPointF>& pts, double x0, double x1, int columns);

// A round step (1, 2 or 5 times a power of ten) that divides span into about `ticks`
// intervals; 1 for a span that is not positive.
double NiceTickStep(double span, int ticks);
// Sets the range of axis to lo .. hi with about `ticks` ticks at round values, multiples
// of NiceTickStep ("2000", not "2.62e+03").
void SetRangeWithRoundTicks(QValueAxis* axis, double lo, double hi, int ticks);

}  // namespace velt
