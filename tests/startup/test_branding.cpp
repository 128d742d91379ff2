// Branding definition file: choice of the file, header and digest, picture brackets, the
// settings and the older background keys, the customisation source, and the message.
// The files are made by veltbrand (tests/data/startup/branding/veltbranding_acme.txt was
// written by the tool from acme.settings) or by the same builder the tool uses, and then
// edited here.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/gui/presenter.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "startup/branding_digest.h"
#include "startup/commdata_branding.h"
#include "startup/commdata_custgui.h"
#include "uitext/msgdialogs.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

constexpr std::string_view kCustKey = "Software\\Tovani\\Veltrano\\customization";
const fs::path kFixtures = fs::path(VELT_TEST_DATA) / "branding";

class BrandingTest : public ::testing::Test {
protected:
    void SetUp() override {
        FHome = fs::temp_directory_path() /
                ("velt_brand_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FHome);
        fs::create_directories(FHome / "img");
        for (const char* f : {"logo.bmp", "bg.bmp", "top.bmp", "img/acme.ico"})
            fs::copy_file(kFixtures / f, FHome / f);
        HomeDir = FHome.string() + "/";
        ::setenv("VELTRANO_REGISTRY", (FHome / "registry.reg").c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELTRANO_REGISTRY");
        fs::remove_all(FHome);
    }

    // A branding file made from settings lines exactly as veltbrand makes it.
    void Make(const std::string& name, const std::vector<std::string>& settings) {
        std::vector<std::string> lines;
        std::string error;
        ASSERT_TRUE(MakeBrandingLines(settings, FHome, lines, error)) << error;
        WriteLines(name, lines);
    }
    void WriteLines(const std::string& name, const std::vector<std::string>& lines) {
        ASSERT_TRUE(WriteFileAtomic(FHome / name, Utf8ToCp1252(JoinCrLf(lines))));
    }
    std::vector<std::string> ReadLines(const std::string& name) {
        std::string bytes;
        EXPECT_TRUE(ReadFileBytes(FHome / name, bytes));
        return SplitLines(Cp1252ToUtf8(bytes));
    }
    void CopyAcme(const std::string& name = "veltbranding_acme.txt") {
        fs::copy_file(kFixtures / "veltbranding_acme.txt", FHome / name);
    }
    int32_t Read() { return ReadBrandingDefinition(FCust); }

    fs::path FHome;
    TCustGUIProps FCust;
};

// ---- the digest ----

// Digest of the maker's neutral branding lines, computed by a separate script
// (tests/data/startup/branding_digest.py).
TEST(BrandingDigestTest, MatchesIndependentComputation) {
    std::vector<std::string> lines = {"date=20240208000000",
                                      "id=",
                                      "splashscreen[BA415088]=veltlogo.bmp",
                                      "evalmodules=",
                                      "ribboncaption=Tovani Veltrano",
                                      "showbggrid=TRUE"};
    EXPECT_EQ(BrandingDigest(lines), "ca10adc6608326b1c8bc6bba3efa165328cce4f5");
    // Separators: 37 + 11 = "0", then ";", "F", ... and back to "!" after "~".
    std::vector<std::string> many(10, "x");
    EXPECT_EQ(BrandingDigestText(many), "Vt#7kQx01x;2xF3xQ4x\\5xg6xr7x}8x!9x,10");
    // A character that Windows-1252 cannot hold counts as "?".
    EXPECT_EQ(BrandingDigest({"a=\xE2\x9C\x93"}), BrandingDigest({"a=?"}));
    EXPECT_NE(BrandingDigest({"a=\xC3\xA4"}), BrandingDigest({"a=?"}));
}

TEST_F(BrandingTest, FixtureWasWrittenByTheToolsBuilder) {
    std::string settings;
    ASSERT_TRUE(ReadFileBytes(kFixtures / "acme.settings", settings));
    Make("veltbranding_made.txt", SplitLines(Cp1252ToUtf8(settings)));
    std::string made, fixture;
    ASSERT_TRUE(ReadFileBytes(FHome / "veltbranding_made.txt", made));
    ASSERT_TRUE(ReadFileBytes(kFixtures / "veltbranding_acme.txt", fixture));
    EXPECT_EQ(made, fixture);
}

TEST_F(BrandingTest, ToolWritesTheSameFile) {
    fs::path tool = fs::path(VELT_BINARY_DIR) / "tools" / "veltbrand";
    if (!fs::exists(tool)) GTEST_SKIP() << "veltbrand is not built";
    fs::path out = FHome / "veltbranding_tool.txt";
    std::string cmd = "'" + tool.string() + "' '" + (kFixtures / "acme.settings").string() + "' '" +
                      out.string() + "' '" + FHome.string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::string made, fixture;
    ASSERT_TRUE(ReadFileBytes(out, made));
    ASSERT_TRUE(ReadFileBytes(kFixtures / "veltbranding_acme.txt", fixture));
    EXPECT_EQ(made, fixture);
    // A picture that is missing is the vendor's mistake, not a file with a bad bracket.
    fs::remove(FHome / "bg.bmp");
    EXPECT_NE(std::system((cmd + " 2>/dev/null").c_str()), 0);
}

// ---- reading a good file ----

TEST_F(BrandingTest, VendorFileSetsInfoAndCustomisation) {
    CopyAcme();
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(RebrandInfo.ID, "Acme Spektral");
    EXPECT_EQ(RebrandInfo.SplashFName, "logo.bmp");
    EXPECT_EQ(RebrandInfo.EvalModules, "ABC");
    EXPECT_EQ(RebrandInfo.ImpMenu, "Acme import");
    EXPECT_EQ(RebrandInfo.Date, EncodeDateTime(2025, 3, 14, 9, 30, 0));
    EXPECT_EQ(FCust.CustCaption, "Acme Spektral Gr\xC3\xB6n");
    EXPECT_EQ(FCust.ColorBackground, 0xF0F8FF);  // "Colorbg = $F0F8FF"
    EXPECT_EQ(FCust.ColGradient, 2);
    EXPECT_EQ(FCust.IconFName, "img\\acme.ico");
    EXPECT_EQ(FCust.FNameBottomLayerBG, "bg.bmp");
    EXPECT_EQ(FCust.FNameTopLayerBG, "top.bmp");
    EXPECT_FALSE(FCust.ShowBGGrid);
    EXPECT_EQ(FCust.ABoutLink1URL, "https://acme.example/forum");
    // No "CST": the branding's look went to the registry.
    EXPECT_EQ(RegReadString(kCustKey, "CaptStr"), "Acme Spektral Gr\xC3\xB6n");
    EXPECT_EQ(RegReadString(kCustKey, "ColorBackground"), "00F0F8FF");
}

TEST_F(BrandingTest, MakersFileFromTheBuildIsAccepted) {
    fs::path built = fs::path(VELT_BINARY_DIR) / "data";
    if (!fs::exists(built / "veltbranding_tovani.txt")) GTEST_SKIP() << "data not built";
    fs::copy_file(built / "veltbranding_tovani.txt", FHome / "veltbranding_tovani.txt");
    fs::copy_file(built / "veltlogo.bmp", FHome / "veltlogo.bmp");
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(RebrandInfo.ID, "");
    EXPECT_EQ(FCust.CustCaption, "Tovani Veltrano");
}

// ---- which file ----

TEST_F(BrandingTest, NoFileGivesMinus9AndEndsWithTheMessage) {
    TScriptedPresenter presenter;
    RebrandInfo.ID = "left over";
    EXPECT_FALSE(LoadBranding(FCust));
    EXPECT_EQ(BrandingError, -9);
    EXPECT_EQ(RebrandInfo.ID, "");
    ASSERT_EQ(presenter.Questions.size(), 1u);
    const TModalQuestion& q = presenter.Questions[0];
    EXPECT_EQ(q.Text,
              "Veltrano cannot start because of an invalid rebranding definition file (error "
              "code: -9). Please contact your vendor to resolve the problem.");
    EXPECT_EQ(q.DialogType, mtError);
    ASSERT_EQ(q.Choices.size(), 1u);
    EXPECT_EQ(q.Choices[0].Result, mrOk);
    EXPECT_FALSE(RegKeyExists(kCustKey));  // nothing written
}

TEST_F(BrandingTest, MakersFileIsDeletedOnlyBesideAVendorsFile) {
    Make("veltbranding_tovani.txt", {"id=maker", "splashscreen=logo.bmp"});
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(RebrandInfo.ID, "maker");
    EXPECT_TRUE(fs::exists(FHome / "veltbranding_tovani.txt"));

    CopyAcme();
    fs::rename(FHome / "veltbranding_tovani.txt", FHome / "VeltBranding_Tovani.TXT");
    EXPECT_EQ(Read(), 0);
    EXPECT_EQ(RebrandInfo.ID, "Acme Spektral");
    EXPECT_FALSE(fs::exists(FHome / "VeltBranding_Tovani.TXT"));
    EXPECT_TRUE(fs::exists(FHome / "veltbranding_acme.txt"));
}

TEST_F(BrandingTest, TwoVendorFilesGiveMinus9AndNothingIsDeleted) {
    CopyAcme();
    CopyAcme("veltbranding_other.txt");
    EXPECT_EQ(Read(), -9);
    EXPECT_TRUE(fs::exists(FHome / "veltbranding_acme.txt"));
    EXPECT_TRUE(fs::exists(FHome / "veltbranding_other.txt"));
    // With the maker's file as a third one, that file goes and the two still clash.
    Make("veltbranding_tovani.txt", {"splashscreen=logo.bmp"});
    EXPECT_EQ(Read(), -9);
    EXPECT_FALSE(fs::exists(FHome / "veltbranding_tovani.txt"));
    EXPECT_FALSE(RegKeyExists(kCustKey));
}

TEST_F(BrandingTest, OtherNamesAndDirectoriesDoNotCount) {
    CopyAcme("veltbranding.txt");  // no "_"
    CopyAcme("veltbranding_acme.txt.bak");
    fs::create_directory(FHome / "veltbranding_dir.txt");
    EXPECT_EQ(Read(), -9);
}

// ---- header and digest ----

struct TEdit {
    const char* Name;
    std::function<void(std::vector<std::string>&)> Change;
    int32_t Code;
};

TEST_F(BrandingTest, EditedFilesGiveTheirCodes) {
    const TEdit edits[] = {
        {"header in other letter case", [](auto& l) { l[0] = "[VeltBranding]"; }, -1},
        {"header with text after it", [](auto& l) { l[0] = "[veltbranding] v2"; }, 0},
        {"header missing", [](auto& l) { l.erase(l.begin()); }, -1},
        {"empty file", [](auto& l) { l.clear(); }, -1},
        {"setting edited", [](auto& l) { l[5] = "ribboncaption=Other"; }, -2},
        {"blank added around =", [](auto& l) { l[3] = "id = Acme Spektral"; }, -2},
        {"line appended", [](auto& l) { l.push_back("colorbg=000000"); }, -2},
        {"line removed", [](auto& l) { l.pop_back(); }, -2},
        {"digest line missing", [](auto& l) { l.erase(l.begin() + 1); }, -2},
        {"digest in upper case", [](auto& l) { l[1] = " Digest =  " + UpperCase(l[1].substr(7)); },
         0},
        {"digest without =", [](auto& l) { l[1] = l[1].substr(7); }, -2},
    };
    for (const TEdit& e : edits) {
        fs::remove(FHome / "veltbranding_acme.txt");
        CopyAcme();
        std::vector<std::string> lines = ReadLines("veltbranding_acme.txt");
        e.Change(lines);
        WriteLines("veltbranding_acme.txt", lines);
        ASSERT_TRUE(RegDeleteKey(kCustKey));
        EXPECT_EQ(Read(), e.Code) << e.Name;
        if (e.Code == -1 || e.Code == -2) {
            EXPECT_FALSE(RegKeyExists(kCustKey)) << e.Name;
        }
    }
}

// ---- picture brackets ----

TEST_F(BrandingTest, PictureChecksGiveTheirCodes) {
    const std::string splashCrc = BrandCrcText(FHome / "logo.bmp");
    struct Row {
        const char* Name;
        std::vector<std::string> Lines;  // after the builder, then signed again as they are
        int32_t Code;
    };
    // Lines written with their brackets as given (re-signed, so only the check decides).
    const Row rows[] = {
        {"upper-case bracket", {"splashscreen[" + splashCrc + "]=logo.bmp"}, 0},
        {"lower-case bracket", {"splashscreen[" + LowerCase(splashCrc) + "]=logo.bmp"}, -3},
        {"splash without bracket", {"splashscreen=logo.bmp"}, -3},
        {"splash missing", {"splashscreen[" + splashCrc + "]=gone.bmp"}, -3},
        {"splash empty", {"splashscreen[00000000]="}, -3},
        {"no splash key at all", {"id=x"}, 0},
        {"bgimage wrong", {"bgimage[00000000]=bg.bmp"}, -4},
        {"bgimage empty", {"bgimage="}, 0},
        {"bottom layer wrong", {"bgbotlayer[" + splashCrc + "]=bg.bmp"}, -4},
        {"icon missing", {"iconfname[00000000]=none.ico"}, -5},
        {"icon empty", {"iconfname="}, 0},
        {"top layer wrong", {"bgtoplayer[12345678]=top.bmp"}, -6},
        {"a later failure overwrites", {"iconfname[0]=x.ico", "bgtoplayer[0]=top.bmp"}, -6},
        {"a later success keeps the code",
         {"bgtoplayer[0]=top.bmp",
          "iconfname[" + BrandCrcText(FHome / "img/acme.ico") + "]=img\\acme.ico"},
         -6},
    };
    for (const Row& r : rows) {
        std::vector<std::string> lines = {"[veltbranding]", "digest=" + BrandingDigest(r.Lines)};
        lines.insert(lines.end(), r.Lines.begin(), r.Lines.end());
        WriteLines("veltbranding_acme.txt", lines);
        ASSERT_TRUE(RegDeleteKey(kCustKey));
        EXPECT_EQ(Read(), r.Code) << r.Name;
        // All lines were processed and the customisation went to the registry.
        EXPECT_TRUE(RegKeyExists(kCustKey)) << r.Name;
    }
}

TEST_F(BrandingTest, ChangedPictureGivesItsCode) {
    CopyAcme();
    std::ofstream(FHome / "top.bmp", std::ios::app) << "!";
    EXPECT_EQ(Read(), -6);
    TScriptedPresenter presenter;
    EXPECT_FALSE(LoadBranding(FCust));
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("(error code: -6)"), std::string::npos);
    EXPECT_EQ(RebrandInfo.ID, "");
}

// ---- settings ----

TEST_F(BrandingTest, OlderBackgroundKeys) {
    Make("veltbranding_acme.txt", {"splashscreen=logo.bmp", "usebgimage=true", "bgimage=bg.bmp"});
    ASSERT_EQ(Read(), 0);
    EXPECT_FALSE(FCust.ShowBGGrid);
    EXPECT_EQ(FCust.FNameTopLayerBG, "bg.bmp");
    EXPECT_EQ(FCust.FNameBottomLayerBG, "");
    EXPECT_EQ(BgImageName, "bg.bmp");

    Make("veltbranding_acme.txt",
         {"splashscreen=logo.bmp", "usebgimage=true", "bgimage=bg.bmp", "bgimgaligned=TRUE"});
    ASSERT_EQ(Read(), 0);
    EXPECT_FALSE(FCust.ShowBGGrid);
    EXPECT_EQ(FCust.FNameBottomLayerBG, "bg.bmp");
    EXPECT_EQ(FCust.FNameTopLayerBG, "");

    Make("veltbranding_acme.txt", {"splashscreen=logo.bmp", "bgimage=bg.bmp"});
    ASSERT_EQ(Read(), 0);
    EXPECT_TRUE(FCust.ShowBGGrid);
    EXPECT_EQ(FCust.FNameBottomLayerBG, "");
    EXPECT_EQ(FCust.FNameTopLayerBG, "");
}

TEST_F(BrandingTest, CSTLoadsTheRegistryCustomisation) {
    ASSERT_TRUE(RegWriteString(kCustKey, "CaptStr", "User Caption"));
    ASSERT_TRUE(RegWriteString(kCustKey, "ShowBGGrid", "TRUE"));
    Make("veltbranding_acme.txt",
         {"splashscreen=logo.bmp", "evalmodules=SPC,CST", "ribboncaption=Vendor Caption"});
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(FCust.CustCaption, "User Caption");
    EXPECT_EQ(RegReadString(kCustKey, "CaptStr"), "User Caption");

    // "cst" is not the module: the branding's values are written instead.
    Make("veltbranding_acme.txt",
         {"splashscreen=logo.bmp", "evalmodules=cst", "ribboncaption=Vendor Caption"});
    TCustGUIProps fresh;
    ASSERT_EQ(ReadBrandingDefinition(fresh), 0);
    EXPECT_EQ(fresh.CustCaption, "Vendor Caption");
    EXPECT_EQ(RegReadString(kCustKey, "CaptStr"), "Vendor Caption");
}

TEST_F(BrandingTest, UnreadableDateKeepsTheTimeOfReading) {
    TDateTime before = Now();
    Make("veltbranding_acme.txt", {"splashscreen=logo.bmp", "date=2025-03-14"});
    ASSERT_EQ(Read(), 0);
    EXPECT_GE(RebrandInfo.Date, before - 1.0 / 86400);
    EXPECT_LE(RebrandInfo.Date, Now() + 1.0 / 86400);
}

TEST_F(BrandingTest, GradientTypeThatIsNoNumberIsAClearError) {
    Make("veltbranding_acme.txt", {"splashscreen=logo.bmp", "gradienttype=linear"});
    EXPECT_THROW(Read(), EConvertError);
    TScriptedPresenter presenter;
    EXPECT_FALSE(LoadBranding(FCust));
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("gradienttype: 'linear' is not a valid integer"),
              std::string::npos);
    EXPECT_EQ(presenter.Questions[0].DialogType, mtError);
}

TEST_F(BrandingTest, Utf8FileWithByteOrderMark) {
    std::vector<std::string> body = {
        "splashscreen[" + BrandCrcText(FHome / "logo.bmp") + "]=logo.bmp",
        "ribboncaption=Gr\xC3\xBC\xC3\x9F"};
    std::string text =
        "\xEF\xBB\xBF[veltbranding]\r\ndigest=" + BrandingDigest(body) + "\r\n" + JoinCrLf(body);
    ASSERT_TRUE(WriteFileAtomic(FHome / "veltbranding_u8.txt", text));
    ASSERT_EQ(Read(), 0);
    EXPECT_EQ(FCust.CustCaption, "Gr\xC3\xBC\xC3\x9F");
}

}  // namespace
}  // namespace velt
