// Text helpers.
#include "platform/text.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace velt {
namespace {

// Unicode code points of the bytes 0x80 .. 0x9F of Windows-1252.
constexpr std::array<char32_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 character at s[i]; returns its length (1 for a malformed byte,
// with ok = false).
size_t DecodeUtf8(std::string_view s, size_t i, char32_t& c, bool& ok) {
    auto b = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b < 0x80) {
        c = b;
        return 1;
    }
    size_t len = (b >= 0xF0 && b < 0xF5) ? 4 : (b >= 0xE0) ? 3 : (b >= 0xC2 && b < 0xE0) ? 2 : 0;
    if (b >= 0xF5) len = 0;
    if (len == 0 || i + len > s.size()) {
        ok = false;
        return 1;
    }
    char32_t v = b & (0x7F >> len);
    for (size_t k = 1; k < len; ++k) {
        auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) {
            ok = false;
            return 1;
        }
        v = (v << 6) | (cb & 0x3F);
    }
    // Overlong forms, surrogates and values beyond the range are malformed.
    if ((len == 3 && v < 0x800) || (len == 4 && (v < 0x10000 || v > 0x10FFFF)) ||
        (v >= 0xD800 && v <= 0xDFFF)) {
        ok = false;
        return 1;
    }
    c = v;
    return len;
}

int ToCp1252(char32_t c) {
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<int>(c);
    for (size_t k = 0; k < kHigh.size(); ++k)
        if (kHigh[k] == c) return static_cast<int>(0x80 + k);
    return -1;
}

bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Cp1252ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        AppendUtf8(out, (b >= 0x80 && b < 0xA0) ? kHigh[b - 0x80] : char32_t(b));
    }
    return out;
}

std::string Utf8ToCp1252(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        char32_t c = 0;
        bool ok = true;
        i += DecodeUtf8(utf8, i, c, ok);
        int b = ok ? ToCp1252(c) : -1;
        out += b < 0 ? '?' : static_cast<char>(b);
    }
    return out;
}

size_t Utf8Length(std::string_view utf8) {
    size_t n = 0;
    for (size_t i = 0; i < utf8.size(); ++n) {
        char32_t c = 0;
        bool ok = true;
        i += DecodeUtf8(utf8, i, c, ok);
    }
    return n;
}

bool IsValidUtf8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        char32_t c = 0;
        bool ok = true;
        i += DecodeUtf8(s, i, c, ok);
        if (!ok) return false;
    }
    return true;
}

std::string CutToChars(std::string_view utf8, size_t n) {
    size_t i = 0;
    for (size_t k = 0; k < n && i < utf8.size(); ++k) {
        char32_t c = 0;
        bool ok = true;
        i += DecodeUtf8(utf8, i, c, ok);
    }
    return std::string(utf8.substr(0, i));
}

std::string TrimLeft(std::string_view s) {
    size_t a = 0;
    while (a < s.size() && IsBlank(s[a])) ++a;
    return std::string(s.substr(a));
}

std::string TrimRight(std::string_view s) {
    size_t b = s.size();
    while (b > 0 && IsBlank(s[b - 1])) --b;
    return std::string(s.substr(0, b));
}

std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string LowerCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Lower(c);
    return r;
}

std::string UpperCase(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = Upper(c);
    return r;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

bool StartsWithText(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}

std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t p = s.find(sep, start);
        if (p == std::string_view::npos) {
            out.emplace_back(s.substr(start));
            return out;
        }
        out.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    for (size_t p; (p = s.find(from, start)) != std::string_view::npos; start = p + from.size()) {
        out.append(s.substr(start, p - start));
        out.append(to);
    }
    out.append(s.substr(start));
    return out;
}

size_t FindText(std::string_view s, std::string_view what, size_t start) {
    if (what.empty()) return start <= s.size() ? start : std::string_view::npos;
    for (size_t i = start; i + what.size() <= s.size(); ++i)
        if (SameText(s.substr(i, what.size()), what)) return i;
    return std::string_view::npos;
}

std::string ReplaceAllText(std::string_view s, std::string_view from, std::string_view to) {
    if (from.empty()) return std::string(s);
    std::string out;
    size_t start = 0;
    for (size_t p; (p = FindText(s, from, start)) != std::string_view::npos;
         start = p + from.size()) {
        out.append(s.substr(start, p - start));
        out.append(to);
    }
    out.append(s.substr(start));
    return out;
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) AppendUtf8(out, static_cast<unsigned char>(ch));
    return out;
}

std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    for (std::string_view line : SplitLineViews(text)) lines.emplace_back(line);
    return lines;
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t len = LineLength(text.substr(start));
        lines.push_back(text.substr(start, len));
        size_t i = start + len;
        if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    return lines;
}

size_t LineLength(std::string_view text) {
    // Both ends are searched with memchr in short pieces: looking for LF through the whole
    // rest first would make a text of lone CRs quadratic.
    constexpr size_t kPiece = 256;
    const char* p = text.data();
    for (size_t off = 0; off < text.size(); off += kPiece) {
        const size_t m = std::min(kPiece, text.size() - off);
        const void* lf = std::memchr(p + off, '\n', m);
        const size_t upto = lf ? static_cast<size_t>(static_cast<const char*>(lf) - (p + off)) : m;
        const void* cr = std::memchr(p + off, '\r', upto);
        if (cr) return off + static_cast<size_t>(static_cast<const char*>(cr) - (p + off));
        if (lf) return off + upto;
    }
    return text.size();
}

namespace {

std::string Utf16ToUtf8(std::string_view b, bool bigEndian) {
    std::string out;
    auto unit = [&](size_t i) -> uint32_t {
        auto lo = static_cast<unsigned char>(b[i + (bigEndian ? 1 : 0)]);
        auto hi = static_cast<unsigned char>(b[i + (bigEndian ? 0 : 1)]);
        return lo | (hi << 8u);
    };
    for (size_t i = 0; i + 1 < b.size(); i += 2) {
        uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
            uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
                i += 2;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) u = '?';
        AppendUtf8(out, u);
    }
    return out;
}

}  // namespace

std::string DecodeTextFileBytes(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return std::string(bytes.substr(3));
    if (bytes.substr(0, 2) == "\xFF\xFE") return Utf16ToUtf8(bytes.substr(2), false);
    if (bytes.substr(0, 2) == "\xFE\xFF") return Utf16ToUtf8(bytes.substr(2), true);
    return Cp1252ToUtf8(bytes);
}

std::string JoinCrLf(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) {
        out += l;
        out += "\r\n";
    }
    return out;
}

}  // namespace velt
