// Particle files: hand-made files of versions 1 to 5 and both companion layouts, the
// writer against the hand-made version 5 bytes, round trips, and malformed input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "particle_fixtures.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

using test::Fixture;

class TempDir {
public:
    TempDir() {
        FDir = fs::temp_directory_path() /
               ("velt_pfile_" + std::to_string(::getpid()) + "_" + std::to_string(FCount++));
        fs::create_directories(FDir);
    }
    ~TempDir() { fs::remove_all(FDir); }
    std::string operator/(const std::string& n) const { return (FDir / n).string(); }

private:
    fs::path FDir;
    static inline int FCount = 0;
};

struct TLoaded {
    int32_t Result = 0;
    std::string DataID = "keep", Ref = "stale";
    int32_t SX = 4, SY = 3;
};

TLoaded LoadFixture(TParticles& P, const std::string& name, bool withCompanion = false,
                    const std::string& companion = "") {
    TLoaded r;
    std::string text = Fixture(name);
    std::string cf = withCompanion ? Fixture(companion) : std::string();
    std::string_view cfv(cf);
    r.Result = P.LoadFromBytes(text, withCompanion ? &cfv : nullptr, r.DataID, r.SX, r.SY, r.Ref);
    return r;
}

// The expected contents of the fixtures (see make_fixtures.py).
const int32_t kLabels1[4][3] = {{1, 0, 0}, {1, 0, 0}, {0, 0, 0}, {0, 0, 2}};
const int32_t kLabels2[4][3] = {{0, 3, 3}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
const double kParams[3][16] = {{2, 1, 0, 0, 0, 1, 0, 0, 0.5, 0, 1, 0, 1, 0, 0, 0},
                               {1, 1, 3, 2, 3, 3, 2, 2, 3, 2, 0, 0, 0, 0, 0, 0},
                               {2, 2, 0, 1, 0, 0, 1, 2, 0, 1.5, 0, 1, 1, 0, 90, 0.25}};
const int32_t kIDs[3] = {11, 7, 12};
const int32_t kFlags[3] = {5, 0, -3};
const double kAux[3] = {7.5, 0.0, -2.0};
const double kQuant[3] = {1.5, 2.5, 3.5};

void ExpectCommonContent(const TParticles& P) {
    ASSERT_EQ(P.NClasses(), 2);
    ASSERT_EQ(P.NParticles(), 3);
    EXPECT_EQ(P.PartImgSizeX(), 4);
    EXPECT_EQ(P.PartImgSizeY(), 3);
    EXPECT_EQ(P.GetClassName(1), "Grain");
    EXPECT_EQ(P.GetClassName(2), "Pore \u00e4");
    EXPECT_EQ(P.GetClassID(1), "G1");
    EXPECT_EQ(P.GetClassID(2), "P1");
    EXPECT_EQ(P.GetNRegions(1), 2);
    EXPECT_EQ(P.GetNRegions(2), 1);
    EXPECT_EQ(P.NameAuxPar(), "Aux");
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(P.GetPartImgData(1)[x][y], kLabels1[x][y]) << x << "," << y;
            EXPECT_EQ(P.GetPartImgData(2)[x][y], kLabels2[x][y]) << x << "," << y;
        }
    for (int i = 1; i <= 3; ++i) {
        for (int k = 0; k < kPartPropCount; ++k)
            EXPECT_EQ(P.GetPartParam(i, static_cast<TPartProps>(k)), kParams[i - 1][k])
                << "particle " << i << " parameter " << k;
        EXPECT_EQ(P.GetFlag(i), kFlags[i - 1]);
        EXPECT_EQ(P.GetAuxPar(i), kAux[i - 1]);
        EXPECT_EQ(P.GetSysFlags(i) & ~DoneMark, 0u);
    }
}

TEST(ParticleFileLoad, Version5WithCompanion) {
    TParticles P;
    TLoaded r = LoadFixture(P, "list_v5.txt", true, "list_v5.ptcf");
    ASSERT_EQ(r.Result, 0);
    EXPECT_EQ(r.DataID, "cube A");
    EXPECT_EQ(r.Ref, "refs.scl");
    ExpectCommonContent(P);
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(P.GetPartID(i), kIDs[i - 1]);
    EXPECT_TRUE(P.GetMarkedDone(1));
    EXPECT_FALSE(P.GetMarkedDone(2));
    EXPECT_EQ(P.GetClassColor(0), 0x00102030);
    EXPECT_EQ(P.GetClassColor(1), 0x000080FF);
    EXPECT_EQ(P.GetClassColor(2), 0x00FFEEDD);
    ASSERT_EQ(P.NQuantities(), 1);
    EXPECT_EQ(P.GetQuantityName(1), "Mass");
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(P.GetQuantity(i, 1), kQuant[i - 1]);
    ASSERT_EQ(P.PartFeatures.NrOfFeatures(), 2);
    ASSERT_EQ(P.PartFeatures.NrOfObjects(), 3);
    EXPECT_EQ(P.PartFeatures.FeatProps(1).FeatNum, 4);
    EXPECT_EQ(P.PartFeatures.FeatProps(1).FeatName, "Colour");
    EXPECT_EQ(P.PartFeatures.FeatProps(1).Comment, "shade");
    EXPECT_EQ(P.PartFeatures.FeatProps(2).FeatKind, fkTriState);
    EXPECT_EQ(P.PartFeatures.Value(1, 1), "dark.red");
    EXPECT_EQ(P.PartFeatures.Value(1, 3), "3.5");
    EXPECT_EQ(P.PartFeatures.TriStateValue(2, 1), tsFalse);
    EXPECT_EQ(P.PartFeatures.TriStateValue(2, 2), tsTrue);
    EXPECT_EQ(P.PartFeatures.TriStateValue(2, 3), tsUndefined);
    ASSERT_EQ(P.CFRawDataClasses(), 2);
    for (int k = 1; k <= 2; ++k)
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 4; ++x)
                EXPECT_EQ(P.GetCFRawData(x, y, k), k * 100 + (y - 1) * 10 + (x - 1) + 0.5);
}

TEST(ParticleFileLoad, OlderCompanionLayoutIsTransposed) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5old.txt", true, "list_v5old.ptcf").Result, 0);
    ASSERT_EQ(P.CFRawDataClasses(), 2);
    for (int k = 1; k <= 2; ++k)
        for (int y = 1; y <= 3; ++y)
            for (int x = 1; x <= 4; ++x)
                EXPECT_EQ(P.GetCFRawData(x, y, k), k * 100 + (y - 1) * 10 + (x - 1) + 0.5);
}

TEST(ParticleFileLoad, WithoutCompanionTheClassifierDataIsZero) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt").Result, 0);
    ASSERT_EQ(P.CFRawDataClasses(), 2);
    EXPECT_EQ(P.CFRawData().SizeX(), 4);
    EXPECT_EQ(P.CFRawData().SizeY(), 3);
    EXPECT_EQ(P.GetCFRawData(4, 3, 2), 0.0);
}

TEST(ParticleFileLoad, OlderVersions) {
    struct Row {
        const char* name;
        int version;
    };
    for (Row row : {Row{"list_v4.txt", 4}, Row{"list_v3.txt", 3}, Row{"list_v2.txt", 2},
                    Row{"list_v1.txt", 1}}) {
        SCOPED_TRACE(row.name);
        TParticles P;
        TLoaded r = LoadFixture(P, row.name);
        ASSERT_EQ(r.Result, 0);
        ExpectCommonContent(P);
        // Files before version 5 bring no colours: the defaults apply.
        for (int k = 0; k <= 2; ++k)
            EXPECT_EQ(P.GetClassColor(k), DefaultClassColors[static_cast<size_t>(k)]);
        for (int i = 1; i <= 3; ++i) {
            EXPECT_EQ(P.GetPartID(i), row.version <= 2 ? i : kIDs[i - 1]);
            EXPECT_EQ(P.GetMarkedDone(i), row.version >= 4 && i == 1);
        }
        if (row.version == 1) {
            ASSERT_EQ(P.NQuantities(), 1);
            EXPECT_EQ(P.GetQuantityName(1), "");
        } else {
            ASSERT_EQ(P.NQuantities(), 1);
            EXPECT_EQ(P.GetQuantityName(1), "Mass");
        }
        for (int i = 1; i <= 3; ++i) EXPECT_EQ(P.GetQuantity(i, 1), kQuant[i - 1]);
    }
}

TEST(ParticleFileLoad, CategorySectionsOfOlderFiles) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v2.txt").Result, 0);  // keys in other letter case too
    const TFeatureMatrix& F = P.PartFeatures;
    ASSERT_EQ(F.NrOfFeatures(), 3);
    ASSERT_EQ(F.NrOfObjects(), 3);
    TFeatMatProps c = F.FeatProps(1);
    EXPECT_EQ(c.FeatNum, 1);
    EXPECT_EQ(c.FeatName, "Colour");
    EXPECT_EQ(c.FeatKind, fkString);
    EXPECT_TRUE(c.Sorted);
    EXPECT_EQ(c.PresetValues, "red;green;blue");
    EXPECT_EQ(F.FeatProps(2).FeatKind, fkTriState);
    EXPECT_EQ(F.FeatProps(3).FeatKind, fkUndefined);  // "3|bad" has two fields: skipped
    // Preset entry n, 0 or beyond the list empty; tri-state non-zero true; no presets: n.
    EXPECT_EQ(F.Value(1, 1), "green");
    EXPECT_EQ(F.Value(1, 2), "");
    EXPECT_EQ(F.Value(1, 3), "");
    EXPECT_EQ(F.TriStateValue(2, 1), tsFalse);
    EXPECT_EQ(F.TriStateValue(2, 2), tsTrue);
    EXPECT_EQ(F.TriStateValue(2, 3), tsTrue);
    EXPECT_EQ(F.Value(3, 1), "4");
    EXPECT_EQ(F.Value(3, 2), "0");
    EXPECT_EQ(F.Value(3, 3), "9");
}

TEST(ParticleFileLoad, SizeMismatchReportsTheFileSize) {
    TParticles P;
    std::string text = Fixture("list_v5.txt");
    std::string id = "old id", ref = "x";
    int32_t sx = 0, sy = 0;
    EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), -1);
    EXPECT_EQ(sx, 4);
    EXPECT_EQ(sy, 3);
    EXPECT_EQ(id, "cube A");  // origdata comes before sizexy
    EXPECT_EQ(P.NClasses(), 0);
    EXPECT_EQ(P.NParticles(), 0);
}

TEST(ParticleFileLoad, FromFileWithCompanionBeside) {
    TempDir d;
    ASSERT_TRUE(WriteFileAtomic(d / "a.b.part", Fixture("list_v5.txt")));
    ASSERT_TRUE(WriteFileAtomic(d / "a.b.ptcf", Fixture("list_v5.ptcf")));
    TParticles P;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(P.Load(d / "a.b.part", id, sx, sy, ref), 0);
    EXPECT_EQ(P.GetCFRawData(1, 1, 1), 100.5);
    EXPECT_EQ(P.Load(d / "missing.part", id, sx, sy, ref), -3);
    EXPECT_EQ(TParticles::CFRawDataFileName("/x/y.z/name"), "/x/y.z/name.ptcf");
    EXPECT_EQ(TParticles::CFRawDataFileName("/x/list.v5.txt"), "/x/list.v5.ptcf");
}

// Malformed and hostile variants of the version 5 fixture: each replaces one line (or cuts
// the file) and must give its result code without crashing; the list is left empty.
TEST(ParticleFileLoad, MalformedInput) {
    struct Row {
        const char* name;
        const char* from;  // line to replace ("" = cut the file at `to` bytes)
        const char* to;
        int32_t expected;
    };
    const Row rows[] = {
        {"no partparams section", "#partparams 3", "#otherkey 3", -1},
        {"partparams beyond the file", "#partparams 3", "#partparams 2000000000", -3},
        {"negative particle count", "#partparams 3", "#partparams -1", -3},
        {"nclasses beyond the file", "#nclasses 2", "#nclasses 1000000000", -3},
        {"sizexy beyond the file", "#sizexy 4 3", "#sizexy 100000 100000", -1},
        {"malformed number", "2 7 0 0 1 1 3 2 3 3 2 2 ", "2 7 0 0 1 x 3 2 3 3 2 2 ", -3},
        {"label beyond the particles", "0 0 2 ", "0 0 9 ", -3},
        {"negative label", "0 0 2 ", "0 0 -1 ", -3},
        {"particle of a missing class", "2 7 0 0 1 1 3 2 3 3 2 2 ", "2 7 0 0 1 5 3 2 3 3 2 2 ", -3},
        {"box outside the image", "2 7 0 0 1 1 3 2 3 3 2 2 ", "2 7 0 0 1 1 3 2 3 4 2 2 ", -3},
        {"short label line", "0 0 2 ", "0 0 ", -3},
        {"too many quantities", "#quantities 1 3", "#quantities 17 3", -3},
        {"quantity rows beyond the file", "#quantities 1 3", "#quantities 1 99999", -3},
        {"bad colour", "1 000080FF", "1 xyz", -3},
        {"feature values beyond the file", "#featvals 2 3", "#featvals 2 100000000", -3},
        {"feature definitions beyond the file", "#featdef 2 1", "#featdef 900 1", -3},
        {"truncated in the particles", "", "1300", -3},
    };
    const std::string base = Fixture("list_v5.txt");
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = base;
        if (row.from[0] == '\0') {
            text.resize(static_cast<size_t>(std::stoi(row.to)));
        } else {
            size_t p = text.find(std::string(row.from));
            ASSERT_NE(p, std::string::npos);
            text.replace(p, std::strlen(row.from), row.to);
        }
        TParticles P;
        std::string id, ref;
        int32_t sx = 4, sy = 3;
        EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), row.expected);
        EXPECT_EQ(P.NClasses(), 0);
        EXPECT_EQ(P.NParticles(), 0);
    }
}

// Label lines hold millions of fields and are read on a fast path; every field form that
// the general integer conversion accepts or rejects must come out the same.
TEST(ParticleFileLoad, LabelFieldsReadLikeAnyOtherInteger) {
    struct Row {
        const char* name;
        const char* line;  // replaces the label line "0 0 2 " (column 3 of class 1)
        int32_t expected;
    };
    const Row rows[] = {
        {"signs, leading zeros and tabs", "+0\t000  +2\t", 0},
        {"more than nine digits", "0 0 0000000000002 ", 0},
        {"fields beyond the column are ignored", "0 0 2 99 x ", 0},
        {"no separator at the line end", "0 0 2", 0},
        {"letter after the digits", "0 0 2x ", -3},
        {"beyond 32 bits", "0 0 99999999999 ", -3},
        {"decimal point", "0 0 2.0 ", -3},
        {"lone minus", "0 - 2 ", -3},
        {"too few fields", "0 \t 2 ", -3},
    };
    const std::string base = Fixture("list_v5.txt");
    TParticles Ref;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(Ref.LoadFromBytes(base, nullptr, id, sx, sy, ref), 0);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string text = base;
        const size_t p = text.find("\r\n0 0 2 \r\n");
        ASSERT_NE(p, std::string::npos);
        text.replace(p + 2, 6, row.line);
        TParticles P;
        EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), row.expected);
        if (row.expected == 0) {
            EXPECT_TRUE(P.GetPartImgData(1) == Ref.GetPartImgData(1));
            EXPECT_EQ(P.GetPartImgData(1)[3][2], 2);
        }
    }
}

// Large label images are read by two threads, each half of the columns; both halves must
// arrive, and a fault in either must fail the load.
TEST(ParticleFileLoad, LargeLabelImagesReadInBothHalves) {
    const int32_t W = 1030, H = 1024;  // more than a million labels
    TDouble2DArray img(W, H);
    for (int32_t x : {3, 600, 1020})  // particles in the lower and the upper half
        for (int32_t y = 100; y < 104; ++y) img[x][y] = img[x + 1][y] = 1.0;
    TParticles P;
    int32_t cls = 0;
    ASSERT_EQ(P.AnalyseAndAppend(img, TBool2DArray(), 0.5, 1.5, 1, cls, "grains", "G"), 3);
    const std::string text = P.FormatParticleFile("", "");
    std::string id, ref;
    int32_t sx = W, sy = H;
    TParticles Q;
    ASSERT_EQ(Q.LoadFromBytes(text, nullptr, id, sx, sy, ref), 0);
    EXPECT_TRUE(Q.GetPartImgData(1) == P.GetPartImgData(1));
    EXPECT_EQ(Q.GetPartImgData(1)[1021][103], 3);

    const size_t imgStart = text.find("#partimgdata");
    ASSERT_NE(imgStart, std::string::npos);
    for (int32_t col : {5, 1000}) {
        // Column col is line col + 1 after the section line; its first label becomes bad.
        size_t p = imgStart;
        for (int32_t l = 0; l <= col; ++l) p = text.find("\r\n", p) + 2;
        for (const char* bad : {"x", "4"}) {  // no number; no particle 4
            SCOPED_TRACE(std::to_string(col) + " " + bad);
            std::string t = text;
            ASSERT_EQ(t[p], '0');
            t[p] = bad[0];
            TParticles R;
            EXPECT_EQ(R.LoadFromBytes(t, nullptr, id, sx, sy, ref), -3);
            EXPECT_EQ(R.NClasses(), 0);
        }
    }
}

TEST(ParticleFileLoad, SizeAfterTheImagesIsRejected) {
    std::string text = Fixture("list_v5.txt");
    const std::string sz = "#sizexy 4 3\r\n";
    text.erase(text.find(sz), sz.size());
    text += sz;  // the images were read as 0 x 0
    TParticles P;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), -3);
    EXPECT_EQ(P.NClasses(), 0);
}

TEST(ParticleFileLoad, StrayFeatureValuesBeforeTheDefinitionsDoNotLoop) {
    std::string text = Fixture("list_v5.txt");
    text.insert(0, "#featvals 0 0\r\n#featend\r\n");
    TParticles P;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), 0);
    EXPECT_EQ(P.PartFeatures.Value(1, 1), "dark.red");
}

TEST(ParticleFileLoad, SectionLinesWithLongerKeysInsideTheFeaturesAreIgnored) {
    // "featvalsx" is a key of its own, unknown to the reader and to the feature matrix.
    std::string text = Fixture("list_v5.txt");
    const size_t at = text.find("#featvals 2 3");
    ASSERT_NE(at, std::string::npos);
    text.insert(at, "#featvalsx many\r\n");
    TParticles P;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), 0);
    EXPECT_EQ(P.PartFeatures.Value(1, 1), "dark.red");
}

// A version 3 file of one 1 x 1 class with np particles and an older "categdef" section
// of nf features (empty lines, which define nothing but the count). With nv > 0 a feature
// section of one feature and nv objects comes first.
std::string FileWithFeatureCells(int32_t nf, int32_t np, int32_t nv) {
    std::string t = "#version 3\r\n#sizexy 1 1\r\n#nclasses 1\r\n";
    if (nv > 0) {
        t += "#featdef 1 1\r\n";
        for (int k = 0; k < 6; ++k) t += "1 fplComment x\r\n";
        t += "#featvals 1 " + std::to_string(nv) + "\r\n#featend\r\n";
    }
    t += "#categdef " + std::to_string(nf) + "\r\n";
    for (int32_t f = 0; f < nf; ++f) t += "\r\n";
    t += "#partparams " + std::to_string(np) + "\r\n";
    for (int32_t i = 1; i <= np; ++i)  // index, identifier, flag, size 1, class 1, zeros
        t += std::to_string(i) + " " + std::to_string(i) +
             " 0 1 1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\r\n";
    return t;
}

// Feature cells cost memory but no bytes of the file: a few thousand lines could claim
// features times particles beyond what the feature section itself may hold.
TEST(ParticleFileLoad, FeatureCellsAreBoundedLikeTheFeatureSection) {
    struct Row {
        const char* name;
        int32_t nf, np, nv, expected;
    };
    const Row rows[] = {
        {"few features and particles", 3, 2, 0, 0},
        {"features times particles beyond the limit", 4100, 4100, 0, -3},
        {"features times earlier objects beyond the limit", 4100, 1, 4100, -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::string text = FileWithFeatureCells(row.nf, row.np, row.nv);
        TParticles P;
        std::string id, ref;
        int32_t sx = 1, sy = 1;
        ASSERT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), row.expected);
        EXPECT_EQ(P.NParticles(), row.expected == 0 ? row.np : 0);
        EXPECT_EQ(P.PartFeatures.NrOfFeatures(), row.expected == 0 ? row.nf : 0);
        EXPECT_EQ(P.PartFeatures.NrOfObjects(), P.NParticles());
    }
}

// A "categvals" line of no objects but tens of millions of features (a fuzzer's find, 110
// bytes): a column per feature would not fit in the file, so the count is refused before the
// feature matrix is sized by it.
TEST(ParticleFileLoad, CategoryValuesWithMoreFeaturesThanTheFileHolds) {
    const std::string text = "#categvals " + std::string(30, '0') + std::string(42, '\t') +
                             "0000000000" + "55005554 " + std::string("\0z\0\0\0\x0b#\x06", 8);
    ASSERT_EQ(text.size(), 110u);
    TParticles P;
    std::string id, ref;
    int32_t sx = 0, sy = 0;
    EXPECT_EQ(P.LoadFromBytes(text, nullptr, id, sx, sy, ref), -3);
    EXPECT_EQ(P.PartFeatures.NrOfFeatures(), 0);
    // Counts the file can hold still read: three features of two particles.
    const std::string fits =
        FileWithFeatureCells(3, 2, 0) + "#categvals 2 3\r\n1 1 0 7\r\n2 2 1 0\r\n";
    TParticles Q;
    int32_t w = 1, h = 1;
    ASSERT_EQ(Q.LoadFromBytes(fits, nullptr, id, w, h, ref), 0);
    EXPECT_EQ(Q.PartFeatures.NrOfFeatures(), 3);
    EXPECT_EQ(Q.PartFeatures.Value(3, 1), "7");
}

// ---------------------------------------------------------------- companion reader

std::string CompanionHeader(int32_t a, int32_t b, int32_t c, int32_t zero = 0, int32_t kind = 1) {
    std::string h(4096, '\0');
    auto put = [&h](size_t at, int32_t v) { std::memcpy(h.data() + at, &v, 4); };
    put(0, a);
    put(4, b);
    put(8, c);
    put(12, zero);
    put(272, kind);
    return h;
}

TEST(CompanionFile, OlderLayoutRecognisedByItsHeader) {
    // (3, 100, 80): the first dimension is the smallest, so 3 classes of 100 x 80.
    std::string b = CompanionHeader(3, 100, 80);
    std::string vals(static_cast<size_t>(3 * 100 * 80) * 8, '\0');
    double v = 42.0;  // y = 1, x = 2, class 3 (0-based: class fastest)
    std::memcpy(vals.data() + ((1 * 100 + 2) * 3 + 2) * 8, &v, 8);
    b += vals;
    TDouble3DArray d;
    ASSERT_EQ(TParticles::ParseCFRawDataFile(b, d), 0);
    EXPECT_EQ(d.SizeX(), 100);
    EXPECT_EQ(d.SizeY(), 80);
    EXPECT_EQ(d.SizeZ(), 3);
    EXPECT_EQ(d[2][1][2], 42.0);
}

TEST(CompanionFile, ExpectedSizesSettleANarrowCurrentFile) {
    // W = 2, H = 5, 3 classes: by the header alone it would pass for the older layout.
    std::string b = CompanionHeader(2, 5, 3);
    std::string vals(4096, '\0');
    double v = 7.0;  // x = 1, y = 4, class 3: ((2 * 5) + 4) * 2 + 1
    std::memcpy(vals.data() + (((2 * 5) + 4) * 2 + 1) * 8, &v, 8);
    b += vals;
    TDouble3DArray d;
    ASSERT_EQ(TParticles::ParseCFRawDataFile(b, d, 2, 5, 3), 0);
    EXPECT_EQ(d.SizeX(), 2);
    EXPECT_EQ(d.SizeZ(), 3);
    EXPECT_EQ(d[1][4][2], 7.0);
}

TEST(CompanionFile, RejectedAndTruncatedHeaders) {
    struct Row {
        const char* name;
        std::string bytes;
        int32_t expected;
    };
    const Row rows[] = {
        {"offset 12 not zero", CompanionHeader(2, 2, 1, 5) + std::string(4096, '\0'), 1},
        {"no classes", CompanionHeader(2, 2, 0) + std::string(4096, '\0'), 1},
        {"no rows, many classes", CompanionHeader(1, 0, 0x7FFFFFFF) + std::string(4096, '\0'), 1},
        {"no columns, many classes", CompanionHeader(0, 1, 0x7FFFFFFF) + std::string(4096, '\0'),
         1},
        {"many classes of no pixels",
         CompanionHeader(0x7FFFFFFF, 0, 0x7FFFFFFF) + std::string(4096, '\0'), 1},
        {"kind not 1", CompanionHeader(2, 2, 1, 0, 2) + std::string(4096, '\0'), 1},
        {"negative size", CompanionHeader(-2, 2, 1) + std::string(4096, '\0'), 1},
        {"header cut", CompanionHeader(2, 2, 1).substr(0, 100), -3},
        {"values missing", CompanionHeader(100, 100, 1) + std::string(4096, '\0'), -3},
        {"sizes overflow", CompanionHeader(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF), -3},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TDouble3DArray d(1, 1, 1);
        d[0][0][0] = 3.0;
        EXPECT_EQ(TParticles::ParseCFRawDataFile(row.bytes, d), row.expected);
        EXPECT_EQ(d.SizeX(), 1);
        EXPECT_EQ(d[0][0][0], 3.0);
    }
}

TEST(CompanionFile, CompanionWithoutPixelsGivesZeros) {
    // One column, no rows, 2^31 - 1 classes: nothing to read, so the list gets the zeros
    // of a list without companion.
    std::string cf(4096, '\0');
    const unsigned char head[12] = {1, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f};
    std::memcpy(cf.data(), head, sizeof(head));
    cf[272] = 1;
    TParticles P;
    std::string text = Fixture("list_v5.txt");
    std::string_view cfv(cf);
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(P.LoadFromBytes(text, &cfv, id, sx, sy, ref), 0);
    EXPECT_EQ(P.CFRawDataClasses(), 2);
    EXPECT_EQ(P.CFRawData().SizeX(), 4);
    EXPECT_EQ(P.CFRawData().SizeY(), 3);
}

TEST(CompanionFile, TruncatedCompanionFailsTheLoad) {
    TParticles P;
    std::string text = Fixture("list_v5.txt"), cf = Fixture("list_v5.ptcf").substr(0, 4100);
    std::string_view cfv(cf);
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    EXPECT_EQ(P.LoadFromBytes(text, &cfv, id, sx, sy, ref), -3);
}

// Companions of several megabytes are read while the text is parsed; the sizes from the
// text must still settle a header that fits both layouts, and a bad text still fails.
TEST(CompanionFile, LargeCompanionsFollowTheSizesOfTheText) {
    struct Row {
        const char* name;
        int32_t W, H, N;
    };
    const Row rows[] = {
        {"wide image, one class", 1100, 1000, 1},
        {"narrow image, many classes (header alone reads as the older layout)", 2, 1000, 600},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const size_t n = static_cast<size_t>(row.W) * row.H * row.N;
        std::string cf = CompanionHeader(row.W, row.H, row.N);
        cf.resize(4096 + (n * 8 + 4095) / 4096 * 4096, '\0');
        // Value (x, y, k) at ((k * H) + y) * W + x.
        for (int32_t k = 0; k < row.N; ++k)
            for (int32_t y = 0; y < row.H; ++y)
                for (int32_t x = 0; x < row.W; ++x) {
                    const double v = x + 0.001 * y + 1000.0 * k;
                    std::memcpy(
                        cf.data() + 4096 + ((static_cast<size_t>(k) * row.H + y) * row.W + x) * 8,
                        &v, 8);
                }
        // No label images: the text must hold a byte per pixel and a line per class to be
        // believed; lines without "#" are ignored.
        std::string text = "#version 5\r\n#sizexy " + std::to_string(row.W) + " " +
                           std::to_string(row.H) + "\r\n#nclasses " + std::to_string(row.N) +
                           "\r\n#partparams 0\r\n";
        for (size_t l = 0; l <= std::max<size_t>(row.N, n / 1000); ++l)
            text += std::string(1000, ' ') + "\r\n";
        std::string_view cfv(cf);
        std::string id, ref;
        int32_t sx = row.W, sy = row.H;
        TParticles P;
        ASSERT_EQ(P.LoadFromBytes(text, &cfv, id, sx, sy, ref), 0);
        ASSERT_EQ(P.NClasses(), row.N);
        for (const auto& [x, y, k] : {std::array<int32_t, 3>{0, 0, 0},
                                      {row.W - 1, 7, 0},
                                      {1, row.H - 1, row.N - 1},
                                      {row.W - 1, row.H / 2, row.N / 2}})
            EXPECT_EQ(P.GetCFRawData(x + 1, y + 1, k + 1), x + 0.001 * y + 1000.0 * k)
                << x << " " << y << " " << k;

        TParticles Q;
        text.replace(text.find("#partparams 0"), 13, "#partparams x");
        EXPECT_EQ(Q.LoadFromBytes(text, &cfv, id, sx, sy, ref), -3);
        EXPECT_EQ(Q.NClasses(), 0);
    }
}

// ---------------------------------------------------------------- writer and round trip

TEST(ParticleFileSave, WritesTheHandMadeVersion5Bytes) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt", true, "list_v5.ptcf").Result, 0);
    EXPECT_EQ(P.FormatParticleFile("cube A", "refs.scl"), Fixture("list_v5.txt"));
    EXPECT_EQ(P.FormatCFRawDataFile("$CFREF:list_v5.txt"), Fixture("list_v5.ptcf"));
}

TEST(ParticleFileSave, RoundTripThroughFiles) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt", true, "list_v5.ptcf").Result, 0);
    P.SetMarkedSelected(2, true);  // not stored: comes back cleared
    P.SetNQuantities(2);
    P.SetQuantityName(2, "Volume");
    P.SetQuantity(3, 2, -1.25e-7);
    P.SetCFRawData(2, 3, 1, -9.75);
    std::vector<int32_t> progress;
    P.SetOnProgress([&progress](TComponent*, int32_t pc) { progress.push_back(pc); });
    TempDir d;
    ASSERT_EQ(P.Save(d / "list.txt", "id \u00fc", "ref"), 0);
    EXPECT_EQ(progress, (std::vector<int32_t>{5, 10, 15}));
    std::string cfBytes;
    ASSERT_TRUE(ReadFileBytes(d / "list.ptcf", cfBytes));
    EXPECT_EQ(cfBytes, P.FormatCFRawDataFile("$CFREF:list.txt"));  // written in pieces

    TParticles Q;
    progress.clear();
    Q.SetOnProgress([&progress](TComponent*, int32_t pc) { progress.push_back(pc); });
    std::string id, ref = "x";
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(Q.Load(d / "list.txt", id, sx, sy, ref), 0);
    EXPECT_EQ(id, "id \u00fc");
    EXPECT_EQ(ref, "ref");
    ExpectCommonContent(Q);
    EXPECT_FALSE(Q.GetMarkedSelected(2));
    EXPECT_TRUE(Q.GetMarkedDone(1));
    EXPECT_EQ(Q.GetQuantityName(2), "Volume");
    EXPECT_EQ(Q.GetQuantity(3, 2), -1.25e-7);
    EXPECT_EQ(Q.GetCFRawData(2, 3, 1), -9.75);
    EXPECT_EQ(Q.GetCFRawData(1, 1, 2), 200.5);
    for (int k = 0; k <= 2; ++k) EXPECT_EQ(Q.GetClassColor(k), P.GetClassColor(k));
    EXPECT_EQ(Q.PartFeatures.Value(1, 1), "dark.red");
    // particle reports 11, 22, 33, then 33 + 33 and 33 + 66 for the two classes
    EXPECT_EQ(progress, (std::vector<int32_t>{11, 22, 33, 66, 99}));
}

TEST(ParticleFileSave, FirstEightParametersAreStoredAsIntegers) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt").Result, 0);
    P.SetPartParam(1, ppXPos, 0.4);  // rounds to 0, halves to even
    P.SetPartParam(1, ppSize, 2.5);
    P.SetPartParam(1, ppCenterX, 0.4);
    P.SetPartParam(1, ppRelevance, 0.123456789012345);  // 15 significant digits survive
    P.SetPartParam(1, ppCenterY, -1.5e-300);
    std::string text = P.FormatParticleFile("", "");
    TParticles Q;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(Q.LoadFromBytes(text, nullptr, id, sx, sy, ref), 0);
    EXPECT_EQ(Q.GetPartParam(1, ppXPos), 0.0);
    EXPECT_EQ(Q.GetPartParam(1, ppSize), 2.0);
    EXPECT_EQ(Q.GetPartParam(1, ppCenterX), 0.4);
    EXPECT_EQ(Q.GetPartParam(1, ppRelevance), 0.123456789012345);
    EXPECT_EQ(Q.GetPartParam(1, ppCenterY), -1.5e-300);
}

TEST(ParticleFileSave, FailuresAreReported) {
    TParticles Empty;
    TempDir d;
    EXPECT_EQ(Empty.Save(d / "e.txt", "", ""), -1);  // no classes
    EXPECT_FALSE(fs::exists(d / "e.txt"));
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt").Result, 0);
    EXPECT_EQ(P.Save(d / "no/such/dir/x.txt", "", ""), -1);
    ASSERT_TRUE(WriteFileAtomic(d / "keep.txt", "old"));
    ASSERT_TRUE(fs::create_directory(d / "keep.ptcf"));  // the companion cannot be written
    EXPECT_EQ(P.Save(d / "keep.txt", "", ""), -1);
    std::string kept;
    ASSERT_TRUE(ReadFileBytes(d / "keep.txt", kept));
    EXPECT_EQ(kept, "old") << "a failed companion leaves the old text";
    EXPECT_TRUE(fs::is_directory(d / "keep.ptcf"));
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e :
         fs::directory_iterator(fs::path(d / "keep.txt").parent_path()))
        ++entries;
    EXPECT_EQ(entries, 2u) << "no temporary stays behind";
}

TEST(ParticleFileSave, NonFiniteValuesStayReadable) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt").Result, 0);
    P.SetPartParam(3, ppRelevance, std::nan(""));
    P.SetAuxPar(2, -INFINITY);
    std::string text = P.FormatParticleFile("", "");
    TParticles Q;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(Q.LoadFromBytes(text, nullptr, id, sx, sy, ref), 0);
    EXPECT_TRUE(std::isnan(Q.GetPartParam(3, ppRelevance)));
    EXPECT_EQ(Q.GetAuxPar(2), -INFINITY);
}

TEST(ParticleFileSave, LineBreaksInNamesDoNotSplitLines) {
    TParticles P;
    ASSERT_EQ(LoadFixture(P, "list_v5.txt").Result, 0);
    P.SetClassName(1, "two\r\nlines");
    TParticles Q;
    std::string id, ref;
    int32_t sx = 4, sy = 3;
    ASSERT_EQ(Q.LoadFromBytes(P.FormatParticleFile("", ""), nullptr, id, sx, sy, ref), 0);
    EXPECT_EQ(Q.GetClassName(1), "two  lines");
    EXPECT_EQ(Q.GetClassID(1), "G1");
}

}  // namespace
}  // namespace velt
