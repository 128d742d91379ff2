// The layout of a home directory (a build tree's home and the user's home of an installed
// suite share it) and where a program finds its home.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/environment.h"
#include "startup/commdata_home.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

void Put(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string Get(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Executable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) != 0;
}

class HomeLayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        FRoot = fs::temp_directory_path() /
                ("velt_home_" + std::to_string(::getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FRoot);
        FFactory = FRoot / "build" / "data";
        FHome = FRoot / "home";
        Put(FFactory / "veltbranding_tovani.txt", "branding 1");
        Put(FFactory / "veltdb_libs.bin", "factory db");
        Put(FFactory / "veltdb_libs_orig.bin", "factory db");
        Put(FFactory / "cmake_install.cmake", "build file");
        Put(FFactory / "build.ninja", "build file");
        Put(FFactory / "Makefile", "build file");
        Put(FFactory / "samples" / "cube.hdr", "ENVI sample");
        Put(FRoot / "build" / "startvelt", "start program 1");
        Put(FRoot / "build" / "veltrano", "workbench 1");
        FSrc = {FRoot / "build" / "startvelt", FRoot / "build" / "veltrano", FFactory};
    }
    void TearDown() override { fs::remove_all(FRoot); }

    bool LayOut() {
        FError.clear();
        FNote.clear();
        return LayOutHome(FSrc, FHome, FError, &FNote);
    }

    fs::path FRoot, FFactory, FHome;
    THomeSources FSrc;
    std::string FError, FNote;
};

TEST_F(HomeLayoutTest, NewHomeGetsProgramsFactoryFilesAndSamples) {
    ASSERT_TRUE(LayOut()) << FError;
    struct Row {
        const char* file;
        std::string bytes;
        bool executable;
    } rows[] = {
        {"startvelt", "start program 1", true},
        {"veltrano_64.exe", "workbench 1", true},
        {".veltrano_64.exe.installed", "workbench 1", false},
        {"veltbranding_tovani.txt", "branding 1", false},
        {"veltdb_libs.bin", "factory db", false},
        {"veltdb_libs_orig.bin", "factory db", false},
        {"samples/cube.hdr", "ENVI sample", false},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Get(FHome / r.file), r.bytes) << r.file;
        if (r.executable) {
            EXPECT_TRUE(Executable(FHome / r.file)) << r.file;
        }
    }
    for (const char* build : {"cmake_install.cmake", "build.ninja", "Makefile"})
        EXPECT_FALSE(fs::exists(FHome / build)) << build;
    EXPECT_EQ(FNote, "");
}

TEST_F(HomeLayoutTest, LaterLayoutKeepsTheUsersFilesAndRenewsFactoryFiles) {
    ASSERT_TRUE(LayOut()) << FError;
    Put(FHome / "veltdb_libs.bin", "the user's edited db");
    Put(FHome / "veltrano.itl", "the user's language choice");
    Put(FFactory / "veltbranding_tovani.txt", "branding 2, longer");
    Put(FFactory / "samples" / "cube.hdr", "ENVI sample 2");
    Put(FRoot / "build" / "startvelt", "start program 2");
    ASSERT_TRUE(LayOut()) << FError;
    EXPECT_EQ(Get(FHome / "veltdb_libs.bin"), "the user's edited db");
    EXPECT_EQ(Get(FHome / "veltrano.itl"), "the user's language choice");
    EXPECT_EQ(Get(FHome / "veltbranding_tovani.txt"), "branding 2, longer");
    EXPECT_EQ(Get(FHome / "samples" / "cube.hdr"), "ENVI sample 2");
    EXPECT_EQ(Get(FHome / "startvelt"), "start program 2");
}

TEST_F(HomeLayoutTest, MainExecutableIsReplacedOnlyWhenTheLayoutPutItThere) {
    struct Row {
        const char* name;
        const char* usersMain;  // nullptr: the one the layout installed stays
        bool removeMark;
        std::string expected;
        bool noted;
    } rows[] = {
        {"installed copy, new build", nullptr, false, "workbench 2", false},
        {"the user's own program", "#!/bin/sh\necho mine\n", false, "#!/bin/sh\necho mine\n", true},
        {"installed copy without its mark", nullptr, true, "workbench 1", true},
    };
    for (const Row& r : rows) {
        fs::remove_all(FHome);
        Put(FRoot / "build" / "veltrano", "workbench 1");
        ASSERT_TRUE(LayOut()) << r.name << ": " << FError;
        if (r.usersMain) Put(FHome / "veltrano_64.exe", r.usersMain);
        if (r.removeMark) fs::remove(FHome / ".veltrano_64.exe.installed");
        Put(FRoot / "build" / "veltrano", "workbench 2");
        ASSERT_TRUE(LayOut()) << r.name << ": " << FError;
        EXPECT_EQ(Get(FHome / "veltrano_64.exe"), r.expected) << r.name;
        EXPECT_EQ(!FNote.empty(), r.noted) << r.name << ": " << FNote;
        if (r.noted) {
            EXPECT_NE(FNote.find((FHome / "veltrano_64.exe").string()), std::string::npos);
        }
    }
}

TEST_F(HomeLayoutTest, MissingSourcesAreLeftOut) {
    FSrc.StartProgram.clear();
    FSrc.MainProgram = FRoot / "build" / "no_such_workbench";
    ASSERT_TRUE(LayOut()) << FError;
    EXPECT_FALSE(fs::exists(FHome / "startvelt"));
    EXPECT_FALSE(fs::exists(FHome / "veltrano_64.exe"));
    EXPECT_EQ(Get(FHome / "veltbranding_tovani.txt"), "branding 1");
}

TEST_F(HomeLayoutTest, HomeThatCannotBeCreatedNamesTheDirectory) {
    Put(FRoot / "a_file", "x");
    const fs::path home = FRoot / "a_file" / "home";
    std::string error;
    EXPECT_FALSE(LayOutHome(FSrc, home, error));
    EXPECT_NE(error.find(home.string()), std::string::npos) << error;
}

// Sets or removes an environment variable for the lifetime of the object.
class TEnvVar {
public:
    TEnvVar(const char* name, const char* value) : FName(name) {
        if (const char* old = std::getenv(name)) {
            FOld = old;
            FHad = true;
        }
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~TEnvVar() {
        if (FHad)
            ::setenv(FName, FOld.c_str(), 1);
        else
            ::unsetenv(FName);
    }

private:
    const char* FName;
    std::string FOld;
    bool FHad = false;
};

TEST(UserHome, FollowsXdgDataHome) {
    TEnvVar home("HOME", "/home/ana");
    struct Row {
        const char* xdg;
        const char* expected;
    } rows[] = {
        {"/data/ana", "/data/ana/veltrano/"},
        {nullptr, "/home/ana/.local/share/veltrano/"},
        {"", "/home/ana/.local/share/veltrano/"},
        {"relative/dir", "/home/ana/.local/share/veltrano/"},
    };
    for (const Row& r : rows) {
        TEnvVar xdg("XDG_DATA_HOME", r.xdg);
        EXPECT_EQ(UserHomeDir(), r.expected) << (r.xdg ? r.xdg : "(unset)");
    }
}

TEST(UserHome, InstalledProgramsRunInTheUsersHome) {
    const fs::path root = fs::temp_directory_path() / ("velt_prefix_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "usr" / "bin");
    fs::create_directories(root / "usr" / "share" / "veltrano");
    fs::create_directories(root / "devhome");
    TEnvVar xdg("XDG_DATA_HOME", (root / "xdg").c_str());
    const std::string bin = (root / "usr" / "bin").string() + "/";
    EXPECT_EQ(InstalledDataDir(bin), root / "usr" / "share" / "veltrano");
    EXPECT_EQ(HomeDirFor(bin), (root / "xdg" / "veltrano").string() + "/");
    // A home laid out from a build tree is its programs' own directory.
    const std::string dev = (root / "devhome").string() + "/";
    EXPECT_TRUE(InstalledDataDir(dev).empty());
    EXPECT_EQ(HomeDirFor(dev), dev);
    fs::remove_all(root);
}

}  // namespace
}  // namespace velt
