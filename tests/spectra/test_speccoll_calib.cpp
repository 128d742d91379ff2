// Spectra collection calibration: copy from and to the cube's metadata, wavelength
// conversion, layer groups and the import from another collection.
#include <gtest/gtest.h>

#include "core/bm_metadata.h"
#include "spectra/bm_speccoll.h"

namespace velt {
namespace {

// 20 layers: 1-10 IR (group 1, wavelength 1000 + 2·position), 11-20 Raman (group 2,
// reversed, 200 + 10·position), with matching inverse calibrations.
void MakeTwoGroupCube(TMetaData& md) {
    md.ResizeContainers(4, 3, 20, 1);
    md.Clear();
    for (int l = 1; l <= 20; ++l) {
        bool ir = l <= 10;
        md.GroupNr.SetElem(l, ir ? 1 : 2);
        md.LayerCType[static_cast<size_t>(l - 1)] = ir ? ctIRspec : ctRaman;
        md.Derivative[static_cast<size_t>(l - 1)] = ir ? 0 : 1;
        md.ReverseFlag[dimL].SetBit(l, !ir);
        md.SclOffset[dimL].SetElem(l, ir ? 1000.0 : 200.0);
        md.SclCoeffs[dimL].SetElem(1, l, ir ? 2.0 : 10.0);
        md.SclOffsetInv[dimL].SetElem(l, ir ? -500.0 : -20.0);
        md.SclCoeffsInv[dimL].SetElem(1, l, ir ? 0.5 : 0.1);
    }
    md.RecalcCalibPieces(dimL);
    md.IxLUTValid = false;
}

TEST(SpCollCalib, InitCalibCopiesTheLayerAxis) {
    TMetaData md;
    MakeTwoGroupCube(md);
    TSpecCollection c;
    EXPECT_FALSE(c.CalibWasInit());
    c.InitCalib(md);
    EXPECT_TRUE(c.CalibWasInit());
    ASSERT_EQ(c.NLayers(), 20);
    EXPECT_EQ(c.NumCalPieces(), 2);
    EXPECT_EQ(c.CalPcsLimits().Elem(1, 2), 11.0);
    EXPECT_EQ(c.CalPcsLimits().Elem(2, 2), 210.0);
    EXPECT_EQ(c.CalPcsLimits().Elem(4, 2), 300.0);
    for (int l = 1; l <= 20; ++l) EXPECT_EQ(c.IndexToWL(l), md.IndexToWorld(dimL, l)) << l;
    EXPECT_EQ(c.IndexToWL(1), 1002.0);
    EXPECT_EQ(c.IndexToWL(11), 210.0);
    EXPECT_EQ(c.IndexToWL(0), 1002.0);  // clamped
    EXPECT_EQ(c.IndexToWL(99), 300.0);  // clamped
    EXPECT_EQ(c.GetLayerType(12), ctRaman);
    EXPECT_EQ(c.GetLayerType(21), ctUndefined);
    EXPECT_TRUE(c.ReversedScale(2));
    EXPECT_FALSE(c.ReversedScale(1));
    EXPECT_FALSE(c.ReversedScale(3));
}

TEST(SpCollCalib, CopyBackGivesTheCubeTheSameConversion) {
    TMetaData md;
    MakeTwoGroupCube(md);
    TSpecCollection c;
    c.InitCalib(md);
    TMetaData target;
    target.ResizeContainers(4, 3, 20, 1);
    target.Clear();
    target.IndexToWorld(dimL, 1);  // builds the lookup table, which the copy must invalidate
    c.CopyWLSclParsToMetaData(target);
    EXPECT_FALSE(target.IxLUTValid);
    EXPECT_EQ(target.NumCalPieces[dimL], 2);
    for (int l = 1; l <= 20; ++l) EXPECT_EQ(target.IndexToWorld(dimL, l), md.IndexToWorld(dimL, l));
    EXPECT_EQ(target.LayerCType, md.LayerCType);
    EXPECT_EQ(target.Derivative, md.Derivative);
    EXPECT_EQ(target.GroupNr, md.GroupNr);
}

TEST(SpCollCalib, WavelengthToIndexUsesTheGroupsFirstLayer) {
    TMetaData md;
    MakeTwoGroupCube(md);
    TSpecCollection c;
    c.InitCalib(md);
    struct Row {
        const char* name;
        double wl;
        int32_t grp;
        int32_t index;
        double resid;
        int32_t rounded;
    } rows[] = {
        {"IR exact", 1008.0, 1, 4, 0.0, 4},
        {"IR between layers", 1009.0, 1, 4, 0.5, 4},  // a half rounds to even: stays 4
        {"IR beyond the half", 1009.4, 1, 4, 0.7, 5},
        {"Raman", 230.0, 2, 13, 0.0, 13},
        {"group 0", 1008.0, 0, -1, 0.0, -1},
        {"unused group", 1008.0, 3, -1, 0.0, -1},
        {"beyond the 32-bit range", 1e13, 1, 2147483647, 0.0, 2147483647},
        {"below the 32-bit range", -1e13, 1, -2147483647, 0.0, -2147483647},
    };
    for (const auto& r : rows) {
        double resid = -9.0;
        EXPECT_EQ(c.WLToIndex(r.wl, r.grp, resid), r.index) << r.name;
        EXPECT_NEAR(resid, r.resid, 1e-9) << r.name;
        EXPECT_EQ(c.WLToIndexRounded(r.wl, r.grp), r.rounded) << r.name;
    }
}

TEST(SpCollCalib, WLToIndexWithGroupZeroIsRefusedEvenWhenLayersCarryIt) {
    TSpecCollection c;
    c.SetNLayers(5);
    for (int l = 1; l <= 5; ++l) {
        TSpCollLayerCalib k;
        k.GroupNr = 0;
        c.SetLayerCalib(l, k);
    }
    c.RecalcCalibPieces();
    double resid = 0;
    EXPECT_EQ(c.WLToIndex(3.0, 0, resid), -1);
    EXPECT_EQ(c.FirstIndexOfGroup(0), 1);
}

TEST(SpCollCalib, NoLayersStartTheCalibrationAfresh) {
    TSpecCollection c;
    c.SetNLayers(3);
    TSpCollLayerCalib k;
    k.Offset = 2.5;
    k.Coeffs = {1, 2, 3, 4, 5, 6};
    k.GroupNr = 4;
    c.SetLayerCalib(2, k);
    c.SetNLayers(0);
    EXPECT_EQ(c.NLayers(), 0);
    c.SetNLayers(3);
    const TSpCollLayerCalib back = c.LayerCalib(2);
    EXPECT_EQ(back.Offset, 0.0);
    EXPECT_EQ(back.Coeffs[1], 0.0);
    EXPECT_EQ(back.GroupNr, 0);
}

TEST(SpCollGroups, LimitsFollowTheFirstUnbrokenRun) {
    TSpecCollection c;
    c.SetNLayers(30);
    for (int l = 1; l <= 30; ++l) {
        c.SetGroupNr(l, (l <= 10 || l > 20) ? 1 : 2);
        c.SetLayerType(l, l <= 10 ? ctIRspec : l <= 20 ? ctRaman : ctUvVis);
    }
    int32_t f = 0, e = 0;
    EXPECT_TRUE(c.ObtainGroupLayerLimits(1, f, e));
    EXPECT_EQ(f, 1);
    EXPECT_EQ(e, 10);
    EXPECT_TRUE(c.ObtainGroupLayerLimits(2, f, e));
    EXPECT_EQ(f, 11);
    EXPECT_EQ(e, 20);
    EXPECT_FALSE(c.ObtainGroupLayerLimits(4, f, e));
    EXPECT_EQ(f, 1);
    EXPECT_EQ(e, 30);
    EXPECT_EQ(c.FindGroupByType(ctUvVis, 0, f, e), 1);
    EXPECT_EQ(f, 21);
    EXPECT_EQ(e, 30);
    f = e = 77;
    EXPECT_EQ(c.FindGroupByType(ctUvVis, 1, f, e), -1);
    EXPECT_EQ(f, 77);
    EXPECT_EQ(c.FirstIndexOfGroup(2), 11);
    EXPECT_EQ(c.FirstIndexOfGroup(3), 0);
}

TEST(SpCollImport, MapsLayersThroughTheWavelengths) {
    // Source: the two-group cube. Target: only the Raman part, shifted by two layers
    // (its first layer lies at 190), so source layer 11 (210) lands on target layer 3.
    TMetaData md;
    MakeTwoGroupCube(md);
    TSpecCollection src;
    src.InitCalib(md);
    TDoubleArray spec(20), sdev(20);
    for (int i = 0; i < 20; ++i) {
        spec[static_cast<size_t>(i)] = i + 1;
        sdev[static_cast<size_t>(i)] = (i + 1) / 10.0;
    }
    src.AddSpecOfCircArea(7, 8, 1, 4, 3, "area", "<1=x>", spec, sdev);
    src.AddSpecOfPixel(1, 1, 1, 0, "pix", "", spec);
    src.GetItem(0)->SetStatFlg(0x00000005);

    TMetaData tm;
    tm.ResizeContainers(4, 3, 15, 1);
    tm.Clear();
    for (int l = 1; l <= 15; ++l) {
        tm.LayerCType[static_cast<size_t>(l - 1)] = ctRaman;
        tm.Derivative[static_cast<size_t>(l - 1)] = 1;
        tm.GroupNr.SetElem(l, 2);
        tm.SclOffset[dimL].SetElem(l, 180.0);
        tm.SclCoeffs[dimL].SetElem(1, l, 10.0);
        tm.SclOffsetInv[dimL].SetElem(l, -18.0);
        tm.SclCoeffsInv[dimL].SetElem(1, l, 0.1);
    }
    tm.RecalcCalibPieces(dimL);
    TSpecCollection dst;
    dst.InitCalib(tm);
    dst.AddSpecOfPixel(0, 0, 1, 0, "existing", "", TDoubleArray(15, 0.0));

    EXPECT_EQ(dst.ImportFromAnotherSpColl(src, {src.GetItem(0)->ItemId(), 999}), 1);
    ASSERT_EQ(dst.NSpectra(), 2);
    const TSpCollItem* it = dst.GetItem(1);
    EXPECT_EQ(it->ItemId(), 2);
    EXPECT_EQ(it->SpecLength(), 15);
    EXPECT_EQ(it->GetSpecVal(0), 0.0);    // 190: no source layer
    EXPECT_EQ(it->GetSpecVal(2), 11.0);   // 210 from source layer 11
    EXPECT_EQ(it->GetSpecVal(11), 20.0);  // 300 from source layer 20
    EXPECT_DOUBLE_EQ(it->GetStdDevVal(2), 1.1);
    EXPECT_EQ(it->StatFlg(), 0x40000005u);
    EXPECT_EQ(it->CItemType(), ciCircArea);
    EXPECT_EQ(it->RadMeanSize(), 3);
    EXPECT_EQ(it->ClassNr(), 4);
    EXPECT_EQ(it->Caption(), "area");
    EXPECT_EQ(it->AllCats(), "<1=x>");
    EXPECT_EQ(it->TimeStamp(), src.GetItem(0)->TimeStamp());

    // No group of the target has a type that the source knows: nothing is imported.
    TSpecCollection other;
    other.SetNLayers(3);
    for (int l = 1; l <= 3; ++l) {
        other.SetGroupNr(l, 1);
        other.SetLayerType(l, ctEDX);
    }
    EXPECT_EQ(other.ImportFromAnotherSpColl(src, {1, 2}), 0);
    EXPECT_EQ(other.NSpectra(), 0);
}

}  // namespace
}  // namespace velt
