// Recognition and summary of the start-up files that velt info shows besides the data
// files: branding definition (digest and pictures checked), language file, registry file,
// palette and LIBS line descriptor file.
#include <filesystem>

#include "cli/cli_common.h"
#include "formats/formats_items.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "startup/branding_digest.h"

namespace velt::cli {

namespace {

namespace fs = std::filesystem;

using formats::Add;
using formats::AddJson;
using formats::AddJsonBool;
using formats::AddJsonNum;
using formats::AddNum;
using formats::Fail;

// The start-up's code of a picture key whose file is missing or changed.
int32_t PictureCode(const std::string& key) {
    if (SameText(key, "splashscreen")) return -3;
    if (SameText(key, "iconfname")) return -5;
    if (SameText(key, "bgtoplayer")) return -6;
    return -4;  // bgimage, bgbotlayer
}

// One picture line "key[CRC]=file": the file below dir and its CRC-32 against the bracket;
// in JSON the picture n (from 0) of the definition.
void CheckPicture(const fs::path& dir, std::string_view line, size_t& n, TFileSummary& s) {
    const size_t eq = line.find('='), br = line.find('[');
    const std::string key = Trim(line.substr(0, std::min(eq, br)));
    if (eq == std::string_view::npos || !IsBrandPictureKey(key)) return;
    const std::string value = Trim(line.substr(eq + 1));
    const std::string crc =
        br < eq ? Trim(line.substr(br + 1, line.find(']', br) - br - 1)) : std::string();
    const fs::path pic = BrandFilePath(dir, value);
    std::error_code ec;
    const bool present = !value.empty() && fs::is_regular_file(pic, ec);
    const std::string actual = present ? BrandCrcText(pic) : std::string();
    std::string verdict = "CRC-32 matches";
    if (!present)
        verdict = "missing";
    else if (actual != crc)
        verdict = "CRC-32 " + actual + " differs from " + crc;
    Add(s, "picture-" + LowerCase(key), value + ": " + verdict, "");
    const std::string at = "/pictures/" + std::to_string(n++);
    AddJson(s, at + "/key", LowerCase(key));
    AddJson(s, at + "/file", value);
    AddJson(s, at + "/state", !present ? "missing" : actual == crc ? "matches" : "differs");
    AddJson(s, at + "/expected_crc", crc);
    if (present) AddJson(s, at + "/crc", actual);
    if (verdict != "CRC-32 matches" && s.Error.empty())
        Fail(s, PictureCode(key), "picture " + value + " " + verdict);
}

// Branding definition: "[veltbranding]", "digest=...", the setting lines; the pictures
// lie in the home directory, the file's own directory.
void SummariseBranding(const std::string& file, const std::vector<std::string>& lines,
                       TFileSummary& s) {
    const std::string expected =
        lines.size() > 1 && lines[1].find('=') != std::string::npos
            ? Trim(std::string_view(lines[1]).substr(lines[1].find('=') + 1))
            : std::string();
    const std::vector<std::string> body(lines.begin() + std::min<size_t>(2, lines.size()),
                                        lines.end());
    const bool digestOk = LowerCase(BrandingDigest(body)) == LowerCase(expected);
    Add(s, "digest", digestOk ? "matches" : "does not match the settings", "");
    AddJsonBool(s, "/digest_matches", digestOk);
    AddNum(s, "settings", static_cast<double>(body.size()), "/settings");
    bool updateKey = false;
    for (const std::string& l : body) {
        const size_t eq = l.find('=');
        const std::string key = LowerCase(Trim(std::string_view(l).substr(0, eq)));
        if (eq != std::string::npos && (key == "id" || key == "date" || key == "evalmodules"))
            Add(s, key, Trim(std::string_view(l).substr(eq + 1)), "/" + key);
        if (key == "updatekey") {
            Add(s, "update-key", "present", "");
            updateKey = true;
        }
    }
    AddJsonBool(s, "/update_key", updateKey);
    if (!digestOk) Fail(s, -2, "the digest does not match the settings");
    fs::path dir = fs::path(file).parent_path();
    if (dir.empty()) dir = ".";
    size_t pictures = 0;
    for (const std::string& l : body) CheckPicture(dir, l, pictures, s);
}

bool IsItl(const std::vector<std::string_view>& lines) {
    return !lines.empty() && StartsWithText(lines[0], "[") &&
           lines[0].find("]=") != std::string_view::npos;
}

// Language file: entries "[key]=text|$$"; the entry "$dlglanguage$" names the language.
void SummariseItl(const std::vector<std::string_view>& lines, TFileSummary& s) {
    int64_t entries = 0;
    for (std::string_view l : lines) {
        if (l.size() >= 3 && l.substr(l.size() - 3) == "|$$") ++entries;
        if (StartsWithText(l, "[$dlglanguage$]="))
            Add(s, "language", std::string(l.substr(16, l.size() - 16 - (l.size() >= 19 ? 3 : 0))),
                "/language");
    }
    AddNum(s, "entries", static_cast<double>(entries), "/entries");
}

bool IsColMap(const std::vector<std::string_view>& lines) {
    if (lines.size() < 2) return false;
    const std::vector<std::string> f = Split(Trim(lines[0]), ' ');
    int32_t a = 0, b = 0;
    return f.size() == 2 && TryStrToInt(f[0], a) && TryStrToInt(f[1], b) &&
           Trim(lines[1]).size() == 8 &&
           Trim(lines[1]).find_first_not_of("0123456789ABCDEFabcdef") == std::string::npos;
}

// Palette: "first last", a colour line per index, the pivot count.
void SummariseColMap(const std::vector<std::string_view>& lines, TFileSummary& s) {
    const std::vector<std::string> f = Split(Trim(lines[0]), ' ');
    int32_t first = 0, last = 0, pivots = 0;
    TryStrToInt(f[0], first);
    TryStrToInt(f[1], last);
    AddNum(s, "colours", std::max(0, last - first + 1), "/colours");
    const size_t at = static_cast<size_t>(std::max(0, last - first + 1)) + 1;
    if (at < lines.size() && TryStrToInt(Trim(lines[at]), pivots))
        AddNum(s, "pivots", pivots, "/pivots");
    else
        Fail(s, -1, "no pivot count after the " + std::to_string(at - 1) + " colours");
}

bool IsLibsSpdc(const std::vector<std::string_view>& lines) {
    if (lines.empty()) return false;
    const size_t colon = lines[0].find(':');
    double wl = 0.0;
    return colon != std::string_view::npos && colon <= 8 &&
           TryStrToFloat(Split(Trim(lines[0].substr(colon + 1)), ' ')[0], wl);
}

void SummariseLibsSpdc(const std::vector<std::string_view>& lines, TFileSummary& s) {
    int64_t n = 0;
    for (std::string_view l : lines) n += l.find(':') != std::string_view::npos ? 1 : 0;
    AddNum(s, "lines", static_cast<double>(n), "/lines");
}

void SummariseRegistry(std::string_view bytes, TFileSummary& s) {
    const TRegistryData reg = TRegistryData::Parse(bytes);
    size_t values = 0;
    for (const TRegKey& k : reg.Keys()) values += k.Values.size();
    AddNum(s, "keys", static_cast<double>(reg.Keys().size()), "/keys");
    AddNum(s, "values", static_cast<double>(values), "/values");
    const bool suite = reg.FindKey(RegKeyVeltrano) != nullptr;
    Add(s, "suite-key", suite ? "present" : "absent", "");
    AddJsonBool(s, "/suite_key", suite);
}

}  // namespace

bool SummariseStartupFile(const std::string& file, TFileSummary& s, std::string& kind) {
    std::string bytes;
    if (FileSize(file) > (int64_t{64} << 20) || !ReadFileBytes(file, bytes)) return false;
    const std::string text = DecodeTextFileBytes(bytes);
    const std::vector<std::string_view> lines = SplitLineViews(text);
    const std::vector<std::string> owned(lines.begin(), lines.end());
    TFileSummary r;
    AddNum(r, "bytes", static_cast<double>(bytes.size()), "/bytes");
    if (!lines.empty() && StartsWithText(lines[0], "[veltbranding]")) {
        kind = "branding";
        SummariseBranding(file, owned, r);
    } else if (!lines.empty() && StartsWithText(lines[0], "Windows Registry Editor")) {
        kind = "registry";
        SummariseRegistry(bytes, r);
    } else if (IsItl(lines)) {
        kind = "language";
        SummariseItl(lines, r);
    } else if (IsColMap(lines)) {
        kind = "palette";
        SummariseColMap(lines, r);
    } else if (IsLibsSpdc(lines)) {
        kind = "libs-line-descriptors";
        SummariseLibsSpdc(lines, r);
    } else {
        return false;
    }
    s = std::move(r);
    return true;
}

}  // namespace velt::cli
