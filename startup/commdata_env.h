// The process-wide environment of the suite: settings with their defaults, colour tables,
// the recently used files, the colour palettes, the LIBS line descriptors and the colours
// of marked data. The directories (HomeDir, WorkDir, ...) live in platform/environment.h.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/containers.h"

namespace velt {

// Flags of the directory checks of the start-up.
extern bool HomeReadOnly;       // the home directory failed its write test
extern bool WorkDirReselected;  // the working directory failed its test; the user chose anew

// Settings (defaults set by SetDefaultSettings).
extern int32_t ActionLogLevel;    // the action log is written while this is above 0
extern int32_t ActionLogMaxKB;    // size limit of the action log in units of 1024 bytes
extern int32_t ErrLogMaxEntries;  // the error log keeps at most this many entries
extern bool EscClosesDialogs;     // Escape closes the suite's dialogs ...
extern bool EscBlocked;           // ... unless this is true
extern int32_t ThreadCount;       // logical processors less one, at least 1
extern TDateTime ReferenceDate;   // 8 February 2024, 00:00

// Colour tables (TColor: red in the lowest byte).
constexpr int kNumIndexColors = 128;
extern std::array<TColor, kNumIndexColors> IndexColors;
extern std::array<uint8_t, kNumIndexColors> IndexOrder;  // marker shapes 0 .. 51
extern std::array<TColor, 17> CycleColors;               // index 0 .. 16
// Colours of data marked A, marked B, marked both, and a fourth colour.
extern std::array<TColor, 4> MarkedColors;

// The order in which the 52 marker shapes are handed out; IndexOrder repeats it.
extern const std::array<uint8_t, 52> kMarkerShapeOrder;

// Recently used files (registry sub-key "lastfiles") and the bare names of the colour
// palettes in WorkDir + "colormaps/".
extern std::vector<std::string> LastFiles;
extern std::vector<std::string> ColorMapList;

// Registry value names of the environment below "Software\Tovani\Veltrano".
inline constexpr std::string_view RegValColorMarkedData = "ColorMarkedData";
inline constexpr std::string_view RegValWorkDir = "WorkDir";
inline constexpr std::string_view RegValDBDir = "DBDir";
inline constexpr std::string_view RegValScratchDir = "ScratchDir";
inline constexpr std::string_view RegValScriptDir = "ScriptDir";
inline constexpr std::string_view RegValOESLinesDB = "OESLinesDB";

// Defaults of the directories when their registry value is empty, each ending with the
// path separator: HomeDir + "data/", HomeDir + "databases/", WorkDir + "temp/" (so the
// working directory must be settled first), HomeDir + "scripts/"; and the emission-line
// database HomeDir + "veltdb_libs.bin".
std::string DefaultWorkDir();
std::string DefaultDBDir();
std::string DefaultScratchDir();
std::string DefaultScriptDir();
std::string DefaultOESLinesDB();

// Gives the settings above their defaults (not the colour tables or lists).
void SetDefaultSettings();
// Logical processors less one, raised to 1 (0 processors, i.e. unknown, also gives 1).
int32_t ThreadCountFor(unsigned logicalProcessors);

// Fills IndexOrder and IndexColors.
void BuildIndexColors();
// Black, navy, maroon and green in turn (index 0 black too).
void SetCycleColors();
void SetDefaultMarkedColors();

// Reads "nfiles" and "f001", "f002", ... from the sub-key "lastfiles" into LastFiles
// (cleared first; missing entries are appended as empty texts). An "nfiles" that is not
// a decimal integer raises EConvertError. At most 999 entries are read, the most that
// three-digit value names can name.
void LoadLastFiles();
// Fills ColorMapList with the bare names of the files WorkDir + "colormaps/" + "*.colmap".
void LoadColorMapList();

// Reads up to four hexadecimal numbers separated by blanks from the text of
// "ColorMarkedData" into MarkedColors, in their order; an empty text changes nothing.
// A read that meets no digit gives 0 and stays on the offending character.
void ReadMarkedColors(std::string_view text);
// Defaults, then the registry value "ColorMarkedData" when it is not empty.
void LoadMarkedColors();

// Fills LibsSpdcLines from a LIBS line descriptor file ("name: wavelength intensity" a
// line). A file that cannot be read gives an empty array. The default name carries no
// directory: the file is looked for in the current directory.
void ReadLibsSpdcFile(const std::filesystem::path& fname = "libs_spdc.txt");
// The same from the file's bytes (Windows-1252).
void ReadLibsSpdcText(std::string_view bytes);

}  // namespace velt
