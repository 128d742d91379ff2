// TMetaData: the processing protocol, an HTML document with the newest entry first.
#include <string>
#include <string_view>

#include "core/bm_metadata.h"
#include "platform/datetime.h"
#include "platform/text.h"

namespace velt {

namespace {

constexpr std::string_view kEmptyProtocol =
    "<html><head><title>Veltrano Action Protocol</title><meta content=\"text/html; "
    "charset=iso-8859-1\" http-equiv=Content-Type></head><body></body></html>";

// Decodes the entity starting at s[i] == '&'; false (nothing consumed) when it is none.
bool DecodeEntity(std::string_view s, size_t& i, std::string& out) {
    const size_t semi = s.find(';', i);
    if (semi == std::string_view::npos || semi - i > 10) return false;
    const std::string_view name = s.substr(i + 1, semi - i - 1);
    uint32_t cp = 0;
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty()) return false;
        for (char c : digits) {
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0) return false;
            cp = cp * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
            if (cp > 0x10FFFF) cp = 0x110000;  // saturate; becomes "?"
        }
    } else {
        static const struct {
            const char* name;
            uint32_t cp;
        } kNamed[] = {{"amp", '&'},   {"lt", '<'},     {"gt", '>'},      {"quot", '"'},
                      {"apos", '\''}, {"nbsp", 0xA0},  {"auml", 0xE4},   {"ouml", 0xF6},
                      {"uuml", 0xFC}, {"szlig", 0xDF}, {"eacute", 0xE9}, {"egrave", 0xE8},
                      {"copy", 0xA9}, {"deg", 0xB0},   {"micro", 0xB5}};
        bool found = false;
        for (const auto& e : kNamed)
            if (name == e.name) {
                cp = e.cp;
                found = true;
                break;
            }
        if (!found) return false;
    }
    // NUL, surrogates and numbers beyond Unicode name no character.
    if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = '?';
    AppendUtf8(out, static_cast<char32_t>(cp));
    i = semi + 1;
    return true;
}

// Tags that start a new line in the plain-text form.
bool IsBreakTag(std::string_view tagName) {
    return tagName == "p" || tagName == "br" || tagName == "tr" || tagName == "/ul" ||
           tagName == "li";
}

}  // namespace

std::string HtmlToText(std::string_view html) {
    const std::string lower = LowerCase(html);
    const std::string_view s = lower;
    std::string out;
    size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '<') {
            const size_t close = s.find('>', i);
            const size_t end = close == std::string_view::npos ? s.size() : close;
            size_t n = i + 1;
            while (n < end && s[n] != ' ' && s[n] != '\t' && s[n] != '\r' && s[n] != '\n' &&
                   !(s[n] == '/' && n > i + 1))
                ++n;
            if (IsBreakTag(s.substr(i + 1, n - i - 1))) out += "\r\n";
            i = close == std::string_view::npos ? s.size() : close + 1;
        } else if (c == '&' && DecodeEntity(s, i, out)) {
            // consumed
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

void TMetaData::InitProtocol(const std::string& Statement, const std::vector<std::string>& Params) {
    DFileProtocol = std::string(kEmptyProtocol);
    AddToProtocol(Statement, Params);
}

void TMetaData::AddToProtocol(const std::string& Statement,
                              const std::vector<std::string>& Params) {
    std::string entry = "<p>" + FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + ": " + Statement;
    if (!Params.empty()) {
        entry += "<ul>";
        for (const std::string& p : Params) entry += "<li>" + p;
        entry += "</ul>";
    }
    entry += "</p>\r\n";
    const size_t body = DFileProtocol.find("<body>");
    if (body == std::string::npos)
        DFileProtocol.insert(0, entry);
    else
        DFileProtocol.insert(body + 6, entry);
}

std::string TMetaData::GetProtocol(bool AsHTML) const {
    const size_t open = FindText(DFileProtocol, "<body>");
    const size_t close = FindText(DFileProtocol, "</body>");
    if (open == std::string::npos || close == std::string::npos || close < open + 6) return "";
    const std::string_view body =
        std::string_view(DFileProtocol).substr(open + 6, close - open - 6);
    return AsHTML ? std::string(body) : HtmlToText(body);
}

}  // namespace velt
