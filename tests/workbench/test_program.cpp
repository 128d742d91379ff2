// End to end: the start-up program, in a home laid out with the built workbench as its
// main executable, launches the workbench, which opens the sample file it is given.
#include "../startup/program_fixture.h"

namespace velt {
namespace {

class WorkbenchProgramTest : public TProgramFixture {
protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        const fs::path exe = fs::path(VELT_BINARY_DIR) / "workbench" / "veltrano";
        for (const char* name : {"veltrano_32.exe", "veltrano_64.exe"})
            fs::copy_file(exe, FHome / name, fs::copy_options::overwrite_existing);
        FReport = FRoot / "opened.txt";
        ::setenv("VELT_WORKBENCH_REPORT", FReport.c_str(), 1);
        ::setenv("VELT_WORKBENCH_QUIT_AFTER_OPEN", "1", 1);
    }
    void TearDown() override {
        ::unsetenv("VELT_WORKBENCH_REPORT");
        ::unsetenv("VELT_WORKBENCH_QUIT_AFTER_OPEN");
        TProgramFixture::TearDown();
    }
    // The report of the workbench, once it wrote one (the start-up program does not wait
    // for the program it launched).
    std::string Report() {
        std::string text;
        for (int i = 0; i < 3000 && !ReadFileBytes(FReport, text); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return text;
    }
    fs::path FReport;
};

TEST_F(WorkbenchProgramTest, StartUpLaunchesTheWorkbenchWithTheFile) {
    SetRegistry("");
    struct Row {
        const char* sample;
        const char* kind;
    } rows[] = {{"bhvo2_particles.txt", "particles"}, {"bhvo2_libs_map.hdr", "raster-cube"}};
    for (const Row& r : rows) {
        fs::remove(FReport);
        const std::string sample =
            (fs::path(VELT_BINARY_DIR) / "data" / "samples" / r.sample).string();
        ASSERT_EQ(Run({sample}), 0) << FErr;
        EXPECT_EQ(FErr.find("cannot start"), std::string::npos) << FErr;
        EXPECT_EQ(Report(), std::string("opened ") + r.kind + " " + sample + "\n") << r.sample;
    }
    // The workbench keeps the opened files as the recent files of the environment.
    std::string reg;
    ASSERT_TRUE(ReadFileBytes(FReg, reg));
    EXPECT_NE(reg.find("bhvo2_libs_map.hdr"), std::string::npos) << reg;
}

}  // namespace
}  // namespace velt
