// The registry file: reading, writing, damaged files and two writers at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/registry.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        FDir = fs::temp_directory_path() /
               ("velt_reg_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FDir);
        fs::create_directories(FDir);
        FFile = FDir / "sub" / "registry.reg";
        ::setenv("VELTRANO_REGISTRY", FFile.c_str(), 1);
    }
    void TearDown() override {
        ::unsetenv("VELTRANO_REGISTRY");
        fs::remove_all(FDir);
    }
    void WriteRaw(const std::string& bytes) {
        fs::create_directories(FFile.parent_path());
        std::ofstream(FFile, std::ios::binary) << bytes;
    }
    std::string ReadRaw() {
        std::string s;
        ReadFileBytes(FFile, s);
        return s;
    }
    fs::path FDir, FFile;
};

// A file as Windows' registry editor exports it (hand-written bytes).
const char* const kExport =
    "Windows Registry Editor Version 5.00\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano]\r\n"
    "\"AlwaysUse32Bit\"=\"TRUE\"\r\n"
    "\"WorkDir\"=\"C:\\\\Data\\\\Veltrano\\\\\"\r\n"
    "\"Count\"=dword:0000001f\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  03,04\r\n"
    "\"Quote\"=\"say \\\"hi\\\"\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano\\lastfiles]\r\n"
    "\"File1\"=\"/home/u/a b.velt\"\r\n"
    "\r\n"
    "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano\\customization]\r\n"
    "@=\"default\"\r\n"
    "\r\n"
    "[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n"
    "\"X\"=\"1\"\r\n";

TEST_F(RegistryTest, ReadsValuesOfAnExportFile) {
    WriteRaw(kExport);
    struct Row {
        const char* name;
        std::string_view key;
        const char* value;
        const char* expected;
    } rows[] = {
        {"string", RegKeyVeltrano, "AlwaysUse32Bit", "TRUE"},
        {"name ignores case", RegKeyVeltrano, "alwaysuse32bit", "TRUE"},
        {"backslashes unescaped", RegKeyVeltrano, "WorkDir", "C:\\Data\\Veltrano\\"},
        {"dword as decimal", RegKeyVeltrano, "Count", "31"},
        {"hex is unknown type", RegKeyVeltrano, "Blob", "ERROR (unknown type)"},
        {"quotes unescaped", RegKeyVeltrano, "Quote", "say \"hi\""},
        {"sub-key", RegKeyLastFiles, "File1", "/home/u/a b.velt"},
        {"default value", RegKeyCustomization, "", "default"},
        {"missing value", RegKeyVeltrano, "Nothing", ""},
        {"missing key", "Software\\Nobody", "AlwaysUse32Bit", ""},
        {"other root unreachable", "Software\\Other", "X", ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(RegReadString(r.key, r.value), r.expected) << r.name;
    }
    EXPECT_TRUE(RegValueExists(RegKeyVeltrano, "Count"));
    EXPECT_FALSE(RegValueExists(RegKeyVeltrano, "Nothing"));
    EXPECT_EQ(RegSubKeyNames(RegKeyVeltrano),
              (std::vector<std::string>{"customization", "lastfiles"}));
    EXPECT_EQ(RegValueNames(RegKeyVeltrano),
              (std::vector<std::string>{"AlwaysUse32Bit", "WorkDir", "Count", "Blob", "Quote"}));
}

TEST_F(RegistryTest, WriteKeepsOtherValuesAndTypes) {
    WriteRaw(kExport);
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, "AlwaysUse32Bit", "FALSE"));
    std::string raw = ReadRaw();
    EXPECT_NE(raw.find("\"AlwaysUse32Bit\"=\"FALSE\"\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\"Count\"=dword:0000001f\r\n"), std::string::npos);
    EXPECT_NE(raw.find("\"Blob\"=hex:01,02,03,04\r\n"), std::string::npos);
    EXPECT_NE(raw.find("[HKEY_LOCAL_MACHINE\\Software\\Other]\r\n\"X\"=\"1\""), std::string::npos);
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), "C:\\Data\\Veltrano\\");
    EXPECT_EQ(RegReadString(RegKeyLastFiles, "File1"), "/home/u/a b.velt");
}

TEST_F(RegistryTest, NewFileHasExportFormat) {
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, "WorkDir", "/w/\"q\"\\"));
    ASSERT_TRUE(RegWriteDWord(RegKeyCustomization, "Size", 10));
    EXPECT_EQ(ReadRaw(),
              "Windows Registry Editor Version 5.00\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano]\r\n"
              "\"WorkDir\"=\"/w/\\\"q\\\"\\\\\"\r\n\r\n"
              "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano\\customization]\r\n"
              "\"Size\"=dword:0000000a\r\n\r\n");
}

TEST_F(RegistryTest, RoundTripsAwkwardTexts) {
    const std::string texts[] = {
        "", "a;b c", "line1\r\nline2", "\"", "\\\\server\\x", "Grüße ä ß", "[not a key]", "=\"x\""};
    for (size_t i = 0; i < std::size(texts); ++i) {
        ASSERT_TRUE(RegWriteString(RegKeyVeltrano, "v" + std::to_string(i), texts[i]));
    }
    for (size_t i = 0; i < std::size(texts); ++i) {
        EXPECT_EQ(RegReadString(RegKeyVeltrano, "v" + std::to_string(i)), texts[i]) << i;
    }
    EXPECT_EQ(RegSubKeyNames(RegKeyVeltrano).size(), 0u);
}

TEST(RegistryData, ValuesReadTheSameAfterAWriteBack) {
    struct Row {
        const char* name;
        std::string line;
        std::string text;
    };
    const Row rows[] = {
        {"dword with a trailing tab", "\"C\"=dword:0000001f\t", "31"},
        {"dword with trailing NULs", std::string("\"C\"=dword:0000001f\0\0", 20), "31"},
        {"dword with trailing text", "\"C\"=dword:1f x", std::string(RegUnknownTypeText)},
        {"hex data", "\"C\"=hex:01,02 ", std::string(RegUnknownTypeText)},
        {"blank before the backslash", "\"C\"=hex:01,02 \\\n\r, 03",
         std::string(RegUnknownTypeText)},
        {"hex data continued into the end", "\"C\"=hex:01,\\\r\n  02,\\",
         std::string(RegUnknownTypeText)},
        // What continued lines join into is read as one line would be.
        {"continued into a text", "\"C\"= \\\r\n\"joined\"", "joined"},
        {"continued into a dword", "\"C\"=\\\r\n dword:0000001f", "31"},
    };
    for (const Row& r : rows) {
        const TRegistryData first = TRegistryData::Parse(
            "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\K]\r\n" + r.line + "\r\n");
        EXPECT_EQ(first.ValueText("K", "C"), r.text) << r.name;
        const TRegistryData second = TRegistryData::Parse(first.Format());
        EXPECT_EQ(second.ValueText("K", "C"), r.text) << r.name;
        EXPECT_EQ(second.Format(), first.Format()) << r.name;
    }
    const TRegistryData cut =
        TRegistryData::Parse("REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"C\"=hex:01,\\\r\n  02,\\");
    ASSERT_NE(cut.FindValue("K", "C"), nullptr);
    EXPECT_EQ(cut.FindValue("K", "C")->Text, "hex:01,02,");
    // Two backslashes before the end: both go, else the one left would continue the line
    // after it once written back.
    const TRegistryData twice =
        TRegistryData::Parse("REGEDIT4\r\n[HKEY_CURRENT_USER\\K]\r\n\"C\"=hex:01,\\ \\");
    ASSERT_NE(twice.FindValue("K", "C"), nullptr);
    EXPECT_EQ(twice.FindValue("K", "C")->Text, "hex:01,");
    EXPECT_EQ(TRegistryData::Parse(twice.Format()).Format(), twice.Format());
}

TEST_F(RegistryTest, DeleteValueAndKey) {
    WriteRaw(kExport);
    ASSERT_TRUE(RegDeleteValue(RegKeyVeltrano, "count"));
    EXPECT_FALSE(RegValueExists(RegKeyVeltrano, "Count"));
    EXPECT_TRUE(RegDeleteValue(RegKeyVeltrano, "Count"));  // already gone
    ASSERT_TRUE(RegDeleteKey(RegKeyVeltrano));
    EXPECT_FALSE(RegKeyExists(RegKeyVeltrano));
    EXPECT_FALSE(RegKeyExists(RegKeyLastFiles));
    EXPECT_EQ(RegReadString("\\HKEY_LOCAL_MACHINE\\Software\\Other", "X"), "");
    EXPECT_NE(ReadRaw().find("HKEY_LOCAL_MACHINE"), std::string::npos);
}

TEST_F(RegistryTest, UpdateWritesSeveralValuesOrNothing) {
    ASSERT_TRUE(RegUpdate([](TRegistryData& d) {
        d.DeleteKey(RegKeyLastFiles);
        d.SetString(RegKeyLastFiles, "File1", "a");
        d.SetString(RegKeyLastFiles, "File2", "b");
        return true;
    }));
    EXPECT_EQ(RegValueNames(RegKeyLastFiles), (std::vector<std::string>{"File1", "File2"}));
    std::string before = ReadRaw();
    ASSERT_TRUE(RegUpdate([](TRegistryData& d) {
        d.SetString(RegKeyLastFiles, "File1", "changed");
        return false;
    }));
    EXPECT_EQ(ReadRaw(), before);
}

struct DamagedRow {
    const char* name;
    std::string bytes;
};

TEST_F(RegistryTest, DamagedFilesReadEmptyAndAreNotTruncatedByReaders) {
    const DamagedRow rows[] = {
        {"empty", ""},
        {"no header", "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano]\r\n\"A\"=\"1\"\r\n"},
        {"binary", std::string("\0\xff\x13garbage\n\n\"A\"=\"1\"", 19)},
        {"unterminated string",
         "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Tovani\\"
         "Veltrano]\r\n\"AlwaysUse32Bit\"=\"TRUE\r\n\"WorkDir=\"x\"\r\n"},
        {"bad dword",
         "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Tovani\\"
         "Veltrano]\r\n\"AlwaysUse32Bit\"=dword:123456789\r\n"},
        {"value before any key",
         "Windows Registry Editor Version 5.00\r\n\"AlwaysUse32Bit\"=\"TRUE\"\r\n[\r\n"},
    };
    for (const DamagedRow& r : rows) {
        WriteRaw(r.bytes);
        std::string v = RegReadString(RegKeyVeltrano, "AlwaysUse32Bit");
        EXPECT_TRUE(v.empty() || v == "ERROR (unknown type)") << r.name << ": " << v;
        EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), "") << r.name;
        EXPECT_EQ(ReadRaw(), r.bytes) << r.name;
    }
    fs::remove(FFile);
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "AlwaysUse32Bit"), "");
    EXPECT_FALSE(fs::exists(FFile));
    EXPECT_FALSE(fs::exists(FDir / "sub" / "registry.reg.lock"));
}

TEST_F(RegistryTest, WriterKeepsACopyOfAForeignFile) {
    WriteRaw("this is not a registry file\n");
    ASSERT_TRUE(RegWriteString(RegKeyVeltrano, "A", "1"));
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "A"), "1");
    std::string kept;
    ASSERT_TRUE(ReadFileBytes(FDir / "sub" / "registry.reg.damaged", kept));
    EXPECT_EQ(kept, "this is not a registry file\n");
}

TEST_F(RegistryTest, AnsiFileIsReadAsCodePage) {
    WriteRaw(
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Tovani\\Veltrano]\r\n\"WorkDir\"=\"C:\\\\M\xfcller\"\r\n");
    EXPECT_EQ(RegReadString(RegKeyVeltrano, "WorkDir"), "C:\\Müller");
}

TEST(RegistryPath, FollowsEnvironment) {
    const char* saved = std::getenv("XDG_CONFIG_HOME");
    std::string savedXdg = saved ? saved : "";
    ::setenv("VELTRANO_REGISTRY", "/tmp/x/reg.reg", 1);
    EXPECT_EQ(RegistryFilePath(), fs::path("/tmp/x/reg.reg"));
    ::unsetenv("VELTRANO_REGISTRY");
    ::setenv("XDG_CONFIG_HOME", "/cfg", 1);
    EXPECT_EQ(RegistryFilePath(), fs::path("/cfg/Tovani/Veltrano/registry.reg"));
    ::unsetenv("XDG_CONFIG_HOME");
    ::setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/root", 1);
    EXPECT_EQ(RegistryFilePath(),
              fs::path(std::getenv("HOME")) / ".config/Tovani/Veltrano/registry.reg");
    if (saved) ::setenv("XDG_CONFIG_HOME", savedXdg.c_str(), 1);
}

// Two processes write many different values at the same time; none may be lost.
TEST_F(RegistryTest, TwoProcessesKeepEachOthersValues) {
    constexpr int kWrites = 60;
    pid_t kids[2];
    for (int p = 0; p < 2; ++p) {
        kids[p] = ::fork();
        ASSERT_GE(kids[p], 0);
        if (kids[p] == 0) {
            bool ok = true;
            for (int i = 0; i < kWrites; ++i) {
                ok = RegWriteString(RegKeyVeltrano,
                                    "P" + std::to_string(p) + "_" + std::to_string(i),
                                    std::to_string(i * 7 + p)) &&
                     ok;
            }
            ::_exit(ok ? 0 : 1);
        }
    }
    for (pid_t k : kids) {
        int status = 0;
        ASSERT_EQ(::waitpid(k, &status, 0), k);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    TRegistryData d = RegLoad();
    for (int p = 0; p < 2; ++p) {
        for (int i = 0; i < kWrites; ++i) {
            const TRegValue* v =
                d.FindValue(RegKeyVeltrano, "P" + std::to_string(p) + "_" + std::to_string(i));
            ASSERT_NE(v, nullptr) << p << " " << i;
            EXPECT_EQ(v->Text, std::to_string(i * 7 + p));
        }
    }
}

}  // namespace
}  // namespace velt
