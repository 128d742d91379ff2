// The digest that protects a branding definition file against editing and the building of
// such a file, shared by the reader in the start-up and by the vendors' writer
// tools/veltbrand.
//
// Over the setting lines (line 3 on, numbered from 1): the salt, then for each line the
// line in Windows-1252 (characters it cannot hold become "?"), one separator character
// and the line number in decimal; the separators run through printable ASCII from
// kDigestSepStart + kDigestSepStep in steps of kDigestSepStep, restarting at
// kDigestSepLow after passing kDigestSepHigh. The whole text is hashed as UTF-8 with
// SHA-1 and written as 40 lower-case hexadecimal digits.
//
// The constants are part of the file format: every branding file in the field was
// written with them, so they never change.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/sha1.h"
#include "platform/text.h"

namespace velt {

inline constexpr std::string_view kDigestSalt = "Vt#7kQ";
inline constexpr int kDigestSepStart = 37;
inline constexpr int kDigestSepStep = 11;
inline constexpr int kDigestSepLow = 33;    // "!"
inline constexpr int kDigestSepHigh = 126;  // "~"

static_assert(kDigestSalt.size() == 6);
static_assert(kDigestSepLow >= 32 && kDigestSepHigh <= 126 && kDigestSepLow < kDigestSepHigh);
static_assert(kDigestSepStart >= kDigestSepLow && kDigestSepStart <= kDigestSepHigh);

// The text that is hashed (UTF-8), separate so that tests can look at it.
inline std::string BrandingDigestText(const std::vector<std::string>& lines) {
    std::string text(kDigestSalt);
    int sep = kDigestSepStart;
    for (size_t i = 0; i < lines.size(); ++i) {
        sep += kDigestSepStep;
        if (sep > kDigestSepHigh) sep = kDigestSepLow;
        text += Cp1252ToUtf8(Utf8ToCp1252(lines[i]));
        text += static_cast<char>(sep);
        text += std::to_string(i + 1);
    }
    return text;
}

// SHA-1 of the digest text as 40 lower-case hexadecimal digits.
inline std::string BrandingDigest(const std::vector<std::string>& lines) {
    return Sha1Hex(BrandingDigestText(lines));
}

// Keys whose value names a picture (relative to the home directory); their key carries
// the picture's CRC-32 in a bracket: "splashscreen[1A2B3C4D]=veltlogo.bmp".
inline constexpr std::string_view kBrandPictureKeys[] = {"splashscreen", "bgimage", "iconfname",
                                                         "bgbotlayer", "bgtoplayer"};

inline bool IsBrandPictureKey(std::string_view key) {
    for (std::string_view k : kBrandPictureKeys)
        if (SameText(key, k)) return true;
    return false;
}

// A file name of a branding file as a path below dir; the files may name their pictures
// with Windows separators ("images\logo.bmp").
inline std::filesystem::path BrandFilePath(const std::filesystem::path& dir,
                                           std::string_view name) {
    return dir / ReplaceAll(name, "\\", "/");
}

// The CRC-32 bracket text of a file: 8 upper-case hexadecimal digits.
inline std::string BrandCrcText(const std::filesystem::path& file) {
    return IntToHex(FileCrc32(file), 8);
}

// Builds a branding definition file (UTF-8 lines, before conversion to Windows-1252)
// from plain settings lines "key=value": blank lines and lines starting with "#" are
// left out, keys and values lose their surrounding blanks and any bracket the key had,
// and every non-empty picture value gets the CRC-32 of the file below pictureDir (the
// splash picture even when empty, so that the reader rejects a file without one).
// Lines without "=" are an error. False with a message in error on failure.
inline bool MakeBrandingLines(const std::vector<std::string>& settings,
                              const std::filesystem::path& pictureDir,
                              std::vector<std::string>& out, std::string& error) {
    std::vector<std::string> body;
    for (size_t i = 0; i < settings.size(); ++i) {
        std::string line = Trim(settings[i]);
        if (line.empty() || line[0] == '#') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            error = "line " + std::to_string(i + 1) + ": no \"=\" in \"" + line + "\"";
            return false;
        }
        std::string key = Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        if (size_t br = key.find('['); br != std::string::npos) key = Trim(key.substr(0, br));
        if (IsBrandPictureKey(key) && (!value.empty() || SameText(key, "splashscreen"))) {
            std::filesystem::path pic = BrandFilePath(pictureDir, value);
            std::error_code ec;
            if (value.empty() || !std::filesystem::is_regular_file(pic, ec)) {
                error = "line " + std::to_string(i + 1) + ": picture \"" + pic.string() +
                        "\" not found";
                return false;
            }
            key += "[" + BrandCrcText(pic) + "]";
        }
        body.push_back(key + "=" + value);
    }
    out.clear();
    out.push_back("[veltbranding]");
    out.push_back("digest=" + BrandingDigest(body));
    out.insert(out.end(), body.begin(), body.end());
    return true;
}

}  // namespace velt
