// Element identification after the detection: a verdict per element (present, possible,
// absent) from the peaks of a measured spectrum and the database's lines, with the lines
// that back it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "emission/bm_libsdb_spectrum.h"
#include "platform/containers.h"

namespace velt {

class TLibsDB;

// Verdict on one element, in rising order of confidence.
enum TElementVerdict : uint8_t { evAbsent, evPossible, evPresent };

// Gas around the plasma; its elements are expected in the spectrum.
enum TAtmosphere : uint8_t { atAir, atCO2, atVacuum, atArgon };

// Name of a verdict ("absent", "possible", "present") and of an atmosphere ("air", "co2",
// "vacuum", "argon").
const char* VerdictName(TElementVerdict V);
const char* AtmosphereName(TAtmosphere A);
// Atmosphere of a name (letter case ignored); false when the name is none of the four.
bool AtmosphereOf(const std::string& Name, TAtmosphere& A);
// Atomic numbers of the elements an atmosphere brings (air: H, N, O, Ar; CO2: C, O;
// argon: Ar; vacuum: none).
std::vector<int32_t> AtmosphereElements(TAtmosphere A);
// Synthetic and short-lived elements: Tc, Pm and Po (84) on, except Th and U.
bool IsSyntheticElement(int32_t Z);

// Parameters of the identification. The peak threshold is the detection's MinHeightNoise
// and the matching tolerance grows from its ToleranceSteps.
struct TIdentifyParams {
    TAtmosphere Atmosphere = atAir;
    // Atomic numbers judged even when synthetic (asked for by name).
    std::vector<int32_t> Asked;
    // Heights of an element's lines agree with the database's relative intensities when
    // the measured height is within this factor of the expected one (either way).
    double HeightFactor = 5.0;
    // A line not seen counts against its element when it was expected this many times
    // above the peak threshold.
    double MissingFactor = 2.0;
    // A peak another element claims for itself is given to it when that element's
    // expected height is at least the peak's height divided by this factor.
    double ClaimFactor = 3.0;
    // A line matches a peak within this many steps of the axis from its wavelength moved by
    // the segment's shift (the median offset of the strong peaks from their nearest
    // persistent lines within the detection's tolerance).
    double MatchSteps = 1.5;
    // Lines per ion stage listed as evidence (the strongest by relative intensity).
    int32_t EvidenceLines = 6;
};

// A part of the wavelength axis that the identification searches for peaks: a run of
// layers whose wavelengths move one way without a gap. Ranges of the detection that
// leave short pieces or only change their step lie inside one segment; overlapping
// channels are separate segments, and a line in the overlap is looked for in the one it
// lies deeper inside.
struct TIdentSegment {
    int32_t FirstLayer = 0, LastLayer = 0;  // 1-based, inclusive
    double WlFirst = 0.0, WlLast = 0.0;     // air wavelengths of the end layers, nm
    double Noise = 0.0;                     // noise of the detection range at its middle layer
    double Shift = 0.0;  // wavelength offset of the peaks from the database's lines, nm
    int32_t NPeaks = 0;  // peaks at or above the peak threshold
};

// Another element's line that could explain the same peak.
struct TLineAlternative {
    int32_t Element = 0;
    double WaveLength = 0.0;  // nm
};

// One line (or unresolved group of lines of one ion stage) of an element, seen or not.
struct TLineEvidence {
    double WaveLength = 0.0;               // nm (intensity-weighted for a group)
    int32_t Charge = 0;                    // 0 neutral, 1 singly ionised
    int32_t Intensity = 0;                 // database relative intensity (summed over a group)
    int32_t NLines = 1;                    // database lines in the group
    bool Persistent = false;               // the database marks one of them persistent
    bool Seen = false;                     // a peak within the tolerance, at or above the threshold
    double PeakWl = 0.0;                   // wavelength of that peak, nm (0 when none)
    double Shift = 0.0;                    // PeakWl - WaveLength, nm (the segment's shift included)
    double SNR = 0.0;                      // peak height / noise
    double ExpectedSNR = 0.0;              // from the element's other lines (0 when not known)
    int32_t Owner = 0;                     // element the peak is given to (0: nobody)
    std::vector<TLineAlternative> Others;  // other elements' lines at the peak, nearest first
};

// Verdict on one element with its evidence.
struct TElementIdentity {
    int32_t Element = 0;
    TElementVerdict Verdict = evAbsent;
    bool Atmospheric = false;          // one of the atmosphere's elements
    int32_t Confirmed = 0;             // lines seen at heights that agree with their intensities
    int32_t Against = 0;               // expected lines missing or far too weak
    double Score = 0.0;                // ordering key within a verdict (larger first)
    double DetectScore = 0.0;          // best score of the element in the detection's ranges
    std::string Reason;                // short explanation of the verdict
    std::vector<TLineEvidence> Lines;  // strongest lines, persistent first, per ion stage
};

// The identification of one spectrum.
struct TIdentification {
    std::vector<TIdentSegment> Segments;
    // Every judged element: present first, then possible, then absent, each by falling
    // score (atomic number on ties).
    std::vector<TElementIdentity> Elements;
};

// An identifier prepared for one wavelength axis (the lines of the database that the axis
// covers, in the segments they fall into). Not thread-safe: one per thread.
class TElementIdentifier {
public:
    // Db is read during construction only. Wl in nm (vacuum when Params says so).
    TElementIdentifier(const TLibsDB& Db, const TDoubleArray& Wl, const TDetectParams& Params,
                       const TIdentifyParams& IdParams = {});
    TElementIdentifier(const TElementIdentifier& Other);
    TElementIdentifier& operator=(const TElementIdentifier&) = delete;
    ~TElementIdentifier();

    const TIdentifyParams& IdParams() const;

    // Identifies the elements of Spec (Spec.size() must equal the axis; else the result
    // is empty). Det, when given, is the detection of the same spectrum; its best score
    // per element is copied into DetectScore.
    TIdentification Identify(const TDoubleArray& Spec,
                             const std::vector<TRangeDetection>* Det = nullptr);

private:
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// One-shot identification: TElementIdentifier(Db, Wl, Params, IdParams).Identify(Spec, Det).
TIdentification IdentifyElements(const TLibsDB& Db, const TDoubleArray& Wl,
                                 const TDoubleArray& Spec, const TDetectParams& Params = {},
                                 const TIdentifyParams& IdParams = {},
                                 const std::vector<TRangeDetection>* Det = nullptr);

// The elements of one verdict, in the order of the identification.
std::vector<int32_t> ElementsWithVerdict(const TIdentification& Id, TElementVerdict V);

}  // namespace velt
