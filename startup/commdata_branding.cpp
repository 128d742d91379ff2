// Reading and checking of the branding definition file.
#include "startup/commdata_branding.h"

#include <filesystem>

#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/text.h"
#include "startup/branding_digest.h"
#include "startup/commdata_custgui.h"
#include "uitext/msgdialogs.h"

namespace fs = std::filesystem;

namespace velt {

TRebrandInfo RebrandInfo;
std::string BgImageName;
bool BrandUseBgImage = false;
bool BrandBgImgAligned = false;
std::string BrandUpdateKey;
bool BrandIsMaker = true;
int32_t BrandingError = -9;

namespace {

// A setting line split into key, bracket and value (all without surrounding blanks).
struct TSettingLine {
    std::string Key;      // lower case, without the bracket
    std::string Bracket;  // text between "[" and the first "]"
    std::string Value;
};

bool SplitSettingLine(const std::string& line, TSettingLine& out) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    std::string key = Trim(std::string_view(line).substr(0, eq));
    out.Bracket.clear();
    if (size_t br = key.find('['); br != std::string::npos) {
        size_t close = key.find(']', br + 1);
        out.Bracket =
            key.substr(br + 1, close == std::string::npos ? std::string::npos : close - br - 1);
        key = Trim(std::string_view(key).substr(0, br));
    }
    out.Key = LowerCase(key);
    out.Value = Trim(std::string_view(line).substr(eq + 1));
    return true;
}

// The named file exists below HomeDir and its CRC-32 is the bracket (upper case exactly).
bool PictureMatches(const TSettingLine& s) {
    if (s.Value.empty()) return false;
    fs::path p = BrandFilePath(fs::path(HomeDir), s.Value);
    std::error_code ec;
    return fs::is_regular_file(p, ec) && BrandCrcText(p) == s.Bracket;
}

void SetDefaults() {
    RebrandInfo = TRebrandInfo{};
    RebrandInfo.Date = Now();
    BgImageName.clear();
    BrandUseBgImage = false;
    BrandBgImgAligned = false;
    BrandUpdateKey.clear();
    BrandIsMaker = true;
}

// Step 4.5 for one line; returns the error code of a failed file check (0 otherwise).
int32_t ApplySetting(const TSettingLine& s, TCustGUIProps& cust, bool& layerKeys) {
    // Not one of the customisation's keys, which leave keys they do not know alone.
    if (s.Key == kBrandUpdateKeyName) {
        BrandUpdateKey = s.Value;
        return 0;
    }
    TBrandKey k = BrandKeyOf(s.Key);
    switch (k) {
        case bkDate: {
            TDateTime d = 0;
            // An unreadable date keeps the default (the time of reading).
            if (TryParseDateTime(s.Value, "yyyyMMddHHmmss", d)) RebrandInfo.Date = d;
            return 0;
        }
        case bkID:
            RebrandInfo.ID = s.Value;
            return 0;
        case bkSplashScreen:
            RebrandInfo.SplashFName = s.Value;
            return PictureMatches(s) ? 0 : -3;
        case bkEvalModules:
            RebrandInfo.EvalModules = s.Value;
            return 0;
        case bkImportMenu:
            RebrandInfo.ImpMenu = s.Value;
            return 0;
        case bkBgImage:
            BgImageName = s.Value;
            return s.Value.empty() || PictureMatches(s) ? 0 : -4;
        case bkUseBgImage:
            BrandUseBgImage = TextToBool(s.Value);
            return 0;
        case bkBgImgAligned:
            BrandBgImgAligned = TextToBool(s.Value);
            return 0;
        case bkIconFName:
            cust.SetByKey(k, s.Value);
            return s.Value.empty() || PictureMatches(s) ? 0 : -5;
        case bkBgBotLayer:
        case bkBgTopLayer:
            layerKeys = true;
            cust.SetByKey(k, s.Value);
            if (s.Value.empty() || PictureMatches(s)) return 0;
            return k == bkBgBotLayer ? -4 : -6;
        case bkShowBgGrid:
            layerKeys = true;
            cust.SetByKey(k, s.Value);
            return 0;
        case bkGradientType:
            try {
                cust.SetByKey(k, s.Value);
            } catch (const EConvertError& e) {
                throw EConvertError(std::string("gradienttype: ") + e.what());
            }
            return 0;
        case bkNone:
            return 0;
        default:
            cust.SetByKey(k, s.Value);
            return 0;
    }
}

}  // namespace

int32_t ReadBrandingDefinition(TCustGUIProps& Cust) {
    SetDefaults();
    BrandingError = -9;
    const fs::path home(HomeDir);
    std::vector<std::string> files = FindFiles(home, "veltbranding_*.txt");
    if (files.size() > 1) {
        for (auto it = files.begin(); it != files.end(); ++it) {
            if (SameText(*it, kMakerBrandingFile)) {
                std::error_code ec;
                fs::remove(home / *it, ec);
                files.erase(it);
                break;
            }
        }
    }
    if (files.size() != 1) return BrandingError;
    BrandIsMaker = SameText(files[0], kMakerBrandingFile);

    BrandingError = 0;
    std::string bytes;
    ReadFileBytes(home / files[0], bytes);  // an unreadable file has no header line
    std::vector<std::string> lines = SplitLines(DecodeTextFileBytes(bytes));
    if (lines.empty() || lines[0].rfind("[veltbranding]", 0) != 0) return BrandingError = -1;

    std::string expected;
    if (lines.size() > 1) {
        size_t eq = lines[1].find('=');
        if (eq != std::string::npos) expected = Trim(std::string_view(lines[1]).substr(eq + 1));
    }
    lines.erase(lines.begin(), lines.begin() + std::min<size_t>(2, lines.size()));
    if (LowerCase(BrandingDigest(lines)) != LowerCase(expected)) return BrandingError = -2;

    bool layerKeys = false;
    for (const std::string& line : lines) {
        TSettingLine s;
        if (!SplitSettingLine(line, s)) continue;
        if (int32_t code = ApplySetting(s, Cust, layerKeys); code != 0) BrandingError = code;
    }
    if (!layerKeys) Cust.ApplyOlderBackground(BrandUseBgImage, BrandBgImgAligned, BgImageName);
    if (RebrandInfo.EvalModules.find("CST") != std::string::npos)
        Cust.LoadFromRegistry();
    else
        Cust.SaveToRegistry();
    return BrandingError;
}

std::string BrandingErrorMessage(int32_t code) {
    return "Veltrano cannot start because of an invalid rebranding definition file (error code: " +
           std::to_string(code) + "). Please contact your vendor to resolve the problem.";
}

bool LoadBranding(TCustGUIProps& Cust) {
    std::string message;
    try {
        if (ReadBrandingDefinition(Cust) == 0) return true;
        message = BrandingErrorMessage(BrandingError);
    } catch (const Exception& e) {
        message = std::string(
                      "Veltrano cannot start because of an invalid rebranding definition "
                      "file (") +
                  e.what() +
                  "). Please contact your vendor to resolve "
                  "the problem.";
    }
    RebrandInfo.ID.clear();
    MessageDialog(message, mtError, MsgDlgButtons({mbOK}), 0);
    return false;
}

}  // namespace velt
