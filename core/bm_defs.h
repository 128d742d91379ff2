// Core vocabulary shared by the analysis units: axes, layer content types, descriptor,
// baseline, line and mask modes, file kinds, the emission-line records and the element
// table. Enumeration ordinals are stored in files and must never change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/containers.h"
#include "platform/exceptions.h"

namespace velt {

// Content type of a layer group (33 values).
enum TLayerType : uint8_t {
    ctUndefined,
    ctIRspec,
    ctMSPos,
    ctMSPosRaw,
    ctMSNeg,
    ctMSNegRaw,
    ctMSsim,
    ctRaman,
    ctUvVis,
    ctColor,
    ctRGBcolors,
    ctBwImg,
    ctPixMask,
    ctPhysProp,
    ctTHzSpec,
    ctImpulse,
    ctOESRaw,
    ctOESsl,
    ctEDX,
    ctEDXRaw,
    ctSIMS,
    ctAFM,
    ctIRdiscrete,
    ctClassMap,
    ctChemMap,
    ctSpecDesc,
    ctPhaseSpec,
    ctMagSpec,
    ctPowerSpec,
    ctLibsRaw,
    ctLibssl,
    ctTime,
    ctInvalid
};
constexpr int kLayerTypeCount = 33;

// File keyword and display caption of each content type, indexed by ordinal.
extern const std::array<const char*, kLayerTypeCount> LayerTypeKeywords;
extern const std::array<const char*, kLayerTypeCount> LayerTypeCaptions;

// True for the types whose layers hold discrete values, shown as stick spectra.
bool IsLineSpecType(TLayerType t);

// Exact, case-sensitive keyword lookup; false when no keyword matches.
bool FindLayerTypeKeyword(std::string_view kw, TLayerType& t);

// Kind of a spectral descriptor.
enum TSpdcMode : uint8_t {
    smUndefined,
    smPeak,
    smArea,
    smCorrTempl,
    smPkRatio,
    smCentroid,
    smArRatio,
    smCorrInvTempl,
    smVirtSpdc,
    smIntGridFilt,
    smGCorrTempl,
    smGCorrInvTempl,
    smVarDiff,
    smDeriv1,
    smLogARatio,
    smTriCorrOnly
};
constexpr int kSpdcModeCount = 16;

// Baseline of a spectral descriptor.
enum TBLMode : uint8_t { blNone, blLinear, blP1Level };

// Character of an optical emission line.
enum TLineMode : uint8_t { lmNone, lmDiffuse, lmComplex, lmPerturbed };

// How a thresholding result is merged into a mask bit.
enum TMaskOp : uint8_t { moCopy, moAdd, moRemove, moInvert };

// How several masks are combined.
enum TMaskCombination : uint8_t { mcAND, mcOR };

// Kind of data file a metadata object describes (the last value is spelled "if").
enum TVeltFileType : uint8_t {
    iftStandard,
    iftEnviStandard,
    iftChemvision,
    iftDarkFrames,
    iftRawData,
    iftBackground,
    iftEnviSpecLib,
    ifEnviGeneral
};

// One optical emission line; the database file is a plain sequence of these 26-byte
// little-endian records.
#pragma pack(push, 1)
struct TOESLine {
    double WaveLength;  // 1 .. 1500 for a valid line
    TLineMode LineMode;
    int32_t Intensity;  // relative intensity
    int32_t Element;    // atomic number 1 .. 103
    int32_t AtWeight;   // 0 .. 270
    int32_t Charge;     // ionisation state 0 .. 75
    bool IsCommon;      // one of the element's common lines
};
#pragma pack(pop)
static_assert(sizeof(TOESLine) == 26, "TOESLine is a 26-byte file record");
static_assert(offsetof(TOESLine, WaveLength) == 0);
static_assert(offsetof(TOESLine, LineMode) == 8);
static_assert(offsetof(TOESLine, Intensity) == 9);
static_assert(offsetof(TOESLine, Element) == 13);
static_assert(offsetof(TOESLine, AtWeight) == 17);
static_assert(offsetof(TOESLine, Charge) == 21);
static_assert(offsetof(TOESLine, IsCommon) == 25);
static_assert(sizeof(bool) == 1 && std::is_trivially_copyable_v<TOESLine>);

using TOESLinesArray = std::vector<TOESLine>;  // 0-based in memory

// The LIBS lines of one element (memory only).
constexpr int kMaxLibsLines = 400;
struct TLibsSpdc {
    int32_t Element = 0;                             // atomic number; 0 marks an empty record
    std::string Symbol;                              // at most 8 characters
    int32_t NWavLen = 0;                             // 0 .. 400
    std::array<double, kMaxLibsLines + 1> RelInt{};  // 1-based, [0] unused
    std::array<double, kMaxLibsLines + 1> WavLen{};  // 1-based, [0] unused
};
using TLibsSpdcLines = std::vector<TLibsSpdc>;

// Record k-1 holds element k (1 .. 103); records from 103 on hold unknown symbols.
extern TLibsSpdcLines LibsSpdcLines;

constexpr int kElementCount = 103;
// Chemical symbols of elements 1 (H) .. 103 (Lr); index 0 is element 1.
extern const std::array<const char*, kElementCount> ElementSymbols;

// Atomic number whose symbol equals Symbol exactly (case-sensitive); 0 when none.
int ElementIndex(std::string_view Symbol);
// The same with letter case ignored, as users type symbols ("fe", "FE" give 26): no two
// symbols differ in case alone.
int ElementIndexAnyCase(std::string_view Symbol);

// Raised only for states the data model forbids.
class EVeltrano : public Exception {
public:
    using Exception::Exception;
};

}  // namespace velt
