// TAxisCalib: parameters per index, pieces, forward and inverse evaluation, and the
// cube's parameter fields as views of it.
#include <gtest/gtest.h>

#include <cmath>

#include "core/bm_axiscalib.h"
#include "core/bm_metadata.h"

namespace velt {
namespace {

// An axis of n indices with identity parameters in one piece.
TAxisCalib IdentityAxis(int32_t n) {
    TAxisCalib c;
    c.Resize(n);
    c.SetIdentity();
    return c;
}

// world = 100 + 2u (u counted from the piece's first index) and back.
TCalibParams Linear100() {
    TCalibParams p;
    p.Offset = 100.0;
    p.Coeffs = {2.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    p.OffsetInv = 0.0;
    p.CoeffsInv = {0.5, 0.0, 0.0, 0.0, 0.0, 0.0};
    p.XShiftInv = 100.0;  // h = 0.5 * (w - 100)
    return p;
}

TEST(AxisCalibParams, IdentityDefaultsAndIndicesOutsideTheAxis) {
    TAxisCalib c = IdentityAxis(4);
    EXPECT_EQ(c.Size(), 4);
    EXPECT_EQ(c.Params(3), TCalibParams{});
    // Outside the containers every field reads 0 and writes are ignored.
    TCalibParams zero;
    zero.Factor = zero.FactorInv = 0.0;
    zero.Coeffs[0] = zero.CoeffsInv[0] = 0.0;
    EXPECT_EQ(c.Params(5), zero);
    c.SetParams(5, Linear100());
    EXPECT_EQ(c.Params(5), zero);
    // A resize to 0 changes nothing; emptying the parameters keeps the pieces.
    c.Resize(0);
    EXPECT_EQ(c.Size(), 4);
    c.ClearParams();
    EXPECT_EQ(c.Size(), 0);
    EXPECT_EQ(c.NumPieces, 1);
}

// A size far beyond the stored parameters (a file may claim any) gives the pieces a walk over
// every index would: the stored ones, then one piece of zeros up to the size.
TEST(AxisCalibPieces, SizesBeyondTheStoredParameters) {
    TAxisCalib c = IdentityAxis(3);
    for (const int32_t n : {3, 4, 10, 1800000000}) {
        SCOPED_TRACE(n);
        ASSERT_EQ(c.RecalcPieces(n, nullptr), n == 3 ? 1 : 2);
        EXPECT_EQ(c.PcsLimits.Elem(3, 1), 3);
        EXPECT_EQ(c.PcsLimits.Elem(3, c.NumPieces), n);
        if (n > 3) {
            EXPECT_EQ(c.PcsLimits.Elem(1, 2), 4);
        }
    }
    TIntVector groups;
    groups.Resize(5);
    groups.SetElem(5, 2);  // a group beyond the parameters splits there as well
    ASSERT_EQ(c.RecalcPieces(2000000000, &groups), 4);
    EXPECT_EQ(c.PcsLimits.Elem(1, 3), 5);
    EXPECT_EQ(c.PcsLimits.Elem(1, 4), 6);
    EXPECT_EQ(c.PcsLimits.Elem(3, 4), 2000000000);
}

TEST(AxisCalibPieces, SplitByParametersAndByGroups) {
    struct Row {
        const char* name;
        bool withGroups;
        int32_t pieces;
        double firstOfLast;
    } rows[] = {
        {"parameters alone", false, 2, 4},
        {"groups as well", true, 3, 6},
    };
    for (const auto& r : rows) {
        TAxisCalib c = IdentityAxis(8);
        for (int32_t i = 4; i <= 8; ++i) c.SetParams(i, Linear100());
        TIntVector groups(8);
        for (int32_t i = 1; i <= 8; ++i) groups.SetElem(i, i <= 5 ? 1 : 2);
        EXPECT_EQ(c.RecalcPieces(8, r.withGroups ? &groups : nullptr), r.pieces) << r.name;
        EXPECT_EQ(c.NumPieces, r.pieces) << r.name;
        EXPECT_EQ(c.PcsLimits.Elem(1, r.pieces), r.firstOfLast) << r.name;
        EXPECT_EQ(c.PcsLimits.Elem(3, r.pieces), 8.0) << r.name;
    }
}

TEST(AxisCalibPieces, WorldLimitsCountFromEachPiecesFirstIndex) {
    TAxisCalib c = IdentityAxis(8);
    for (int32_t i = 4; i <= 8; ++i) c.SetParams(i, Linear100());
    ASSERT_EQ(c.RecalcPieces(8, nullptr), 2);
    // Piece 1 is the identity on 1 .. 3; piece 2 starts at u = 1 on index 4.
    const double expected[2][4] = {{1, 1, 3, 3}, {4, 102, 8, 110}};
    for (int p = 1; p <= 2; ++p)
        for (int col = 1; col <= 4; ++col)
            EXPECT_EQ(c.PcsLimits.Elem(col, p), expected[p - 1][col - 1])
                << "piece " << p << " column " << col;
    EXPECT_EQ(c.Forward(6, 6.5), 100.0 + 2.0 * 3.5);
    EXPECT_EQ(c.ForwardAt(6.5), 100.0 + 2.0 * 3.5);
    EXPECT_EQ(c.ForwardAt(-3.0), -3.0);                      // the parameters of index 1 at -3
    EXPECT_EQ(c.ForwardAt(1e9), 100.0 + 2.0 * (1e9 - 3.0));  // the last index's parameters
}

TEST(AxisCalibPieces, FewerThanTwoIndicesMakeOnePiece) {
    for (int32_t n : {0, 1}) {
        TAxisCalib c = IdentityAxis(n);
        EXPECT_EQ(c.RecalcPieces(n, nullptr), 1) << n;
        EXPECT_EQ(c.PcsLimits.Elem(1, 1), 1.0) << n;
        EXPECT_EQ(c.PcsLimits.Elem(3, 1), n) << n;
    }
}

TEST(AxisCalibInverse, IndexResidualAndSaturation) {
    struct Row {
        const char* name;
        int64_t first;
        double h;
        int32_t index;
        double resid;
    } rows[] = {
        {"inside", 4, 2.25, 5, 0.25},
        {"negative h truncates toward zero", 4, -1.5, 2, -0.5},
        {"far above", 4, 1e12, 2147483647, 0.0},
        {"far below", 4, -1e12, -2147483647, 0.0},
        {"large first", 2147483600, 1000.0, 2147483647, 0.0},
    };
    for (const auto& r : rows) {
        double resid = -9.0;
        EXPECT_EQ(TAxisCalib::IndexFromInverse(r.first, r.h, resid), r.index) << r.name;
        EXPECT_EQ(resid, r.resid) << r.name;
    }
    // The residual alone is rounded, half to even.
    const struct {
        int32_t index;
        double resid;
        int32_t rounded;
    } rounding[] = {{4, 0.5, 4},
                    {5, 0.5, 5},
                    {4, 0.7, 5},
                    {4, 1.5, 6},
                    {4, -0.7, 3},
                    {2147483647, 0.7, 2147483647},
                    {-2147483647, -0.7, -2147483647}};
    for (const auto& r : rounding)
        EXPECT_EQ(TAxisCalib::RoundedIndex(r.index, r.resid), r.rounded)
            << r.index << " " << r.resid;
    TAxisCalib c = IdentityAxis(8);
    c.SetParams(4, Linear100());
    EXPECT_EQ(c.InverseAt(4, 104.0), 2.0);
    EXPECT_TRUE(std::isnan(c.InverseAt(4, NAN)));
}

TEST(AxisCalibInverse, AFirstIndexBeyondThe32BitRangeSaturates) {
    // Piece limits read from a file may name any first index: its parameters are those
    // outside the axis (all 0, so h = 0) and the index saturates.
    const struct {
        double first;
        int32_t index;
    } rows[] = {{3e9, 2147483647}, {-3e9, -2147483647}, {4.0, 8}};  // 4 + 5 - 1
    for (const auto& r : rows) {
        TMetaData md;
        md.ResizeContainers(8, 1, 1, 1);
        md.Clear();
        md.Calib[dimX].PcsLimits.SetElem(1, 1, r.first);
        md.IxLUTValid = false;
        double resid = -9.0;
        EXPECT_EQ(md.WorldToIndex(dimX, 5.0, 0, resid), r.index) << r.first;
        EXPECT_EQ(resid, 0.0) << r.first;
    }
    TAxisCalib c = IdentityAxis(8);
    // 2^32 + 4 is not index 4 (as a cut to 32 bits would make it).
    EXPECT_EQ(c.InverseAt((int64_t{1} << 32) + 4, 104.0), 0.0);
    EXPECT_EQ(c.InverseAt(4, 104.0), 104.0);
}

TEST(AxisCalibIdentity, ARangeIsLimitedToTheAxis) {
    TAxisCalib c = IdentityAxis(5);
    for (int32_t i = 1; i <= 5; ++i) c.SetParams(i, Linear100());
    c.SetIdentity(4, 99);
    EXPECT_EQ(c.Params(3), Linear100());
    EXPECT_EQ(c.Params(4), TCalibParams{});
    EXPECT_EQ(c.Params(5), TCalibParams{});
    c.SetIdentity(-3, 1);
    EXPECT_EQ(c.Params(1), TCalibParams{});
    EXPECT_EQ(c.Params(2), Linear100());
}

TEST(AxisCalibMetaData, ParameterFieldsAreTheAxisCalibrations) {
    TMetaData md;
    md.ResizeContainers(2, 3, 4, 1);
    md.Clear();
    md.SclOffset[dimL].SetElem(2, 7.5);
    md.SclCoeffsInv[dimY].SetElem(3, 2, 0.25);
    EXPECT_EQ(md.Calib[dimL].Offset.Elem(2), 7.5);
    EXPECT_EQ(md.Calib[dimY].CoeffsInv.Elem(3, 2), 0.25);
    md.Calib[dimX].SetParams(1, Linear100());
    md.IxLUTValid = false;
    EXPECT_EQ(md.SclOffset[dimX].Elem(1), 100.0);
    EXPECT_EQ(md.RecalcCalibPieces(dimX), 2);
    EXPECT_EQ(md.NumCalPieces[dimX], md.Calib[dimX].NumPieces);
    EXPECT_EQ(md.CalPcsLimits[dimX], md.Calib[dimX].PcsLimits);
    EXPECT_EQ(md.IndexToWorld(dimX, 1), 102.0);
    const TMetaData& view = md;
    EXPECT_EQ(&view.SclFactor[dimT], &md.Calib[dimT].Factor);
}

}  // namespace
}  // namespace velt
