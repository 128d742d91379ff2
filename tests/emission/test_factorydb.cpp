// The factory emission-line database and LIBS line list that the build generates from the
// NIST strong-line table.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/bm_defs.h"
#include "emission/bm_libsdb.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

// A field of the packed line record, read by value: gtest's macros bind references, and
// a reference to a packed field may be misaligned.
template <typename T>
T Val(T v) {
    return v;
}

const std::string kDataDir = std::string(VELT_BINARY_DIR) + "/data/";

TEST(FactoryDB, LoadsSortedWithThePersistentLinesCommon) {
    TLibsDB db;
    ASSERT_EQ(db.Load(kDataDir + "veltdb_libs_orig.bin"), 0);
    // The table holds 11,670 lines within 1 .. 1500 nm, 2,369 of them persistent.
    ASSERT_EQ(db.NLines(), 11670);
    int common = 0;
    for (int i = 1; i <= db.NLines(); ++i) {
        if (i > 1) {
            ASSERT_LE(db.GetLibsLine(i - 1).WaveLength, db.GetLibsLine(i).WaveLength) << i;
        }
        common += db.GetLibsLine(i).IsCommon;
    }
    EXPECT_EQ(common, 2369);

    std::string work, orig;
    ASSERT_TRUE(ReadFileBytes(kDataDir + "veltdb_libs.bin", work));
    ASSERT_TRUE(ReadFileBytes(kDataDir + "veltdb_libs_orig.bin", orig));
    EXPECT_EQ(work, orig) << "a fresh home starts from the factory database";
}

TEST(FactoryDB, KnownLinesCarryTheirTableValues) {
    TLibsDB db;
    ASSERT_EQ(db.Load(kDataDir + "veltdb_libs_orig.bin"), 0);
    struct Row {
        const char* name;
        double wl;
        int32_t elem, charge, atw, intensity;
        bool common;
        TLineMode mode;
    } rows[] = {
        // Rows of nist_strong_lines.csv.
        {"Fe I 371.99348", 371.99348, 26, 0, 56, 600, true, lmNone},
        {"Ca II 393.36614", 393.36614, 20, 1, 40, 1000, true, lmNone},
        {"H I 656.28518", 656.28518, 1, 0, 1, 180, true, lmNone},
        {"He II 23.14541, vacuum", 23.14541, 2, 1, 4, 15, false, lmComplex},
    };
    for (const Row& r : rows) {
        TOESLine l = db.GetLibsLine(db.FindLine(r.wl));
        EXPECT_EQ(Val(l.WaveLength), r.wl) << r.name;
        EXPECT_EQ(Val(l.Element), r.elem) << r.name;
        EXPECT_EQ(Val(l.Charge), r.charge) << r.name;
        EXPECT_EQ(Val(l.AtWeight), r.atw) << r.name;
        EXPECT_EQ(Val(l.Intensity), r.intensity) << r.name;
        EXPECT_EQ(Val(l.IsCommon), r.common) << r.name;
        EXPECT_EQ(Val(l.LineMode), r.mode) << r.name;
    }
    int modes[4] = {};
    for (int i = 1; i <= db.NLines(); ++i) ++modes[db.GetLibsLine(i).LineMode & 3];
    EXPECT_GT(modes[lmDiffuse], 0);
    EXPECT_GT(modes[lmComplex], 0);
    EXPECT_EQ(modes[lmPerturbed], 0);
}

TEST(FactoryDB, LibsLineListHoldsThePersistentLines) {
    std::string text;
    ASSERT_TRUE(ReadFileBytes(kDataDir + "libs_spdc.txt", text));
    ASSERT_NE(text.find("\r\n"), std::string::npos) << "CR LF line ends";
    TLibsDB db;
    ASSERT_EQ(db.Load(kDataDir + "veltdb_libs_orig.bin"), 0);
    std::map<int, int> perElement;
    int n = 0;
    for (const std::string& line : SplitLines(text)) {
        size_t colon = line.find(':');
        ASSERT_NE(colon, std::string::npos) << line;
        int z = ElementIndex(Trim(line.substr(0, colon)));
        ASSERT_GT(z, 0) << line;
        size_t pos = colon + 1;
        bool found = false;
        double wl = ScanReal(line, pos, &found, TScanOptions{false, false});
        ASSERT_TRUE(found) << line;
        ScanReal(line, pos, &found, TScanOptions{false, false});
        ASSERT_TRUE(found) << line;
        TOESLine l = db.GetLibsLine(db.FindLine(wl));
        EXPECT_EQ(Val(l.WaveLength), wl) << line;
        ++perElement[z];
        ++n;
    }
    EXPECT_EQ(n, 2369);
    for (const auto& [z, count] : perElement) EXPECT_LE(count, kMaxLibsLines) << z;
    TIntArray fe;
    EXPECT_EQ(db.RetrieveLines(26, 0, 75, 1, 1500, true, fe), perElement[26]);
}

}  // namespace
}  // namespace velt
