// Shape measurement of particles and the 4-connected region fill.
#include <gtest/gtest.h>

#include <cmath>

#include "particle_checks.h"

using namespace velt;
using velt::test::PixelsOf;
using velt::test::RefShape;
using velt::test::TPartTest;

namespace {

constexpr double kPi = 3.14159265358979323846;

TPartTest::TShape Measure(const TPartTest& p, const TInt2DArray& img, int label,
                          const TDouble2DArray* cd = nullptr) {
    auto px = PixelsOf(img, label);
    int x1 = 1 << 30, x2 = -1, y1 = 1 << 30, y2 = -1;
    for (auto [x, y] : px) {
        x1 = std::min(x1, x);
        x2 = std::max(x2, x);
        y1 = std::min(y1, y);
        y2 = std::max(y2, y);
    }
    return p.MeasureParticleShape(label, x1, y1, x2, y2, img, cd);
}

void ExpectLikeReference(const TPartTest& p, const TInt2DArray& img, int label, const char* name) {
    TPartTest::TShape s = Measure(p, img, label);
    velt::test::TRefShape r = RefShape(PixelsOf(img, label), img, label);
    EXPECT_NEAR(s.CentX, r.CentX, 1e-9) << name;
    EXPECT_NEAR(s.CentY, r.CentY, 1e-9) << name;
    EXPECT_NEAR(s.PC1LdX, r.LdX, 1e-9) << name;
    EXPECT_NEAR(s.PC1LdY, r.LdY, 1e-9) << name;
    EXPECT_NEAR(s.Length, r.Length, 1e-9) << name;
    EXPECT_NEAR(s.Width, r.Width, 1e-9) << name;
    double d = s.Direction * 180.0 / kPi;
    if (d >= 180.0) d -= 180.0;
    EXPECT_NEAR(d, r.DirDeg, 1e-7) << name;
    EXPECT_NEAR(std::hypot(s.PC1LdX, s.PC1LdY), 1.0, 1e-12) << name;
}

}  // namespace

TEST(ParticleShape, StraightLines) {
    struct Row {
        const char* name;
        int dx, dy, n;
        double ldx, ldy, length, width, dirDeg;
    };
    const double r = std::sqrt(0.5);
    const Row rows[] = {
        {"horizontal 5", 1, 0, 5, 1, 0, 4, 0, 0},
        {"vertical 5", 0, 1, 5, 0, 1, 4, 0, 90},
        {"horizontal 2", 1, 0, 2, 1, 0, 1, 0, 0},
        // A diagonal staircase is not 4-connected, but the shape is defined for any set.
        {"diagonal", 1, 1, 6, r, r, 5 * std::sqrt(2.0), 0, 45},
        // Its mean (4.5, 6.5) rounds to (4, 6), which is not a pixel; the centre moves to
        // y = 7, half a pixel off the line, which gives the width.
        {"anti-diagonal", 1, -1, 6, r, -r, 5 * std::sqrt(2.0), std::sqrt(2.0) / 4, 135},
    };
    for (const Row& row : rows) {
        TPartTest p;
        TInt2DArray img(12, 12);
        const int x0 = 2, y0 = row.dy < 0 ? 9 : 2;
        for (int k = 0; k < row.n; ++k) img[x0 + k * row.dx][y0 + k * row.dy] = 3;
        TPartTest::TShape s = Measure(p, img, 3);
        EXPECT_NEAR(s.PC1LdX, row.ldx, 1e-12) << row.name;
        EXPECT_NEAR(s.PC1LdY, row.ldy, 1e-12) << row.name;
        EXPECT_NEAR(s.Length, row.length, 1e-12) << row.name;
        EXPECT_NEAR(s.Width, row.width, 1e-12) << row.name;
        double d = s.Direction * 180.0 / kPi;
        if (d >= 180.0) d -= 180.0;
        EXPECT_NEAR(d, row.dirDeg, 1e-9) << row.name;
        ExpectLikeReference(p, img, 3, row.name);
    }
}

TEST(ParticleShape, VerticalLineDirectionIsExactlyNinetyDegrees) {
    TPartTest p;
    TInt2DArray img(3, 8);
    for (int y = 1; y < 7; ++y) img[1][y] = 1;
    TPartTest::TShape s = Measure(p, img, 1);
    EXPECT_EQ(s.PC1LdX, 0.0);
    EXPECT_EQ(s.PC1LdY, 1.0);
    EXPECT_EQ(s.Direction, kPi / 2);
    EXPECT_EQ(s.CentX, 1.0);
    EXPECT_EQ(s.CentY, 3.5);
}

TEST(ParticleShape, SinglePixelHasNoAxis) {
    TPartTest p;
    TInt2DArray img(4, 4);
    img[2][1] = 7;
    TPartTest::TShape s = Measure(p, img, 7);
    EXPECT_EQ(s.CentX, 2.0);
    EXPECT_EQ(s.CentY, 1.0);
    EXPECT_EQ(s.PC1LdX, 0.0);
    EXPECT_EQ(s.PC1LdY, 0.0);
    EXPECT_EQ(s.Length, 0.0);
    EXPECT_EQ(s.Width, 0.0);
    EXPECT_EQ(s.Direction, 0.0);
}

TEST(ParticleShape, LShapeCentreMovesOntoThePixelsAlongOneCoordinate) {
    // An L of a 7-pixel bottom row and a 7-pixel left column: mean (21/13, 21/13) is not a
    // pixel; the nearest pixel along the row is (0, 2) and along the column (2, 0); the
    // column hit wins ties, so only y moves.
    TPartTest p;
    TInt2DArray img(10, 10);
    for (int k = 0; k < 7; ++k) {
        img[k][0] = 1;
        img[0][k] = 1;
    }
    auto px = PixelsOf(img, 1);
    double mx = 0, my = 0;
    for (auto [x, y] : px) {
        mx += x;
        my += y;
    }
    mx /= px.size();
    my /= px.size();
    TPartTest::TShape s = Measure(p, img, 1);
    EXPECT_EQ(img[std::lround(s.CentX)][std::lround(s.CentY)], 1);
    EXPECT_DOUBLE_EQ(s.CentX, mx);  // x unchanged
    EXPECT_EQ(s.CentY, 0.0);        // y moved onto the bottom row
    ExpectLikeReference(p, img, 1, "L");

    // A mirrored L whose nearer hit is along the row: only x moves.
    TInt2DArray img2(10, 12);
    for (int k = 0; k < 9; ++k) img2[k][11] = 2;  // top row, long
    for (int k = 0; k < 12; ++k) img2[8][k] = 2;  // right column
    TPartTest::TShape s2 = Measure(p, img2, 2);
    EXPECT_EQ(img2[std::lround(s2.CentX)][std::lround(s2.CentY)], 2);
    ExpectLikeReference(p, img2, 2, "mirrored L");
}

TEST(ParticleShape, RotatedEllipsesMatchAnIndependentComputation) {
    struct Row {
        double a, b, angleDeg;
    };
    const Row rows[] = {{20, 6, 30}, {25, 4, 120}, {15, 10, 75}, {18, 5, 0},
                        {18, 5, 90}, {12, 12, 0},  {30, 3, 165}};
    for (const Row& r : rows) {
        TPartTest p;
        TInt2DArray img(80, 70);
        const double cx = 40.3, cy = 34.6, t = r.angleDeg * kPi / 180;
        for (int x = 0; x < 80; ++x)
            for (int y = 0; y < 70; ++y) {
                double u = (x - cx) * std::cos(t) + (y - cy) * std::sin(t);
                double v = -(x - cx) * std::sin(t) + (y - cy) * std::cos(t);
                if (u * u / (r.a * r.a) + v * v / (r.b * r.b) <= 1) img[x][y] = 5;
            }
        std::string name = "ellipse " + std::to_string(r.angleDeg);
        ExpectLikeReference(p, img, 5, name.c_str());
        TPartTest::TShape s = Measure(p, img, 5);
        if (r.a != r.b) {
            double d = s.Direction * 180.0 / kPi;
            if (d >= 180.0) d -= 180.0;
            double diff = std::fabs(d - r.angleDeg);
            EXPECT_LT(std::min(diff, 180 - diff), 2.0) << name;
            EXPECT_NEAR(s.Length, 2 * r.a, 2.0) << name;
            EXPECT_NEAR(s.Width, 2 * r.b, 2.0) << name;
        }
    }
}

TEST(ParticleShape, RelevanceIsTheMeanOfTheHandlerValues) {
    TPartTest p;
    TInt2DArray img(5, 5);
    TDouble2DArray cd(5, 5);
    img[1][1] = img[1][2] = img[2][2] = 4;
    std::vector<std::pair<int, int>> asked;
    p.SetOnPixelRelevanceRequest(
        [&](TComponent* sender, const TDouble2DArray& data, int x, int y, double& rel) {
            EXPECT_EQ(sender, nullptr);
            EXPECT_EQ(&data, &cd);
            EXPECT_EQ(rel, 0.0);
            asked.emplace_back(x, y);
            rel = x + 10.0 * y;
        });
    TPartTest::TShape s = Measure(p, img, 4, &cd);
    const std::vector<std::pair<int, int>> order{{1, 1}, {1, 2}, {2, 2}};
    EXPECT_EQ(asked, order);
    EXPECT_DOUBLE_EQ(s.Relevance, (11.0 + 21.0 + 22.0) / 3);
    // Without classifier data nobody is asked.
    asked.clear();
    EXPECT_EQ(Measure(p, img, 4).Relevance, 0.0);
    EXPECT_TRUE(asked.empty());
}

TEST(ParticleFill, ResultCodes) {
    TInt2DArray img(4, 3);
    img[1][1] = 5;
    int x1 = -9, x2 = -9, y1 = -9, y2 = -9;
    EXPECT_EQ(TPartTest::FillRegion(4, 0, 1, img, x1, x2, y1, y2), -1);
    EXPECT_EQ(TPartTest::FillRegion(0, -1, 1, img, x1, x2, y1, y2), -1);
    EXPECT_EQ(TPartTest::FillRegion(1, 1, 0, img, x1, x2, y1, y2), -3);
    EXPECT_EQ(TPartTest::FillRegion(1, 1, 5, img, x1, x2, y1, y2), -2);
    EXPECT_EQ(TPartTest::FillRegion(1, 1, 9, img, x1, x2, y1, y2), 1);
    EXPECT_EQ(x1, 1);
    EXPECT_EQ(x2, 1);
    EXPECT_EQ(y1, 1);
    EXPECT_EQ(y2, 1);
    // The background around it is one region of 11 pixels.
    EXPECT_EQ(TPartTest::FillRegion(3, 2, 7, img, x1, x2, y1, y2), 11);
    EXPECT_EQ(x1, 0);
    EXPECT_EQ(x2, 3);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(y2, 2);
    EXPECT_EQ(img[1][1], 9);
}

TEST(ParticleFill, FillsOnlyTheFourConnectedRegionOfTheSeed) {
    // A checkerboard-like diagonal touches only at corners: the fill stays on one pixel.
    TInt2DArray img(5, 5);
    for (int k = 0; k < 5; ++k) img[k][k] = 1;
    int x1, x2, y1, y2;
    EXPECT_EQ(TPartTest::FillRegion(2, 2, 8, img, x1, x2, y1, y2), 1);
    EXPECT_EQ(img[1][1], 1);
    EXPECT_EQ(img[3][3], 1);
}

TEST(ParticleFill, SerpentineFarBeyondAnyRecursionDepth) {
    // One-pixel-wide serpentine through a 301 x 301 image: every column is a run and every
    // step turns, so a recursive run fill would nest once per column pair and pixel.
    const int W = 301, H = 301;
    TInt2DArray img(W, H);
    long n = 0;
    for (int x = 0; x < W; x += 2)
        for (int y = 0; y < H; ++y) {
            img[x][y] = 1;
            ++n;
        }
    for (int x = 1; x < W; x += 2) {
        img[x][((x / 2) % 2 == 0) ? H - 1 : 0] = 1;
        ++n;
    }
    int x1, x2, y1, y2;
    std::vector<int64_t> px;
    EXPECT_EQ(TPartTest::FillRegion(0, 0, 2, img, x1, x2, y1, y2, &px), n);
    EXPECT_EQ(static_cast<long>(px.size()), n);
    EXPECT_EQ(x2, W - 1);
    EXPECT_EQ(y2, H - 1);
    EXPECT_TRUE(PixelsOf(img, 1).empty());

    // A horizontal serpentine: runs of one pixel in every column, 40 000 pixels long.
    TInt2DArray h(400, 199);
    long m = 0;
    for (int y = 0; y < 199; y += 2) {
        for (int x = 0; x < 400; ++x) h[x][y] = 1, ++m;
        if (y + 1 < 199) h[(y / 2) % 2 == 0 ? 399 : 0][y + 1] = 1, ++m;
    }
    EXPECT_EQ(TPartTest::FillRegion(0, 0, 3, h, x1, x2, y1, y2), m);
    EXPECT_GT(m, 40000);
}
