// The report table TRLData and its XML table file.
#include "platform/rltable.h"

#include <algorithm>

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

// One code point from UTF-8 at s[pos]; advances pos. Returns -1 (and advances by one
// byte) for a malformed sequence, an overlong form or a surrogate.
int32_t NextCodePoint(std::string_view s, size_t& pos) {
    auto b0 = static_cast<unsigned char>(s[pos]);
    if (b0 < 0x80) {
        ++pos;
        return b0;
    }
    int len = 0;
    int32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2;
        cp = b0 & 0x1F;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3;
        cp = b0 & 0x0F;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        ++pos;
        return -1;
    }
    if (pos + static_cast<size_t>(len) > s.size()) {
        ++pos;
        return -1;
    }
    for (int i = 1; i < len; ++i) {
        auto b = static_cast<unsigned char>(s[pos + static_cast<size_t>(i)]);
        if ((b & 0xC0) != 0x80) {
            ++pos;
            return -1;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    static constexpr int32_t kMinOf[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMinOf[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++pos;
        return -1;
    }
    pos += static_cast<size_t>(len);
    return cp;
}

// Well-formed UTF-8 with every malformed byte replaced by "?".
std::string SanitizeUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t pos = 0;
    while (pos < s.size()) {
        int32_t cp = NextCodePoint(s, pos);
        if (cp < 0)
            out += '?';
        else
            AppendUtf8(out, cp);
    }
    return out;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// A numeric reference "&#228;" / "&#xE4;" at s[pos] (pos on the "&"). Gives the value
// (possibly a surrogate) and the length of the reference; -1 when there is none.
int32_t ParseNumericRef(std::string_view s, size_t pos, size_t& len) {
    size_t i = pos + 2;
    if (pos + 2 > s.size() || s[pos] != '&' || s[pos + 1] != '#') return -1;
    bool hex = i < s.size() && (s[i] == 'x' || s[i] == 'X');
    if (hex) ++i;
    size_t start = i;
    int64_t v = 0;
    while (i < s.size() && (hex ? IsHexDigit(s[i]) : (s[i] >= '0' && s[i] <= '9'))) {
        v = v * (hex ? 16 : 10) + (hex ? HexValue(s[i]) : s[i] - '0');
        if (v > 0x10FFFF) return -1;  // also stops the value from overflowing
        ++i;
    }
    if (i == start || i >= s.size() || s[i] != ';' || v == 0) return -1;
    len = i + 1 - pos;
    return static_cast<int32_t>(v);
}

struct TNamedRef {
    std::string_view Name;
    char Ch;
};
constexpr TNamedRef kNamedRefs[] = {
    {"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}, {"&apos;", '\''}};

// Value of attribute `name` in a tag text ("cell ix="1" iy="2" checked"); found is false
// when the tag has no such attribute. Names ignore letter case; values may be quoted with
// double or single quotes or stand bare.
std::string TagAttribute(std::string_view tag, std::string_view name, bool& found) {
    found = false;
    size_t i = 0;
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < tag.size() && !isSpace(tag[i])) ++i;  // the tag name
    while (i < tag.size()) {
        while (i < tag.size() && (isSpace(tag[i]) || tag[i] == '/')) ++i;
        size_t ns = i;
        while (i < tag.size() && !isSpace(tag[i]) && tag[i] != '=' && tag[i] != '/') ++i;
        std::string_view attr = tag.substr(ns, i - ns);
        while (i < tag.size() && isSpace(tag[i])) ++i;
        std::string_view value;
        if (i < tag.size() && tag[i] == '=') {
            ++i;
            while (i < tag.size() && isSpace(tag[i])) ++i;
            if (i < tag.size() && (tag[i] == '"' || tag[i] == '\'')) {
                char q = tag[i++];
                size_t vs = i;
                while (i < tag.size() && tag[i] != q) ++i;
                value = tag.substr(vs, i - vs);
                if (i < tag.size()) ++i;
            } else {
                size_t vs = i;
                while (i < tag.size() && !isSpace(tag[i])) ++i;
                value = tag.substr(vs, i - vs);
            }
        }
        if (!attr.empty() && SameText(attr, name)) {
            found = true;
            return RLDecodeText(value);
        }
        if (attr.empty() && i < tag.size() && !isSpace(tag[i])) ++i;  // stray character
    }
    return {};
}

int AttrInt(std::string_view tag, std::string_view name) {
    bool found = false;
    std::string v = TagAttribute(tag, name, found);
    int32_t n = 0;
    if (!found || !TryStrToInt(Trim(v), n)) return -1;
    return n;
}

}  // namespace

std::string RLEscapeText(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    size_t pos = 0;
    while (pos < utf8.size()) {
        int32_t cp = NextCodePoint(utf8, pos);
        if (cp < 0)
            out += '?';
        else if (cp == '<')
            out += "&lt;";
        else if (cp == '>')
            out += "&gt;";
        else if (cp == '&')
            out += "&amp;";
        else if (cp >= 128)
            out += "&#" + std::to_string(cp) + ";";
        else
            out += static_cast<char>(cp);
    }
    return out;
}

std::string RLDecodeText(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '&') {
            out += text[i++];
            continue;
        }
        size_t len = 0;
        int32_t cp = ParseNumericRef(text, i, len);
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            // A writer that counted UTF-16 units gives a pair of references.
            size_t len2 = 0;
            int32_t lo = ParseNumericRef(text, i + len, len2);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
                i += len + len2;
                continue;
            }
            cp = -1;
        }
        if (cp > 0 && !(cp >= 0xDC00 && cp <= 0xDFFF)) {
            AppendUtf8(out, cp);
            i += len;
            continue;
        }
        bool named = false;
        for (const auto& r : kNamedRefs) {
            if (text.substr(i, r.Name.size()) == r.Name) {
                out += r.Ch;
                i += r.Name.size();
                named = true;
                break;
            }
        }
        if (!named) out += text[i++];
    }
    return out;
}

void TRLData::Clear() {
    FNumCols = 0;
    FCols.clear();
    FRows.clear();
    Comment.clear();
    CommonHeader.clear();
}

void TRLData::SetNumCols(int n) {
    n = std::max(n, 0);
    FNumCols = n;
    FCols.resize(static_cast<size_t>(n));
    for (auto& row : FRows) row.resize(static_cast<size_t>(n) + 1);
}

void TRLData::SetNumRows(int n) {
    n = std::max(n, 0);
    FRows.resize(static_cast<size_t>(n), std::vector<TCell>(static_cast<size_t>(FNumCols) + 1));
}

int TRLData::AddRow() {
    FRows.emplace_back(static_cast<size_t>(FNumCols) + 1);
    return NumRows();
}

void TRLData::RemoveRow(int r) {
    if (r < 1 || r > NumRows()) return;
    FRows.erase(FRows.begin() + (r - 1));
}

std::string TRLData::Elem(int col, int row) const {
    if (!ValidCell(col, row)) return {};
    return FRows[static_cast<size_t>(row - 1)][static_cast<size_t>(col)].Text;
}

void TRLData::SetElem(int col, int row, std::string_view text) {
    if (ValidCell(col, row))
        FRows[static_cast<size_t>(row - 1)][static_cast<size_t>(col)].Text = text;
}

bool TRLData::CellChecked(int col, int row) const {
    return ValidCell(col, row) &&
           FRows[static_cast<size_t>(row - 1)][static_cast<size_t>(col)].Checked;
}

void TRLData::SetCellChecked(int col, int row, bool v) {
    if (ValidCell(col, row))
        FRows[static_cast<size_t>(row - 1)][static_cast<size_t>(col)].Checked = v;
}

std::string TRLData::ColName(int col) const {
    return col >= 1 && col <= FNumCols ? FCols[static_cast<size_t>(col - 1)].Name : std::string();
}
void TRLData::SetColName(int col, std::string_view name) {
    if (col >= 1 && col <= FNumCols) FCols[static_cast<size_t>(col - 1)].Name = name;
}
std::string TRLData::ColumnFormat(int col) const {
    return col >= 1 && col <= FNumCols ? FCols[static_cast<size_t>(col - 1)].Format : std::string();
}
void TRLData::SetColumnFormat(int col, std::string_view fmt) {
    if (col >= 1 && col <= FNumCols) FCols[static_cast<size_t>(col - 1)].Format = fmt;
}
bool TRLData::CheckedColumn(int col) const {
    return col >= 1 && col <= FNumCols && FCols[static_cast<size_t>(col - 1)].Checked;
}
void TRLData::SetCheckedColumn(int col, bool v) {
    if (col >= 1 && col <= FNumCols) FCols[static_cast<size_t>(col - 1)].Checked = v;
}

std::string TRLData::FormatXML(std::string_view dataID) const {
    std::string out;
    auto element = [&out](std::string_view name, std::string_view attrs, std::string_view text) {
        out += '<';
        out += name;
        out += attrs;
        out += '>';
        out += RLEscapeText(text);
        out += "</";
        out += name;
        out += ">\r\n";
    };
    auto ix = [](int c) { return " ix=\"" + std::to_string(c) + "\""; };
    out += "<?xml version=\"1.0\"?>\r\n\r\n<!-- TRLData / SDL Component Suite -->\r\n";
    out += "<replist sig=\"SDLCSuite\" vers=\"1200\" id=\"" +
           ReplaceAll(RLEscapeText(dataID), "\"", "&quot;") + "\">\r\n";
    element("comment", "", Comment);
    element("numcols", "", std::to_string(FNumCols));
    element("numrows", "", std::to_string(NumRows()));
    element("commonheader", "", CommonHeader);
    for (int c = 1; c <= FNumCols; ++c) element("colname", ix(c), ColName(c));
    for (int c = 1; c <= FNumCols; ++c)
        if (!ColumnFormat(c).empty()) element("columnformat", ix(c), ColumnFormat(c));
    for (int c = 1; c <= FNumCols; ++c)
        if (CheckedColumn(c)) out += "<checkedcolumn" + ix(c) + " />\r\n";
    for (int r = 1; r <= NumRows(); ++r) {
        for (int c = 0; c <= FNumCols; ++c) {
            const TCell& cell = FRows[static_cast<size_t>(r - 1)][static_cast<size_t>(c)];
            if (cell.Text.empty()) continue;
            std::string_view text = cell.Text;
            if (CheckedColumn(c)) {
                if (text == " ") continue;
                size_t p = 0;
                NextCodePoint(text, p);  // the check-mark slot
                text.remove_prefix(p);
            }
            std::string attrs = ix(c) + " iy=\"" + std::to_string(r) + "\"";
            if (cell.Checked) attrs += " checked=\"\"";
            element("cell", attrs, text);
        }
    }
    out += "</replist>\r\n";
    return out;
}

bool TRLData::SaveAsXMLFile(const std::filesystem::path& fname, std::string_view dataID) const {
    return WriteFileAtomic(fname, FormatXML(dataID));
}

bool TRLData::ReadFromXMLFile(const std::filesystem::path& fname, std::string_view dataID) {
    std::string bytes;
    if (!ReadFileBytes(fname, bytes)) {
        Clear();
        return false;
    }
    return ReadFromXML(bytes, dataID);
}

namespace {

// The text of the table file as UTF-8, and its lower-case copy (same byte positions).
struct TXmlText {
    std::string Text, Lower;
};

TXmlText DecodeXmlText(std::string_view bytes) {
    TXmlText t;
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        t.Text = SanitizeUtf8(bytes.substr(3));
    else
        t.Text = Cp1252ToUtf8(bytes);
    t.Lower = LowerCase(t.Text);
    return t;
}

// Where the elements of the table begin: after the opening tag of the first "<replist"
// line of the suite whose identifier is wantID (any identifier when it is empty); npos
// when there is none.
size_t FindRepListStart(const TXmlText& x, std::string_view wantID) {
    for (size_t ls = 0; ls < x.Text.size();) {
        size_t le = x.Text.find('\n', ls);
        if (le == std::string::npos) le = x.Text.size();
        std::string_view line(x.Lower.data() + ls, le - ls);
        const size_t tagAt = line.find("<replist");
        if (tagAt != std::string_view::npos && line.find("sdlcsuite") != std::string_view::npos) {
            const size_t tagEnd = line.find('>', tagAt);
            std::string_view tag(
                x.Text.data() + ls + tagAt + 1,
                (tagEnd == std::string_view::npos ? line.size() : tagEnd) - tagAt - 1);
            bool found = false;
            if (wantID.empty() || LowerCase(TagAttribute(tag, "id", found)) == wantID)
                return tagEnd == std::string_view::npos ? le : ls + tagEnd + 1;
        }
        ls = le + 1;
    }
    return std::string::npos;
}

// One element of the table: its lower-case name, the text of its opening tag and its
// decoded content.
struct TXmlElement {
    std::string Name;
    std::string_view Tag;
    std::string Content;
};

enum TXmlStep { xsElement, xsEnd, xsBroken };

// The next element from pos on (comments and declarations skipped); pos moves past it.
// xsEnd at "</replist>", xsBroken at anything that is no element of the table.
TXmlStep NextXmlElement(const TXmlText& x, size_t& pos, TXmlElement& el) {
    const std::string& text = x.Text;
    for (;;) {
        const size_t lt = text.find('<', pos);
        if (lt == std::string::npos) return xsBroken;
        if (text.compare(lt, 4, "<!--") == 0) {
            const size_t e = text.find("-->", lt + 4);
            if (e == std::string::npos) return xsBroken;
            pos = e + 3;
            continue;
        }
        const size_t gt = text.find('>', lt + 1);
        if (gt == std::string::npos) return xsBroken;
        pos = gt + 1;
        if (text.compare(lt, 2, "<!") == 0) continue;
        el.Tag = std::string_view(text.data() + lt + 1, gt - lt - 1);
        size_t nameEnd = 0;
        while (nameEnd < el.Tag.size() && el.Tag[nameEnd] > ' ' &&
               (el.Tag[nameEnd] != '/' || nameEnd == 0))
            ++nameEnd;
        el.Name = LowerCase(el.Tag.substr(0, nameEnd));
        if (el.Name == "/replist") return xsEnd;
        static constexpr std::string_view kKnown[] = {
            "numcols",      "numrows",      "colname", "checkedcolumn",
            "commonheader", "columnformat", "cell",    "comment"};
        if (std::find(std::begin(kKnown), std::end(kKnown), el.Name) == std::end(kKnown))
            return xsBroken;
        el.Content.clear();
        if (!el.Tag.empty() && el.Tag.back() == '/') return xsElement;  // self-closing
        const std::string closing = "</" + el.Name;
        size_t ce = pos;
        // The closing tag must end the name ("</cell>", not "</cellar>").
        for (;;) {
            ce = x.Lower.find(closing, ce);
            if (ce == std::string::npos) return xsBroken;
            const size_t after = ce + closing.size();
            if (after >= x.Lower.size() || x.Lower[after] == '>' || x.Lower[after] <= ' ') break;
            ce = after;
        }
        el.Content = RLDecodeText(std::string_view(text).substr(pos, ce - pos));
        const size_t ceEnd = text.find('>', ce);
        pos = ceEnd == std::string::npos ? text.size() : ceEnd + 1;
        return xsElement;
    }
}

}  // namespace

// Applies one element to the table; false for a size that is no count or too large.
bool TRLData::ApplyXmlElement(std::string_view name, std::string_view tag,
                              const std::string& content) {
    if (name == "numcols" || name == "numrows") {
        int32_t n = 0;
        if (!TryStrToInt(Trim(content), n) || n < 0) return false;
        const int64_t cols = name == "numcols" ? n : FNumCols;
        const int64_t rows = name == "numrows" ? n : NumRows();
        if ((cols + 1) * std::max<int64_t>(rows, 1) > kMaxCells) return false;
        if (name == "numcols")
            SetNumCols(n);
        else
            SetNumRows(n);
    } else if (name == "colname") {
        SetColName(AttrInt(tag, "ix"), content);
    } else if (name == "columnformat") {
        SetColumnFormat(AttrInt(tag, "ix"), content);
    } else if (name == "checkedcolumn") {
        SetCheckedColumn(AttrInt(tag, "ix"), true);
    } else if (name == "commonheader") {
        CommonHeader = content;
    } else if (name == "comment") {
        Comment = content;
    } else {  // cell
        const int c = AttrInt(tag, "ix"), r = AttrInt(tag, "iy");
        SetElem(c, r, CheckedColumn(c) ? " " + content : content);
        bool checked = false;
        TagAttribute(tag, "checked", checked);
        if (checked) SetCellChecked(c, r, true);
    }
    return true;
}

bool TRLData::ReadFromXML(std::string_view bytes, std::string_view dataID) {
    Clear();
    const TXmlText x = DecodeXmlText(bytes);
    size_t pos = FindRepListStart(x, LowerCase(dataID));
    if (pos == std::string::npos) return false;
    // Elements are applied as they come: a damaged file leaves what was read before it.
    TXmlElement el;
    for (;;) {
        switch (NextXmlElement(x, pos, el)) {
            case xsEnd:
                return true;
            case xsBroken:
                return false;
            case xsElement:
                if (!ApplyXmlElement(el.Name, el.Tag, el.Content)) return false;
                break;
        }
    }
}

}  // namespace velt
