// GUI customisation: defaults, registry form and customisation file.
#include "startup/commdata_custgui.h"

#include <array>
#include <utility>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace velt {
namespace {

constexpr std::array<std::string_view, 28> kBrandKeyNames = {
    "",
    "date",
    "id",
    "splashscreen",
    "evalmodules",
    "showdisabledbuttons",
    "colorshortcut1",
    "colorshortcut2",
    "gradienttype",
    "colorbg",
    "colorgrid",
    "bgimage",
    "ribboncaption",
    "usebgimage",
    "bgimgaligned",
    "iconfname",
    "suppressupdtmsg",
    "finalmsgabout",
    "aboutlink1text",
    "aboutlink1url",
    "aboutlink2text",
    "aboutlink2url",
    "colabouttop",
    "colaboutbottom",
    "importmenu",
    "bgbotlayer",
    "bgtoplayer",
    "showbggrid",
};

// Order of the lines of a customisation file.
constexpr TBrandKey kFileOrder[] = {
    bkIconFName,           bkColorShortcut1,  bkColorShortcut2, bkGradientType, bkColorBg,
    bkColorGrid,           bkSuppressUpdtMsg, bkBgBotLayer,     bkBgTopLayer,   bkShowBgGrid,
    bkShowDisabledButtons, bkRibbonCaption,   bkFinalMsgAbout,  bkColAboutTop,  bkColAboutBottom,
    bkAboutLink1Text,      bkAboutLink1URL,   bkAboutLink2Text, bkAboutLink2URL};

// Defaults of the maker's own about box.
const char kDefaultFinalMsg[] =
    "Veltrano is developed by Tovani Software.\\nhttps://www.tovani.com/veltrano";
const char kDefaultLink1URL[] = "https://www.tovani.com/veltrano/forum";
const char kDefaultLink2URL[] = "https://www.tovani.com/veltrano";

}  // namespace

std::string_view BrandKeyName(TBrandKey k) {
    return k < kBrandKeyNames.size() ? kBrandKeyNames[k] : std::string_view();
}

TBrandKey BrandKeyOf(std::string_view key) {
    for (size_t i = 1; i < kBrandKeyNames.size(); ++i)
        if (SameText(key, kBrandKeyNames[i])) return static_cast<TBrandKey>(i);
    return bkNone;
}

TColor HexTextToColor(std::string_view s) {
    uint32_t v = 0;
    return TryHexToInt(s, v) ? static_cast<TColor>(v) : 0;
}

std::string ColorToHexText(TColor c) { return IntToHex(static_cast<uint32_t>(c), 8); }

bool TextToBool(std::string_view s) { return LowerCase(s) == "true"; }

std::string BoolToText(bool b) { return b ? "TRUE" : "FALSE"; }

TCustGUIProps::TCustGUIProps(TComponent* AOwner) : TComponent(AOwner) { SetDefaultSettings(); }

void TCustGUIProps::SetDefaultSettings() {
    ColorShortCutBar1 = clBtnFace;
    ColorShortCutBar2 = clWhite;
    ColGradient = 0;
    ColorBackground = 0xF0FBFF;
    ColorBGGrid = 0xE8E8E0;
    ColorAboutTop = 0xE6E6E6;
    ColorAboutBottom = 0x844221;
    FNameBottomLayerBG.clear();
    FNameTopLayerBG.clear();
    ShowBGGrid = true;
    SuppressUpdtMsg = false;
    CustCaption = "Tovani Veltrano";
    ShowDisabledButtons = true;
    IconFName = "veltrano.ico";
    FinalMsgAbout = kDefaultFinalMsg;
    AboutLink1Text = "Go to the Veltrano Discussion Group";
    ABoutLink1URL = kDefaultLink1URL;
    AboutLink2Text = "Visit the Veltrano Website";
    ABoutLink2URL = kDefaultLink2URL;
}

void TCustGUIProps::Assign(const TComponent& Source) {
    const auto* s = dynamic_cast<const TCustGUIProps*>(&Source);
    if (!s) {
        TComponent::Assign(Source);
        return;
    }
    ColorShortCutBar1 = s->ColorShortCutBar1;
    ColorShortCutBar2 = s->ColorShortCutBar2;
    ColGradient = s->ColGradient;
    ColorBackground = s->ColorBackground;
    ColorBGGrid = s->ColorBGGrid;
    ColorAboutTop = s->ColorAboutTop;
    ColorAboutBottom = s->ColorAboutBottom;
    FNameBottomLayerBG = s->FNameBottomLayerBG;
    FNameTopLayerBG = s->FNameTopLayerBG;
    ShowBGGrid = s->ShowBGGrid;
    SuppressUpdtMsg = s->SuppressUpdtMsg;
    CustCaption = s->CustCaption;
    ShowDisabledButtons = s->ShowDisabledButtons;
    IconFName = s->IconFName;
    FinalMsgAbout = s->FinalMsgAbout;
    AboutLink1Text = s->AboutLink1Text;
    ABoutLink1URL = s->ABoutLink1URL;
    AboutLink2Text = s->AboutLink2Text;
    ABoutLink2URL = s->ABoutLink2URL;
}

void TCustGUIProps::SaveToRegistry() const {
    const std::pair<const char*, std::string> values[] = {
        {"CaptStr", CustCaption},
        {"IconFName", IconFName},
        {"ColorAboutTop", ColorToHexText(ColorAboutTop)},
        {"ColorAboutBottom", ColorToHexText(ColorAboutBottom)},
        {"ColorShortCutBar1", ColorToHexText(ColorShortCutBar1)},
        {"ColorShortCutBar2", ColorToHexText(ColorShortCutBar2)},
        {"ColGradient", std::to_string(ColGradient)},
        {"ColorBackground", ColorToHexText(ColorBackground)},
        {"ColorBGGrid", ColorToHexText(ColorBGGrid)},
        {"SuppressUpdtMsg", BoolToText(SuppressUpdtMsg)},
        {"FNameBottomLayerBG", FNameBottomLayerBG},
        {"FNameTopLayerBG", FNameTopLayerBG},
        {"ShowBGGrid", BoolToText(ShowBGGrid)},
        {"ShowDisabledButtons", BoolToText(ShowDisabledButtons)},
        {"FinalMsgAbout", FinalMsgAbout},
        {"AboutLink1Text", AboutLink1Text},
        {"AboutLink1URL", ABoutLink1URL},
        {"AboutLink2Text", AboutLink2Text},
        {"AboutLink2URL", ABoutLink2URL},
    };
    bool ok = RegUpdate([&values](TRegistryData& reg) {
        reg.OpenKey(RegKeyCustomization);
        for (const auto& [name, text] : values) reg.SetString(RegKeyCustomization, name, text);
        return true;
    });
    if (!ok) throw EInOutError("Cannot write the registry key " + std::string(RegKeyCustomization));
}

void TCustGUIProps::LoadFromRegistry() {
    const TRegistryData reg = RegLoad();
    auto text = [&reg](std::string_view name) { return reg.ValueText(RegKeyCustomization, name); };
    auto ifSet = [&text](std::string_view name, auto apply) {
        std::string v = text(name);
        if (!v.empty()) apply(v);
    };
    ifSet("CaptStr", [this](const std::string& v) { CustCaption = v; });
    ifSet("IconFName", [this](const std::string& v) { IconFName = v; });
    ifSet("ColorShortCutBar1",
          [this](const std::string& v) { ColorShortCutBar1 = HexTextToColor(v); });
    ifSet("ColorShortCutBar2",
          [this](const std::string& v) { ColorShortCutBar2 = HexTextToColor(v); });
    ifSet("ColorAboutTop", [this](const std::string& v) { ColorAboutTop = HexTextToColor(v); });
    ifSet("ColorAboutBottom",
          [this](const std::string& v) { ColorAboutBottom = HexTextToColor(v); });
    ifSet("ColGradient", [this](const std::string& v) { ColGradient = StrToInt(v); });
    ifSet("ColorBackground", [this](const std::string& v) { ColorBackground = HexTextToColor(v); });
    ifSet("ColorBGGrid", [this](const std::string& v) { ColorBGGrid = HexTextToColor(v); });

    FNameBottomLayerBG = text("FNameBottomLayerBG");
    FNameTopLayerBG = text("FNameTopLayerBG");
    ShowBGGrid = TextToBool(text("ShowBGGrid"));
    ShowDisabledButtons = TextToBool(text("ShowDisabledButtons"));
    FinalMsgAbout = text("FinalMsgAbout");
    AboutLink1Text = text("AboutLink1Text");
    ABoutLink1URL = text("AboutLink1URL");
    AboutLink2Text = text("AboutLink2Text");
    ABoutLink2URL = text("AboutLink2URL");
    SuppressUpdtMsg = TextToBool(text("SuppressUpdtMsg"));

    if (!reg.FindValue(RegKeyCustomization, "ShowBGGrid"))
        ApplyOlderBackground(TextToBool(text("UseBgImage")), TextToBool(text("BGImgAligned")),
                             text("BGImageFName"));
}

void TCustGUIProps::ApplyOlderBackground(bool useBgImage, bool aligned,
                                         std::string_view imageName) {
    if (!useBgImage) {
        ShowBGGrid = true;
        FNameBottomLayerBG.clear();
        FNameTopLayerBG.clear();
        return;
    }
    ShowBGGrid = false;
    if (aligned) {
        FNameBottomLayerBG = imageName;
        FNameTopLayerBG.clear();
    } else {
        FNameTopLayerBG = imageName;
        FNameBottomLayerBG.clear();
    }
}

bool TCustGUIProps::SetByKey(TBrandKey key, std::string_view value) {
    switch (key) {
        case bkShowDisabledButtons:
            ShowDisabledButtons = TextToBool(value);
            return true;
        case bkColorShortcut1:
            ColorShortCutBar1 = HexTextToColor(value);
            return true;
        case bkColorShortcut2:
            ColorShortCutBar2 = HexTextToColor(value);
            return true;
        case bkGradientType:
            ColGradient = StrToInt(value);
            return true;
        case bkColorBg:
            ColorBackground = HexTextToColor(value);
            return true;
        case bkColorGrid:
            ColorBGGrid = HexTextToColor(value);
            return true;
        case bkRibbonCaption:
            CustCaption = value;
            return true;
        case bkIconFName:
            IconFName = value;
            return true;
        case bkSuppressUpdtMsg:
            SuppressUpdtMsg = TextToBool(value);
            return true;
        case bkFinalMsgAbout:
            FinalMsgAbout = value;
            return true;
        case bkAboutLink1Text:
            AboutLink1Text = value;
            return true;
        case bkAboutLink1URL:
            ABoutLink1URL = value;
            return true;
        case bkAboutLink2Text:
            AboutLink2Text = value;
            return true;
        case bkAboutLink2URL:
            ABoutLink2URL = value;
            return true;
        case bkColAboutTop:
            ColorAboutTop = HexTextToColor(value);
            return true;
        case bkColAboutBottom:
            ColorAboutBottom = HexTextToColor(value);
            return true;
        case bkBgBotLayer:
            FNameBottomLayerBG = value;
            return true;
        case bkBgTopLayer:
            FNameTopLayerBG = value;
            return true;
        case bkShowBgGrid:
            ShowBGGrid = TextToBool(value);
            return true;
        default:
            return false;
    }
}

void TCustGUIProps::SaveToFile(const std::filesystem::path& FName) const {
    TAtomicFile f(FName);
    for (TBrandKey k : kFileOrder) {
        std::string v;
        switch (k) {
            case bkIconFName:
                v = IconFName;
                break;
            case bkColorShortcut1:
                v = ColorToHexText(ColorShortCutBar1);
                break;
            case bkColorShortcut2:
                v = ColorToHexText(ColorShortCutBar2);
                break;
            case bkGradientType:
                v = std::to_string(ColGradient);
                break;
            case bkColorBg:
                v = ColorToHexText(ColorBackground);
                break;
            case bkColorGrid:
                v = ColorToHexText(ColorBGGrid);
                break;
            case bkSuppressUpdtMsg:
                v = BoolToText(SuppressUpdtMsg);
                break;
            case bkBgBotLayer:
                v = FNameBottomLayerBG;
                break;
            case bkBgTopLayer:
                v = FNameTopLayerBG;
                break;
            case bkShowBgGrid:
                v = BoolToText(ShowBGGrid);
                break;
            case bkShowDisabledButtons:
                v = BoolToText(ShowDisabledButtons);
                break;
            case bkRibbonCaption:
                v = CustCaption;
                break;
            case bkFinalMsgAbout:
                v = FinalMsgAbout;
                break;
            case bkColAboutTop:
                v = ColorToHexText(ColorAboutTop);
                break;
            case bkColAboutBottom:
                v = ColorToHexText(ColorAboutBottom);
                break;
            case bkAboutLink1Text:
                v = AboutLink1Text;
                break;
            case bkAboutLink1URL:
                v = ABoutLink1URL;
                break;
            case bkAboutLink2Text:
                v = AboutLink2Text;
                break;
            case bkAboutLink2URL:
                v = ABoutLink2URL;
                break;
            default:
                break;
        }
        f.WriteLine(Utf8ToCp1252(std::string(BrandKeyName(k)) + "=" + v));
    }
    std::string err;
    if (!f.Commit(&err))
        throw EInOutError("Cannot write the customisation file " + FName.string() + ": " + err);
}

void TCustGUIProps::LoadFromFile(const std::filesystem::path& FName) {
    std::string bytes;
    if (!ReadFileBytes(FName, bytes))
        throw EInOutError("Cannot read the customisation file " + FName.string());
    LoadFromText(bytes);
}

void TCustGUIProps::LoadFromText(std::string_view bytes) {
    bool useBgImage = false, bgImgAligned = false, layerKeys = false;
    std::string bgImage;
    for (const std::string& line : SplitLines(DecodeTextFileBytes(bytes))) {
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string key = Trim(std::string_view(line).substr(0, eq));
        std::string value = Trim(std::string_view(line).substr(eq + 1));
        TBrandKey k = BrandKeyOf(key);
        switch (k) {
            case bkBgImage:
                bgImage = value;
                break;
            case bkUseBgImage:
                useBgImage = TextToBool(value);
                break;
            case bkBgImgAligned:
                bgImgAligned = TextToBool(value);
                break;
            case bkBgBotLayer:
            case bkBgTopLayer:
            case bkShowBgGrid:
                layerKeys = true;
                SetByKey(k, value);
                break;
            default:
                SetByKey(k, value);
                break;  // date, id, ... are no customisation
        }
    }
    if (!layerKeys) ApplyOlderBackground(useBgImage, bgImgAligned, bgImage);
}

}  // namespace velt
