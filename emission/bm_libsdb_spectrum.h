// Element detection of a whole measured spectrum given as wavelengths and values: every
// spectrometer range of the wavelength axis is detected on its own with the suite's
// default parameters.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/bm_defs.h"
#include "platform/containers.h"

namespace velt {

class TLibsDB;
class TMetaData;

// Parameters of the detection; the defaults are the suite's.
struct TDetectParams {
    int32_t HalfWidth = 3;        // half width of the line template, layers (0 .. 100)
    double ToleranceSteps = 2.0;  // largest shift, in spectral steps of the range
    double MinHeightNoise = 5.0;  // minimum peak height of a single line, x the noise
    double SigLevel = 0.05;       // significance level of the correlation (0.0001 .. 0.2)
    // Wavelengths given in vacuum: converted to air (VacuumToAirNm) before matching, as
    // the database holds air wavelengths above 200 nm. Below 200 nm the difference is
    // under 0.07 nm, less than one step of common spectrometers.
    bool VacuumWavelengths = false;
};

// One line of the database with its correlation in a spectrum.
struct TLineCorrelation {
    int32_t LineIndex = 0;  // 1-based index in the database
    TOESLine Line{};        // the line itself
    double Corr = 0.0;      // LineTriCorr at the range's best shift (0 .. 1, or its code)
};

// Detection result of one spectrometer range.
struct TRangeDetection {
    int32_t Range = 0;       // 1-based number of the range in layer order
    int32_t FirstLayer = 0;  // 1-based layers of the whole spectrum
    int32_t LastLayer = 0;
    double WlFirst = 0.0, WlLast = 0.0;   // calibrated wavelength of the first / last layer
    double Step = 0.0;                    // usual wavelength step of the range
    double Noise = 0.0;                   // SpectrumNoise of the range
    double MinHeight = 0.0;               // MinHeightNoise x Noise
    double Tolerance = 0.0;               // ToleranceSteps x the step, spectral units
    int32_t Code = 0;                     // DetectElementsInSpectrum's result (0 = scores valid)
    TDoubleArray Scores;                  // percent, Scores[z - 1] for atomic number z (103)
    std::vector<int32_t> Ranking;         // atomic numbers by falling score (ties: lower first)
    int32_t BestShift = 0;                // layers; filled only with the lines of an element
    std::vector<TLineCorrelation> Lines;  // the asked element's common lines in the range
};

// Vacuum to air wavelength (nm) by Edlén's formula for the refractive index of air.
double VacuumToAirNm(double nm);

// Noise of the layers First .. Last (1-based, inclusive) of Spec: the median absolute
// deviation of the first differences scaled to a standard deviation of one value
// (1.4826 / sqrt 2). 0 for fewer than two layers.
double SpectrumNoise(const TDoubleArray& Spec, int32_t First, int32_t Last);

// A detector prepared for one wavelength axis: the ranges (FindSpectrometerRanges), a
// calibrated layer axis per range (CalibrateLayerAxis) and a copy of the database per
// range, so that detecting many spectra on the same axis repeats no preparation. Not
// thread-safe: one detector per thread (copies are independent).
class TSpectrumDetector {
public:
    // Db is copied. The wavelengths are in nm (vacuum when Params says so).
    TSpectrumDetector(const TLibsDB& Db, const TDoubleArray& Wl, const TDetectParams& Params);
    TSpectrumDetector(const TSpectrumDetector& Other);
    TSpectrumDetector& operator=(const TSpectrumDetector&) = delete;
    ~TSpectrumDetector();

    int32_t NLayers() const;
    int32_t NRanges() const;
    const TDetectParams& Params() const;

    // Detects the elements in each range of Spec (Spec.size() must equal NLayers(); else
    // every range has Code -1). With LinesOf an atomic number 1 .. 103, each range also
    // lists that element's common lines in the range with their correlations at the
    // range's best shift (the shift the scores come from).
    std::vector<TRangeDetection> Detect(const TDoubleArray& Spec, int32_t LinesOf = 0);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// One-shot detection: TSpectrumDetector(Db, Wl, Params).Detect(Spec, LinesOf). Db is not
// changed.
std::vector<TRangeDetection> DetectElementsByRange(const TLibsDB& Db, const TDoubleArray& Wl,
                                                   const TDoubleArray& Spec,
                                                   const TDetectParams& Params = {},
                                                   int32_t LinesOf = 0);

// The database lookup of the programs: File when not empty, else $VELT_DB when set (both
// returned as given, existing or not); else the first existing "veltdb_libs_orig.bin"
// beside the running program, in "../data/" from it (a build tree), in the shared files of
// an installed suite (InstalledDataDir), in HomeDir and in $VELT_HOME. "" when none exists.
std::string FindFactoryDatabase(const std::string& File = "");

}  // namespace velt
