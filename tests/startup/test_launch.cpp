// End to end: the built program in a home directory of its own starts a recording
// stand-in for the main executable, or reports that it is missing.
#include "program_fixture.h"

namespace velt {
namespace {

using LaunchTest = TProgramFixture;

std::string NativeExe() {
#if defined(__x86_64__)
    return "veltrano_64.exe";
#else
    return "veltrano_32.exe";
#endif
}

TEST_F(LaunchTest, ArgumentsReachTheMainExecutable) {
    const std::string blanks = (FRoot / "my data" / "sample 1.velt").string();
    const std::string nasty =
        "/tmp/a \"quoted\"; touch " + (FRoot / "pwned").string() + " $(id) \\";
    struct Row {
        const char* name;
        std::vector<std::string> args;
        Lines expected;
    } rows[] = {
        {"no argument", {}, {NativeExe()}},
        {"one argument with blanks", {blanks}, {NativeExe(), blanks}},
        {"two arguments", {blanks, "second"}, {NativeExe(), blanks}},
        {"quotes and shell signs", {nasty}, {NativeExe(), nasty}},
        {"Qt option as file name", {"-style"}, {NativeExe(), "-style"}},
    };
    SetRegistry("");
    for (const Row& r : rows) {
        EXPECT_EQ(Run(r.args), 0) << r.name << "\n" << FErr;
        EXPECT_EQ(Launched(), r.expected) << r.name;
        EXPECT_EQ(FErr.find("cannot start"), std::string::npos) << r.name << "\n" << FErr;
    }
    EXPECT_FALSE(fs::exists(FRoot / "pwned"));
}

TEST_F(LaunchTest, AlwaysUse32Bit) {
    struct Row {
        const char* name;
        std::string valueLine;
        std::string exe;
    } rows[] = {
        {"TRUE", "\"AlwaysUse32Bit\"=\"TRUE\"", "veltrano_32.exe"},
        {"True", "\"AlwaysUse32Bit\"=\"True\"", "veltrano_32.exe"},
        {"blank before true", "\"AlwaysUse32Bit\"=\" true\"", NativeExe()},
        {"false", "\"AlwaysUse32Bit\"=\"false\"", NativeExe()},
        {"missing", "", NativeExe()},
        {"not a string", "\"AlwaysUse32Bit\"=dword:00000001", NativeExe()},
    };
    for (const Row& r : rows) {
        SetRegistry(r.valueLine);
        EXPECT_EQ(Run({"/x/a.velt"}), 0) << r.name << "\n" << FErr;
        EXPECT_EQ(Launched(), (Lines{r.exe, "/x/a.velt"})) << r.name;
    }
}

TEST_F(LaunchTest, MissingExecutableIsReported) {
    SetRegistry("");
    fs::remove(FHome / NativeExe());
    const std::string file = "/data/my file.velt";
    EXPECT_EQ(Run({file, "second"}), 0);
    const std::string message =
        "=== Error ===\n"
        "[KT201511280906] Veltrano cannot start, please contact Tovani. [Error #2:file not "
        "found]\r\nFName: " +
        NativeExe() + "\r\nPStr: \"" + file + "\"\n[OK] -> OK\n";
    EXPECT_NE(FErr.find(message), std::string::npos) << FErr;
    EXPECT_FALSE(fs::exists(FOut));
}

}  // namespace
}  // namespace velt
