// GUI customisation: defaults, registry form (with the older background values) and the
// customisation file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "registry_dir_fixture.h"
#include "startup/commdata_custgui.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

constexpr std::string_view kKey = "Software\\Tovani\\Veltrano\\customization";

using CustGUITest = TRegistryDirTest;

// Every field away from its default.
void FillOdd(TCustGUIProps& p) {
    p.ColorShortCutBar1 = 0x123456;
    p.ColorShortCutBar2 = static_cast<TColor>(0xFF000005u);
    p.ColGradient = -3;
    p.ColorBackground = 0x00FF00;
    p.ColorBGGrid = 0x0000AB;
    p.ColorAboutTop = 0x010203;
    p.ColorAboutBottom = 0xABCDEF;
    p.FNameBottomLayerBG = "bot.bmp";
    p.FNameTopLayerBG = "top \xC3\xA4.png";
    p.ShowBGGrid = false;
    p.SuppressUpdtMsg = true;
    p.CustCaption = "Acme Spektral";
    p.ShowDisabledButtons = false;
    p.IconFName = "acme.ico";
    p.FinalMsgAbout = "Acme\\nhttps://acme.example";
    p.AboutLink1Text = "Forum";
    p.ABoutLink1URL = "https://acme.example/forum";
    p.AboutLink2Text = "Home";
    p.ABoutLink2URL = "https://acme.example";
}

void ExpectSame(const TCustGUIProps& a, const TCustGUIProps& b) {
    EXPECT_EQ(a.ColorShortCutBar1, b.ColorShortCutBar1);
    EXPECT_EQ(a.ColorShortCutBar2, b.ColorShortCutBar2);
    EXPECT_EQ(a.ColGradient, b.ColGradient);
    EXPECT_EQ(a.ColorBackground, b.ColorBackground);
    EXPECT_EQ(a.ColorBGGrid, b.ColorBGGrid);
    EXPECT_EQ(a.ColorAboutTop, b.ColorAboutTop);
    EXPECT_EQ(a.ColorAboutBottom, b.ColorAboutBottom);
    EXPECT_EQ(a.FNameBottomLayerBG, b.FNameBottomLayerBG);
    EXPECT_EQ(a.FNameTopLayerBG, b.FNameTopLayerBG);
    EXPECT_EQ(a.ShowBGGrid, b.ShowBGGrid);
    EXPECT_EQ(a.SuppressUpdtMsg, b.SuppressUpdtMsg);
    EXPECT_EQ(a.CustCaption, b.CustCaption);
    EXPECT_EQ(a.ShowDisabledButtons, b.ShowDisabledButtons);
    EXPECT_EQ(a.IconFName, b.IconFName);
    EXPECT_EQ(a.FinalMsgAbout, b.FinalMsgAbout);
    EXPECT_EQ(a.AboutLink1Text, b.AboutLink1Text);
    EXPECT_EQ(a.ABoutLink1URL, b.ABoutLink1URL);
    EXPECT_EQ(a.AboutLink2Text, b.AboutLink2Text);
    EXPECT_EQ(a.ABoutLink2URL, b.ABoutLink2URL);
}

TEST(CustGUIDefaults, AfterCreate) {
    TCustGUIProps p;
    EXPECT_EQ(p.ColorShortCutBar1, static_cast<TColor>(0xFF00000Fu));
    EXPECT_LT(p.ColorShortCutBar1, 0);
    EXPECT_EQ(p.ColorShortCutBar2, 0xFFFFFF);
    EXPECT_EQ(p.ColGradient, 0);
    EXPECT_EQ(p.ColorBackground, 0xF0FBFF);
    EXPECT_EQ(p.ColorBGGrid, 0xE8E8E0);
    EXPECT_EQ(p.ColorAboutTop, 0xE6E6E6);
    EXPECT_EQ(p.ColorAboutBottom, 0x844221);
    EXPECT_TRUE(p.ShowBGGrid);
    EXPECT_FALSE(p.SuppressUpdtMsg);
    EXPECT_TRUE(p.ShowDisabledButtons);
    EXPECT_EQ(p.CustCaption, "Tovani Veltrano");
    EXPECT_EQ(p.IconFName, "veltrano.ico");
    EXPECT_EQ(p.AboutLink1Text, "Go to the Veltrano Discussion Group");
    EXPECT_EQ(p.AboutLink2Text, "Visit the Veltrano Website");
    EXPECT_NE(p.FinalMsgAbout.find("\\n"), std::string::npos);  // two lines
    EXPECT_TRUE(p.FNameBottomLayerBG.empty() && p.FNameTopLayerBG.empty());
}

TEST(CustGUITextForms, ColoursAndBooleans) {
    EXPECT_EQ(ColorToHexText(static_cast<TColor>(0xFF00000Fu)), "FF00000F");
    EXPECT_EQ(ColorToHexText(0xAB), "000000AB");
    const std::pair<const char*, TColor> colours[] = {
        {"FF00000F", static_cast<TColor>(0xFF00000Fu)},
        {"  $00ff00", 0x00FF00},
        {"", 0},
        {"12xyz", 0x12},
        {"$", 0},
        {"zz", 0}};
    for (auto [text, want] : colours) EXPECT_EQ(HexTextToColor(text), want) << text;
    EXPECT_TRUE(TextToBool("True"));
    EXPECT_TRUE(TextToBool("TRUE"));
    EXPECT_FALSE(TextToBool(" true"));
    EXPECT_FALSE(TextToBool("yes"));
}

TEST_F(CustGUITest, RegistryRoundTripRestoresEveryField) {
    TCustGUIProps a;
    FillOdd(a);
    a.SaveToRegistry();
    EXPECT_EQ(RegReadString(kKey, "ColorShortCutBar2"), "FF000005");
    EXPECT_EQ(RegReadString(kKey, "SuppressUpdtMsg"), "TRUE");
    EXPECT_EQ(RegReadString(kKey, "ShowBGGrid"), "FALSE");
    EXPECT_EQ(RegReadString(kKey, "ColGradient"), "-3");
    EXPECT_EQ(RegReadString(kKey, "CaptStr"), "Acme Spektral");
    EXPECT_EQ(RegReadString(kKey, "AboutLink1URL"), "https://acme.example/forum");
    EXPECT_FALSE(RegValueExists(kKey, "UseBgImage"));  // read-only values are not written
    TCustGUIProps b;
    b.LoadFromRegistry();
    ExpectSame(a, b);
}

TEST_F(CustGUITest, EmptyKeyKeepsLookButClearsTextsAndSwitches) {
    TCustGUIProps p;
    FillOdd(p);
    TCustGUIProps before;
    before.Assign(p);
    p.LoadFromRegistry();
    EXPECT_EQ(p.CustCaption, before.CustCaption);
    EXPECT_EQ(p.IconFName, before.IconFName);
    EXPECT_EQ(p.ColorShortCutBar1, before.ColorShortCutBar1);
    EXPECT_EQ(p.ColorShortCutBar2, before.ColorShortCutBar2);
    EXPECT_EQ(p.ColorAboutTop, before.ColorAboutTop);
    EXPECT_EQ(p.ColorAboutBottom, before.ColorAboutBottom);
    EXPECT_EQ(p.ColGradient, before.ColGradient);
    EXPECT_EQ(p.ColorBackground, before.ColorBackground);
    EXPECT_EQ(p.ColorBGGrid, before.ColorBGGrid);
    EXPECT_EQ(p.FinalMsgAbout, "");
    EXPECT_EQ(p.AboutLink1Text, "");
    EXPECT_EQ(p.ABoutLink1URL, "");
    EXPECT_EQ(p.AboutLink2Text, "");
    EXPECT_EQ(p.ABoutLink2URL, "");
    EXPECT_EQ(p.FNameBottomLayerBG, "");
    EXPECT_EQ(p.FNameTopLayerBG, "");
    EXPECT_FALSE(p.ShowDisabledButtons);
    EXPECT_FALSE(p.SuppressUpdtMsg);
    EXPECT_TRUE(p.ShowBGGrid);
}

TEST_F(CustGUITest, OlderBackgroundValuesDecideWithoutShowBGGrid) {
    struct Row {
        const char* Name;
        const char* Use;
        const char* Aligned;
        bool Grid;
        const char* Bottom;
        const char* Top;
    };
    const Row rows[] = {
        {"picture on the top layer", "True", "false", false, "", "pic.bmp"},
        {"aligned picture on the bottom layer", "true", "TRUE", false, "pic.bmp", ""},
        {"no picture: grid", "no", "TRUE", true, "", ""},
    };
    for (const Row& r : rows) {
        ASSERT_TRUE(RegDeleteKey(kKey));
        ASSERT_TRUE(RegWriteString(kKey, "UseBgImage", r.Use));
        ASSERT_TRUE(RegWriteString(kKey, "BGImgAligned", r.Aligned));
        ASSERT_TRUE(RegWriteString(kKey, "BGImageFName", "pic.bmp"));
        TCustGUIProps p;
        p.LoadFromRegistry();
        EXPECT_EQ(p.ShowBGGrid, r.Grid) << r.Name;
        EXPECT_EQ(p.FNameBottomLayerBG, r.Bottom) << r.Name;
        EXPECT_EQ(p.FNameTopLayerBG, r.Top) << r.Name;
    }
    // Once "ShowBGGrid" exists the older values are ignored.
    ASSERT_TRUE(RegWriteString(kKey, "ShowBGGrid", "FALSE"));
    ASSERT_TRUE(RegWriteString(kKey, "UseBgImage", "true"));
    TCustGUIProps p;
    p.LoadFromRegistry();
    EXPECT_FALSE(p.ShowBGGrid);
    EXPECT_EQ(p.FNameTopLayerBG, "");
}

TEST_F(CustGUITest, RegistryGradientForms) {
    ASSERT_TRUE(RegWriteDWord(kKey, "ColGradient", 2));
    TCustGUIProps p;
    p.LoadFromRegistry();
    EXPECT_EQ(p.ColGradient, 2);
    ASSERT_TRUE(RegWriteString(kKey, "ColGradient", "two"));
    ASSERT_TRUE(RegWriteString(kKey, "CaptStr", "Read before"));
    EXPECT_THROW(p.LoadFromRegistry(), EConvertError);
    EXPECT_EQ(p.CustCaption, "Read before");
}

// The customisation file, written out by hand (Windows-1252, CR LF).
const char kFileOfOdd[] =
    "iconfname=acme.ico\r\n"
    "colorshortcut1=00123456\r\n"
    "colorshortcut2=FF000005\r\n"
    "gradienttype=-3\r\n"
    "colorbg=0000FF00\r\n"
    "colorgrid=000000AB\r\n"
    "suppressupdtmsg=TRUE\r\n"
    "bgbotlayer=bot.bmp\r\n"
    "bgtoplayer=top \xE4.png\r\n"
    "showbggrid=FALSE\r\n"
    "showdisabledbuttons=FALSE\r\n"
    "ribboncaption=Acme Spektral\r\n"
    "finalmsgabout=Acme\\nhttps://acme.example\r\n"
    "colabouttop=00010203\r\n"
    "colaboutbottom=00ABCDEF\r\n"
    "aboutlink1text=Forum\r\n"
    "aboutlink1url=https://acme.example/forum\r\n"
    "aboutlink2text=Home\r\n"
    "aboutlink2url=https://acme.example\r\n";

TEST_F(CustGUITest, FileMatchesHandWrittenBytesAndReadsBack) {
    TCustGUIProps a;
    FillOdd(a);
    fs::path f = FDir / "cust.txt";
    a.SaveToFile(f);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(f, bytes));
    EXPECT_EQ(bytes, kFileOfOdd);
    TCustGUIProps b;
    b.LoadFromFile(f);
    ExpectSame(a, b);
}

TEST_F(CustGUITest, FileKeysIgnoreCaseAndBlanks) {
    TCustGUIProps p;
    p.LoadFromText(
        "ColorBG = $00FF00\r\nRIBBONCAPTION=  My Caption  \r\nno equals sign\r\n"
        "unknownkey=1\r\nid=ignored\r\ndate=20240101000000\r\n");
    EXPECT_EQ(p.ColorBackground, 0x00FF00);
    EXPECT_EQ(p.CustCaption, "My Caption");
    EXPECT_TRUE(p.ShowBGGrid);
}

TEST_F(CustGUITest, FileOlderBackgroundKeys) {
    TCustGUIProps p;
    p.LoadFromText("bgimage=old.bmp\r\nusebgimage=true\r\n");
    EXPECT_FALSE(p.ShowBGGrid);
    EXPECT_EQ(p.FNameTopLayerBG, "old.bmp");
    EXPECT_EQ(p.FNameBottomLayerBG, "");
    p.LoadFromText("bgimage=old.bmp\r\nusebgimage=true\r\nbgimgaligned=TRUE\r\n");
    EXPECT_EQ(p.FNameBottomLayerBG, "old.bmp");
    EXPECT_EQ(p.FNameTopLayerBG, "");
    // A layer key in the file wins over the older keys.
    p.LoadFromText("bgimage=old.bmp\r\nusebgimage=true\r\nbgtoplayer=new.bmp\r\n");
    EXPECT_EQ(p.FNameTopLayerBG, "new.bmp");
    EXPECT_EQ(p.FNameBottomLayerBG, "old.bmp");  // left from before
}

TEST_F(CustGUITest, FileErrors) {
    TCustGUIProps p;
    EXPECT_THROW(p.LoadFromFile(FDir / "missing.txt"), EInOutError);
    EXPECT_THROW(p.SaveToFile(FDir / "no/such/dir/cust.txt"), EInOutError);
    EXPECT_THROW(p.LoadFromText("ribboncaption=Kept\r\ngradienttype=abc\r\n"), EConvertError);
    EXPECT_EQ(p.CustCaption, "Kept");
}

TEST(CustGUIText, ByteOrderMarks) {
    EXPECT_EQ(DecodeTextFileBytes("\xEF\xBB\xBFk=\xC3\xA4"), "k=\xC3\xA4");
    EXPECT_EQ(DecodeTextFileBytes(std::string("\xFF\xFEk\0=\0\xE4\0", 8)), "k=\xC3\xA4");
    EXPECT_EQ(DecodeTextFileBytes(std::string("\xFE\xFF\0k\0=\0\xE4", 8)), "k=\xC3\xA4");
    EXPECT_EQ(DecodeTextFileBytes("k=\xE4\x80"), "k=\xC3\xA4\xE2\x82\xAC");
}

}  // namespace
}  // namespace velt
