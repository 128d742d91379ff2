// Rules of the automatic update that need no window and no server: where an entry of the
// update table goes (and which entries are refused), URLs, the version line, the reading
// of the definition file, its signature and the key that applies, the checks of a
// download, the modes of saved files and the texts for the start of the copier.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <locale>
#include <optional>

#include "dialogs/update.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/signature.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

class UpdateRules : public ::testing::Test {
protected:
    void SetUp() override {
        HomeDir = "/opt/velt/";
        WorkDir = "/home/u/veltdata/";
        DBDir = "/opt/velt/databases/";
        ScriptDir = "/opt/velt/scripts/";
    }
};

TEST_F(UpdateRules, TargetByFolder) {
    struct Row {
        const char* name;
        const char* entry;
        const char* local;
        const char* createDir;
        bool restart;
    } rows[] = {
        {"bare name", "veltrano_64.exe", "/opt/velt/veltrano_64.exe", "", false},
        {"data", "data\\libs_spdc.txt", "/home/u/veltdata/libs_spdc.txt", "", false},
        {"data in capitals", "DATA\\Libs.txt", "/home/u/veltdata/Libs.txt", "", false},
        {"database", "database\\oes.bin", "/opt/velt/databases/oes.bin", "/opt/velt/databases/",
         false},
        {"database config", "database\\config\\feat.cfg", "/opt/velt/databases/config/feat.cfg",
         "/opt/velt/databases/config/", false},
        {"scripts", "scripts\\mean.vsc", "/opt/velt/scripts/mean.vsc", "/opt/velt/scripts/", true},
        {"other folder", "colormaps\\Jet.colmap", "/home/u/veltdata/colormaps/Jet.colmap",
         "/home/u/veltdata/colormaps/", false},
        {"deeper other folder", "a\\B\\c.txt", "/home/u/veltdata/a/B/c.txt",
         "/home/u/veltdata/a/B/", false},
        {"scripts below", "scripts\\sub\\x.vsc", "/home/u/veltdata/scripts/sub/x.vsc",
         "/home/u/veltdata/scripts/sub/", false},
        {"forward slash", "data/a.txt", "/home/u/veltdata/a.txt", "", false},
        {"dot inside a name", "a.b.txt", "/opt/velt/a.b.txt", "", false},
    };
    for (const Row& r : rows) {
        const TUpdateEntry e = ParseUpdateEntry(r.entry);
        EXPECT_TRUE(e.Safe) << r.name << ": " << e.Reason;
        EXPECT_EQ(e.LocalPath, r.local) << r.name;
        EXPECT_EQ(UpdateTarget(r.entry), r.local) << r.name;
        EXPECT_EQ(e.CreateDir, r.createDir) << r.name;
        EXPECT_EQ(e.NeedsRestart, r.restart) << r.name;
    }
}

TEST_F(UpdateRules, EntriesOutsideTheInstallationAreRefused) {
    struct Row {
        const char* name;
        const char* entry;
    } rows[] = {
        {"parent", "..\\evil.txt"},
        {"parent after data", "data\\..\\..\\evil.txt"},
        {"parent with slash", "data/../../evil.txt"},
        {"parent at the end", "data\\.."},
        {"current folder", ".\\a.txt"},
        {"dots with trailing blank", "data\\.. \\a.txt"},
        {"three dots", "...\\a.txt"},
        {"two dots inside a name", "a..b.txt"},
        {"name ending with a dot", "data\\a."},
        {"absolute backslash", "\\etc\\passwd"},
        {"absolute slash", "/etc/passwd"},
        {"UNC path", "\\\\server\\share\\a.txt"},
        {"drive letter", "C:\\Windows\\a.dll"},
        {"drive-relative", "C:a.dll"},
        {"stream name", "a.txt:evil"},
        {"device", "nul"},
        {"device with extension", "data\\CON.txt"},
        {"numbered device", "scripts\\com1"},
        {"printer", "lpt9.log"},
        {"empty", ""},
        {"folder only", "data\\"},
        {"double separator", "data\\\\a.txt"},
        {"control character", "a\tb.txt"},
        {"wildcard", "data\\*.txt"},
        {"invalid UTF-8", "a\xff.txt"},
    };
    for (const Row& r : rows) {
        const TUpdateEntry e = ParseUpdateEntry(r.entry);
        EXPECT_FALSE(e.Safe) << r.name;
        EXPECT_FALSE(e.Reason.empty()) << r.name;
        EXPECT_EQ(e.LocalPath, "") << r.name;
        EXPECT_EQ(UpdateTarget(r.entry), "") << r.name;
        EXPECT_EQ(LocalCrcText(r.entry), "00000000") << r.name;
    }
}

TEST_F(UpdateRules, DirectoryNotSetRefusesItsEntries) {
    ScriptDir.clear();
    EXPECT_FALSE(ParseUpdateEntry("scripts\\a.vsc").Safe);
    EXPECT_TRUE(ParseUpdateEntry("data\\a.txt").Safe);
    WorkDir.clear();
    EXPECT_FALSE(ParseUpdateEntry("data\\a.txt").Safe);
    EXPECT_FALSE(ParseUpdateEntry("other\\a.txt").Safe);
}

TEST(UpdateURL, BaseAndBrandingFolder) {
    EXPECT_EQ(UpdateBaseURL(""), std::string(kMakerUpdateURL));
    EXPECT_EQ(std::string(kMakerUpdateURL).substr(0, 8), "https://");
    EXPECT_EQ(UpdateBaseURL("http://127.0.0.1:8080/upd"), "http://127.0.0.1:8080/upd/");
    EXPECT_EQ(UpdateBaseURL("http://127.0.0.1:8080/upd/"), "http://127.0.0.1:8080/upd/");
    EXPECT_EQ(UpdateBaseURL("http://127.0.0.1:8080\\upd\\"), "http://127.0.0.1:8080/upd/");
    EXPECT_EQ(BrandingFolder(""), "");
    EXPECT_EQ(BrandingFolder("ACME Optics GmbH"), "acme_optics_gmbh/");
    EXPECT_EQ(UpdateFileURL("http://h/u/", "acme_optics/", "veltrano_updtdef.txt"),
              "http://h/u/acme_optics/veltrano_updtdef.txt");
    EXPECT_EQ(UpdateFileURL("http://h/u/", "acme_optics\\", "a.txt"),
              "http://h/u/acme_optics/a.txt");
    EXPECT_EQ(UpdateFileURL("http://h/u/", "", "a.txt"), "http://h/u/a.txt");
    // A name can neither leave its folder nor start a query.
    EXPECT_EQ(UpdateFileURL("http://h/u/", "", "my file?.txt"), "http://h/u/my%20file%3F.txt");
    EXPECT_EQ(UpdateFileURL("http://h/u/", "a/b#c/", "x"), "http://h/u/a%2Fb%23c/x");
    EXPECT_EQ(UpdateFileURL("http://h/u/", "../", "x"), "http://h/u/%2E%2E/x");
}

TEST(UpdateVersionLine, FirstFiveCharactersFormANumber) {
    struct Row {
        const char* line;
        bool number;
    } rows[] = {
        {"4.40", true},      {"4.33", true},      {"0.00", true},   {"12.50", true},
        {" 4.4", true},      {"+4.40", true},     {"-1.0", true},   {"4.", true},
        {".5", true},        {"4.40 beta", true},  // "4.40 ": a number and a blank
        {"4.40beta", false},                       // "4.40b"
        {"", false},         {".", false},        {"abc", false},   {"V4.40", false},
        {"4,40", false},     {"1e2", false},      {"1.2.3", false}, {"+", false},
        {"4 40", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsUpdateVersionNumber(r.line), r.number) << '"' << r.line << '"';
}

TEST(UpdateVersionLine, NewerByNumberedParts) {
    struct Row {
        const char* a;
        const char* b;
        bool newer;
    } rows[] = {
        {"4.34", "4.33", true},  {"4.33", "4.33", false},  {"10.0", "4.33", true},
        {"4.33", "10.0", false}, {"1.01", "1.0.0", true},  {"1.00", "1.0.0", false},
        {"1.10", "1.9.5", true}, {"0.90", "1.0.0", false}, {"1.0.1", "1.0", true},
    };
    for (const Row& r : rows) EXPECT_EQ(VersionIsNewer(r.a, r.b), r.newer) << r.a << " " << r.b;
}

// The installed version is the project's, the one velt --version prints.
TEST(UpdateVersionLine, InstalledIsTheProjectVersion) {
    std::string cmake;
    ASSERT_TRUE(ReadFileBytes(std::filesystem::path(VELT_SOURCE_DIR) / "CMakeLists.txt", cmake));
    EXPECT_NE(cmake.find("project(Veltrano VERSION " + std::string(kInstalledVersion) + " "),
              std::string::npos);
}

TEST(UpdateVersionLine, GermanLocaleReadsTheSame) {
    std::locale previous = std::locale::global(std::locale::classic());
    try {
        std::locale::global(std::locale("de_DE.UTF-8"));
    } catch (const std::runtime_error&) {
        GTEST_SKIP() << "no German locale installed";
    }
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_TRUE(IsUpdateVersionNumber("4.40"));
    EXPECT_FALSE(IsUpdateVersionNumber("4,40"));
    std::locale::global(previous);
    std::setlocale(LC_ALL, "C");
}

TEST(UpdateDownloadCheck, SizeAndCrc) {
    int64_t size = -1;
    uint32_t crc = 0;
    EXPECT_TRUE(ParseUpdateSize("7", size));
    EXPECT_EQ(size, 7);
    EXPECT_TRUE(ParseUpdateSize(" 0 ", size));
    EXPECT_EQ(size, 0);
    EXPECT_FALSE(ParseUpdateSize("", size));
    EXPECT_FALSE(ParseUpdateSize("-1", size));
    EXPECT_FALSE(ParseUpdateSize("7.5", size));
    EXPECT_FALSE(ParseUpdateSize("1e3", size));
    EXPECT_FALSE(ParseUpdateSize(std::to_string(kMaxUpdateFileSize + 1), size));
    EXPECT_FALSE(ParseUpdateSize("99999999999999999999", size));

    EXPECT_TRUE(ParseUpdateCrc("D4B55E69", crc));
    EXPECT_EQ(crc, 0xD4B55E69u);
    EXPECT_TRUE(ParseUpdateCrc("d4b55e69", crc));
    EXPECT_FALSE(ParseUpdateCrc("D4B55E6", crc));
    EXPECT_FALSE(ParseUpdateCrc("D4B55E690", crc));
    EXPECT_FALSE(ParseUpdateCrc("$4B55E69", crc));
    EXPECT_FALSE(ParseUpdateCrc("G4B55E69", crc));

    // "alpha" CR LF and its CRC-32 as zlib computes it.
    EXPECT_TRUE(DownloadMatches("alpha\r\n", 7, 0xD4B55E69u));
    EXPECT_FALSE(DownloadMatches("alpha\r\n", 8, 0xD4B55E69u));
    EXPECT_FALSE(DownloadMatches("alphA\r\n", 7, 0xD4B55E69u));
    EXPECT_FALSE(DownloadMatches("", 7, 0xD4B55E69u));
    EXPECT_EQ(CrcText(0x1FD9F61u), "01FD9F61");
}

TEST(UpdateLocalCrc, MissingFileGivesZeros) {
    const fs::path dir = fs::temp_directory_path() / ("velt_updcrc_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    HomeDir = dir.string() + "/";
    WorkDir = HomeDir;
    std::ofstream(dir / "a.txt", std::ios::binary) << "alpha\r\n";
    EXPECT_EQ(LocalCrcText("a.txt"), "D4B55E69");
    EXPECT_EQ(LocalCrcText("data\\a.txt"), "D4B55E69");
    EXPECT_EQ(LocalCrcText("b.txt"), "00000000");
    fs::create_directories(dir / "sub");
    EXPECT_EQ(LocalCrcText("sub"), "00000000");  // a directory is no file
    fs::remove_all(dir);
}

TEST(UpdateSave, AtomicAndCreatesDirectories) {
    const fs::path dir = fs::temp_directory_path() / ("velt_updsave_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    const std::string target = (dir / "config" / "c.cfg").string();
    std::string error;
    EXPECT_FALSE(SaveUpdateFile(target, "", "x", &error)) << "directory missing, none to create";
    EXPECT_TRUE(SaveUpdateFile(target, (dir / "config").string() + "/", "config=1\r\n", &error))
        << error;
    std::string back;
    ASSERT_TRUE(ReadFileBytes(target, back));
    EXPECT_EQ(back, "config=1\r\n");
    // A directory in the file's place: refused, nothing else changes.
    fs::create_directories(dir / "config" / "d.cfg");
    EXPECT_FALSE(SaveUpdateFile((dir / "config" / "d.cfg").string(), "", "x", &error));
    EXPECT_FALSE(error.empty());
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir / "config")) files += e.is_regular_file();
    EXPECT_EQ(files, 1) << "no temporary file is left behind";
    fs::remove_all(dir);
}

TEST(UpdateCopier, ParametersAndShellTexts) {
    EXPECT_EQ(UdCopierParams("/opt/velt/", "startvelt"),
              "\"/opt/velt/$$$startvelt\" \"/opt/velt/startvelt\"");
    EXPECT_EQ(SplitCommandLine(UdCopierParams("/opt/my velt/", "startvelt")),
              (std::vector<std::string>{"/opt/my velt/$$$startvelt", "/opt/my velt/startvelt"}));
    struct Row {
        int32_t code;
        const char* text;
    } rows[] = {
        {0, "The operating system is out of memory or resources."},
        {2, "The specified file was not found."},
        {3, "The specified path was not found."},
        {5, "The operating system denied access to the specified file."},
        {8, "There was not enough memory to complete the operation."},
        {11, "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image)."},
        {26, "A sharing violation occurred."},
        {27, "The filename association is incomplete or invalid."},
        {28, "The DDE transaction could not be completed because the request timed out."},
        {29, "The DDE transaction failed."},
        {30,
         "The DDE transaction could not be completed because other DDE transactions were "
         "being processed."},
        {31, "There is no application associated with the given filename extension."},
        {32, "The specified dynamic-link library was not found."},
        {1, "unknown ShellExecute error: 1"},
        {12, "unknown ShellExecute error: 12"},
    };
    for (const Row& r : rows) EXPECT_EQ(UpdateShellErrorText(r.code), r.text) << r.code;
}

// A table file for the definition tests, written by hand.
std::string Table(int cols, const std::vector<std::vector<std::string>>& rows) {
    std::string s =
        "<?xml version=\"1.0\"?>\r\n\r\n<replist sig=\"SDLCSuite\" vers=\"1200\" "
        "id=\"VELTUPDATE\">\r\n<numcols>" +
        std::to_string(cols) + "</numcols>\r\n<numrows>" + std::to_string(rows.size()) +
        "</numrows>\r\n";
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t c = 0; c < rows[r].size(); ++c)
            s += "<cell ix=\"" + std::to_string(c + 1) + "\" iy=\"" + std::to_string(r + 1) +
                 "\">" + rows[r][c] + "</cell>\r\n";
    return s + "</replist>\r\n";
}

TEST(UpdateDefinition, ResultsAndTable) {
    const std::string sha(64, 'a');
    struct Row {
        const char* name;
        std::string bytes;
        int32_t result;
        const char* version;
        int rows, cols;
    } rows[] = {
        {"no update", "0.00\r\n", 0, "0.00", 0, 0},
        {"no update, table ignored", "0.00\r\n<replist", 0, "0.00", 0, 0},
        {"three columns", "4.40\r\n" + Table(3, {{"a.txt", "7", "D4B55E69"}}), 0, "4.40", 1, 3},
        {"LF only", "4.40\n" + Table(3, {{"a.txt", "7", "D4B55E69"}}), 0, "4.40", 1, 3},
        {"SHA-256 column", "4.40\r\n" + Table(4, {{"a.txt", "7", "D4B55E69", sha}, {"b"}}), 0,
         "4.40", 2, 4},
        {"version no number", "Vers 4.40\r\n" + Table(3, {}), udErrBadVersion, "Vers 4.40", 0, 0},
        {"empty", "", udErrBadVersion, "", 0, 0},
        {"two columns", "4.40\r\n" + Table(2, {{"a.txt", "7"}}), udErrNoDefinition, "4.40", 0, 0},
        {"table cut off", "4.40\r\n<replist sig=\"SDLCSuite\">\r\n<numcols>3</numcols>",
         udErrNoDefinition, "4.40", 0, 0},
        {"version line only", "4.40", udErrNoDefinition, "4.40", 0, 0},
        {"Windows-1252 version", "4.40 \xE9t\xE9\r\n" + Table(3, {}), 0, "4.40 \u00E9t\u00E9", 0,
         3},
    };
    for (const Row& r : rows) {
        TUpdateDefinition def;
        def.Table.SetNumCols(5);  // whatever was there before goes
        EXPECT_EQ(ParseUpdateDefinition(r.bytes, def), r.result) << r.name;
        EXPECT_EQ(def.Version, r.version) << r.name;
        EXPECT_EQ(def.Table.NumRows(), r.rows) << r.name;
        EXPECT_EQ(def.Table.NumCols(), r.cols) << r.name;
        if (r.cols == 0) continue;
        EXPECT_TRUE(def.Table.CheckedColumn(1)) << r.name;
        if (r.rows > 0) {
            EXPECT_EQ(def.Table.Elem(1, 1), " a.txt") << r.name << ": the slot first";
        }
    }
}

class UpdateSignature : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(LoadSignFile(fs::path(VELT_TEST_DATA) / "update_test_key.sec", Sec, &error))
            << error;
        ASSERT_TRUE(LoadSignFile(fs::path(VELT_TEST_DATA) / "update_test_key.pub", Pub, &error))
            << error;
        ReadFileBytes(fs::path(VELT_TEST_DATA) / "update_test_key.pub", PubText);
    }
    TSignSecretKey Sec{};
    TSignPublicKey Pub{};
    std::string PubText;
};

TEST_F(UpdateSignature, TheKeyThatApplies) {
    TSignPublicKey maker{};
    ASSERT_TRUE(ParseSignText(kMakerUpdatePublicKey, maker)) << "the built-in key reads";
    struct Row {
        const char* name;
        std::string brandingKey;
        bool makers;
        bool configured, valid;
        TSignPublicKey key;
    } rows[] = {
        {"vendor with key", Base64Text(Pub), false, true, true, Pub},
        {"vendor without key", "", false, false, false, {}},
        {"maker without key", "", true, true, true, maker},
        {"maker with blanks only", "  ", true, true, true, maker},
        {"maker with its own key line", Base64Text(Pub), true, true, true, Pub},
        {"key file text", PubText, false, true, true, Pub},
        {"damaged key", Base64Text(Pub).substr(2), false, true, false, {}},
        {"hex instead of base64", std::string(64, 'a'), false, true, false, {}},
    };
    for (const Row& r : rows) {
        const TUpdateKey k = UpdatePublicKey(r.brandingKey, r.makers);
        EXPECT_EQ(k.Configured, r.configured) << r.name;
        EXPECT_EQ(k.Valid, r.valid) << r.name;
        if (r.valid) {
            EXPECT_EQ(k.Key, r.key) << r.name;
        }
    }
}

TEST_F(UpdateSignature, DefinitionIsCheckedAgainstTheKey) {
    const std::string def = "4.40\r\n" + Table(3, {{"a.txt", "7", "D4B55E69"}});
    const std::string sig = SignFileText(SignBytes(def, Sec), "signature");
    TSignPublicKey otherPub{};
    TSignSecretKey otherSec{};
    GenerateSignKeyPair(otherPub, otherSec);
    const std::string otherSig = SignFileText(SignBytes(def, otherSec), "signature");
    const TUpdateKey key = UpdatePublicKey(Base64Text(Pub), false);
    const TUpdateKey noKey = UpdatePublicKey("", false);
    const TUpdateKey badKey = UpdatePublicKey("not a key", false);
    std::string changed = def;
    changed[changed.find("D4B55E69")] = 'E';
    struct Row {
        const char* name;
        std::string definition;
        std::optional<std::string> signature;
        TUpdateKey key;
        TUpdateTrust trust;
        const char* reason;
    } rows[] = {
        {"signed", def, sig, key, utVerified, ""},
        {"signed, no key configured", def, sig, noKey, utUnsigned, ""},
        {"unsigned, no key configured", def, std::nullopt, noKey, utUnsigned, ""},
        {"signature missing", def, std::nullopt, key, utNotVerified, "is missing on the server"},
        {"table changed after signing", changed, sig, key, utNotVerified, "does not match"},
        {"one byte more", def + "\n", sig, key, utNotVerified, "does not match"},
        {"another key", def, otherSig, key, utNotVerified, "does not match"},
        {"damaged signature file", def, sig.substr(0, sig.size() - 8), key, utNotVerified,
         "is damaged"},
        {"an HTML page instead", def, "<html>not found</html>", key, utNotVerified, "is damaged"},
        {"damaged key", def, sig, badKey, utNotVerified, "not a valid public key"},
    };
    for (const Row& r : rows) {
        std::string reason = "before";
        const TUpdateTrust t = VerifyUpdateDefinition(
            r.definition, r.signature ? &*r.signature : nullptr, r.key, &reason);
        EXPECT_EQ(t, r.trust) << r.name;
        if (r.trust != utNotVerified) continue;
        EXPECT_NE(reason.find(r.reason), std::string::npos) << r.name << ": " << reason;
    }
}

TEST(UpdateTrust, NoticeAndEncryption) {
    EXPECT_TRUE(UpdateURLEncrypted("https://update.tovani.com/veltrano/"));
    EXPECT_TRUE(UpdateURLEncrypted("HTTPS://h/"));
    EXPECT_FALSE(UpdateURLEncrypted("http://127.0.0.1:8080/"));
    EXPECT_FALSE(UpdateURLEncrypted("httpsx://h/"));
    EXPECT_TRUE(UpdateURLEncrypted(UpdateBaseURL("")));
    using V = std::vector<std::string>;
    struct Row {
        TUpdateTrust trust;
        bool encrypted;
        V keys;
    } rows[] = {
        {utVerified, true, V{"MSG_UPDATE_SIGNED"}},
        {utVerified, false, V{"MSG_UPDATE_SIGNED", "MSG_UPDATE_NOT_ENCRYPTED"}},
        {utUnsigned, true, V{"MSG_UPDATE_UNSIGNED"}},
        {utUnsigned, false, V{"MSG_UPDATE_UNSIGNED", "MSG_UPDATE_NOT_ENCRYPTED"}},
        {utNotVerified, false, V{"MSG_UPDATE_SIGNATURE_FAILED", "MSG_UPDATE_NOT_ENCRYPTED"}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(UpdateTrustNotice(r.trust, r.encrypted), r.keys) << r.trust << r.encrypted;
}

TEST(UpdateDownloadCheck, Sha256Column) {
    const std::string alpha = "alpha\r\n";
    const std::string hex = Sha256Hex(alpha);
    TSha256 sha{};
    bool present = true;
    EXPECT_TRUE(ParseUpdateSha256("", sha, present));
    EXPECT_FALSE(present) << "an empty cell: no SHA-256 for the file";
    EXPECT_TRUE(ParseUpdateSha256("  ", sha, present));
    EXPECT_FALSE(present);
    ASSERT_TRUE(ParseUpdateSha256(hex, sha, present));
    EXPECT_TRUE(present);
    EXPECT_FALSE(ParseUpdateSha256(hex.substr(1), sha, present));
    EXPECT_FALSE(ParseUpdateSha256("D4B55E69", sha, present)) << "a CRC is no SHA-256";

    EXPECT_TRUE(DownloadMatches(alpha, 7, 0xD4B55E69u, &sha));
    EXPECT_TRUE(DownloadMatches(alpha, 7, 0xD4B55E69u, nullptr));
    TSha256 other = sha;
    other[31] ^= 1;
    EXPECT_FALSE(DownloadMatches(alpha, 7, 0xD4B55E69u, &other))
        << "size and CRC alone are not enough";
    EXPECT_FALSE(DownloadMatches("alphA\r\n", 7, 0xD4B55E69u, &sha));
}

TEST_F(UpdateRules, ProgramsAmongTheEntries) {
    struct Row {
        const char* entry;
        bool program;
    } rows[] = {
        {"veltrano_64.exe", true},
        {"Veltrano_32.EXE", true},
        {"udcopier.exe", true},
        {"startvelt", true},
        {"myexe", true},
        {"scripts\\mean.vsc", true},
        {"scripts\\run.py", true},
        {"veltrano.itl", false},
        {"data\\veltrano_64.exe", false},
        {"database\\udcopier.exe", false},
        {"scripts\\sub\\x.vsc", false},
        {"..\\startvelt", false},
    };
    for (const Row& r : rows)
        EXPECT_EQ(IsUpdateProgram(ParseUpdateEntry(r.entry), "myexe"), r.program) << r.entry;
}

TEST(UpdateSave, ModesOfNewAndReplacedFiles) {
    const fs::path dir = fs::temp_directory_path() / ("velt_updmode_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto mode = [](const fs::path& p) {
        struct stat st {};
        return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    std::ofstream(dir / "old_program", std::ios::binary) << "old";
    fs::permissions(dir / "old_program", fs::perms(0700));
    std::ofstream(dir / "old_data", std::ios::binary) << "old";
    fs::permissions(dir / "old_data", fs::perms(0640));
    struct Row {
        const char* name;
        bool program;
        unsigned mode;  // 0: any mode without execute bits
    } rows[] = {
        {"new_program", true, 0755},
        {"new_data", false, 0},
        {"old_program", true, 0700},
        {"old_data", true, 0640},
    };
    for (const Row& r : rows) {
        std::string error;
        ASSERT_TRUE(SaveUpdateFile((dir / r.name).string(), "", "new", &error, r.program)) << error;
        std::string back;
        ASSERT_TRUE(ReadFileBytes(dir / r.name, back));
        EXPECT_EQ(back, "new") << r.name;
        if (r.mode) {
            EXPECT_EQ(mode(dir / r.name), r.mode) << r.name;
        } else {
            EXPECT_EQ(mode(dir / r.name) & 0111, 0u) << r.name;
        }
    }
    fs::remove_all(dir);
}

}  // namespace
}  // namespace velt
