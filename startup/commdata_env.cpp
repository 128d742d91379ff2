// The process-wide environment: settings, colour tables and the lists filled at start-up.
#include "startup/commdata_env.h"

#include <algorithm>
#include <cstdio>
#include <thread>

#include "core/bm_defs.h"
#include "platform/colors.h"
#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace velt {

bool HomeReadOnly = false;
bool WorkDirReselected = false;

int32_t ActionLogLevel = 1;
int32_t ActionLogMaxKB = 1000;
int32_t ErrLogMaxEntries = 200;
bool EscClosesDialogs = true;
bool EscBlocked = false;
int32_t ThreadCount = 1;
TDateTime ReferenceDate = 0;

std::array<TColor, kNumIndexColors> IndexColors{};
std::array<uint8_t, kNumIndexColors> IndexOrder{};
std::array<TColor, 17> CycleColors{};
std::array<TColor, 4> MarkedColors{};

std::vector<std::string> LastFiles;
std::vector<std::string> ColorMapList;

const std::array<uint8_t, 52> kMarkerShapeOrder = {
    3,  5,  8,  11, 15, 16, 18, 19, 26, 33, 39, 34, 12, 50, 49, 51, 48, 17,
    36, 38, 20, 24, 22, 25, 21, 28, 27, 30, 23, 29, 41, 32, 0,  37, 7,  35,
    43, 40, 45, 42, 1,  47, 4,  9,  10, 6,  31, 44, 46, 13, 14, 2};

namespace {

// The first 32 index colours are chosen by hand for contrast; the rest are generated.
constexpr std::array<TColor, 32> kFixedIndexColors = {
    0x000000, 0xFF0000, 0x0000FF, 0x228B22, 0x00A5FF, 0x808080, 0x13458B, 0xFF00FF,
    0xFF7084, 0x00FF00, 0xCCD148, 0x808000, 0xE16941, 0x00EEEE, 0x800080, 0x8912EE,
    0x0000C0, 0x0060FF, 0x00BFFF, 0x00FFDF, 0x00FF80, 0xC0C0C0, 0xF0F0F0, 0x9FFF00,
    0xFF9F00, 0xFF4000, 0xFF0020, 0xFF0080, 0xFF00DF, 0xBF00FF, 0x6000FF, 0x8080FF};

constexpr TColor kClRed = 0x0000FF;
constexpr TColor kClBlue = 0xFF0000;
constexpr TColor kClGray = 0x808080;
constexpr TColor kClBlack = 0x000000;
constexpr TColor kClNavy = 0x800000;
constexpr TColor kClMaroon = 0x000080;
constexpr TColor kClGreen = 0x008000;

constexpr int kLibsInitialRecords = 120;
constexpr int kLibsFirstNameEntry = 104;  // entries from here on hold non-element names
constexpr size_t kLibsSymbolChars = 8;
constexpr int kMaxLastFiles = 999;

// One hexadecimal number of "ColorMarkedData" from s[pos] (see ReadMarkedColors).
TColor ReadHexAt(std::string_view s, size_t& pos) {
    while (pos < s.size() && (s[pos] == ' ' || s[pos] == '\t')) ++pos;
    uint32_t v = 0;
    while (pos < s.size()) {
        char c = s[pos];
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        if (d < 0) break;
        v = v * 16u + static_cast<uint32_t>(d);  // more than 8 digits keep the low bits
        ++pos;
    }
    return static_cast<TColor>(v);
}

}  // namespace

std::string DefaultWorkDir() { return HomeDir + "data/"; }
std::string DefaultDBDir() { return HomeDir + "databases/"; }
std::string DefaultScratchDir() { return IncludeTrailingPathDelimiter(WorkDir) + "temp/"; }
std::string DefaultScriptDir() { return HomeDir + "scripts/"; }
std::string DefaultOESLinesDB() { return HomeDir + "veltdb_libs.bin"; }

int32_t ThreadCountFor(unsigned logicalProcessors) {
    return std::max<int32_t>(1, static_cast<int32_t>(std::min(logicalProcessors, 4096u)) - 1);
}

void SetDefaultSettings() {
    ActionLogLevel = 1;
    ActionLogMaxKB = 1000;
    ErrLogMaxEntries = 200;
    EscClosesDialogs = true;
    EscBlocked = false;
    ThreadCount = ThreadCountFor(std::thread::hardware_concurrency());
    if (!TryParseDateTime("08.02.2024", "dd.MM.yyyy", ReferenceDate))
        ReferenceDate = EncodeDateTime(2024, 2, 8);
}

void BuildIndexColors() {
    for (int i = 0; i < kNumIndexColors; ++i)
        IndexOrder[static_cast<size_t>(i)] = kMarkerShapeOrder[static_cast<size_t>(i % 52)];
    std::copy(kFixedIndexColors.begin(), kFixedIndexColors.end(), IndexColors.begin());
    for (int i = 32; i < kNumIndexColors; ++i) {
        int k = i - 32;
        double hue = (k % 16) * 22.5;
        double value = 1.0, sat = 0.25;
        if (i <= 95) {
            value = 1.0 - (k / 32) * 32.0 / 96.0;
            sat = 1.0 - ((k / 32) % 2) / 2.0;
        }
        IndexColors[static_cast<size_t>(i)] = HSVToRGB(hue, sat, value);
    }
}

void SetCycleColors() {
    CycleColors[0] = kClBlack;
    static constexpr TColor kCycle[4] = {kClBlack, kClNavy, kClMaroon, kClGreen};
    for (int i = 1; i <= 16; ++i) CycleColors[static_cast<size_t>(i)] = kCycle[(i - 1) % 4];
}

void SetDefaultMarkedColors() { MarkedColors = {kClRed, kClBlue, 0xCC00BB, kClGray}; }

void LoadLastFiles() {
    LastFiles.clear();
    TRegistryData reg = RegLoad();
    std::string text = reg.ValueText(RegKeyLastFiles, "nfiles");
    int32_t count = text.empty() ? 0 : StrToInt(text);
    count = std::min(count, kMaxLastFiles);
    for (int32_t i = 1; i <= count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "f%03d", static_cast<int>(i));
        LastFiles.push_back(reg.ValueText(RegKeyLastFiles, name));
    }
}

void LoadColorMapList() {
    ColorMapList.clear();
    ColorMapList = FindFiles(std::filesystem::path(WorkDir) / "colormaps", "*.colmap");
}

void ReadMarkedColors(std::string_view text) {
    if (text.empty()) return;
    size_t pos = text[0] == '$' ? 1 : 0;
    for (auto& c : MarkedColors) c = ReadHexAt(text, pos);
}

void LoadMarkedColors() {
    SetDefaultMarkedColors();
    ReadMarkedColors(RegReadString(RegKeyVeltrano, RegValColorMarkedData));
}

void ReadLibsSpdcFile(const std::filesystem::path& fname) {
    std::string bytes;
    if (!ReadFileBytes(fname, bytes)) {
        LibsSpdcLines.clear();
        return;
    }
    ReadLibsSpdcText(bytes);
}

void ReadLibsSpdcText(std::string_view bytes) {
    LibsSpdcLines.assign(kLibsInitialRecords, TLibsSpdc{});
    int highest = 0;
    const TScanOptions numOpt{.allowComma = false, .allowExponent = false};
    const std::string text = Cp1252ToUtf8(bytes);
    // The lines of one element follow each other: its entry is looked up once.
    std::string lastName;
    int lastD = 0;
    for (std::string_view line : SplitLineViews(text)) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = Trim(line.substr(0, colon));
        size_t pos = colon + 1;
        double wavLen = ScanReal(line, pos, nullptr, numOpt);
        double relInt = ScanReal(line, pos, nullptr, numOpt);
        // A name longer than a symbol holds is compared as it is stored, so that its
        // lines gather in one entry.
        std::string symbol = CutToChars(name, kLibsSymbolChars);
        int d = name == lastName ? lastD : ElementIndex(name);
        if (d == 0) {
            int last = static_cast<int>(LibsSpdcLines.size());
            for (int k = kLibsFirstNameEntry; k < last; ++k) {
                const TLibsSpdc& e = LibsSpdcLines[static_cast<size_t>(k - 1)];
                if (e.Symbol == symbol || e.Element == 0) {
                    d = k;
                    break;
                }
            }
        }
        lastName = std::move(name);
        lastD = d;
        if (d == 0) continue;  // no room left for another name
        highest = std::max(highest, d);
        if (highest > static_cast<int>(LibsSpdcLines.size()))
            LibsSpdcLines.resize(LibsSpdcLines.size() + kLibsInitialRecords);
        TLibsSpdc& e = LibsSpdcLines[static_cast<size_t>(d - 1)];
        if (e.NWavLen >= kMaxLibsLines) continue;  // the entry is full
        e.Element = d;
        e.Symbol = symbol;
        ++e.NWavLen;
        e.WavLen[static_cast<size_t>(e.NWavLen)] = wavLen;
        e.RelInt[static_cast<size_t>(e.NWavLen)] = relInt;
    }
    LibsSpdcLines.resize(static_cast<size_t>(highest));
}

}  // namespace velt
