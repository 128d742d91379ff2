// Segmentation of classified images into particles, scaled parameters, pruning, size
// statistics and classifier raw data.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "core/bm_metadata.h"
#include "particle_checks.h"

using namespace velt;
using velt::test::CheckInvariants;
using velt::test::PixelsOf;
using velt::test::TPartTest;

namespace {

TDouble2DArray FromRows(const std::vector<std::string>& rows, double on = 1.0) {
    // rows[0] is the top row (largest y), '#' marks a pixel of value `on`.
    const int H = static_cast<int>(rows.size()), W = static_cast<int>(rows[0].size());
    TDouble2DArray a(W, H);
    for (int r = 0; r < H; ++r)
        for (int x = 0; x < W; ++x)
            if (rows[static_cast<size_t>(r)][static_cast<size_t>(x)] == '#') a[x][H - 1 - r] = on;
    return a;
}

int Analyse(TPartTest& p, const TDouble2DArray& img, double t1, double t2, int minSize,
            const TBool2DArray& mask = TBool2DArray()) {
    int cls = -99;
    return p.AnalyseAndAppend(img, mask, t1, t2, minSize, cls,
                              "C" + std::to_string(p.NClasses() + 1),
                              "c" + std::to_string(p.NClasses() + 1));
}

}  // namespace

TEST(ParticleAnalysis, ResultCodesAndTheirPrecedence) {
    TPartTest p;
    TDouble2DArray img(6, 4), other(5, 4);
    TBool2DArray badMask(2, 2), goodMask(6, 4);
    int cls = -7;
    EXPECT_EQ(p.AnalyseAndAppend(img, TBool2DArray(), 1.0, 1.0, 1, cls, "A", "a"), -3);
    EXPECT_EQ(p.AnalyseAndAppend(img, TBool2DArray(), 2.0, 1.0, 1, cls, "A", "a"), -3);
    EXPECT_EQ(p.AnalyseAndAppend(img, TBool2DArray(), std::nan(""), 1.0, 1, cls, "A", "a"), -3);
    EXPECT_EQ(p.AnalyseAndAppend(img, badMask, 0.0, 1.0, 1, cls, "A", "a"), -2);
    EXPECT_EQ(cls, -7);
    EXPECT_EQ(p.NClasses(), 0);
    ASSERT_EQ(p.AnalyseAndAppend(img, goodMask, 0.5, 1.0, 1, cls, "A", "a"), 0);
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(p.AnalyseAndAppend(other, TBool2DArray(), 0.5, 1.0, 1, cls, "B", "b"), -1);
    EXPECT_EQ(p.AnalyseAndAppend(other, badMask, 0.5, 1.0, 1, cls, "B", "b"), -2);
    EXPECT_EQ(p.AnalyseAndAppend(other, badMask, 1.0, 1.0, 1, cls, "B", "b"), -3);
    EXPECT_EQ(p.NClasses(), 1);
}

TEST(ParticleAnalysis, ThresholdAboveTheLargestValueAppendsAnEmptyClass) {
    TPartTest p;
    TDouble2DArray img = FromRows({"##..", "..##"}, 3.0);
    int cls = 0;
    EXPECT_EQ(p.AnalyseAndAppend(img, TBool2DArray(), 3.5, 9.0, 1, cls, "Empty", "e"), 0);
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(p.NClasses(), 1);
    EXPECT_EQ(p.GetClassName(1), "Empty");
    EXPECT_EQ(p.PartImgSizeX(), 4);
    EXPECT_TRUE(PixelsOf(p.GetPartImgData(1), 0).size() == 8u);
    EXPECT_EQ(p.CFRawDataClasses(), 1);
}

TEST(ParticleAnalysis, BandIncludesBothEnds) {
    // Values 1 .. 6 in a row of separated pixels; the band 2 .. 5 keeps 2, 3, 4, 5.
    TPartTest p;
    TDouble2DArray img(11, 1);
    for (int k = 0; k < 6; ++k) img[2 * k][0] = k + 1;
    EXPECT_EQ(Analyse(p, img, 2.0, 5.0, 1), 4);
    EXPECT_EQ(p.GetPartParam(1, ppXPos), 2.0);
    EXPECT_EQ(p.GetPartParam(4, ppXPos), 8.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleAnalysis, NegativeBandFindsStronglyNegativeRegions) {
    TPartTest p;
    TDouble2DArray img(8, 3);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 3; ++y) img[x][y] = x - 2.5 * y;  // -5 .. 7
    img[0][0] = -5;
    img[7][2] = 5;
    ASSERT_EQ(Analyse(p, img, -5.0, -2.0, 1), 1);
    for (auto [x, y] : PixelsOf(p.GetPartImgData(1), 1)) {
        EXPECT_LE(img[x][y], -2.0);
        EXPECT_GE(img[x][y], -5.0);
    }
    // (0,0) -5, (0,1) -2.5, and (0,2) .. (3,2) from -5 to -2.
    EXPECT_EQ(p.GetPartParam(1, ppSize), 6.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleAnalysis, SmallRegionsAreDroppedAndLabelsStayDense) {
    TPartTest p;
    TDouble2DArray img = FromRows({
        "##..#...###",
        "##.....#...",
        "...##......",
    });
    // Regions in scan order: 2x2 block (4), the pair at the bottom (2), the single pixel
    // at x=4 top (1), the single at x=7 (1), the three at the top right (3).
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 2), 3);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 4.0);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 2.0);
    EXPECT_EQ(p.GetPartParam(3, ppSize), 3.0);
    EXPECT_EQ(p.GetPartParam(3, ppXPos), 8.0);
    EXPECT_EQ(p.GetPartImgData(1)[4][2], 0);
    EXPECT_EQ(p.GetPartImgData(1)[9][2], 3);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleAnalysis, MaskedPixelsNeitherJoinNorScale) {
    // A masked pixel of 1e15 would, if it set the scale, round every value here to 0, and
    // the zero background would fall into the band.
    TPartTest p;
    TDouble2DArray img = FromRows({"#....", "..#..", "....#"});
    TBool2DArray mask(5, 3);
    img[2][1] = 1e15;
    mask[2][1] = 1;
    mask[4][0] = 1;
    ASSERT_EQ(Analyse(p, img, 0.5, 2.0, 1, mask), 1);
    EXPECT_EQ(p.GetPartParam(1, ppXPos), 0.0);
    EXPECT_EQ(p.GetPartParam(1, ppYPos), 2.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleAnalysis, ValuesThatAreNotFiniteNeverBelongToParticles) {
    TPartTest p;
    TDouble2DArray img = FromRows({"###", "###"});
    img[1][0] = std::numeric_limits<double>::infinity();
    img[1][1] = std::nan("");
    img[2][1] = -std::numeric_limits<double>::infinity();
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 1), 2);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 2.0);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 1.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleAnalysis, SecondCallAppendsAfterTheFirstWithIdentifiersEqualToIndices) {
    TPartTest p;
    TDouble2DArray a = FromRows({"#.#", "..."}), b = FromRows({"...", "#.#"});
    ASSERT_EQ(Analyse(p, a, 0.5, 1.5, 1), 2);
    p.SetPartID(1, 3);
    p.SetNQuantities(1);
    p.PartFeatures.Resize(1, 2);
    p.PartFeatures.SetValue(1, 2, "kept");
    int cls = 0;
    ASSERT_EQ(p.AnalyseAndAppend(b, TBool2DArray(), 0.5, 1.5, 1, cls, "B", "a"),
              2);  // id not checked
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(p.NParticles(), 4);
    EXPECT_EQ(p.GetPartID(3), 3);  // its index, although particle 1 uses 3
    EXPECT_EQ(p.GetPartID(4), 4);
    EXPECT_EQ(p.GetPartImgData(2)[0][0], 3);
    EXPECT_EQ(p.GetPartParam(4, ppClassIx), 2.0);
    EXPECT_EQ(p.PartFeatures.Value(1, 2), "kept");
    EXPECT_EQ(p.PartFeatures.Value(1, 4), "");
    EXPECT_EQ(p.NParticlesOfClass(2), 2);
    EXPECT_EQ(p.GetClassColor(2), DefaultClassColors[2]);
    EXPECT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleAnalysis, RelevanceIsAskedForEveryPixelAndAveraged) {
    TPartTest p;
    TDouble2DArray img = FromRows({"##.#"});
    int calls = 0;
    p.SetOnPixelRelevanceRequest(
        [&](TComponent*, const TDouble2DArray& d, int x, int y, double& r) {
            EXPECT_EQ(&d, &img);
            EXPECT_EQ(r, 0.0);
            ++calls;
            r = 1.0 + x + y;
        });
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 1), 2);
    EXPECT_EQ(calls, 3);
    EXPECT_DOUBLE_EQ(p.GetPartParam(1, ppRelevance), 1.5);
    EXPECT_DOUBLE_EQ(p.GetPartParam(2, ppRelevance), 4.0);
}

TEST(ParticleAnalysis, OneRegionHoweverLongItsFillWouldNest) {
    // A serpentine of width one through a 603 x 401 image: about 120 000 pixels in one
    // region, far beyond a fill depth of 10 000; it must be exactly one particle.
    const int W = 603, H = 401;
    TDouble2DArray img(W, H);
    long n = 0;
    for (int x = 0; x < W; x += 2)
        for (int y = 0; y < H; ++y) img[x][y] = 1, ++n;
    for (int x = 1; x < W; x += 2) img[x][(x / 2) % 2 == 0 ? H - 1 : 0] = 1, ++n;
    TPartTest p;
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 1), 1);
    EXPECT_EQ(p.GetPartParam(1, ppSize), static_cast<double>(n));
    EXPECT_EQ(p.GetPartParam(1, ppRightEdge), W - 1.0);
    EXPECT_EQ(p.GetPartParam(1, ppTopEdge), H - 1.0);
    EXPECT_TRUE(CheckInvariants(p));

    // The same through SegmentImage on integers, with a mask that cuts it in two.
    TInt2DArray v(W, H);
    for (int x = 0; x < W; ++x)
        for (int y = 0; y < H; ++y) v[x][y] = img[x][y] > 0 ? 50 : 0;
    TBool2DArray mask(W, H);
    mask[300][200] = 1;
    std::vector<TPartTest::TSegRegion> regions;
    ASSERT_EQ(TPartTest::SegmentImage(v, mask, 10, 60, 1, 0, regions), 2);
    EXPECT_EQ(regions[0].Count + regions[1].Count, n - 1);
    EXPECT_EQ(regions[1].SeedX, 300);
    EXPECT_EQ(regions[1].SeedY, 201);
    EXPECT_EQ(v[300][200], 0);
    EXPECT_EQ(v[0][0], 1);
    EXPECT_EQ(v[W - 1][0], 2);
}

TEST(ParticleAnalysis, SegmentImageDropsRegionsOutsideTheSizeLimits) {
    TInt2DArray v(7, 1);
    // Regions of 1, 2 and 3 pixels.
    v[0][0] = 5;
    v[2][0] = v[3][0] = 5;
    v[5][0] = 5;
    TInt2DArray w(7, 3);
    for (int x = 0; x < 7; ++x) w[x][0] = v[x][0];
    w[5][1] = w[5][2] = 5;
    std::vector<TPartTest::TSegRegion> regions;
    TInt2DArray a = w;
    ASSERT_EQ(TPartTest::SegmentImage(a, TBool2DArray(), 5, 5, 2, 2, regions), 1);
    EXPECT_EQ(regions[0].SeedX, 2);
    EXPECT_EQ(a[2][0], 1);
    EXPECT_EQ(a[5][0], 0);
    TInt2DArray b = w;
    ASSERT_EQ(TPartTest::SegmentImage(b, TBool2DArray(), 5, 5, 2, 0, regions), 2);
    EXPECT_EQ(regions[1].Count, 3);
    EXPECT_EQ(regions[1].MaxY, 2);
    EXPECT_EQ(b[5][2], 2);
}

TEST(ParticleAnalysis, RandomImagesAgreeWithAReferenceLabelling) {
    std::mt19937 rng(12345);
    struct Row {
        int W, H;
        double density;
        int minSize;
    };
    const Row rows[] = {{37, 23, 0.3, 1}, {50, 50, 0.55, 1}, {64, 17, 0.6, 3}, {23, 61, 0.8, 2},
                        {80, 80, 0.5, 5}, {1, 40, 0.5, 1},   {40, 1, 0.7, 1}};
    for (const Row& r : rows) {
        std::uniform_real_distribution<double> u(0.0, 1.0);
        TDouble2DArray img(r.W, r.H);
        std::vector<uint8_t> cand(static_cast<size_t>(r.W) * r.H);
        for (int x = 0; x < r.W; ++x)
            for (int y = 0; y < r.H; ++y) {
                // Values in 0 .. 10; the band 4 .. 10 holds the dense fraction.
                bool in = u(rng) < r.density;
                img[x][y] = in ? 4.0 + 6.0 * u(rng) : 4.0 * u(rng) * 0.99;
                cand[static_cast<size_t>(x) * r.H + y] = in;
            }
        img[0][0] = 10.0;
        cand[0] = 1;
        TInt2DArray ref;
        std::vector<velt::test::TRefRegion> regions;
        const int L = velt::test::RefLabel(cand, r.W, r.H, r.minSize, ref, regions);
        TPartTest p;
        // A first class so that labels are offset by its particles.
        TDouble2DArray first(r.W, r.H);
        first[0][0] = 1;
        ASSERT_EQ(Analyse(p, first, 0.5, 1.5, 1), 1);
        ASSERT_EQ(Analyse(p, img, 4.0, 10.0, r.minSize), L);
        const TInt2DArray& lab = p.GetPartImgData(2);
        for (int x = 0; x < r.W; ++x)
            for (int y = 0; y < r.H; ++y)
                ASSERT_EQ(lab[x][y], ref[x][y] == 0 ? 0 : ref[x][y] + 1) << x << "," << y;
        for (int g = 0; g < L; ++g) {
            const auto& rg = regions[static_cast<size_t>(g)];
            const int i = g + 2;
            EXPECT_EQ(p.GetPartParam(i, ppXPos), rg.SeedX);
            EXPECT_EQ(p.GetPartParam(i, ppYPos), rg.SeedY);
            EXPECT_EQ(p.GetPartParam(i, ppSize), static_cast<double>(rg.Count));
            EXPECT_EQ(p.GetPartID(i), i);
            auto s = velt::test::RefShape(PixelsOf(lab, i), lab, i);
            EXPECT_NEAR(p.GetPartParam(i, ppCenterX), s.CentX, 1e-9);
            EXPECT_NEAR(p.GetPartParam(i, ppCenterY), s.CentY, 1e-9);
            EXPECT_NEAR(p.GetPartParam(i, ppLength), s.Length, 1e-8);
            EXPECT_NEAR(p.GetPartParam(i, ppWidth), s.Width, 1e-8);
        }
        // Stored shapes equal a fresh MeasureParticleShape bit for bit.
        EXPECT_TRUE(CheckInvariants(p)) << r.W << "x" << r.H;
    }
}

TEST(ParticleScaled, ResultCodesAndValues) {
    TPartTest p;
    TDouble2DArray img = FromRows({"....", ".##.", ".##.", "...."});
    img[0][0] = 1;
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 1), 2);
    TMetaData md;
    md.ResizeContainers(4, 4, 1, 1);
    md.Clear();
    double cx = -1, cy = -1, len = -1, wid = -1, area = -1, asp = -1;
    EXPECT_EQ(p.CalcScaledPartParams(1, nullptr, cx, cy, len, wid, area, asp), -2);
    EXPECT_EQ(p.CalcScaledPartParams(9, nullptr, cx, cy, len, wid, area, asp), -2);
    EXPECT_EQ(p.CalcScaledPartParams(0, &md, cx, cy, len, wid, area, asp), -1);
    EXPECT_EQ(p.CalcScaledPartParams(3, &md, cx, cy, len, wid, area, asp), -1);
    EXPECT_EQ(cx, -1.0);

    // Single pixel: loadings 0, so both directions use sqrt(2)/2.
    ASSERT_EQ(p.CalcScaledPartParams(1, &md, cx, cy, len, wid, area, asp), 0);
    EXPECT_EQ(cx, md.IndexToWorld(dimX, 1));
    EXPECT_EQ(cy, md.IndexToWorld(dimY, 1));
    const double h = std::sqrt(2.0) / 2;
    EXPECT_DOUBLE_EQ(len, md.UnitSizeXY(h, h, 1));
    EXPECT_DOUBLE_EQ(wid, md.UnitSizeXY(h, h, 1));
    EXPECT_DOUBLE_EQ(area, md.UnitSize(dimX, 1) * md.UnitSize(dimY, 1));
    EXPECT_EQ(asp, 1.0);

    // Stretch x: the square particle gets twice the world extent along x.
    for (int i = 1; i <= md.SclFactor[dimX].NrOfElem(); ++i) md.SclFactor[dimX].SetElem(i, 2.5);
    md.RecalcCalibPieces(dimX);
    md.IxLUTValid = false;
    ASSERT_EQ(p.CalcScaledPartParams(2, &md, cx, cy, len, wid, area, asp), 0);
    const double ldx = p.GetPartParam(2, ppPC1LdX), ldy = p.GetPartParam(2, ppPC1LdY);
    EXPECT_EQ(cx, md.IndexToWorld(
                      dimX, static_cast<int>(std::nearbyint(p.GetPartParam(2, ppCenterX) + 1))));
    EXPECT_DOUBLE_EQ(len, md.UnitSizeXY(ldx, ldy, 1) * (p.GetPartParam(2, ppLength) + 1));
    EXPECT_DOUBLE_EQ(wid, md.UnitSizeXY(ldy, ldx, 1) * (p.GetPartParam(2, ppWidth) + 1));
    EXPECT_NE(md.UnitSize(dimX, 1), md.UnitSize(dimY, 1));
    EXPECT_DOUBLE_EQ(area, md.UnitSize(dimX, 1) * 4 * md.UnitSize(dimY, 1));
    EXPECT_DOUBLE_EQ(asp, (p.GetPartParam(2, ppLength) + 1) / (p.GetPartParam(2, ppWidth) + 1));

    // A zero unit size wins over a bad index.
    for (int i = 1; i <= md.SclFactor[dimY].NrOfElem(); ++i) md.SclFactor[dimY].SetElem(i, 0.0);
    md.RecalcCalibPieces(dimY);
    md.IxLUTValid = false;
    ASSERT_EQ(md.UnitSize(dimY, 1), 0.0);
    EXPECT_EQ(p.CalcScaledPartParams(7, &md, cx, cy, len, wid, area, asp), -2);
}

TEST(ParticlePrune, RemovesOutsideTheBoundsAndKeepsTheOrder) {
    // Bars of 1, 12, 5, 30 and 1000+ pixels.
    TPartTest p;
    TDouble2DArray img(9, 1200);
    const int lengths[] = {1, 12, 5, 30, 1100};
    for (int k = 0; k < 5; ++k)
        for (int y = 0; y < lengths[k]; ++y) img[2 * k][y] = 1;
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 1), 5);
    p.SetNQuantities(1);
    for (int i = 1; i <= 5; ++i) p.SetQuantity(i, 1, i);
    EXPECT_EQ(p.PruneParticles(pmSize, 10, 5), -1);
    EXPECT_EQ(p.NParticles(), 5);
    EXPECT_EQ(p.PruneParticles(pmSize, 0, 1e9), 5);
    EXPECT_EQ(p.PruneParticles(pmSize, 10, 1000), 2);
    EXPECT_EQ(p.GetQuantity(1, 1), 2.0);
    EXPECT_EQ(p.GetQuantity(2, 1), 4.0);
    EXPECT_EQ(p.GetPartID(2), 4);
    EXPECT_EQ(p.GetPartImgData(1)[6][0], 2);
    EXPECT_EQ(p.GetPartImgData(1)[8][0], 0);
    EXPECT_EQ(p.NParticlesOfClass(1), 2);
    EXPECT_TRUE(CheckInvariants(p));
    // Aspect ratio of bars: length + 1 over width + 1.
    EXPECT_EQ(p.PruneParticles(pmAspectRatio, 20, 100), 1);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 30.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleStatistics, MaxSizeAndPercentiles) {
    TPartTest p;
    EXPECT_EQ(p.GetMaxPartSize(), 0);
    EXPECT_EQ(p.SizePercentile(50), 0);
    TDouble2DArray img(7, 4);
    const int sizes[] = {3, 1, 4, 2};
    for (int k = 0; k < 4; ++k)
        for (int y = 0; y < sizes[k]; ++y) img[2 * k][y] = 1;
    ASSERT_EQ(Analyse(p, img, 0.5, 1.5, 1), 4);
    EXPECT_EQ(p.GetMaxPartSize(), 4);
    const struct {
        double prob;
        int expected;
    } rows[] = {{50, 3}, {0, 1}, {100, 4}, {25, 2}, {-0.1, 0}, {100.1, 0}, {std::nan(""), 0}};
    for (const auto& r : rows) EXPECT_EQ(p.SizePercentile(r.prob), r.expected) << r.prob;
}

TEST(ParticleClassifierData, LoadAllPlanesAndChosenPlanes) {
    TPartTest p;
    p.AddNewClass("A", "a", 3, 2);
    p.AddNewClass("B", "b", 3, 2);
    TDouble3DArray cf(3, 2, 3), wrong(2, 2, 2);
    for (int k = 0; k < 3; ++k) cf[2][1][k] = 10 + k;
    EXPECT_EQ(p.LoadCFRawData(wrong), -2);
    EXPECT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_EQ(p.LoadCFRawData(cf), -1);  // three planes for two classes, stored anyway
    EXPECT_EQ(p.CFRawDataClasses(), 3);
    EXPECT_EQ(p.GetCFRawData(3, 2, 3), 12.0);

    EXPECT_EQ(p.LoadCFRawData(wrong, {1, 2}), -2);
    EXPECT_EQ(p.LoadCFRawData(cf, {3, 1}), 0);
    EXPECT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_EQ(p.GetCFRawData(3, 2, 1), 12.0);
    EXPECT_EQ(p.GetCFRawData(3, 2, 2), 10.0);
    EXPECT_EQ(p.LoadCFRawData(cf, {2}), -1);
    EXPECT_EQ(p.GetCFRawData(3, 2, 1), 11.0);
    // An entry naming no plane leaves its plane as it was.
    EXPECT_EQ(p.LoadCFRawData(cf, {4, 3}), -3);
    EXPECT_EQ(p.GetCFRawData(3, 2, 1), 11.0);
    EXPECT_EQ(p.GetCFRawData(3, 2, 2), 12.0);
}
