// The user-defined colour palette of the palette editor (500 colours with pivot marks),
// the rules of its editing operations and its ".colmap" file.
//
// Rows are numbered 1 .. 500. Reading a row outside that range gives 0 / false, writing
// there is ignored. No Qt: everything here is usable without a window.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/containers.h"

namespace velt {

inline constexpr int32_t kPaletteSize = 500;
// The colour of a cleared palette (a light warm grey).
inline constexpr TColor kClearedPaletteColor = 0xDFDBD5;

class TColorPalette {
public:
    // All colours kClearedPaletteColor; rows 1 and 500 are pivots.
    TColorPalette();

    TColor Color(int32_t row) const;
    void SetColor(int32_t row, TColor c);
    bool Pivot(int32_t row) const;
    void SetPivot(int32_t row, bool v);
    // The pivot rows in increasing order.
    std::vector<int32_t> PivotRows() const;

    // Colours between neighbouring pivots become the per-channel linear blend of the two
    // pivot colours (truncated); row 500 always ends the last stretch, so every row is
    // recoloured.
    void Interpolate();
    // Reverses the colours and swaps the pivot marks of rows r and 501 - r.
    void Mirror();
    // Every channel c becomes 255 - c.
    void Invert();
    // Swaps the red and the blue channel of every colour.
    void SwapRedBlue();
    // Every colour becomes kClearedPaletteColor; the pivots stay.
    void Clear();
    // Only rows 1 and 500 stay pivots.
    void ClearPivots();
    // Toggles the pivot mark of rows 2 .. 499; rows 1 and 500 always stay pivots.
    // True when the mark changed.
    bool TogglePivot(int32_t row);
    // The next pivot after row (row 500 at the latest) and the previous one before it
    // (row 1 at the earliest); row is first limited to 1 .. 500.
    int32_t NextPivot(int32_t row) const;
    int32_t PrevPivot(int32_t row) const;

    bool operator==(const TColorPalette&) const = default;

private:
    std::array<TColor, kPaletteSize> FColors{};
    std::array<bool, kPaletteSize> FPivots{};
};

// White ($FFFFFF) on colours whose brightness 0.3 R + 0.59 G + 0.11 B (rounded) is below
// 140, else black: text written on colour c stays readable.
TColor ContrastColor(TColor c);
// A colour as the table shows and edits it: 6 upper-case hexadecimal digits.
std::string ColorEditText(TColor c);
// The text entered in a colour cell: non-empty and only the digits 0-9, a-f, A-F (no
// blanks, no "$"); its value with the top byte cleared. False for any other text,
// including values that do not fit 32 bits.
bool ParseColorEditText(std::string_view text, TColor& c);
// Row name in the table: four digits with leading zeros ("0001" .. "0500").
std::string PaletteRowName(int32_t row);

// ".colmap" file: "1 500", 500 colours of 8 upper-case hexadecimal digits, the pivot
// count and the pivot rows in increasing order, one value a line, CR LF after each.
std::string ColMapFileBytes(const TColorPalette& pal);
// Writes the file atomically; raises EInOutError when it cannot be written (the
// previous file then stays as it was).
void WriteColMapFile(const std::filesystem::path& fname, const TColorPalette& pal);

// Reads a ".colmap" file's bytes into pal, in the file's order:
//  - line 1, first and last index in decimal: not two numbers raises EInOutError;
//  - one colour line for each index first .. last (none when first > last): read as
//    hexadecimal (leading blanks, an optional "$", digits up to the first other
//    character); a line that cannot be read, a missing line and an index outside
//    1 .. 500 leave the palette as it is. When the last index exceeds 500 no colour is
//    taken, but the lines are still skipped so that the pivots are found;
//  - then all pivot marks are cleared and the pivot count and rows are read: a count or
//    row that is no decimal number, or a negative count, raises EInOutError; a missing
//    count counts as 0; rows outside 1 .. 500 and missing rows are ignored. Rows 1 and
//    500 are always pivots afterwards (a count of 0 leaves only those two).
// On an error the palette keeps what was read so far. Line ends may be CR LF or LF.
void ReadColMap(std::string_view bytes, TColorPalette& pal);
// The same from a file; a file that cannot be read raises EInOutError.
void ReadColMapFile(const std::filesystem::path& fname, TColorPalette& pal);

// The palettes that come with the suite besides the grey scale, each blended between a
// few pivot colours spread evenly over the rows: "viridis" (dark blue over green to
// yellow, even in brightness), "hot" (black, red, yellow, white), "jet" (dark blue, cyan,
// yellow, dark red) and "diverging" (blue, white, red: values either side of a middle).
struct TFactoryPalette {
    std::string Name;
    TColorPalette Palette;
};
const std::vector<TFactoryPalette>& FactoryPalettes();
// The factory palette of that name; nullptr for any other name.
const TColorPalette* FindFactoryPalette(std::string_view name);

}  // namespace velt
