// TMetaData calibration: forward and inverse formulas, pieces, lookup tables, resets.
#include <gtest/gtest.h>

#include "core/bm_metadata.h"

namespace velt {
namespace {

void Identity(TMetaData& md, int x, int y, int l, int t) {
    md.ResizeContainers(x, y, l, t);
    md.Clear();
}

// Forward and inverse parameters of one index.
struct Params {
    double o, s, x0, c1, c2;
    double oi, si, x0i, c1i;
};

void SetParams(TMetaData& md, TDims d, int i, const Params& p) {
    md.SclOffset[d].SetElem(i, p.o);
    md.SclFactor[d].SetElem(i, p.s);
    md.SclXShift[d].SetElem(i, p.x0);
    for (int k = 1; k <= 6; ++k) md.SclCoeffs[d].SetElem(k, i, 0.0);
    md.SclCoeffs[d].SetElem(1, i, p.c1);
    md.SclCoeffs[d].SetElem(2, i, p.c2);
    md.SclOffsetInv[d].SetElem(i, p.oi);
    md.SclFactorInv[d].SetElem(i, p.si);
    md.SclXShiftInv[d].SetElem(i, p.x0i);
    for (int k = 1; k <= 6; ++k) md.SclCoeffsInv[d].SetElem(k, i, 0.0);
    md.SclCoeffsInv[d].SetElem(1, i, p.c1i);
}

// Ten layers in two groups, each group with its own piece:
//   group 1 (layers 1-5):  world = 100 + 2u,        u = 1*(i-1+1) - 0
//                          inverse h = -50 + 0.5x
//   group 2 (layers 6-10): world = 500 + 10u + u^2, u = 0.5*(i-6+1) - 1
//                          inverse h = 2 + (0.5x - 250)
class TwoGroupCalib : public ::testing::Test {
protected:
    void SetUp() override {
        Identity(md, 4, 3, 10, 1);
        for (int i = 1; i <= 5; ++i) SetParams(md, dimL, i, {100, 1, 0, 2, 0, -50, 1, 0, 0.5});
        for (int i = 6; i <= 10; ++i) {
            md.GroupNr.SetElem(i, 2);
            SetParams(md, dimL, i, {500, 0.5, 1, 10, 1, 2, 0.5, 250, 1});
        }
        ASSERT_EQ(md.RecalcCalibPieces(dimL), 2);
    }
    TMetaData md;
};

TEST_F(TwoGroupCalib, PieceLimits) {
    EXPECT_EQ(md.NumCalPieces[dimL], 2);
    const double expected[2][4] = {{1, 102, 5, 110}, {6, 495.25, 10, 517.25}};
    for (int p = 1; p <= 2; ++p)
        for (int c = 1; c <= 4; ++c) {
            SCOPED_TRACE(testing::Message() << "piece " << p << " column " << c);
            EXPECT_DOUBLE_EQ(md.CalPcsLimits[dimL].Elem(c, p), expected[p - 1][c - 1]);
        }
}

TEST_F(TwoGroupCalib, ForwardIntegerAndReal) {
    struct Case {
        const char* name;
        double index;
        bool integer;
        double world;
    };
    const Case cases[] = {
        {"g1_first", 1, true, 102},
        {"g1_last", 5, true, 110},
        {"g2_first", 6, true, 495.25},
        {"g2_mid", 8, true, 505.25},
        {"g2_last", 10, true, 517.25},
        {"clamp_low", 0, true, 102},
        {"clamp_high", 11, true, 517.25},
        {"real_g2", 7.5, false, 502.5625},
        {"real_g1_end", 5.5, false, 111},
        {"real_below", 0.3, false, 100.6},
        // Beyond the axis the parameters of the last element are used with the real index.
        {"real_above", 12.0, false, 531.25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const double w = c.integer ? md.IndexToWorld(dimL, static_cast<int32_t>(c.index))
                                   : md.IndexToWorld(dimL, c.index);
        EXPECT_DOUBLE_EQ(w, c.world);
    }
}

TEST_F(TwoGroupCalib, InverseUsesThePieceOfTheGroup) {
    struct Case {
        const char* name;
        double coord;
        int32_t grp;
        int32_t index;
        double resid;
        int32_t rounded;
    };
    const Case cases[] = {
        {"g1_exact", 110, 1, 5, 0.0, 5},
        {"g1_half_even_down", 111, 1, 5, 0.5, 5},  // h = 5.5: tie goes to even (0 added)
        {"g1_half_even_up", 113, 1, 6, 0.5, 6},
        {"g1_fraction", 112.25, 1, 6, 0.125, 6},
        {"g2_half", 505, 2, 9, 0.5, 9},
        {"g2_more", 505.7, 2, 9, 0.85, 10},
        // A group-1 lookup of a group-2 wavelength still uses the group-1 piece.
        {"g1_far", 505, 1, 202, 0.5, 202},
        {"g2_below_its_piece", 400, 2, -1, 0.0, -1},
        {"g3_unused", 110, 3, -1, 0.0, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        double resid = -9;
        EXPECT_EQ(md.WorldToIndex(dimL, c.coord, c.grp, resid), c.index);
        EXPECT_NEAR(resid, c.resid, 1e-9);
        EXPECT_EQ(md.WorldToIndex(dimL, c.coord, c.grp), c.index);
        EXPECT_EQ(md.WorldToIndexRounded(dimL, c.coord, c.grp), c.rounded);
    }
}

TEST_F(TwoGroupCalib, LookupTableFollowsCalibrationChanges) {
    EXPECT_EQ(md.IndexToWorld(dimL, 8), 505.25);
    EXPECT_TRUE(md.IxLUTValid);
    md.ClearLayerSclParams(6, 10);  // identity, still its own piece (group 2)
    EXPECT_FALSE(md.IxLUTValid);
    EXPECT_EQ(md.IndexToWorld(dimL, 8), 3.0);  // position within the piece
    EXPECT_EQ(md.IndexToWorld(dimL, 5), 110.0);
    // Direct writes need the flag; after setting it the table is rebuilt.
    md.SclOffset[dimL].SetElem(8, 1000.0);
    md.IxLUTValid = false;
    EXPECT_EQ(md.IndexToWorld(dimL, 8), 1003.0);
}

TEST_F(TwoGroupCalib, ClearSclParamsRestoresIdentity) {
    md.ClearSclParams(dimL);
    EXPECT_EQ(md.NumCalPieces[dimL], 1);
    EXPECT_EQ(md.CalPcsLimits[dimL].NrOfRows(), 1);
    EXPECT_EQ(md.CalPcsLimits[dimL].Elem(1, 1), 1.0);
    EXPECT_EQ(md.CalPcsLimits[dimL].Elem(2, 1), 1.0);
    EXPECT_EQ(md.CalPcsLimits[dimL].Elem(3, 1), 10.0);
    EXPECT_EQ(md.CalPcsLimits[dimL].Elem(4, 1), 10.0);
    EXPECT_EQ(md.IndexToWorld(dimL, 8), 8.0);
    EXPECT_EQ(md.SclFactorInv[dimL].Elem(7), 1.0);
    EXPECT_EQ(md.SclCoeffsInv[dimL].Elem(1, 7), 1.0);
    EXPECT_EQ(md.SclCoeffsInv[dimL].Elem(2, 7), 0.0);
}

TEST(Calibration, IdentityAxis) {
    TMetaData md;
    Identity(md, 10, 20, 100, 1);
    EXPECT_EQ(md.IndexToWorld(dimL, 37), 37.0);
    EXPECT_EQ(md.IndexToWorld(dimL, 0), 1.0);
    EXPECT_EQ(md.IndexToWorld(dimL, 500), 100.0);
    double resid = 0;
    EXPECT_EQ(md.WorldToIndex(dimL, 37.4, 1, resid), 37);
    EXPECT_NEAR(resid, 0.4, 1e-12);
    EXPECT_EQ(md.WorldToIndexRounded(dimL, 37.6, 1), 38);
    EXPECT_EQ(md.WorldToIndex(dimL, 37.4, 2), -1);
    // Below the whole X axis: piece 1, no clamping to the axis.
    EXPECT_EQ(md.WorldToIndex(dimX, -5.0, 0), -5);
    EXPECT_EQ(md.WorldToIndex(dimX, -5.25, 0, resid), -5);
    EXPECT_EQ(resid, -0.25);
}

TEST(Calibration, GroupsSplitIdentityLayersIntoPieces) {
    TMetaData md;
    Identity(md, 1, 1, 100, 1);
    for (int i = 51; i <= 100; ++i) md.GroupNr.SetElem(i, 2);
    EXPECT_EQ(md.RecalcCalibPieces(dimL), 2);
    EXPECT_EQ(md.IndexToWorld(dimL, 51), 1.0);
    EXPECT_EQ(md.IndexToWorld(dimL, 50), 50.0);
    EXPECT_EQ(md.CalPcsLimits[dimL].Elem(1, 2), 51.0);
    EXPECT_EQ(md.CalPcsLimits[dimL].Elem(3, 2), 100.0);
    // The inverse of group 2 counts from its first layer.
    EXPECT_EQ(md.WorldToIndex(dimL, 3.0, 2), 53);
}

TEST(Calibration, PiecesOnOtherAxesIgnoreGroupsAndSwapReversedLimits) {
    TMetaData md;
    Identity(md, 6, 1, 1, 1);
    for (int i = 4; i <= 6; ++i) SetParams(md, dimX, i, {50, 1, 0, -2, 0, 25, 1, 0, -0.5});
    EXPECT_EQ(md.RecalcCalibPieces(dimX), 2);
    // Piece 2: index 4 -> 48, index 6 -> 44; the smaller world value goes to column 2.
    EXPECT_EQ(md.CalPcsLimits[dimX].Elem(2, 2), 44.0);
    EXPECT_EQ(md.CalPcsLimits[dimX].Elem(4, 2), 48.0);
    EXPECT_EQ(md.IndexToWorld(dimX, 5), 46.0);
    // x = 46: piece 2 (44 <= 46): h = 25 - 0.5*46 = 2 -> 4 + 2 - 1.
    EXPECT_EQ(md.WorldToIndex(dimX, 46.0, 0), 5);
    // x = 2.5 lies below piece 2: piece 1 identity.
    EXPECT_EQ(md.WorldToIndex(dimX, 2.5, 0), 2);
}

TEST(Calibration, InverseClampsTo32Bits) {
    TMetaData md;
    Identity(md, 2000, 1, 1, 1);
    EXPECT_EQ(md.WorldToIndex(dimX, 1e12, 0), 2147483647);
    double resid = 7;
    EXPECT_EQ(md.WorldToIndex(dimX, -1e12, 0, resid), -2147483647);
    EXPECT_EQ(resid, 0.0);
    EXPECT_EQ(md.WorldToIndexRounded(dimX, 3e9, 0), 2147483647);

    // A later piece adds its first index: first + trunc(h) - 1 must not wrap around.
    for (int i = 1000; i <= 2000; ++i) SetParams(md, dimX, i, {1, 1, 0, 1, 0, 0, 1, 0, 1});
    ASSERT_EQ(md.RecalcCalibPieces(dimX), 2);
    EXPECT_EQ(md.WorldToIndex(dimX, 2147483000.5, 0, resid), 2147483647);
    EXPECT_EQ(md.WorldToIndex(dimX, 2000.0, 0), 2999);  // 1000 + 2000 - 1
}

TEST(Calibration, HigherPolynomialTerms) {
    TMetaData md;
    Identity(md, 3, 1, 1, 1);
    // world = 1 + u + u^2 + ... + u^6 with u = 2*i - 1.
    for (int i = 1; i <= 3; ++i) {
        md.SclFactor[dimX].SetElem(i, 2.0);
        md.SclXShift[dimX].SetElem(i, 1.0);
        md.SclOffset[dimX].SetElem(i, 1.0);
        for (int k = 1; k <= 6; ++k) md.SclCoeffs[dimX].SetElem(k, i, 1.0);
    }
    md.RecalcCalibPieces(dimX);
    EXPECT_EQ(md.IndexToWorld(dimX, 1), 7.0);     // u = 1
    EXPECT_EQ(md.IndexToWorld(dimX, 2), 1093.0);  // u = 3: 1+3+9+27+81+243+729
    EXPECT_EQ(md.IndexToWorld(dimX, 1.5), 1.0 + 2 + 4 + 8 + 16 + 32 + 64);  // u = 2
}

TEST(Calibration, EmptyAxisIsHarmless) {
    TMetaData md;
    EXPECT_EQ(md.IndexToWorld(dimL, 3), 0.0);
    EXPECT_EQ(md.IndexToWorld(dimL, 3.5), 0.0);
    EXPECT_EQ(md.WorldToIndex(dimL, 3.0, 1), -1);
    EXPECT_EQ(md.RecalcCalibPieces(dimL), 1);
}

}  // namespace
}  // namespace velt
