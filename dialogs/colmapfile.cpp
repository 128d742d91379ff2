// The palette of the colour palette editor, its editing rules and its ".colmap" file.
#include "dialogs/colmapfile.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "platform/colors.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

bool InRange(int32_t row) { return row >= 1 && row <= kPaletteSize; }
size_t Ix(int32_t row) { return static_cast<size_t>(row - 1); }

// Blanks around a decimal number are tolerated as a text reader would skip them.
bool ReadInt(std::string_view line, int32_t& v) { return TryStrToInt(Trim(line), v); }

}  // namespace

TColorPalette::TColorPalette() {
    FColors.fill(kClearedPaletteColor);
    FPivots.front() = true;
    FPivots.back() = true;
}

TColor TColorPalette::Color(int32_t row) const { return InRange(row) ? FColors[Ix(row)] : 0; }

void TColorPalette::SetColor(int32_t row, TColor c) {
    if (InRange(row)) FColors[Ix(row)] = c;
}

bool TColorPalette::Pivot(int32_t row) const { return InRange(row) && FPivots[Ix(row)]; }

void TColorPalette::SetPivot(int32_t row, bool v) {
    if (InRange(row)) FPivots[Ix(row)] = v;
}

std::vector<int32_t> TColorPalette::PivotRows() const {
    std::vector<int32_t> rows;
    for (int32_t r = 1; r <= kPaletteSize; ++r)
        if (Pivot(r)) rows.push_back(r);
    return rows;
}

void TColorPalette::Interpolate() {
    int32_t i = 1;
    for (;;) {
        int32_t a = i + 1;
        while (a < kPaletteSize && !Pivot(a)) ++a;
        const TColor c1 = Color(i), c2 = Color(a);
        for (int32_t k = i; k <= a; ++k)
            SetColor(k, InterpolateColor(c1, c2, static_cast<double>(k - i) / (a - i)));
        if (a >= kPaletteSize) break;
        i = a;
    }
}

void TColorPalette::Mirror() {
    std::reverse(FColors.begin(), FColors.end());
    std::reverse(FPivots.begin(), FPivots.end());
}

void TColorPalette::Invert() {
    for (TColor& c : FColors) c = RGBColor(255 - RedOf(c), 255 - GreenOf(c), 255 - BlueOf(c));
}

void TColorPalette::SwapRedBlue() {
    for (TColor& c : FColors) c = RGBColor(BlueOf(c), GreenOf(c), RedOf(c));
}

void TColorPalette::Clear() { FColors.fill(kClearedPaletteColor); }

void TColorPalette::ClearPivots() {
    FPivots.fill(false);
    FPivots.front() = true;
    FPivots.back() = true;
}

bool TColorPalette::TogglePivot(int32_t row) {
    if (row < 2 || row > kPaletteSize - 1) return false;
    FPivots[Ix(row)] = !FPivots[Ix(row)];
    return true;
}

int32_t TColorPalette::NextPivot(int32_t row) const {
    int32_t r = std::clamp(row, 1, kPaletteSize);
    if (r < kPaletteSize) ++r;
    while (r < kPaletteSize && !Pivot(r)) ++r;
    return r;
}

int32_t TColorPalette::PrevPivot(int32_t row) const {
    int32_t r = std::clamp(row, 1, kPaletteSize);
    if (r > 1) --r;
    while (r > 1 && !Pivot(r)) --r;
    return r;
}

TColor ContrastColor(TColor c) {
    const int64_t brightness = RoundHalfEven(0.3 * RedOf(c) + 0.59 * GreenOf(c) + 0.11 * BlueOf(c));
    return brightness < 140 ? 0xFFFFFF : 0x000000;
}

std::string ColorEditText(TColor c) { return IntToHex(static_cast<uint32_t>(c) & 0xFFFFFFu, 6); }

bool ParseColorEditText(std::string_view text, TColor& c) {
    if (text.empty()) return false;
    uint64_t v = 0;
    for (char ch : text) {
        int d;
        if (ch >= '0' && ch <= '9')
            d = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            d = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            d = ch - 'A' + 10;
        else
            return false;
        v = v * 16 + static_cast<uint64_t>(d);
        if (v > 0xFFFFFFFFu) return false;
    }
    c = static_cast<TColor>(v & 0xFFFFFFu);
    return true;
}

std::string PaletteRowName(int32_t row) {
    std::string s = std::to_string(row);
    return s.size() < 4 ? std::string(4 - s.size(), '0') + s : s;
}

std::string ColMapFileBytes(const TColorPalette& pal) {
    std::string out;
    out.reserve(6 * 1024);
    out += "1 " + std::to_string(kPaletteSize) + "\r\n";
    for (int32_t r = 1; r <= kPaletteSize; ++r) {
        out += IntToHex(static_cast<uint32_t>(pal.Color(r)), 8);
        out += "\r\n";
    }
    const std::vector<int32_t> pivots = pal.PivotRows();
    out += std::to_string(pivots.size()) + "\r\n";
    for (int32_t r : pivots) out += std::to_string(r) + "\r\n";
    return out;
}

void WriteColMapFile(const std::filesystem::path& fname, const TColorPalette& pal) {
    std::string error;
    if (!WriteFileAtomic(fname, ColMapFileBytes(pal), &error))
        throw EInOutError("Cannot write the color palette " + fname.string() + ": " + error);
}

void ReadColMap(std::string_view bytes, TColorPalette& pal) {
    const std::vector<std::string_view> lines = SplitLineViews(bytes);
    size_t next = 0;
    std::string_view line;
    auto nextLine = [&] {
        if (next >= lines.size()) return false;
        line = lines[next++];
        return true;
    };
    if (!nextLine()) throw EInOutError("Color palette: the index line is missing");

    // First line: two decimal numbers separated by blanks.
    const std::string head = Trim(line);
    const size_t gap = head.find_first_of(" \t");
    int32_t first = 0, last = 0;
    if (gap == std::string::npos || !ReadInt(std::string_view(head).substr(0, gap), first) ||
        !ReadInt(std::string_view(head).substr(gap), last))
        throw EInOutError("Color palette: invalid index line \"" + head + "\"");

    // Colour block: the count comes from the file, so lines are taken one by one (nothing
    // is allocated for it); the text's end stops the loop for absurd counts.
    const bool takeColors = last <= kPaletteSize;
    for (int64_t ix = first; ix <= last; ++ix) {
        if (!nextLine()) break;
        uint32_t v = 0;
        if (takeColors && ix >= 1 && TryHexToInt(line, v))
            pal.SetColor(static_cast<int32_t>(ix), static_cast<TColor>(v));
    }

    // Pivot block.
    for (int32_t r = 1; r <= kPaletteSize; ++r) pal.SetPivot(r, false);
    int32_t count = 0;
    if (nextLine() && !Trim(line).empty()) {
        if (!ReadInt(line, count) || count < 0) {
            pal.ClearPivots();
            throw EInOutError("Color palette: invalid pivot count \"" + Trim(line) + "\"");
        }
    }
    for (int32_t k = 0; k < count && nextLine(); ++k) {
        int32_t row = 0;
        if (!ReadInt(line, row)) {
            pal.SetPivot(1, true);
            pal.SetPivot(kPaletteSize, true);
            throw EInOutError("Color palette: invalid pivot row \"" + Trim(line) + "\"");
        }
        pal.SetPivot(row, true);  // rows outside 1 .. 500 are ignored
    }
    // The first and the last row bound every interpolation stretch and cannot be
    // unmarked in the editor, so they are pivots whatever the file says.
    pal.SetPivot(1, true);
    pal.SetPivot(kPaletteSize, true);
}

void ReadColMapFile(const std::filesystem::path& fname, TColorPalette& pal) {
    std::string bytes;
    if (!ReadFileBytes(fname, bytes))
        throw EInOutError("Cannot read the color palette " + fname.string());
    ReadColMap(bytes, pal);
}

namespace {

// A palette blended between the colours (0xRRGGBB, as they are usually written), the
// first at row 1, the last at row 500.
TColorPalette BlendedPalette(std::initializer_list<uint32_t> rgb) {
    TColorPalette pal;
    pal.ClearPivots();
    const auto n = static_cast<int32_t>(rgb.size());
    int32_t k = 0;
    for (const uint32_t c : rgb) {
        const int32_t row = 1 + (k++ * (kPaletteSize - 1) + (n - 1) / 2) / (n - 1);
        pal.SetColor(row, RGBColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF));
        pal.SetPivot(row, true);
    }
    pal.Interpolate();
    return pal;
}

}  // namespace

const std::vector<TFactoryPalette>& FactoryPalettes() {
    static const std::vector<TFactoryPalette> all = {
        {"viridis", BlendedPalette({0x440154, 0x482878, 0x3E4A89, 0x31688E, 0x26828E, 0x1F9E89,
                                    0x35B779, 0x6DCD59, 0xB4DE2C, 0xFDE725})},
        {"hot",
         BlendedPalette({0x000000, 0x800000, 0xFF0000, 0xFF8000, 0xFFFF00, 0xFFFF80, 0xFFFFFF})},
        {"jet", BlendedPalette({0x00007F, 0x0000FF, 0x007FFF, 0x00FFFF, 0x7FFF7F, 0xFFFF00,
                                0xFF7F00, 0xFF0000, 0x7F0000})},
        {"diverging",
         BlendedPalette({0x2166AC, 0x67A9CF, 0xD1E5F0, 0xF7F7F7, 0xFDDBC7, 0xEF8A62, 0xB2182B})},
    };
    return all;
}

const TColorPalette* FindFactoryPalette(std::string_view name) {
    for (const TFactoryPalette& f : FactoryPalettes())
        if (f.Name == name) return &f.Palette;
    return nullptr;
}

}  // namespace velt
