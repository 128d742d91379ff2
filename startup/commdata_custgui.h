// GUI customisation of the main application (caption, icon, colours, background layers,
// about box), kept in the registry sub-key "customization" and in customisation files
// that use the key vocabulary of the branding definition file.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/component.h"
#include "platform/containers.h"
#include "platform/text.h"  // DecodeTextFileBytes, which the customisation file is read with

namespace velt {

// System colour "button face" (a negative value: high byte $FF, index 15).
inline constexpr TColor clBtnFace = static_cast<TColor>(0xFF00000Fu);
inline constexpr TColor clWhite = 0xFFFFFF;

// Keys of the branding definition file and of customisation files, numbered 1 .. 27 in
// the order of the key table.
enum TBrandKey : uint8_t {
    bkNone,
    bkDate,
    bkID,
    bkSplashScreen,
    bkEvalModules,
    bkShowDisabledButtons,
    bkColorShortcut1,
    bkColorShortcut2,
    bkGradientType,
    bkColorBg,
    bkColorGrid,
    bkBgImage,
    bkRibbonCaption,
    bkUseBgImage,
    bkBgImgAligned,
    bkIconFName,
    bkSuppressUpdtMsg,
    bkFinalMsgAbout,
    bkAboutLink1Text,
    bkAboutLink1URL,
    bkAboutLink2Text,
    bkAboutLink2URL,
    bkColAboutTop,
    bkColAboutBottom,
    bkImportMenu,
    bkBgBotLayer,
    bkBgTopLayer,
    bkShowBgGrid,
};
// The key text of a table entry ("date" .. "showbggrid"); "" for bkNone.
std::string_view BrandKeyName(TBrandKey k);
// Looks a key up (letter case ignored); bkNone when it is not in the table.
TBrandKey BrandKeyOf(std::string_view key);

// Text forms shared by the registry, the customisation file and the branding file.
// A colour: hexadecimal, leading blanks skipped, optional "$", either letter case,
// reading stops at the first other character; no digit gives 0.
TColor HexTextToColor(std::string_view s);
// Exactly 8 upper-case hexadecimal digits (clBtnFace gives "FF00000F").
std::string ColorToHexText(TColor c);
// True when the lower-cased text is "true".
bool TextToBool(std::string_view s);
std::string BoolToText(bool b);  // "TRUE" / "FALSE"

class TCustGUIProps : public TComponent {
public:
    explicit TCustGUIProps(TComponent* AOwner = nullptr);
    void Assign(const TComponent& Source) override;
    std::string ClassName() const override { return "TCustGUIProps"; }

    // Every field to its default.
    void SetDefaultSettings();

    // Writes all values of the sub-key "customization" (one locked update); raises
    // EInOutError when the registry cannot be written.
    void SaveToRegistry() const;
    // Reads the sub-key "customization": caption, icon, colours and gradient only when
    // not empty; layers, switches and about texts unconditionally; without "ShowBGGrid"
    // the older background values decide. A "ColGradient" that is not a decimal integer
    // raises EConvertError (the fields read before it keep their new values).
    void LoadFromRegistry();

    // Writes the customisation file (Windows-1252, CR LF), replacing it atomically;
    // EInOutError on failure.
    void SaveToFile(const std::filesystem::path& FName) const;
    // Reads a customisation file; EInOutError when it cannot be read, EConvertError for
    // a "gradienttype" that is not a decimal integer (values read so far are kept).
    void LoadFromFile(const std::filesystem::path& FName);
    // The same from the file's bytes.
    void LoadFromText(std::string_view bytes);

    // Sets the field that a customisation key names from its text value; false when the
    // key names no field of the customisation (date, id, splashscreen, evalmodules,
    // importmenu, bgimage, usebgimage, bgimgaligned). EConvertError for a bad gradient.
    bool SetByKey(TBrandKey key, std::string_view value);
    // The older background setting: with useBgImage no grid and the picture on the bottom
    // layer (aligned) or on the top layer; without it the grid and no layers.
    void ApplyOlderBackground(bool useBgImage, bool aligned, std::string_view imageName);

    TColor ColorShortCutBar1;
    TColor ColorShortCutBar2;
    int32_t ColGradient;
    TColor ColorBackground;
    TColor ColorBGGrid;
    TColor ColorAboutTop;
    TColor ColorAboutBottom;
    std::string FNameBottomLayerBG;
    std::string FNameTopLayerBG;
    bool ShowBGGrid;
    bool SuppressUpdtMsg;
    std::string CustCaption;
    bool ShowDisabledButtons;
    std::string IconFName;
    std::string FinalMsgAbout;  // line breaks written as backslash + "n"
    std::string AboutLink1Text;
    std::string ABoutLink1URL;
    std::string AboutLink2Text;
    std::string ABoutLink2URL;
};

}  // namespace velt
