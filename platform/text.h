// Text helpers: Windows-1252 <-> UTF-8 at file boundaries, trimming, case, splitting.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velt {

// Bytes of Windows-1252 to UTF-8. Every byte maps to one character (the five bytes that
// the code page leaves undefined map to the control characters of the same number).
std::string Cp1252ToUtf8(std::string_view bytes);
// UTF-8 to Windows-1252; a character the code page cannot hold, and every byte of
// malformed UTF-8, becomes "?".
std::string Utf8ToCp1252(std::string_view utf8);
// Cuts a UTF-8 text to at most n characters (as a single-byte string of the code page
// would hold them); the result stays UTF-8.
std::string CutToChars(std::string_view utf8, size_t n);
// True when the bytes are well-formed UTF-8 (no overlong forms or surrogates).
bool IsValidUtf8(std::string_view s);
// Number of characters (code points) of a UTF-8 text.
size_t Utf8Length(std::string_view utf8);

// Blanks and control characters (<= ' ') removed on both / the left / the right side.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// ASCII letter case only (as the keyword comparisons of the files need).
std::string LowerCase(std::string_view s);
std::string UpperCase(std::string_view s);
bool SameText(std::string_view a, std::string_view b);             // equal ignoring ASCII case
bool StartsWithText(std::string_view s, std::string_view prefix);  // ignoring ASCII case

// Splits at every occurrence of sep; "a,,b" gives "a", "", "b"; "" gives one empty field.
std::vector<std::string> Split(std::string_view s, char sep);
// Replaces every occurrence of from (non-empty) by to.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// As ReplaceAll, with ASCII letter case ignored when looking for `from`.
std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to);
// Position of `what` in s from `start` on, ASCII letter case ignored; npos when absent.
size_t FindText(std::string_view s, std::string_view what, size_t start = 0);

// Appends one character (a Unicode code point) in UTF-8.
void AppendUtf8(std::string& out, char32_t c);

// Latin-1 bytes (every byte the character of the same code) to UTF-8.
std::string Latin1ToUtf8(std::string_view bytes);

// Lines of a text file: splits at CR LF, LF or a lone CR; a last line without an end is
// kept, a final line end gives no extra empty line.
std::vector<std::string> SplitLines(std::string_view text);
// As SplitLines, as views into text (no copies; text must outlive them).
std::vector<std::string_view> SplitLineViews(std::string_view text);
// Length of the first line of text: the position of its first CR or LF, or text.size()
// when it has none. The search stops at the first line end whatever kind it is, so
// walking a text line by line stays linear also when lines end in a lone CR.
size_t LineLength(std::string_view text);
// Bytes of a text file as UTF-8: a byte-order mark selects UTF-8 or UTF-16 (either
// order); without one the bytes are Windows-1252.
std::string DecodeTextFileBytes(std::string_view bytes);

// Joins lines with CR LF after each one (the file convention of the system).
std::string JoinCrLf(const std::vector<std::string>& lines);

}  // namespace velt
