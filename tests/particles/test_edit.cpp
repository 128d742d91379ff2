// Region editing: painting, erasing, adding and cutting regions, growing and class
// changes, with the list's invariants checked after every step.
#include <gtest/gtest.h>

#include <random>

#include "particle_checks.h"

using namespace velt;
using velt::test::CheckInvariants;
using velt::test::PixelsOf;
using velt::test::TPartTest;

namespace {

// One class on a W x H image with particles painted from a picture; rows[0] is the top
// row (largest y); each digit '1' .. '9' is painted in increasing digit order, so the
// particles are numbered by digit when the digits form separate regions.
void Paint(TPartTest& p, const std::vector<std::string>& rows, int cls = 1) {
    const int H = static_cast<int>(rows.size()), W = static_cast<int>(rows[0].size());
    if (p.NClasses() == 0) p.AddNewClass("A", "a", W, H);
    while (p.NClasses() < cls)
        p.AddNewClass("C" + std::to_string(p.NClasses() + 1),
                      "c" + std::to_string(p.NClasses() + 1), W, H);
    for (char d = '1'; d <= '9'; ++d)
        for (int x = 0; x < W; ++x)
            for (int r = 0; r < H; ++r)
                if (rows[static_cast<size_t>(r)][static_cast<size_t>(x)] == d)
                    p.AddParticlePixel(cls, x, H - 1 - r);
}

TInt2DArray Region(const TPartTest& p, std::initializer_list<std::pair<int, int>> px) {
    TInt2DArray r(p.PartImgSizeX(), p.PartImgSizeY());
    for (auto [x, y] : px) r[x][y] = 7;
    return r;
}

}  // namespace

TEST(ParticleEditPixels, PaintingAnIsolatedPixelCreatesAOnePixelParticle) {
    TPartTest p;
    p.AddNewClass("A", "a", 6, 5);
    EXPECT_EQ(p.AddParticlePixel(2, 1, 1), -1);
    EXPECT_EQ(p.AddParticlePixel(2, 9, 1), -1);  // bad class wins
    EXPECT_EQ(p.AddParticlePixel(1, 6, 0), -2);
    EXPECT_EQ(p.AddParticlePixel(1, 0, -1), -2);
    ASSERT_EQ(p.AddParticlePixel(1, 3, 2), 1);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 1.0);
    EXPECT_EQ(p.GetPartParam(1, ppCenterX), 3.0);
    EXPECT_EQ(p.GetPartParam(1, ppCenterY), 2.0);
    for (TPartProps k : {ppPC1LdX, ppPC1LdY, ppLength, ppWidth, ppDirection, ppRelevance})
        EXPECT_EQ(p.GetPartParam(1, k), 0.0);
    EXPECT_EQ(p.GetPartID(1), 1);
    EXPECT_EQ(p.PartFeatures.NrOfObjects(), 1);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, PaintingNextToOneParticleGrowsIt) {
    TPartTest p;
    Paint(p, {"11...", "....."});
    p.SetPartID(1, 40);
    p.SetAuxPar(1, 3.0);
    p.SetFlag(1, 5);
    ASSERT_EQ(p.AddParticlePixel(1, 2, 1), 1);
    ASSERT_EQ(p.AddParticlePixel(1, 2, 0), 1);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 4.0);
    EXPECT_EQ(p.GetPartID(1), 40);
    EXPECT_EQ(p.GetFlag(1), 5);
    EXPECT_EQ(p.GetAuxPar(1), 0.0);
    EXPECT_EQ(p.GetPartParam(1, ppXPos), 0.0);  // the seed stays
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, PaintingBetweenParticlesMergesIntoTheSmallestIndex) {
    // Particles 1 .. 6; the pixel at x = 3 joins particles 2 and 5 (left and right).
    TPartTest p;
    Paint(p, {
                 "1.2.5.6",
                 ".......",
                 "4....3.",
             });
    ASSERT_EQ(p.NParticles(), 6);
    ASSERT_EQ(p.GetPartImgData(1)[2][2], 2);
    ASSERT_EQ(p.GetPartImgData(1)[4][2], 5);
    p.SetNQuantities(2);
    for (int i = 1; i <= 6; ++i) {
        p.SetQuantity(i, 1, i);
        p.SetQuantity(i, 2, 10.0 * i);
        p.SetAuxPar(i, 1.0);
        p.SetPartParam(i, ppRelevance, 0.5);
    }
    const int id2 = p.GetPartID(2), id6 = p.GetPartID(6);
    ASSERT_EQ(p.AddParticlePixel(1, 3, 2), 2);
    EXPECT_EQ(p.NParticles(), 5);
    EXPECT_EQ(p.GetPartID(2), id2);
    EXPECT_EQ(p.GetPartID(5), id6);             // 6 moved down to 5
    EXPECT_EQ(p.GetPartParam(2, ppSize), 3.0);  // (2,2), (3,2), (4,2)
    EXPECT_EQ(p.GetQuantity(2, 1), 2.0 + 5.0);
    EXPECT_EQ(p.GetQuantity(2, 2), 20.0 + 50.0);
    EXPECT_EQ(p.GetAuxPar(2), 0.0);
    EXPECT_EQ(p.GetPartParam(2, ppRelevance), 0.0);
    EXPECT_EQ(p.GetPartImgData(1)[6][2], 5);
    EXPECT_EQ(p.NParticlesOfClass(1), 5);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, PaintingAnOwnedPixelChangesNothing) {
    TPartTest p;
    Paint(p, {"111", "..."});
    EXPECT_EQ(p.AddParticlePixel(1, 1, 1), 1);
    EXPECT_EQ(p.NParticles(), 1);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 3.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, ErasingResultCodes) {
    TPartTest p;
    EXPECT_EQ(p.RemoveParticlePixel(1, 0, 0), -2);  // no images at all
    Paint(p, {"1..", "..."});
    EXPECT_EQ(p.RemoveParticlePixel(5, 9, 9), -2);  // both bad: the pixel wins
    EXPECT_EQ(p.RemoveParticlePixel(5, 0, 1), -1);
    EXPECT_EQ(p.RemoveParticlePixel(1, 2, 0), -3);
    EXPECT_EQ(p.RemoveParticlePixel(1, 0, 1), 0);  // the only pixel: deleted
    EXPECT_EQ(p.NParticles(), 0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, ErasingTheMiddleOfALineSplitsIt) {
    TPartTest p;
    Paint(p, {"2.....", ".111..", "......"});
    p.SetNQuantities(1);
    p.SetQuantity(1, 1, 8.5);
    p.SetQuantity(2, 1, 1.0);
    const int id2 = p.GetPartID(2);
    // Particle 1 is the line (1..3, 1).
    ASSERT_EQ(p.GetPartParam(1, ppSize), 3.0);
    ASSERT_EQ(p.RemoveParticlePixel(1, 2, 1), 3);
    ASSERT_EQ(p.NParticles(), 3);
    EXPECT_EQ(p.GetPartID(1), id2);             // former particle 2 moved down
    EXPECT_EQ(p.GetPartParam(2, ppXPos), 1.0);  // left part first
    EXPECT_EQ(p.GetPartParam(3, ppXPos), 3.0);
    EXPECT_EQ(p.GetQuantity(2, 1), 8.5);
    EXPECT_EQ(p.GetQuantity(3, 1), 8.5);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 1.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, ErasingAPixelThatDoesNotSplitStillRenewsTheParticle) {
    // A 2 x 2 block: each pixel has two neighbours; the rest stays one part, which is
    // created anew at the end of the list.
    TPartTest p;
    Paint(p, {"11.2", "11.."});
    const int idBlock = p.GetPartID(1);
    ASSERT_EQ(p.RemoveParticlePixel(1, 0, 0), 2);
    EXPECT_EQ(p.NParticles(), 2);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 3.0);
    EXPECT_EQ(p.GetPartID(2), idBlock);  // the smallest free identifier again
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditPixels, ErasingAnEndPixelShrinksInPlace) {
    TPartTest p;
    Paint(p, {".....", ".1111", "....."});
    p.SetPartID(1, 77);
    ASSERT_EQ(p.GetPartParam(1, ppXPos), 1.0);
    // The far end: the seed stays.
    ASSERT_EQ(p.RemoveParticlePixel(1, 4, 1), 1);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 3.0);
    EXPECT_EQ(p.GetPartParam(1, ppRightEdge), 3.0);
    EXPECT_EQ(p.GetPartParam(1, ppXPos), 1.0);
    EXPECT_TRUE(CheckInvariants(p));
    // The seed end: the seed moves to the first remaining pixel in x-major order.
    ASSERT_EQ(p.RemoveParticlePixel(1, 1, 1), 1);
    EXPECT_EQ(p.GetPartParam(1, ppXPos), 2.0);
    EXPECT_EQ(p.GetPartParam(1, ppYPos), 1.0);
    EXPECT_EQ(p.GetPartParam(1, ppLeftEdge), 2.0);
    EXPECT_EQ(p.GetPartID(1), 77);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditRegions, AddingARegionMergesWhatItOverlapsOrTouches) {
    TPartTest p;
    Paint(p, {
                 "11.......",
                 ".....2...",
                 "...3.2...",
             });
    p.SetNQuantities(1);
    p.SetQuantity(2, 1, 9.0);
    const int id1 = p.GetPartID(1);
    // Overlaps particle 2 and touches particle 3 along an edge.
    TInt2DArray r = Region(p, {{4, 0}, {4, 1}, {5, 1}});
    ASSERT_EQ(p.AddContigRegionAsParticle(1, r), 2);
    ASSERT_EQ(p.NParticles(), 2);
    EXPECT_EQ(p.GetPartID(1), id1);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 5.0);  // (3,0) (4,0) (4,1) (5,1) (5,0)
    EXPECT_EQ(p.GetPartParam(2, ppXPos), 5.0);  // the last region pixel in scan order
    EXPECT_EQ(p.GetPartParam(2, ppYPos), 1.0);
    EXPECT_EQ(p.GetQuantity(2, 1), 0.0);
    EXPECT_NE(p.GetPartID(2), id1);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditRegions, AddingAnEmptyRegionChangesNothing) {
    TPartTest p;
    Paint(p, {"1..", "..."});
    TInt2DArray r(3, 2), wrong(2, 2);
    EXPECT_EQ(p.AddContigRegionAsParticle(1, r), 0);
    EXPECT_EQ(p.NParticles(), 1);
    EXPECT_EQ(p.AddContigRegionAsParticle(2, r), -1);
    EXPECT_EQ(p.AddContigRegionAsParticle(2, wrong), -2);  // both bad: the size wins
    EXPECT_EQ(p.AddContigRegionAsParticle(1, wrong), -2);
    TPartTest none;
    TInt2DArray empty;
    EXPECT_EQ(none.AddContigRegionAsParticle(1, empty), -2);
}

TEST(ParticleEditRegions, AddingADisconnectedRegionGivesOneParticlePerPart) {
    TPartTest p;
    Paint(p, {"......", "......"});
    TInt2DArray r = Region(p, {{0, 0}, {0, 1}, {3, 1}, {4, 1}, {5, 0}});
    const int k = p.AddContigRegionAsParticle(1, r);
    ASSERT_EQ(p.NParticles(), 3);
    // The part of the last region pixel (5, 0) is reported.
    EXPECT_EQ(k, 3);
    EXPECT_EQ(p.GetPartImgData(1)[5][0], 3);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 2.0);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 2.0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditRegions, CuttingABandSplitsAParticle) {
    TPartTest p;
    Paint(p, {
                 "1111111",
                 "1111111",
                 "1111111",
                 ".......",
                 "2222...",
             });
    TInt2DArray r(7, 5);
    for (int y = 0; y < 5; ++y) r[3][y] = 1;  // a vertical band at x = 3
    TIntArray affected{42};
    ASSERT_EQ(p.RemoveContigRegionFromParticles(1, r, affected), 2);  // both are cut
    // The new parts in scan order: the bar's rest, the block's left and right parts.
    EXPECT_EQ(affected, (TIntArray{1, 2, 3}));
    EXPECT_EQ(p.GetPartParam(1, ppXPos), 0.0);
    EXPECT_EQ(p.GetPartParam(1, ppYPos), 0.0);  // the left rest of the bottom bar
    EXPECT_EQ(p.GetPartParam(2, ppYPos), 2.0);  // the left part of the block
    EXPECT_EQ(p.GetPartParam(2, ppSize), 9.0);
    EXPECT_EQ(p.GetPartParam(1, ppSize), 3.0);
    EXPECT_EQ(p.GetPartParam(3, ppXPos), 4.0);
    EXPECT_EQ(p.GetPartParam(3, ppYPos), 2.0);
    EXPECT_EQ(p.GetPartParam(3, ppSize), 9.0);
    for (int y = 0; y < 5; ++y) EXPECT_EQ(p.GetPartImgData(1)[3][y], 0);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditRegions, CuttingThroughTheMiddleLeavesLeftThenRight) {
    TPartTest p;
    Paint(p, {"111111", "111111"});
    TInt2DArray r(6, 2);
    r[2][0] = r[2][1] = r[3][0] = r[3][1] = 1;
    TIntArray affected;
    int progress = 0;
    p.SetOnProgress([&](TComponent*, int pc) {
        EXPECT_EQ(pc, 1);
        ++progress;
    });
    ASSERT_EQ(p.RemoveContigRegionFromParticles(1, r, affected), 1);
    EXPECT_EQ(progress, 1);
    ASSERT_EQ(affected, (TIntArray{1, 2}));
    EXPECT_EQ(p.GetPartParam(1, ppRightEdge), 1.0);
    EXPECT_EQ(p.GetPartParam(2, ppLeftEdge), 4.0);
    EXPECT_TRUE(CheckInvariants(p));
    // A region touching nothing cuts nothing.
    TInt2DArray none(6, 2);
    none[2][0] = 1;
    EXPECT_EQ(p.RemoveContigRegionFromParticles(1, none, affected), 0);
    EXPECT_TRUE(affected.empty());
    TInt2DArray wrong(1, 1);
    EXPECT_EQ(p.RemoveContigRegionFromParticles(3, wrong, affected), -2);
    EXPECT_EQ(p.RemoveContigRegionFromParticles(3, none, affected), -1);
}

TEST(ParticleEditRegions, AddEdgePixelsGrowsASinglePixelIntoACross) {
    TPartTest p;
    Paint(p, {".....", "..1..", "....2", "....."});
    p.SetNQuantities(1);
    p.SetQuantity(1, 1, 6.0);
    p.SetAuxPar(1, 2.0);
    EXPECT_EQ(p.AddEdgePixels(0), -1);
    EXPECT_EQ(p.AddEdgePixels(3), -1);
    const int k = p.AddEdgePixels(1);
    ASSERT_EQ(k, 2);
    EXPECT_EQ(p.GetPartParam(k, ppSize), 5.0);
    const TInt2DArray& img = p.GetPartImgData(1);
    for (auto [x, y] : {std::pair{2, 2}, {1, 2}, {3, 2}, {2, 1}, {2, 3}}) EXPECT_EQ(img[x][y], k);
    EXPECT_EQ(img[1][1], 0);
    EXPECT_EQ(p.GetQuantity(k, 1), 6.0);
    EXPECT_EQ(p.GetAuxPar(k), 0.0);
    EXPECT_TRUE(CheckInvariants(p));
    // Growing again brings the rim next to particle 1 (formerly 2) at (4, 1): absorbed.
    const int k2 = p.AddEdgePixels(k);
    EXPECT_EQ(p.NParticles(), 1);
    // The diamond of radius 2 loses (2, 4) to the image edge: 12 pixels, plus (4, 1).
    EXPECT_EQ(p.GetPartParam(k2, ppSize), 12.0 + 1.0);
    EXPECT_EQ(p.GetPartImgData(1)[4][1], k2);
    EXPECT_TRUE(CheckInvariants(p));
}

TEST(ParticleEditRegions, ChangingTheClassMovesAndMerges) {
    TPartTest p;
    Paint(p, {"11..", "...."}, 1);
    Paint(p, {"....", "22.."}, 2);
    Paint(p, {"...3", "...."}, 2);
    // Particles: 1 (class 1, top), 2 and 3 (class 2, bottom, separate).
    ASSERT_EQ(p.NParticles(), 3);
    p.SetFlag(1, 4);
    p.SetNQuantities(1);
    p.SetQuantity(1, 1, 2.0);
    // A class that does not exist: nothing happens.
    p.SetPartParam(1, ppClassIx, 3.0);
    p.SetPartParam(1, ppClassIx, 0.0);
    EXPECT_EQ(p.GetPartParam(1, ppClassIx), 1.0);
    EXPECT_EQ(p.GetFlag(1), 4);
    // Into class 2 it touches particle 2 (below it) and merges with it.
    p.SetPartParam(1, ppClassIx, 2.4);
    ASSERT_EQ(p.NParticles(), 2);
    EXPECT_EQ(p.NParticlesOfClass(1), 0);
    EXPECT_EQ(p.NParticlesOfClass(2), 2);
    EXPECT_EQ(p.GetPartParam(2, ppClassIx), 2.0);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 4.0);
    EXPECT_EQ(p.GetFlag(2), 0);
    EXPECT_EQ(p.GetQuantity(2, 1), 0.0);
    EXPECT_TRUE(CheckInvariants(p));
    // Other parameters are stored as given, without any check.
    p.SetPartParam(1, ppWidth, 9.5);
    EXPECT_EQ(p.GetPartParam(1, ppWidth), 9.5);
}

namespace {

// A random rectangle, sometimes two, as a region.
TInt2DArray RandomRegion(std::mt19937& rng, int W, int H, bool twoParts) {
    TInt2DArray r(W, H);
    auto rect = [&]() {
        int x0 = static_cast<int>(rng() % W), y0 = static_cast<int>(rng() % H);
        int w = 1 + static_cast<int>(rng() % 5), h = 1 + static_cast<int>(rng() % 5);
        for (int x = x0; x < std::min(W, x0 + w); ++x)
            for (int y = y0; y < std::min(H, y0 + h); ++y)
                r[x][y] = 1 + static_cast<int>(rng() % 3);
    };
    rect();
    if (twoParts) rect();
    return r;
}

}  // namespace

TEST(ParticleEditRandom, InvariantsHoldAfterEveryEdit) {
    for (unsigned seed : {1u, 2u, 3u, 4u}) {
        std::mt19937 rng(seed);
        const int W = 26, H = 19;
        TPartTest p;
        for (int c = 0; c < 2; ++c) {
            TDouble2DArray img(W, H);
            for (int x = 0; x < W; ++x)
                for (int y = 0; y < H; ++y) img[x][y] = (rng() % 100) < 45 ? 1.0 : 0.0;
            int cls;
            ASSERT_GE(p.AnalyseAndAppend(img, TBool2DArray(), 0.5, 1.5, 1, cls,
                                         "C" + std::to_string(c), "c" + std::to_string(c)),
                      0);
        }
        p.SetNQuantities(2);
        p.PartFeatures.Resize(1, p.NParticles());
        ASSERT_TRUE(CheckInvariants(p));
        for (int step = 0; step < 300; ++step) {
            const int op = static_cast<int>(rng() % 11);
            const int cls = 1 + static_cast<int>(rng() % p.NClasses());
            const int x = static_cast<int>(rng() % W), y = static_cast<int>(rng() % H);
            const int n = p.NParticles();
            const int part = n > 0 ? 1 + static_cast<int>(rng() % n) : 1;
            switch (op) {
                case 0:
                case 1: {
                    int k = p.AddParticlePixel(cls, x, y);
                    ASSERT_GT(k, 0);
                    ASSERT_EQ(p.GetPartImgData(cls)[x][y], k);
                    break;
                }
                case 2:
                case 3: {
                    int k = p.RemoveParticlePixel(cls, x, y);
                    ASSERT_GE(k, -3);
                    ASSERT_EQ(p.GetPartImgData(cls)[x][y], 0);
                    break;
                }
                case 4: {
                    TInt2DArray r = RandomRegion(rng, W, H, rng() % 4 == 0), given = r;
                    int k = p.AddContigRegionAsParticle(cls, r);
                    ASSERT_GT(k, 0);
                    for (int xx = 0; xx < W; ++xx)
                        for (int yy = 0; yy < H; ++yy)
                            if (given[xx][yy] != 0) {
                                ASSERT_NE(p.GetPartImgData(cls)[xx][yy], 0);
                            }
                    break;
                }
                case 5: {
                    TInt2DArray r = RandomRegion(rng, W, H, rng() % 2 == 0), given = r;
                    TIntArray affected;
                    ASSERT_GE(p.RemoveContigRegionFromParticles(cls, r, affected), 0);
                    for (int a : affected) ASSERT_TRUE(a >= 1 && a <= p.NParticles());
                    for (int xx = 0; xx < W; ++xx)
                        for (int yy = 0; yy < H; ++yy)
                            if (given[xx][yy] != 0) {
                                ASSERT_EQ(p.GetPartImgData(cls)[xx][yy], 0);
                            }
                    break;
                }
                case 6:
                    if (n > 0) {
                        ASSERT_GT(p.AddEdgePixels(part), 0);
                    }
                    break;
                case 7:
                    p.SetPartParam(part, ppClassIx,
                                   static_cast<double>(rng() % (p.NClasses() + 2)));
                    break;
                case 8:
                    if (n > 0) {
                        ASSERT_EQ(p.DeleteParticle(part), 0);
                    }
                    break;
                case 9: {
                    int marked = 0;
                    for (int i = 1; i <= n; ++i)
                        if (rng() % 3 == 0) {
                            p.MarkForDeletion(i, true);
                            ++marked;
                        }
                    ASSERT_EQ(p.DeleteMarkedParticles(), n - marked);
                    ASSERT_EQ(p.CountMarkedParticles(DeleteMark), 0);
                    break;
                }
                case 10:
                    ASSERT_GE(p.PruneParticles(pmSize, 1 + static_cast<double>(rng() % 3), 1e9), 0);
                    break;
            }
            ASSERT_TRUE(CheckInvariants(p)) << "seed " << seed << " step " << step << " op " << op;
        }
    }
}

TEST(ParticleEditRandom, BulkDeletionOfManyParticlesKeepsTheInvariants) {
    // 100 000 one-pixel particles on a 634 x 634 image; every other one marked.
    const int W = 634, H = 634;
    TDouble2DArray img(W, H);
    int expected = 0;
    for (int x = 0; x < W; x += 2)
        for (int y = 0; y < H; y += 2)
            if (expected < 100000) img[x][y] = 1, ++expected;
    TPartTest p;
    int cls;
    ASSERT_EQ(p.AnalyseAndAppend(img, TBool2DArray(), 0.5, 1.5, 1, cls, "A", "a"), 100000);
    for (int i = 1; i <= 100000; i += 2) p.MarkForDeletion(i, true);
    ASSERT_EQ(p.DeleteMarkedParticles(), 50000);
    ASSERT_TRUE(CheckInvariants(p, false));
    // Identifiers of the survivors are those of even-numbered particles.
    for (int i = 1; i <= 50000; ++i) ASSERT_EQ(p.GetPartID(i) % 2, 0);
    int inside = 0;
    for (int i = 1; i <= p.NParticles(); ++i)
        if (p.GetPartParam(i, ppCenterX) <= 300) ++inside;
    ASSERT_LT(inside, 50000);
    ASSERT_EQ(p.PruneParticles(pmCenterX, 0, 300), inside);
    EXPECT_TRUE(CheckInvariants(p, false));
}
