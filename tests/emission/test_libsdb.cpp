// The emission-line database: lookup, insertion, queries, the file and the factory reset.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "emission/bm_libsdb.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

// A field of the packed line record, read by value: gtest's macros bind references, and
// a reference to a packed field may be misaligned.
template <typename T>
T Val(T v) {
    return v;
}

TOESLine MakeLine(double wl, int32_t elem = 26, int32_t charge = 0, bool common = true,
                  int32_t intensity = 100) {
    TOESLine l{};
    l.WaveLength = wl;
    l.LineMode = lmNone;
    l.Intensity = intensity;
    l.Element = elem;
    l.AtWeight = 56;
    l.Charge = charge;
    l.IsCommon = common;
    return l;
}

// Database of lines at 100, 200 and 300 nm.
void Fill100200300(TLibsDB& db) {
    for (double wl : {100.0, 200.0, 300.0}) ASSERT_GT(db.AddLine(MakeLine(wl)), 0);
}

std::string ReadAll(const fs::path& p) {
    std::string s;
    EXPECT_TRUE(ReadFileBytes(p, s)) << p;
    return s;
}

std::string Data(const char* name) { return std::string(VELT_TEST_DATA) + "/" + name; }

class TempDir {
public:
    TempDir() {
        FPath =
            fs::temp_directory_path() /
            ("velt_libsdb_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(FPath);
        fs::create_directories(FPath);
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(FPath, ec);
    }
    const fs::path& Path() const { return FPath; }
    std::string operator/(const std::string& name) const { return (FPath / name).string(); }

private:
    fs::path FPath;
};

TEST(LibsDBFindLine, NearestWithTiesToTheHigherIndex) {
    TLibsDB db;
    EXPECT_EQ(db.FindLine(123.0), 0) << "empty database";
    Fill100200300(db);
    struct Row {
        const char* name;
        double wl;
        int32_t ix;
    } rows[] = {{"tie between 200 and 300", 250, 3},
                {"nearer to 200", 240, 2},
                {"below the first", 50, 1},
                {"above the last", 900, 3},
                {"exact hit", 200, 2},
                {"tie between 100 and 200", 150, 2},
                {"exact first", 100, 1},
                {"exact last", 300, 3}};
    for (const Row& r : rows) EXPECT_EQ(db.FindLine(r.wl), r.ix) << r.name;

    TLibsDB one;
    one.AddLine(MakeLine(500));
    EXPECT_EQ(one.FindLine(1.0), 1);
    EXPECT_EQ(one.FindLine(1500.0), 1);
}

TEST(LibsDBAddLine, InsertsInWavelengthOrder) {
    TLibsDB db;
    EXPECT_EQ(db.AddLine(MakeLine(200)), 1) << "an empty database takes the line as line 1";
    EXPECT_EQ(db.AddLine(MakeLine(100)), 1);
    EXPECT_EQ(db.AddLine(MakeLine(300)), 3);
    EXPECT_EQ(db.AddLine(MakeLine(250)), 3);
    ASSERT_EQ(db.NLines(), 4);
    const double want[] = {100, 200, 250, 300};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(Val(db.GetLibsLine(i + 1).WaveLength), want[i]);

    // An equal wavelength goes in front of the line FindLine returns.
    EXPECT_EQ(db.AddLine(MakeLine(250, 13)), 3);
    EXPECT_EQ(Val(db.GetLibsLine(3).Element), 13);
    EXPECT_EQ(Val(db.GetLibsLine(4).Element), 26);
    EXPECT_EQ(db.AddLine(MakeLine(1500)), 6);
    EXPECT_EQ(db.AddLine(MakeLine(1)), 1);
}

TEST(LibsDBAddLine, ResultCodesLastFailingCheckWins) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Row {
        const char* name;
        TOESLine line;
        int32_t code;
    } rows[] = {
        {"wavelength below 1", MakeLine(0.5), -1},
        {"wavelength above 1500", MakeLine(1500.01), -1},
        {"wavelength not a number", MakeLine(nan), -1},
        {"element above 103", MakeLine(500, 104), -2},
        {"negative element", MakeLine(500, -1), -2},
        {"charge above 75", MakeLine(500, 26, 76), -3},
        {"negative charge", MakeLine(500, 26, -1), -3},
        {"wavelength and charge", MakeLine(0.5, 26, 76), -3},
        {"wavelength and element", MakeLine(2000, 200), -2},
    };
    for (const Row& r : rows) {
        TLibsDB db;
        db.AddLine(MakeLine(400));
        EXPECT_EQ(db.AddLine(r.line), r.code) << r.name;
        EXPECT_EQ(db.NLines(), 1) << r.name << ": nothing is inserted";
    }
    TLibsDB db;
    EXPECT_EQ(db.AddLine(MakeLine(500, 0)), 1) << "element 0 is accepted";
    TOESLine heavy = MakeLine(600);
    heavy.AtWeight = 9999;
    EXPECT_EQ(db.AddLine(heavy), 2) << "the atomic weight is not checked";
}

TEST(LibsDBLines, AccessOutsideTheRange) {
    TLibsDB db;
    Fill100200300(db);
    for (int32_t ix : {0, -1, 4}) {
        TOESLine z = db.GetLibsLine(ix);
        EXPECT_EQ(Val(z.WaveLength), 0.0);
        EXPECT_EQ(Val(z.Element), 0);
        EXPECT_FALSE(Val(z.IsCommon));
    }
    db.SetLibsLine(4, MakeLine(999));
    db.SetLibsLine(0, MakeLine(999));
    EXPECT_EQ(db.NLines(), 3);
    db.SetLibsLine(1, MakeLine(400, 13));
    EXPECT_EQ(Val(db.GetLibsLine(1).WaveLength), 400.0) << "no re-sort";

    EXPECT_EQ(db.DeleteLine(0), -1);
    EXPECT_EQ(db.DeleteLine(4), -1);
    EXPECT_EQ(db.DeleteLine(2), 0);
    ASSERT_EQ(db.NLines(), 2);
    EXPECT_EQ(Val(db.GetLibsLine(2).WaveLength), 300.0) << "later lines move up";
}

class LibsDBRetrieve : public ::testing::Test {
protected:
    void SetUp() override {
        // 1: Fe 150 c0   2: Fe 200 c0   3: Fe 250 c3   4: Fe 300 c1 not common
        // 5: Ca 350 c0   6: Fe 400 c2   7: Fe 500 c0   8: Fe 500.5 c0
        db.AddLine(MakeLine(150));
        db.AddLine(MakeLine(200));
        db.AddLine(MakeLine(250, 26, 3));
        db.AddLine(MakeLine(300, 26, 1, false));
        db.AddLine(MakeLine(350, 20));
        db.AddLine(MakeLine(400, 26, 2));
        db.AddLine(MakeLine(500));
        db.AddLine(MakeLine(500.5));
    }
    TLibsDB db;
};

TEST_F(LibsDBRetrieve, SwapsReversedLimitsAndIncludesBothEnds) {
    TIntArray list;
    EXPECT_EQ(db.RetrieveLines(26, 2, 0, 500, 200, true, list), 3);
    EXPECT_EQ(list, (TIntArray{2, 6, 7}));
    EXPECT_EQ(db.RetrieveLines(26, 0, 2, 200, 500, false, list), 4) << "prominence ignored";
    EXPECT_EQ(list, (TIntArray{2, 4, 6, 7}));
    EXPECT_EQ(db.RetrieveLines(20, 0, 75, 1, 1500, true, list), 1);
    EXPECT_EQ(list, (TIntArray{5}));
    EXPECT_EQ(db.RetrieveLines(0, 0, 75, 1, 1500, false, list), 0) << "element 0 is valid";
    EXPECT_TRUE(list.empty());
}

TEST_F(LibsDBRetrieve, ResultCodesLeaveTheListAlone) {
    struct Row {
        const char* name;
        int32_t atnr, minc, maxc;
        double minwl, maxwl;
        int32_t code;
    } rows[] = {
        {"atomic number 104", 104, 0, 1, 200, 500, -1},
        {"atomic number -1", -1, 0, 1, 200, 500, -1},
        {"negative charge after the swap", 26, 2, -1, 200, 500, -2},
        {"minimum wavelength 0.5", 26, 0, 1, 0.5, 500, -3},
        {"maximum wavelength 1501", 26, 0, 1, 200, 1501, -3},
        {"swapped wavelengths out of range", 26, 0, 1, 1600, 300, -3},
        {"all three wrong", 200, -1, 0, 0.5, 500, -3},
        {"element and charge wrong", 200, -1, 0, 200, 500, -2},
    };
    for (const Row& r : rows) {
        TIntArray list{42, 43};
        EXPECT_EQ(db.RetrieveLines(r.atnr, r.minc, r.maxc, r.minwl, r.maxwl, true, list), r.code)
            << r.name;
        EXPECT_EQ(list, (TIntArray{42, 43})) << r.name;
    }
}

TEST(LibsDBFile, LoadsHandMadeRecordsAndSavesTheSameBytes) {
    TLibsDB db;
    const std::string f = Data("two_lines.bin");
    ASSERT_EQ(db.Load(f), 0);
    EXPECT_EQ(db.FileName(), f);
    ASSERT_EQ(db.NLines(), 2);
    TOESLine a = db.GetLibsLine(1), b = db.GetLibsLine(2);
    EXPECT_EQ(Val(a.WaveLength), 248.3271);
    EXPECT_EQ(Val(a.Intensity), 500);
    EXPECT_EQ(Val(a.Element), 26);
    EXPECT_EQ(Val(a.AtWeight), 56);
    EXPECT_TRUE(Val(a.IsCommon));
    EXPECT_EQ(Val(b.LineMode), lmComplex);
    EXPECT_EQ(Val(b.Element), 13);
    EXPECT_FALSE(Val(b.IsCommon));

    TempDir tmp;
    db.Save(tmp / "copy.bin");
    EXPECT_EQ(ReadAll(tmp / "copy.bin"), ReadAll(f));
    EXPECT_EQ(db.FileName(), f) << "Save keeps the file name";
}

TEST(LibsDBFile, RejectedFilesLeaveTheDatabaseEmpty) {
    struct Row {
        const char* name;
        std::string file;
        int32_t code;
        int32_t lines;
    } rows[] = {
        {"27 bytes: one record, the stray byte ignored", Data("one_line_27_bytes.bin"), 0, 1},
        {"second record has element 104", Data("invalid_element.bin"), -2, 0},
        {"element 0", Data("element_zero.bin"), -2, 0},
        {"missing file", Data("no_such_file.bin"), -1, 0},
        {"a directory is no database file", std::string(VELT_TEST_DATA), -1, 0},
    };
    for (const Row& r : rows) {
        TLibsDB db;
        db.AddLine(MakeLine(700));
        EXPECT_EQ(db.Load(r.file), r.code) << r.name;
        EXPECT_EQ(db.NLines(), r.lines) << r.name;
        if (r.code == -2) {
            EXPECT_EQ(db.FileName(), r.file) << r.name << ": the file exists";
        }
        if (r.code == -1) {
            EXPECT_EQ(db.FileName(), "") << r.name;
        }
    }
}

TEST(LibsDBFile, RecordValuesAreCheckedAtTheirLimits) {
    struct Row {
        const char* name;
        TOESLine line;
        bool valid;
    } rows[] = {
        {"wavelength 1", MakeLine(1.0), true},
        {"wavelength 1500", MakeLine(1500.0), true},
        {"wavelength 0.999", MakeLine(0.999), false},
        {"wavelength NaN", MakeLine(std::numeric_limits<double>::quiet_NaN()), false},
        {"element 103", MakeLine(500, 103), true},
        {"charge 75", MakeLine(500, 26, 75), true},
        {"charge 76", MakeLine(500, 26, 76), false},
    };
    for (const Row& r : rows) {
        std::string bytes;
        AppendOESLineRecord(bytes, r.line);
        ASSERT_EQ(bytes.size(), kOESLineRecordSize);
        TLibsDB db;
        EXPECT_EQ(db.LoadFromBytes(bytes), r.valid ? 0 : -2) << r.name;
    }
    TOESLine w = MakeLine(500);
    for (int32_t atw : {-1, 271}) {
        w.AtWeight = atw;
        std::string bytes;
        AppendOESLineRecord(bytes, w);
        TLibsDB db;
        EXPECT_EQ(db.LoadFromBytes(bytes), -2) << "atomic weight " << atw;
    }
}

TEST(LibsDBFile, AnyNonZeroCommonByteIsTrue) {
    TLibsDB db;
    ASSERT_EQ(db.Load(Data("common_byte_2.bin")), 0);
    EXPECT_TRUE(Val(db.GetLibsLine(1).IsCommon));
    TIntArray list;
    EXPECT_EQ(db.RetrieveLines(20, 0, 75, 1, 1500, true, list), 1);
    std::string out = db.SaveToBytes();
    EXPECT_EQ(static_cast<unsigned char>(out[25]), 1u) << "written back as 1";
}

TEST(LibsDBFile, FailedSaveRaisesAndKeepsTheOldFile) {
    TLibsDB db;
    Fill100200300(db);
    TempDir tmp;
    EXPECT_THROW(db.Save(tmp / "missing_dir/db.bin"), EInOutError);
    db.Save(tmp / "db.bin");
    const std::string before = ReadAll(tmp / "db.bin");
    EXPECT_EQ(before.size(), 3 * kOESLineRecordSize);
    fs::permissions(tmp.Path(), fs::perms::owner_read | fs::perms::owner_exec);
    db.AddLine(MakeLine(400));
    bool threw = false;
    try {
        db.Save(tmp / "db.bin");
    } catch (const EInOutError&) {
        threw = true;
    }
    fs::permissions(tmp.Path(), fs::perms::owner_all);
    if (threw) {  // root may write anyway
        EXPECT_EQ(ReadAll(tmp / "db.bin"), before);
    }
}

// The factory reset works on the process-wide HomeDir and OESLinesDB.
class LibsDBReset : public ::testing::Test {
protected:
    void SetUp() override {
        FSavedHome = HomeDir;
        FSavedDB = OESLinesDB;
        fs::create_directories(FTmp.Path() / "home");
        HomeDir = (FTmp.Path() / "home").string() + "/";
        fs::copy_file(Data("two_lines.bin"), HomeDir + kLibsFactoryFileName);
    }
    void TearDown() override {
        HomeDir = FSavedHome;
        OESLinesDB = FSavedDB;
    }
    TempDir FTmp;
    std::string FSavedHome, FSavedDB;
};

TEST_F(LibsDBReset, CopiesTheFactoryFileAndLoadsIt) {
    OESLinesDB = FTmp / "veltdb_libs.bin";
    std::ofstream(OESLinesDB) << "user's edited database";
    TLibsDB db;
    EXPECT_EQ(db.ResetToFactoryDefault(), 0);
    EXPECT_EQ(ReadAll(OESLinesDB), ReadAll(Data("two_lines.bin")));
    EXPECT_EQ(db.NLines(), 2);
    EXPECT_EQ(db.FileName(), OESLinesDB);
}

TEST_F(LibsDBReset, DestinationDirectoryGetsTheFactoryName) {
    fs::create_directories(FTmp.Path() / "dbdir");
    OESLinesDB = (FTmp.Path() / "dbdir").string();
    TLibsDB db;
    EXPECT_EQ(db.ResetToFactoryDefault(), 0);
    const std::string copy = (FTmp.Path() / "dbdir" / kLibsFactoryFileName).string();
    EXPECT_EQ(ReadAll(copy), ReadAll(Data("two_lines.bin")));
    EXPECT_EQ(db.NLines(), 2) << "the copy inside the directory is loaded";
}

TEST_F(LibsDBReset, FailuresAndTheSameFile) {
    TLibsDB db;
    OESLinesDB = FTmp / "no_such_dir/veltdb_libs.bin";
    EXPECT_EQ(db.ResetToFactoryDefault(), -2);
    EXPECT_EQ(db.NLines(), 0);

    OESLinesDB = HomeDir + kLibsFactoryFileName;
    EXPECT_EQ(db.ResetToFactoryDefault(), 0) << "same file: nothing to copy";
    EXPECT_EQ(db.NLines(), 2);

    fs::remove(HomeDir + kLibsFactoryFileName);
    OESLinesDB = FTmp / "veltdb_libs.bin";
    EXPECT_EQ(db.ResetToFactoryDefault(), -1);
    EXPECT_FALSE(fs::exists(OESLinesDB));
}

TEST(LibsDBAssign, CopiesLinesAndRejectsOtherClasses) {
    TLibsDB a, b;
    Fill100200300(a);
    b.Assign(a);
    EXPECT_EQ(b.NLines(), 3);
    EXPECT_EQ(b.SaveToBytes(), a.SaveToBytes());
    TComponent other;
    EXPECT_THROW(b.Assign(other), EConvertError);
}

}  // namespace
}  // namespace velt
