// Spectral descriptors evaluated: on one spectrum, on a block of spectra and on a whole cube,
// each descriptor prepared once for the layer axis it runs on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/bm_tiles.h"
#include "core/bm_metadata.h"
#include "platform/containers.h"
#include "platform/exceptions.h"

namespace velt {

class TSpdcSet;
class TRasterCube;

// A descriptor, set or template that cannot be evaluated on the axis it was given; the
// message names the descriptor (and the file where one was given) and the reason.
class EDescriptorRefused : public Exception {
public:
    using Exception::Exception;
};

// A template spectrum for smCorrTempl / smCorrInvTempl: wavelengths (any order) and values,
// resampled onto the axis by linear interpolation.
struct TTemplateSpectrum {
    TDoubleArray Wavelengths, Values;
};

// The descriptors of a set prepared for one layer axis (SizeL layers with the calibration
// and layer groups of a TMetaData): each position placed on its layer, the layers each
// descriptor reads collected, virtual descriptors ordered after the ones they name.
//
// Rules beyond the formulas of the modes:
// - Group 0 means every layer, group g >= 1 the layers of group g; a descriptor with a
//   content type other than ctUndefined uses only the layers of that type or of none.
// - Positions go to the nearest layer of those layers (ties to the lower layer); a position
//   more than half a mean layer step outside their wavelength span refuses the descriptor.
// - The baselines of smPeak / smPkRatio are taken at the positions themselves (ParB1, ParB2,
//   evaluated at ParA1 / ParA2); area baselines at the calibrated ends of their range.
// - smCorrTempl / smCorrInvTempl correlate over ParB1 .. ParB2 with the given template
//   (ParA1 must lie on the axis but does not move the template). smGCorrTempl /
//   smGCorrInvTempl correlate with a Gaussian centred in the middle of ParB1 .. ParB2 whose
//   standard deviation is max(BLNeighb, 1) / 2 mean layer steps of that range.
// - smIntGridFilt places intensity j of N at RangeLow + (j - 1) (RangeHigh - RangeLow) /
//   (N - 1) on the layers of the filter's own group; equal baseline points give a flat
//   baseline at their level.
// - A value is NaN when a layer it reads is not finite (bad bands and no-data read NaN),
//   when a denominator or a logarithm's argument is 0 or negative, or when the pixel is a
//   no-data pixel.
class TSpdcEvaluator {
public:
    // Prepares every descriptor of Set for the axis of Md. Template (may be null) serves the
    // template modes. Source names the set's file in messages ("" when none). Refuses with
    // EDescriptorRefused: an empty set, smUndefined, a group without layers, a position
    // outside the axis, a template mode without a template or with one that does not cover
    // its range, a grid filter descriptor without filters, a virtual descriptor whose
    // formula does not parse, names an unknown descriptor or depends on itself.
    TSpdcEvaluator(const TSpdcSet& Set, const TMetaData& Md,
                   const TTemplateSpectrum* Template = nullptr, const std::string& Source = "");
    ~TSpdcEvaluator();
    TSpdcEvaluator(const TSpdcEvaluator&) = delete;
    TSpdcEvaluator& operator=(const TSpdcEvaluator&) = delete;

    // Number of values per spectrum: one per descriptor, in the set's order.
    size_t Count() const;
    // Band names of the maps: each descriptor's caption, else its name.
    const std::vector<std::string>& Captions() const;
    // The layers (1-based, ascending) that the descriptors read.
    const std::vector<int32_t>& Layers() const;

    // Values of one spectrum of SizeL values (s[l-1] is layer l); out receives Count().
    // Safe to call from several threads.
    void EvaluateSpectrum(const double* s, double* out) const;
    // Values of every pixel of a block read over Layers(): out[p * Count() + d].
    void EvaluateBlock(const TSpectraBlock& b, double* out) const;

    struct TImpl;

private:
    std::unique_ptr<TImpl> FImpl;
};

// Makes md a 1 x 1 x wl.size() metadata block whose layer axis is calibrated from wl by
// CalibrateLayerAxis (a layer group per spectrometer range), for spectra given as numbers
// with their wavelengths. EDescriptorRefused for an empty list or one that is not finite.
void AxisMetaData(const TDoubleArray& wl, TMetaData& md);

// Maps of every descriptor over a cube: maps is resized to SizeX x SizeY x Count() and
// maps.Elem(x + 1, y + 1, d, 1) is descriptor d at pixel (x, y). Only Layers() are read,
// in tiles (WalkCube with opt); EInOutError on a read failure, EWalkCancelled on cancel.
void DescriptorMaps(const TRasterCube& Cube, const TSpdcEvaluator& Eval,
                    const TCubeWalkOptions& Opt, TMat4D& Maps);

}  // namespace velt
