// Calibration fitted to world coordinates, inverse calibration of X/Y, and unit sizes.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/bm_metadata.h"

namespace velt {
namespace {

// From tests/data/core/numeric_reference.py (exact rational least squares, scipy's t).
constexpr double kCalFwCenter = 0.65;
constexpr double kCalFwK[] = {467.11514605231724, 106.39798814153674, 4.9671638996379635,
                              1.0020495476397249};
constexpr double kCalBwCenter = 4.677070664170242;
constexpr double kCalBwK[] = {6.555500724462557, 9.383432681393742, -0.4096752434684732};

void ExpectRel(double actual, double expected) {
    EXPECT_NEAR(actual, expected, 1e-9 * std::abs(expected));
}

void Size(TMetaData& md, int x, int y, int l, int t) {
    md.ResizeContainers(x, y, l, t);
    md.Clear();
}

bool SameCalibration(const TMetaData& a, const TMetaData& b, TDims d) {
    return a.SclOffset[d] == b.SclOffset[d] && a.SclFactor[d] == b.SclFactor[d] &&
           a.SclXShift[d] == b.SclXShift[d] && a.SclCoeffs[d] == b.SclCoeffs[d] &&
           a.SclOffsetInv[d] == b.SclOffsetInv[d] && a.SclFactorInv[d] == b.SclFactorInv[d] &&
           a.SclXShiftInv[d] == b.SclXShiftInv[d] && a.SclCoeffsInv[d] == b.SclCoeffsInv[d];
}

TEST(CalibrateFromData, ValidationCodesLastFailingCheckWins) {
    struct Row {
        const char* name;
        int first, last, ordFw, ordBw;
        size_t dataSize;
        int expected;
    };
    const Row rows[] = {
        {"first equals last", 5, 5, 3, 3, 14, -3},
        {"forward order 0", 2, 9, 0, 3, 14, -1},
        {"inverse order 7", 2, 9, 3, 7, 14, -1},
        {"last beyond the axis", 2, 15, 3, 3, 20, -4},
        {"orders 0 and first equals last", 5, 5, 0, 0, 14, -3},
        {"first index 0", 0, 9, 3, 3, 14, -2},
        {"data shorter than last", 2, 9, 3, 3, 8, -2},
        {"bad order and short data", 2, 9, 9, 3, 4, -2},
        {"short data and beyond the axis", 2, 16, 3, 3, 10, -4},
    };
    for (const Row& r : rows) {
        TMetaData md;
        Size(md, 2, 2, 14, 1);
        TMetaData before;
        Size(before, 2, 2, 14, 1);
        const TDoubleArray data(r.dataSize, 400.0);
        EXPECT_EQ(md.CalibrateFromData(dimL, r.first, r.last, r.ordFw, r.ordBw, data), r.expected)
            << r.name;
        EXPECT_TRUE(SameCalibration(md, before, dimL)) << r.name << ": changed on error";
    }
}

TEST(CalibrateFromData, ShortRangeUsesStraightLinesInItsOwnPiece) {
    // 14 layers: 1 .. 10 group 1 (identity), 11 .. 14 group 2 at 400 .. 430.
    TMetaData md;
    Size(md, 2, 2, 14, 1);
    for (int l = 11; l <= 14; ++l) md.GroupNr.SetElem(l, 2);
    TDoubleArray data(14, 400.0);
    for (int l = 11; l <= 14; ++l) data[static_cast<size_t>(l - 1)] = 400.0 + 10.0 * (l - 11);
    ASSERT_EQ(md.CalibrateFromData(dimL, 11, 14, 3, 3, data), 0);
    EXPECT_EQ(md.SclFactor[dimL].Elem(11), 1.0);     // F: index range 3
    EXPECT_EQ(md.SclFactorInv[dimL].Elem(11), 0.1);  // G: coordinate range 30
    EXPECT_EQ(md.SclCoeffs[dimL].Elem(2, 12), 0.0);  // a line, whatever order was asked
    EXPECT_EQ(md.SclOffset[dimL].Elem(10), 0.0);     // outside the range untouched
    EXPECT_EQ(md.SclCoeffs[dimL].Elem(1, 10), 1.0);
    ASSERT_EQ(md.RecalcCalibPieces(dimL), 2);
    EXPECT_NEAR(md.IndexToWorld(dimL, 12), 410.0, 1e-9);
    double resid = 0.0;
    EXPECT_EQ(md.WorldToIndex(dimL, 415.0, 2, resid), 12);
    EXPECT_NEAR(resid, 0.5, 1e-9);
    EXPECT_EQ(md.WorldToIndexRounded(dimL, 429.9, 2), 14);
}

TEST(CalibrateFromData, ScalesForWideIndexAndNarrowCoordinateRanges) {
    // Layers 10 .. 110 (101 indices) span 0.05 world units: F = 0.1, G = 100.
    TMetaData md;
    Size(md, 2, 2, 110, 1);
    TDoubleArray data(110, 500.0);
    for (int l = 10; l <= 110; ++l) data[static_cast<size_t>(l - 1)] = 500.0 + 0.0005 * (l - 10);
    ASSERT_EQ(md.CalibrateFromData(dimL, 10, 110, 2, 2, data), 0);
    EXPECT_EQ(md.SclFactor[dimL].Elem(50), 0.1);
    EXPECT_EQ(md.SclFactorInv[dimL].Elem(50), 100.0);
    md.RecalcCalibPieces(dimL);
    for (int l : {10, 37, 60, 110}) {
        SCOPED_TRACE(l);
        EXPECT_NEAR(md.IndexToWorld(dimL, l), data[static_cast<size_t>(l - 1)], 1e-9);
        // The piece's own lower limit may lie a rounding error above its first value.
        if (l > 10) {
            EXPECT_EQ(md.WorldToIndexRounded(dimL, data[static_cast<size_t>(l - 1)], 1), l);
        }
    }
}

TEST(CalibrateFromData, PolynomialKeepsOnlySignificantTerms) {
    TMetaData md;
    Size(md, 2, 2, 12, 1);
    TDoubleArray data;
    for (int i = 1; i <= 12; ++i) {
        const double di = i;
        data.push_back(400.0 + 10.0 * di + 0.05 * di * di + 0.3 * std::cos(1.7 * di));
    }
    ASSERT_EQ(md.CalibrateFromData(dimL, 1, 12, 3, 2, data), 0);
    for (int i : {1, 7, 12}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(md.SclFactor[dimL].Elem(i), 0.1);
        ExpectRel(md.SclXShift[dimL].Elem(i), kCalFwCenter);
        ExpectRel(md.SclOffset[dimL].Elem(i), kCalFwK[0]);
        ExpectRel(md.SclCoeffs[dimL].Elem(1, i), kCalFwK[1]);
        ExpectRel(md.SclCoeffs[dimL].Elem(2, i), kCalFwK[2]);
        EXPECT_EQ(md.SclCoeffs[dimL].Elem(3, i), 0.0);  // alpha 0.67: dropped
        EXPECT_EQ(md.SclCoeffs[dimL].Elem(4, i), 0.0);

        EXPECT_EQ(md.SclFactorInv[dimL].Elem(i), 0.1 * 0.1);
        ExpectRel(md.SclXShiftInv[dimL].Elem(i), kCalBwCenter);
        ExpectRel(md.SclOffsetInv[dimL].Elem(i), kCalBwK[0]);
        ExpectRel(md.SclCoeffsInv[dimL].Elem(1, i), kCalBwK[1]);
        ExpectRel(md.SclCoeffsInv[dimL].Elem(2, i), kCalBwK[2]);
        EXPECT_EQ(md.SclCoeffsInv[dimL].Elem(3, i), 0.0);
    }
}

TEST(CalibrateFromData, EqualCoordinatesStillTerminate) {
    // All coordinates equal: the range is 0, the inverse scale stays 1.
    TMetaData md;
    Size(md, 2, 2, 10, 1);
    const TDoubleArray data(10, 250.0);
    ASSERT_EQ(md.CalibrateFromData(dimL, 1, 10, 2, 2, data), 0);
    EXPECT_EQ(md.SclFactorInv[dimL].Elem(1), 1.0);
    md.RecalcCalibPieces(dimL);
    EXPECT_NEAR(md.IndexToWorld(dimL, 5), 250.0, 1e-9);
}

TEST(CalcInverseCalib, IdentityAxisGetsCentredIdentityInverse) {
    TMetaData md;
    Size(md, 640, 3, 1, 1);
    ASSERT_EQ(md.CalcInverseCalib(dimX), 0);
    for (int i : {1, 640}) {
        EXPECT_EQ(md.SclXShiftInv[dimX].Elem(i), 320.5);
        EXPECT_NEAR(md.SclOffsetInv[dimX].Elem(i), 320.5, 1e-9);
        EXPECT_NEAR(md.SclCoeffsInv[dimX].Elem(1, i), 1.0, 1e-12);
        for (int k = 2; k <= 6; ++k) EXPECT_EQ(md.SclCoeffsInv[dimX].Elem(k, i), 0.0) << k;
    }
    double resid = 0.0;
    EXPECT_EQ(md.WorldToIndex(dimX, 100.25, 0, resid), 100);
    EXPECT_NEAR(resid, 0.25, 1e-9);
}

TEST(CalcInverseCalib, LinearForwardCalibrationInverts) {
    TMetaData md;
    Size(md, 3, 200, 1, 1);
    for (int i = 1; i <= 200; ++i) {
        md.SclOffset[dimY].SetElem(i, 5.0);
        md.SclCoeffs[dimY].SetElem(1, i, 2.0);
    }
    md.IxLUTValid = false;
    md.RecalcCalibPieces(dimY);
    ASSERT_EQ(md.CalcInverseCalib(dimY), 0);
    EXPECT_NEAR(md.SclCoeffsInv[dimY].Elem(1, 1), 0.5, 1e-12);
    EXPECT_EQ(md.WorldToIndexRounded(dimY, 5.0 + 2.0 * 77, 0), 77);
    EXPECT_EQ(md.WorldToIndexRounded(dimY, 5.0 + 2.0 * 150.4, 0), 150);
}

TEST(CalcInverseCalib, OtherAxesAndDegenerateSizes) {
    TMetaData md;
    Size(md, 4, 4, 30, 2);
    TMetaData before;
    Size(before, 4, 4, 30, 2);
    EXPECT_EQ(md.CalcInverseCalib(dimL), 0);
    EXPECT_EQ(md.CalcInverseCalib(dimT), 0);
    EXPECT_TRUE(SameCalibration(md, before, dimL));
    EXPECT_TRUE(SameCalibration(md, before, dimT));

    // One column: an order-0 fit; the inverse still maps the column's world value to 1.
    TMetaData one;
    Size(one, 1, 4, 1, 1);
    EXPECT_EQ(one.CalcInverseCalib(dimX), 0);
    EXPECT_EQ(one.WorldToIndexRounded(dimX, 1.0, 0), 1);
    EXPECT_EQ(one.SclCoeffsInv[dimX].Elem(1, 1), 1.0);  // above the order: left as it was

    TMetaData none;
    Size(none, 0, 4, 1, 1);
    EXPECT_EQ(none.CalcInverseCalib(dimX), -1);
}

TEST(UnitSize, AxesGroupsAndClamping) {
    TMetaData md;
    Size(md, 5, 5, 14, 1);
    EXPECT_DOUBLE_EQ(md.UnitSize(dimX, 1), 1.0);

    // Group 2 at layers 11 .. 14 calibrated 400 + 10 per layer, counted from layer 11.
    for (int l = 11; l <= 14; ++l) md.GroupNr.SetElem(l, 2);
    TDoubleArray data(14, 400.0);
    for (int l = 11; l <= 14; ++l) data[static_cast<size_t>(l - 1)] = 400.0 + 10.0 * (l - 11);
    ASSERT_EQ(md.CalibrateFromData(dimL, 11, 14, 1, 1, data), 0);
    md.RecalcCalibPieces(dimL);
    EXPECT_NEAR(md.UnitSize(dimL, 12), 10.0, 1e-9);
    EXPECT_NEAR(md.UnitSize(dimL, 99), 10.0, 1e-9);  // clamped to 13
    EXPECT_NEAR(md.UnitSize(dimL, 3), 1.0, 1e-12);   // group 1 identity
    EXPECT_NEAR(md.UnitSize(dimL, -4), 1.0, 1e-12);  // clamped to 1

    TMetaData single;
    Size(single, 1, 1, 1, 1);
    EXPECT_DOUBLE_EQ(single.UnitSize(dimX, 1), 1.0);
}

TEST(UnitSize, ImagePlane) {
    TMetaData md;
    Size(md, 6, 8, 1, 1);
    for (int i = 1; i <= 6; ++i) md.SclCoeffs[dimX].SetElem(1, i, 2.0);
    for (int i = 1; i <= 8; ++i) md.SclCoeffs[dimY].SetElem(1, i, 3.0);
    struct Row {
        const char* name;
        double value, expected;
    };
    const Row rows[] = {
        {"slope 0 is uY", md.UnitSizeXY(0.0, 1), 3.0},
        {"slope 1.5 is uY", md.UnitSizeXY(1.5, 1), 3.0},
        {"slope 0.5 mixes", md.UnitSizeXY(0.5, 2), std::sin(0.5) * 2.0 + std::cos(0.5) * 3.0},
        {"direction (1, 0) is uX", md.UnitSizeXY(1.0, 0.0, 1), 2.0},
        {"direction (0.6, 0.8)", md.UnitSizeXY(0.6, 0.8, 3), 2.0 * 0.36 + 3.0 * 0.64},
        {"index clamped to the smaller axis", md.UnitSizeXY(0.0, 40), 3.0},
    };
    for (const Row& r : rows) EXPECT_NEAR(r.value, r.expected, 1e-12) << r.name;
}

}  // namespace
}  // namespace velt
