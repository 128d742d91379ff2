// Particle list model: classes, accessors, identifiers, marks, deletion and copies.
#include <gtest/gtest.h>

#include <cmath>

#include "particle_checks.h"
#include "platform/exceptions.h"

using namespace velt;
using velt::test::CheckInvariants;
using velt::test::TPartTest;

namespace {

// A class "A" on a 10 x 6 image with the one-pixel-wide vertical bars painted at the
// given x positions (full height), each becoming one particle in the order given.
void AddBars(TPartTest& p, std::initializer_list<int> xs, int cls = 1) {
    for (int x : xs)
        for (int y = 0; y < p.PartImgSizeY(); ++y) p.AddParticlePixel(cls, x, y);
}

void MakeBars(TPartTest& p, std::initializer_list<int> xs) {
    p.AddNewClass("A", "a", 10, 6);
    AddBars(p, xs);
}

}  // namespace

TEST(ParticleClasses, AddNewClassResultCodes) {
    TPartTest p;
    EXPECT_EQ(p.AddNewClass("", "id", 4, 3), -2);
    EXPECT_EQ(p.AddNewClass("name", "", 4, 3), -2);
    EXPECT_EQ(p.AddNewClass("Grain", "Grain01", 4, 3), 1);
    EXPECT_EQ(p.AddNewClass("Other", "GRAIN01", 4, 3), -1);  // letter case ignored
    EXPECT_EQ(p.NClasses(), 1);
    EXPECT_EQ(p.AddNewClass("Pore", "pore", 99, 77), 2);
    // The first class fixed the image size.
    EXPECT_EQ(p.PartImgSizeX(), 4);
    EXPECT_EQ(p.PartImgSizeY(), 3);
    EXPECT_EQ(p.GetPartImgData(2).SizeX(), 4);
    EXPECT_EQ(p.GetPartImgData(2).SizeY(), 3);
    EXPECT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_EQ(p.FindClassID("PORE"), 2);
    EXPECT_EQ(p.FindClassID("none"), -1);
    EXPECT_EQ(p.FindClassID(""), -2);
}

TEST(ParticleClasses, ColoursCycleThroughTheDefaultTable) {
    TPartTest p;
    for (int k = 1; k <= 33; ++k)
        ASSERT_EQ(p.AddNewClass("c" + std::to_string(k), "id" + std::to_string(k), 2, 2), k);
    EXPECT_EQ(p.GetClassColor(0), 0x00000000);
    EXPECT_EQ(p.GetClassColor(1), 0x00FF0000);
    EXPECT_EQ(p.GetClassColor(2), 0x000000FF);
    EXPECT_EQ(p.GetClassColor(31), 0x008080FF);
    EXPECT_EQ(p.GetClassColor(32), 0x00000000);
    EXPECT_EQ(p.GetClassColor(33), p.GetClassColor(1));
    EXPECT_EQ(p.GetClassColor(34), 0);
    EXPECT_EQ(p.GetClassColor(-1), 0);
    p.SetClassColor(0, 0x00123456);
    EXPECT_EQ(p.GetClassColor(0), 0x00123456);
}

TEST(ParticleAccessors, OutOfRangeIndicesReadNeutralValuesAndIgnoreWrites) {
    TPartTest p;
    MakeBars(p, {1});
    ASSERT_EQ(p.NParticles(), 1);
    p.SetNQuantities(2);
    EXPECT_EQ(p.GetClassName(0), "");
    EXPECT_EQ(p.GetClassName(2), "");
    EXPECT_EQ(p.GetClassID(5), "");
    EXPECT_EQ(p.GetNRegions(0), 0);
    EXPECT_EQ(p.GetPartParam(0, ppSize), 0.0);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 0.0);
    EXPECT_EQ(p.GetPartID(2), 0);
    EXPECT_EQ(p.GetFlag(-1), 0);
    EXPECT_FALSE(p.GetMarkedDone(2));
    EXPECT_EQ(p.GetAuxPar(2), 0.0);
    EXPECT_EQ(p.GetQuantity(1, 3), 0.0);
    EXPECT_EQ(p.GetQuantityName(0), "");
    EXPECT_EQ(p.GetCFRawData(0, 1, 1), 0.0);
    EXPECT_EQ(p.GetCFRawData(1, 1, 2), 0.0);
    p.SetClassName(2, "x");
    p.SetPartID(2, 9);
    p.SetQuantity(1, 3, 5.0);
    p.SetCFRawData(1, 1, 2, 5.0);  // only one class
    p.SetCFRawData(11, 1, 1, 5.0);
    EXPECT_EQ(p.CFRawDataClasses(), 1);
    // A class index outside gives a fresh image of zeros of the list's size.
    TInt2DArray& none = p.GetPartImgData(7);
    EXPECT_EQ(none.SizeX(), 10);
    EXPECT_EQ(none.SizeY(), 6);
    none[0][0] = 5;
    EXPECT_EQ(p.GetPartImgData(0)[0][0], 0);
    EXPECT_TRUE(CheckInvariants(p));
    // Valid writes are stored.
    p.SetCFRawData(10, 6, 1, 2.5);
    EXPECT_EQ(p.GetCFRawData(10, 6, 1), 2.5);
    EXPECT_EQ(p.CFRawData()[9][5][0], 2.5);
}

TEST(ParticleAccessors, ClassifierDataReadsZeroUntilWritten) {
    TPartTest p;
    p.AddNewClass("A", "a", 10, 6);
    p.AddNewClass("B", "b", 10, 6);
    EXPECT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_EQ(p.GetCFRawData(10, 6, 2), 0.0);
    const TDouble3DArray& all = p.CFRawData();
    EXPECT_EQ(all.SizeX(), 10);
    EXPECT_EQ(all.SizeY(), 6);
    EXPECT_EQ(all.SizeZ(), 2);
    TPartTest q;
    q.AddNewClass("A", "a", 4, 3);
    q.SetCFRawData(2, 3, 1, -1.5);
    q.AddNewClass("B", "b", 9, 9);
    q.SetCFRawData(4, 1, 2, 2.0);
    EXPECT_EQ(q.CFRawDataClasses(), 2);
    EXPECT_EQ(q.GetCFRawData(2, 3, 1), -1.5);
    EXPECT_EQ(q.GetCFRawData(4, 1, 2), 2.0);
    EXPECT_EQ(q.CFRawData().SizeX(), 4);
    EXPECT_EQ(q.DeleteClass(1), 0);
    EXPECT_EQ(q.GetCFRawData(4, 1, 1), 2.0);
    EXPECT_EQ(q.CFRawDataClasses(), 1);
}

TEST(ParticleAccessors, EmptyListHasNoImages) {
    TPartTest p;
    EXPECT_EQ(p.PartImgSizeX(), 0);
    EXPECT_EQ(p.PartImgSizeY(), 0);
    EXPECT_EQ(p.GetPartImgData(1).SizeX(), 0);
    EXPECT_EQ(p.NameAuxPar(), "Aux.Par.");
    EXPECT_EQ(p.CFRawDataClasses(), 0);
}

TEST(ParticleAccessors, NQuantitiesKeepsValuesThatFitAndIgnoresBadCounts) {
    TPartTest p;
    MakeBars(p, {1, 4});
    p.SetNQuantities(3);
    p.SetQuantityName(1, "q1");
    p.SetQuantityName(3, "q3");
    p.SetQuantity(1, 1, 1.5);
    p.SetQuantity(2, 3, 7.0);
    p.SetNQuantities(17);
    p.SetNQuantities(-1);
    EXPECT_EQ(p.NQuantities(), 3);
    p.SetNQuantities(2);
    EXPECT_EQ(p.GetQuantity(1, 1), 1.5);
    EXPECT_EQ(p.GetQuantity(2, 3), 0.0);
    EXPECT_EQ(p.GetQuantityName(1), "q1");
    p.SetNQuantities(4);
    EXPECT_EQ(p.GetQuantity(1, 1), 1.5);
    EXPECT_EQ(p.GetQuantity(2, 4), 0.0);
    EXPECT_EQ(p.GetQuantityName(3), "");
    EXPECT_EQ(p.QuantityRows(), 2);
}

TEST(ParticleIdentifiers, NextEmptyIdentifierFillsTheFirstGap) {
    struct Row {
        const char* name;
        std::vector<int> ids;
        int expected;
    };
    const Row rows[] = {
        {"gap", {1, 2, 4}, 3},
        {"full", {1, 2, 3}, 4},
        {"empty", {}, 1},
        {"unordered", {5, 1, 3, 2}, 4},
        {"large and negative", {-3, 1000000, 0}, 1},
    };
    for (const Row& r : rows) {
        TPartTest p;
        p.AddNewClass("A", "a", 20, 2);
        for (size_t i = 0; i < r.ids.size(); ++i) {
            int k = p.AddParticlePixel(1, static_cast<int>(2 * i), 0);
            p.SetPartID(k, r.ids[i]);
        }
        EXPECT_EQ(p.GetNextEmptyPartID(), r.expected) << r.name;
    }
    TPartTest p;
    p.AddNewClass("A", "a", 20, 2);
    for (int i = 0; i < 3; ++i) p.SetPartID(p.AddParticlePixel(1, 2 * i, 0), 7);
    EXPECT_EQ(p.FindPartID(7), 1);
    EXPECT_EQ(p.FindPartID(8), 0);
}

TEST(ParticleMarks, MarksSetAndClearSingleBitsOnly) {
    TPartTest p;
    MakeBars(p, {0, 2, 4});
    p.SetSysFlags(1, 0x00000005u);
    EXPECT_EQ(p.MarkForDeletion(1, true), 0);
    EXPECT_EQ(p.MarkForDeletion(4, true), -1);
    EXPECT_EQ(p.GetSysFlags(1), 0x80000005u);
    p.SetMarkedSelected(2, true);
    p.SetAllDoneMarks(true);
    EXPECT_EQ(p.CountMarkedParticles(DoneMark), 3);
    EXPECT_EQ(p.CountMarkedParticles(DeleteMark | SelectedMark), 2);
    p.SetAllDelMarks(false);
    p.SetAllDoneMarks(false);
    EXPECT_EQ(p.GetSysFlags(1), 0x00000005u);
    EXPECT_TRUE(p.GetMarkedSelected(2));
    EXPECT_EQ(p.CountMarkedParticles(0xFFFFFFFFu), 2);
}

TEST(ParticleDeletion, DeleteParticleRenumbersLaterParticlesInEveryClass) {
    TPartTest p;
    p.AddNewClass("A", "a", 10, 6);
    p.AddNewClass("B", "b", 10, 6);
    AddBars(p, {1}, 1);
    AddBars(p, {3}, 2);
    AddBars(p, {5}, 1);
    const int id3 = p.GetPartID(3);
    EXPECT_EQ(p.DeleteParticle(0), -1);
    EXPECT_EQ(p.DeleteParticle(4), -1);
    ASSERT_EQ(p.DeleteParticle(2), 0);
    EXPECT_EQ(p.NParticles(), 2);
    EXPECT_EQ(p.GetPartImgData(1)[5][0], 2);
    EXPECT_EQ(p.GetPartImgData(2)[3][0], 0);
    EXPECT_EQ(p.GetPartID(2), id3);
    EXPECT_EQ(p.NParticlesOfClass(2), 0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleDeletion, DeleteMarkedFillsGapsFromTheEnd) {
    struct Row {
        const char* name;
        std::vector<int> marked;       // particles (1-based) of A, B, C, D, E to delete
        std::vector<int> survivorsAt;  // original particle now at each position
    };
    const Row rows[] = {
        {"B and C", {2, 3}, {1, 4}},  {"B only", {2}, {1, 4, 3}},    {"none", {}, {1, 2, 3, 4}},
        {"all", {1, 2, 3, 4}, {}},    {"last only", {4}, {1, 2, 3}}, {"first only", {1}, {4, 2, 3}},
        {"last two", {3, 4}, {1, 2}}, {"A and D", {1, 4}, {3, 2}},
    };
    for (const Row& r : rows) {
        TPartTest p;
        MakeBars(p, {1, 3, 5, 7});
        for (int i = 1; i <= 4; ++i) p.SetFlag(i, 100 + i);
        p.PartFeatures.Resize(1, 4);
        for (int i = 1; i <= 4; ++i) p.PartFeatures.SetValue(1, i, "f" + std::to_string(i));
        for (int i : r.marked) p.MarkForDeletion(i, true);
        const int left = p.DeleteMarkedParticles();
        ASSERT_EQ(left, static_cast<int>(r.survivorsAt.size())) << r.name;
        for (int pos = 1; pos <= left; ++pos) {
            const int orig = r.survivorsAt[static_cast<size_t>(pos - 1)];
            EXPECT_EQ(p.GetFlag(pos), 100 + orig) << r.name;
            EXPECT_EQ(p.PartFeatures.Value(1, pos), "f" + std::to_string(orig)) << r.name;
            EXPECT_EQ(p.GetPartImgData(1)[2 * orig - 1][0], pos) << r.name;
        }
        EXPECT_TRUE(CheckInvariants(p)) << r.name;
    }
}

TEST(ParticleDeletion, DeleteMarkedRelabelsAParticleMovedFromAnotherClass) {
    // Only a particle of class B goes; the particle of class A that fills its position
    // must be relabelled in A's image although A lost nothing.
    TPartTest p;
    p.AddNewClass("A", "a", 10, 6);
    p.AddNewClass("B", "b", 10, 6);
    AddBars(p, {1}, 2);
    AddBars(p, {3, 5}, 1);
    p.MarkForDeletion(1, true);
    ASSERT_EQ(p.DeleteMarkedParticles(), 2);
    EXPECT_EQ(p.GetPartImgData(1)[5][0], 1);
    EXPECT_EQ(p.GetPartImgData(1)[3][0], 2);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleDeletion, DeleteMarkedReportsProgressInTwoPhases) {
    TPartTest p;
    p.AddNewClass("A", "a", 400, 1);
    for (int i = 0; i < 200; ++i) p.AddParticlePixel(1, 2 * i, 0);
    for (int i = 1; i <= 200; i += 3) p.MarkForDeletion(i, true);
    std::vector<int> reports;
    p.SetOnProgress([&](TComponent*, int pc) { reports.push_back(pc); });
    const int left = p.DeleteMarkedParticles();
    EXPECT_EQ(left, 200 - 67);
    // First phase: Round(i / s1) with s1 = 200 div 80 = 2 for every even i -> 1 .. 100;
    // then the compaction reports 80 + Round(R / 10) for R that are multiples of 10.
    ASSERT_GE(reports.size(), 101u);
    for (int k = 0; k < 100; ++k) EXPECT_EQ(reports[static_cast<size_t>(k)], k + 1);
    for (size_t k = 100; k < reports.size(); ++k) {
        EXPECT_GT(reports[k], 80);
        EXPECT_LE(reports[k], 100);
    }
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleDeletion, DeleteClassDropsItsParticlesAndShiftsTheRest) {
    TPartTest p;
    p.AddNewClass("A", "a", 10, 6);
    p.AddNewClass("B", "b", 10, 6);
    p.AddNewClass("C", "c", 10, 6);
    AddBars(p, {0}, 1);
    AddBars(p, {2}, 2);
    AddBars(p, {4}, 3);
    AddBars(p, {6}, 2);
    AddBars(p, {8}, 3);
    for (int x = 0; x < 10; ++x)
        for (int y = 0; y < 6; ++y)
            for (int k = 1; k <= 3; ++k) p.SetCFRawData(x + 1, y + 1, k, k * 10.0);
    const int idC1 = p.GetPartID(3), idC2 = p.GetPartID(5);
    EXPECT_EQ(p.DeleteClass(0), -1);
    EXPECT_EQ(p.DeleteClass(4), -1);
    ASSERT_EQ(p.DeleteClass(2), 0);
    EXPECT_EQ(p.NClasses(), 2);
    EXPECT_EQ(p.GetClassID(2), "c");
    EXPECT_EQ(p.GetClassColor(2), DefaultClassColors[3]);
    ASSERT_EQ(p.NParticles(), 3);
    EXPECT_EQ(p.GetPartID(2), idC1);
    EXPECT_EQ(p.GetPartID(3), idC2);
    EXPECT_EQ(p.GetPartParam(2, ppClassIx), 2.0);
    EXPECT_EQ(p.GetPartImgData(2)[8][0], 3);
    EXPECT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_EQ(p.GetCFRawData(1, 1, 2), 30.0);
    EXPECT_TRUE(CheckInvariants(p));
    ASSERT_EQ(p.DeleteClass(1), 0);
    ASSERT_EQ(p.DeleteClass(1), 0);
    EXPECT_EQ(p.NClasses(), 0);
    EXPECT_EQ(p.NParticles(), 0);
    EXPECT_EQ(p.PartImgSizeX(), 0);
    EXPECT_EQ(p.CFRawDataClasses(), 0);
}

TEST(ParticleCopies, CopyParticleToRegionAndMask) {
    TPartTest p;
    MakeBars(p, {1, 3, 5, 7, 9});
    TInt2DArray region;
    EXPECT_EQ(p.CopyParticleToRegion(6, region), -1);
    EXPECT_EQ(region.SizeX(), 0);
    ASSERT_EQ(p.CopyParticleToRegion(2, region), 0);
    EXPECT_EQ(region.SizeX(), 10);
    EXPECT_EQ(region[3][5], 1);
    EXPECT_EQ(region[1][5], 0);
    EXPECT_EQ(velt::test::PixelsOf(region, 1).size(), 6u);

    TBool2DArray mask(2, 2);
    mask[0][0] = 1;
    EXPECT_EQ(p.CopyParticleToMask({}, mask), -1);
    EXPECT_EQ(mask.SizeX(), 2);  // untouched
    EXPECT_EQ(p.CopyParticleToMask({1, 99}, mask), -2);
    EXPECT_EQ(mask.SizeX(), 10);
    EXPECT_EQ(mask[1][0], 1);
    EXPECT_EQ(mask[3][0], 0);
    EXPECT_EQ(p.CopyParticleToMask({0, 3, 5}, mask), 0);
    EXPECT_EQ(mask[1][0], 0);
    EXPECT_EQ(mask[5][2], 1);
    EXPECT_EQ(mask[9][5], 1);
}

TEST(ParticleCopies, AssignCopiesEverythingAndRejectsOtherClasses) {
    TPartTest p;
    p.AddNewClass("A", "a", 10, 6);
    p.AddNewClass("B", "b", 10, 6);
    AddBars(p, {1, 5}, 1);
    AddBars(p, {3}, 2);
    p.SetNQuantities(2);
    p.SetQuantityName(2, "mass");
    p.SetQuantity(3, 2, 4.5);
    p.SetNameAuxPar("score");
    p.SetAuxPar(2, 0.25);
    p.SetFlag(1, 9);
    p.SetMarkedDone(3, true);
    p.SetClassColor(0, 0x00ABCDEF);
    p.SetCFRawData(2, 3, 2, 1.25);
    p.PartFeatures.Resize(2, 3);
    p.PartFeatures.SetValue(2, 3, "x");
    int progress = 0;
    p.SetOnProgress([&](TComponent*, int) { ++progress; });

    TPartTest q;
    q.Assign(p);
    EXPECT_EQ(q.NClasses(), 2);
    EXPECT_EQ(q.NParticles(), 3);
    EXPECT_EQ(q.GetQuantityName(2), "mass");
    EXPECT_EQ(q.GetQuantity(3, 2), 4.5);
    EXPECT_EQ(q.NameAuxPar(), "score");
    EXPECT_EQ(q.GetAuxPar(2), 0.25);
    EXPECT_EQ(q.GetFlag(1), 9);
    EXPECT_TRUE(q.GetMarkedDone(3));
    EXPECT_EQ(q.GetClassColor(0), 0x00ABCDEF);
    EXPECT_EQ(q.GetCFRawData(2, 3, 2), 1.25);
    EXPECT_EQ(q.PartFeatures.Value(2, 3), "x");
    EXPECT_TRUE(q.GetPartImgData(2) == p.GetPartImgData(2));
    for (int i = 1; i <= 3; ++i)
        for (int k = 0; k < kPartPropCount; ++k)
            EXPECT_EQ(q.GetPartParam(i, TPartProps(k)), p.GetPartParam(i, TPartProps(k)));
    EXPECT_TRUE(static_cast<bool>(q.OnProgress()));
    EXPECT_TRUE(CheckInvariants(q));

    TComponent other;
    EXPECT_THROW(q.Assign(other), EConvertError);
    q.Assign(TPartTest());
    EXPECT_EQ(q.NClasses(), 0);
    EXPECT_EQ(q.PartImgSizeX(), 0);
}

TEST(ParticleCopies, ClearKeepsEventHandlers) {
    TPartTest p;
    MakeBars(p, {1});
    p.SetNameAuxPar("x");
    p.SetOnProgress([](TComponent*, int) {});
    p.Clear();
    EXPECT_EQ(p.NClasses(), 0);
    EXPECT_EQ(p.NParticles(), 0);
    EXPECT_EQ(p.NameAuxPar(), "Aux.Par.");
    EXPECT_EQ(p.PartFeatures.NrOfObjects(), 0);
    EXPECT_TRUE(static_cast<bool>(p.OnProgress()));
}

TEST(ParticleAccessors, WrittenParametersReadBackExactlyWhateverTheirValue) {
    // Whole numbers are held in 32 bits and shapes measured from the image where they
    // can be; every other value must still read back as written.
    const double values[] = {2.5, -0.0, 1e12, -2147483648.0, 2147483647.0, -7.0, 1e-300};
    const TPartProps props[] = {ppSize, ppXPos, ppTopEdge, ppCenterX, ppDirection, ppRelevance};
    for (TPartProps prop : props)
        for (double v : values) {
            TPartTest p;
            MakeBars(p, {1, 3});
            const TPartParams before = p.GetPartParams(2);
            p.SetPartParam(2, prop, v);
            const double got = p.GetPartParam(2, prop);
            EXPECT_EQ(got, v) << prop << " " << v;
            EXPECT_EQ(std::signbit(got), std::signbit(v)) << prop << " " << v;
            const TPartParams after = p.GetPartParams(2);
            for (int k = 0; k < kPartPropCount; ++k)
                EXPECT_TRUE(k == prop || after[k] == before[k]) << prop << " " << v << " " << k;
            // The values move with the particle when a particle before it goes.
            p.DeleteParticle(1);
            EXPECT_EQ(p.GetPartParam(1, prop), v) << prop << " " << v;
        }
}

TEST(ParticleAccessors, AWrittenBoxLeavesTheShapeAsItWas) {
    TPartTest p;
    MakeBars(p, {1, 3});
    const TPartParams before = p.GetPartParams(1);
    EXPECT_EQ(before[ppLength], 5.0);
    p.SetPartParam(1, ppTopEdge, 2.0);
    p.SetPartParam(1, ppSize, 3.0);
    const TPartParams after = p.GetPartParams(1);
    for (int k = ppCenterX; k <= ppRelevance; ++k) EXPECT_EQ(after[k], before[k]) << k;
    EXPECT_EQ(after[ppTopEdge], 2.0);
}

TEST(ParticleDeletion, StoredValuesTravelWithTheirParticlesThroughGapFilling) {
    TPartTest p;
    MakeBars(p, {1, 3, 5, 7});
    for (int i = 1; i <= 4; ++i) p.SetPartParam(i, ppCenterY, 10.5 + i);
    p.SetPartParam(4, ppSize, 6.25);
    p.MarkForDeletion(1, true);
    p.MarkForDeletion(3, true);
    ASSERT_EQ(p.DeleteMarkedParticles(), 2);
    EXPECT_EQ(p.GetPartParam(1, ppCenterY), 14.5);  // particle 4 filled the first gap
    EXPECT_EQ(p.GetPartParam(1, ppSize), 6.25);
    EXPECT_EQ(p.GetPartParam(2, ppCenterY), 12.5);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 6.0);
    // Fresh particles reuse nothing of the dropped ones.
    p.AddParticlePixel(1, 9, 0);
    EXPECT_EQ(p.GetPartParam(3, ppCenterY), 0.0);
    EXPECT_EQ(p.GetPartParam(3, ppSize), 1.0);
}
