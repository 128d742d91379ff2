// TMetaData: lifecycle, copying, layer properties and layer groups.
#include <gtest/gtest.h>

#include <clocale>
#include <locale>
#include <vector>

#include "core/bm_metadata.h"

namespace velt {
namespace {

TMetaData* MakeCleared(TMetaData& md, int x, int y, int l, int t) {
    md.ResizeContainers(x, y, l, t);
    md.Clear();
    return &md;
}

void SetGroups(TMetaData& md, const std::vector<int32_t>& g) {
    for (size_t i = 0; i < g.size(); ++i) md.GroupNr.SetElem(static_cast<int>(i) + 1, g[i]);
}

std::vector<int32_t> Groups(const TMetaData& md) {
    std::vector<int32_t> g;
    for (int i = 1; i <= md.SizeL(); ++i) g.push_back(md.GroupNr.Elem(i));
    return g;
}

// ---- Lifecycle ----

TEST(MetaDataLifecycle, CreateGivesEmptyObject) {
    TMetaData md;
    EXPECT_EQ(md.DataFName, "noname.velt");
    EXPECT_EQ(md.SizeX(), 0);
    EXPECT_EQ(md.NumCalPieces[dimL], 0);
    EXPECT_FALSE(md.IxLUTValid);
    EXPECT_FALSE(md.Photos[1].PTF.has_value());
}

TEST(MetaDataLifecycle, ResizeAndClearEstablishInvariants) {
    TMetaData md;
    MakeCleared(md, 10, 20, 100, 2);
    const int sizes[4] = {10, 20, 100, 2};
    for (TDims d : {dimX, dimY, dimL, dimT}) {
        SCOPED_TRACE(static_cast<int>(d));
        const int n = sizes[d];
        EXPECT_EQ(md.PropLabels[d].NrOfRows(), n);
        EXPECT_EQ(md.PropLabels[d].NrOfColumns(), 1);
        EXPECT_EQ(md.SclCoeffs[d].NrOfRows(), n);
        EXPECT_EQ(md.SclCoeffs[d].NrOfColumns(), 6);
        EXPECT_EQ(md.SclCoeffsInv[d].NrOfRows(), n);
        EXPECT_EQ(md.SclOffset[d].NrOfElem(), n);
        EXPECT_EQ(md.SclFactorInv[d].NrOfElem(), n);
        EXPECT_EQ(md.SclXShiftInv[d].NrOfElem(), n);
        EXPECT_EQ(md.ReverseFlag[d].Size(), n);
        EXPECT_EQ(md.NumCalPieces[d], 1);
        EXPECT_EQ(md.CalPcsLimits[d].Elem(3, 1), n);
        EXPECT_EQ(md.CubeSize(d), n);
    }
    EXPECT_EQ(md.Derivative.size(), 100u);
    EXPECT_EQ(md.LayerCType.size(), 100u);
    EXPECT_EQ(md.GroupNr.NrOfElem(), 100);
    EXPECT_EQ(md.GroupNr.Elem(100), 1);
    EXPECT_EQ(md.LayerTechData.NrOfElem(), 100);
    EXPECT_EQ(md.PixMaskArray().SizeX(), 10);
    EXPECT_EQ(md.PixAttribArray().SizeY(), 20);
    EXPECT_EQ(md.DFileAxIds[dimX], "East-West");
    EXPECT_EQ(md.DFileAxIds[dimY], "North-South");
    EXPECT_EQ(md.DFileAxIds[dimL], "Layers");
    EXPECT_EQ(md.DFileAxIds[dimT], "Time Slots");
    EXPECT_EQ(md.TilePos(), (TPoint{-1, -1}));
    EXPECT_EQ(md.DataFName, "");
    EXPECT_GT(md.DFileDate, 40000.0);
}

TEST(MetaDataLifecycle, ClearEmptiesEverythingItOwns) {
    TMetaData md;
    MakeCleared(md, 3, 3, 4, 1);
    md.AddPixMask("bad");
    md.SetPixMask(2, 2, 5);
    md.SetPixAttribRaw(1, 1, 0x01020304);
    md.SetPixAttribNames(3, "three");
    md.LinkedFiles[4] = "x.dat";
    md.NumPhotos = 1;
    md.Photos[1].FName = "p.jpg";
    md.Photos[1].Layer = 3;
    md.Photos[1].PTF = TMatrix(3, 2);
    md.DFileProtocol = "<html></html>";
    md.DataCubeCRC = "abc";
    md.SetTilePos(TPoint{4, 5});
    md.LayerCType[1] = ctRaman;
    md.Derivative[1] = 2;
    md.GroupNr.SetElem(3, 2);
    md.ReverseFlag[dimX].SetBit(2, true);
    md.PropLabels[dimL].SetElem(1, 2, "lbl");
    md.SclOffset[dimL].SetElem(2, 7.0);

    md.Clear();
    EXPECT_EQ(md.CountBadPixLayer(), 0);
    EXPECT_EQ(md.PixMask(2, 2), 0u);
    EXPECT_EQ(md.PixAttribRaw(1, 1), 0);
    EXPECT_EQ(md.PixAttribNames(3), "");
    EXPECT_EQ(md.LinkedFiles[4], "");
    EXPECT_EQ(md.NumPhotos, 0);
    EXPECT_EQ(md.Photos[1].FName, "");
    EXPECT_EQ(md.Photos[1].Layer, 1);
    EXPECT_FALSE(md.Photos[1].PTF.has_value());
    EXPECT_EQ(md.DFileProtocol, "");
    EXPECT_EQ(md.DataCubeCRC, "");
    EXPECT_EQ(md.TilePos(), (TPoint{-1, -1}));
    EXPECT_EQ(md.LayerCType[1], ctUndefined);
    EXPECT_EQ(md.Derivative[1], 0);
    EXPECT_EQ(md.GroupNr.Elem(3), 1);
    EXPECT_FALSE(md.ReverseFlag[dimX].Bit(2));
    EXPECT_EQ(md.PropLabels[dimL].Elem(1, 2), "");
    EXPECT_EQ(md.IndexToWorld(dimL, 2), 2.0);
}

TEST(MetaDataLifecycle, SettingASizeResizesNothing) {
    TMetaData md;
    MakeCleared(md, 3, 3, 4, 1);
    md.SetSizeX(50);
    EXPECT_EQ(md.SizeX(), 50);
    EXPECT_EQ(md.PixMaskArray().SizeX(), 3);
    EXPECT_EQ(md.SclFactor[dimX].NrOfElem(), 3);
    // Pixel access stays inside the real arrays.
    md.SetPixMask(40, 1, 1);
    EXPECT_EQ(md.PixMask(40, 1), 0u);
    EXPECT_EQ(md.CountPixMaskZeros(0xFFFFFFFFu), 9);
}

TEST(MetaDataLifecycle, AssignMakesDeepCopyWithoutTilePos) {
    TMetaData a;
    MakeCleared(a, 4, 3, 5, 1);
    a.DataFName = "cube.velt";
    a.DFileAuthor = "me";
    a.Certificate = "cert";
    a.SclOffset[dimL].SetElem(3, 12.5);
    a.RecalcCalibPieces(dimL);
    a.AddPixMask("roi");
    a.SetPixMask(4, 3, 1);
    a.SetPixAttrib(1, 2, 2, 9);
    a.SetPixAttribNames(9, "nine");
    a.LinkedFiles[2] = "linked.txt";
    a.NumPhotos = 1;
    a.Photos[1].FName = "p.jpg";
    a.Photos[1].PTF = TMatrix(3, 2);
    a.Photos[1].PTF->SetElem(1, 1, 0.5);
    a.SetTilePos(TPoint{7, 8});
    a.GroupNr.SetElem(5, 2);

    TMetaData b;
    b.SetTilePos(TPoint{1, 2});
    b.Assign(a);
    EXPECT_FALSE(b.IxLUTValid);
    EXPECT_EQ(b.TilePos(), (TPoint{1, 2}));
    EXPECT_EQ(b.DataFName, "cube.velt");
    EXPECT_EQ(b.DFileAuthor, "me");
    EXPECT_EQ(b.Certificate, "cert");
    EXPECT_EQ(b.SizeX(), 4);
    EXPECT_EQ(b.SizeL(), 5);
    EXPECT_EQ(b.IndexToWorld(dimL, 3), a.IndexToWorld(dimL, 3));
    EXPECT_EQ(b.NumCalPieces[dimL], a.NumCalPieces[dimL]);
    EXPECT_EQ(b.PixMaskNames(1), "roi");
    EXPECT_EQ(b.PixMask(4, 3), 1u);
    EXPECT_EQ(b.PixAttrib(1, 2, 2), 9);
    EXPECT_EQ(b.PixAttribNames(9), "nine");
    EXPECT_EQ(b.LinkedFiles[2], "linked.txt");
    EXPECT_EQ(b.GroupNr.Elem(5), 2);
    ASSERT_EQ(b.NumPhotos, 1);
    ASSERT_TRUE(b.Photos[1].PTF.has_value());
    EXPECT_EQ(b.Photos[1].PTF->Elem(1, 1), 0.5);

    // Independent copies: changing the source leaves the copy alone.
    a.SetPixMask(4, 3, 0);
    a.Photos[1].PTF->SetElem(1, 1, 9.0);
    a.SclOffset[dimL].SetElem(3, 0.0);
    EXPECT_EQ(b.PixMask(4, 3), 1u);
    EXPECT_EQ(b.Photos[1].PTF->Elem(1, 1), 0.5);
    EXPECT_EQ(b.SclOffset[dimL].Elem(3), 12.5);
}

TEST(MetaDataLifecycle, AssignFromOtherClassRaises) {
    TMetaData md;
    TComponent other;
    EXPECT_THROW(md.Assign(other), EConvertError);
}

TEST(MetaDataLifecycle, CloneResizesAndSkipsLinkedFiles) {
    TMetaData a;
    MakeCleared(a, 6, 2, 3, 1);
    a.LinkedFiles[1] = "keep-out.txt";
    a.AddPixMask("m");
    a.SetPixMask(6, 2, 1);
    a.SetTilePos(TPoint{3, 3});
    TMetaData b;
    MakeCleared(b, 1, 1, 1, 1);
    b.LinkedFiles[1] = "mine.txt";
    b.Clone(a);
    EXPECT_EQ(b.SizeX(), 6);
    EXPECT_EQ(b.SclFactor[dimX].NrOfElem(), 6);
    EXPECT_EQ(b.PixMask(6, 2), 1u);
    EXPECT_EQ(b.LinkedFiles[1], "mine.txt");
    EXPECT_EQ(b.TilePos(), (TPoint{-1, -1}));
}

struct CompatCase {
    const char* name;
    int x, y, l, t;
    int32_t expected;
};

TEST(MetaDataLifecycle, CheckMetaDataCubeCompatibility) {
    const CompatCase cases[] = {
        {"same", 4, 3, 2, 1, 0},     {"rows", 4, 5, 2, 1, -2},
        {"columns", 5, 3, 2, 1, -1}, {"layers", 4, 3, 9, 1, -3},
        {"slots", 4, 3, 2, 2, -4},   {"x_and_t_last_wins", 1, 3, 2, 7, -4},
    };
    TMetaData md;
    MakeCleared(md, 4, 3, 2, 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMat4D cube;
        cube.Resize(c.x, c.y, c.l, c.t);
        EXPECT_EQ(md.CheckMetaDataCubeCompatibility(cube), c.expected);
    }
}

// ---- Layer properties ----

TEST(MetaDataLayers, TypeCaptionAndName) {
    TMetaData md;
    MakeCleared(md, 1, 1, 40, 1);
    md.LayerCType[0] = ctIRspec;
    md.Derivative[0] = 1;
    md.LayerCType[1] = ctRaman;
    md.Derivative[1] = 2;
    md.LayerCType[36] = ctIRspec;
    md.PropLabels[dimL].SetElem(1, 37, "IR");
    EXPECT_EQ(md.LayerTypeCaption(1), "IR Spectrum/1.dv");
    EXPECT_EQ(md.LayerTypeCaption(2), "Raman Spectrum/2.dv");
    EXPECT_EQ(md.LayerTypeCaption(3), "undefined");
    EXPECT_EQ(md.LayerTypeCaption(0), "undefined");
    EXPECT_EQ(md.LayerTypeCaption(41), "undefined");
    EXPECT_EQ(md.LayerName(37), "irspec [37.00 IR]");
    EXPECT_EQ(md.LayerName(0), "");
}

TEST(MetaDataLayers, LayerNameIgnoresTheLocale) {
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale";
    const std::locale old = std::locale::global(std::locale("de_DE.UTF-8"));
    TMetaData md;
    MakeCleared(md, 1, 1, 3, 1);
    md.SclOffset[dimL].SetElem(2, 1234.5);
    md.IxLUTValid = false;
    EXPECT_EQ(md.LayerName(2), "undefined [1236.50 ]");
    std::locale::global(old);
    std::setlocale(LC_ALL, "C");
}

TEST(MetaDataLayers, LineSpecAndBwImage) {
    TMetaData md;
    EXPECT_FALSE(md.LayerRequiresLineSpec(1));  // no content types at all
    MakeCleared(md, 1, 1, 3, 1);
    md.LayerCType[0] = ctMSPos;
    md.LayerCType[1] = ctRaman;
    md.LayerCType[2] = ctBwImg;
    EXPECT_TRUE(md.LayerRequiresLineSpec(1));
    EXPECT_FALSE(md.LayerRequiresLineSpec(2));
    EXPECT_TRUE(md.LayerRequiresLineSpec(99));  // outside becomes layer 1
    EXPECT_EQ(md.FindBwImageLayer(), 3);
    md.LayerCType[2] = ctRaman;
    EXPECT_EQ(md.FindBwImageLayer(), 0);
}

// ---- Groups ----

TEST(MetaDataGroups, ReassignGroupNumbers) {
    struct Case {
        const char* name;
        std::vector<int32_t> in, out;
    };
    const Case cases[] = {
        {"gaps_and_zero", {2, 2, 0, 4, 4}, {1, 1, 0, 2, 2}},
        {"returning_group", {1, 1, 3, 3, 1}, {1, 1, 2, 2, 3}},
        {"negative_kept", {-1, 5, 5, -1, 5}, {-1, 1, 1, -1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMetaData md;
        MakeCleared(md, 1, 1, static_cast<int>(c.in.size()), 1);
        SetGroups(md, c.in);
        md.ReassignGroupNumbers();
        EXPECT_EQ(Groups(md), c.out);
    }
}

TEST(MetaDataGroups, UsageQueries) {
    TMetaData md;
    MakeCleared(md, 1, 1, 6, 1);
    SetGroups(md, {1, 1, 2, 2, 4, 4});
    EXPECT_TRUE(md.GroupIsUsed(2));
    EXPECT_FALSE(md.GroupIsUsed(3));
    EXPECT_FALSE(md.GroupIsUsed(0));
    EXPECT_FALSE(md.GroupIsUsed(5));
    EXPECT_EQ(md.FirstAvailableGroup(), 3);
    EXPECT_EQ(md.HighestGroupNr(), 4);
    SetGroups(md, {1, 1, 2, 3, 4, 4});
    EXPECT_EQ(md.FirstAvailableGroup(), 0);
    // Numbers outside 0 .. 4 are not counted and must not block a group.
    SetGroups(md, {1, 9, -3, 2, 4, 200});
    EXPECT_EQ(md.FirstAvailableGroup(), 3);
    EXPECT_EQ(md.HighestGroupNr(), 200);
    SetGroups(md, {0, 0, -1, 0, 0, 0});
    EXPECT_EQ(md.HighestGroupNr(), 0);
    TMetaData empty;
    EXPECT_EQ(empty.HighestGroupNr(), 0);
    EXPECT_EQ(empty.FirstAvailableGroup(), 1);
}

TEST(MetaDataGroups, IndicesAndContentTypes) {
    TMetaData md;
    MakeCleared(md, 1, 1, 6, 1);
    SetGroups(md, {1, 1, 2, 2, 1, 3});
    md.LayerCType = {ctIRspec, ctIRspec, ctRaman, ctRaman, ctIRspec, ctRaman};
    md.Derivative = {0, 0, 0, 0, 0, 1};
    EXPECT_EQ(md.FirstIndexOfGroup(2), 3);
    EXPECT_EQ(md.FirstIndexOfGroup(4), 0);
    EXPECT_EQ(md.ContentTypeOfGroup(2), ctRaman);
    EXPECT_EQ(md.ContentTypeOfGroup(4), ctUndefined);
    EXPECT_EQ(md.GroupNrOfContentType(ctRaman, 1), 3);
    EXPECT_EQ(md.GroupNrOfContentType(ctRaman, 0), 2);
    EXPECT_EQ(md.GroupNrOfContentType(ctUvVis, 0), -1);

    int32_t f = 0, l = 0;
    EXPECT_EQ(md.ObtainGroupLayerLimits(1, f, l), 0);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(l, 5);  // last layer carrying the group, scanning down
    EXPECT_EQ(md.ObtainGroupLayerLimits(4, f, l), -1);
    EXPECT_EQ(f, 1);
    EXPECT_EQ(l, 6);

    double lo = -1, hi = -1;
    EXPECT_EQ(md.ObtainGroupSpectralLimits(1, lo, hi), 0);
    EXPECT_EQ(lo, 1.0);
    EXPECT_EQ(hi, 2.0);  // end of the contiguous run from the first layer
    lo = hi = -7;
    EXPECT_EQ(md.ObtainGroupSpectralLimits(4, lo, hi), -1);
    EXPECT_EQ(lo, -7);
    EXPECT_EQ(hi, -7);
}

TEST(MetaDataGroups, ReversedLayersFollowCalibration) {
    TMetaData md;
    MakeCleared(md, 1, 1, 4, 1);
    SetGroups(md, {1, 1, 2, 2});
    for (int i = 3; i <= 4; ++i) {
        md.SclOffset[dimL].SetElem(i, 1000.0);
        md.SclCoeffs[dimL].SetElem(1, i, -10.0);
    }
    md.RecalcCalibPieces(dimL);
    EXPECT_FALSE(md.ReversedLayers(1));
    EXPECT_TRUE(md.ReversedLayers(2));  // 990 then 980
    EXPECT_FALSE(md.ReversedLayers(3));
    double lo = 0, hi = 0;
    ASSERT_EQ(md.ObtainGroupSpectralLimits(2, lo, hi), 0);
    EXPECT_EQ(lo, 990.0);
    EXPECT_EQ(hi, 980.0);
}

TEST(MetaDataGroups, CountSpectralGroups) {
    TMetaData md;
    MakeCleared(md, 1, 1, 6, 1);
    SetGroups(md, {1, 1, 0, 2, 2, 3});
    EXPECT_EQ(md.CountSpectralGroups(0, 0), 4);
    EXPECT_EQ(md.CountSpectralGroups(4, 5), 1);
    EXPECT_EQ(md.CountSpectralGroups(2, 99), 4);
    md.GroupNr.SetElem(5, 256);
    try {
        md.CountSpectralGroups(1, 6);
        FAIL() << "no exception";
    } catch (const EVeltrano& e) {
        EXPECT_STREQ(e.what(), "invalid group number at layer 5");
    }
    md.GroupNr.SetElem(5, -1);
    EXPECT_THROW(md.CountSpectralGroups(1, 6), EVeltrano);
    EXPECT_EQ(md.CountSpectralGroups(1, 4), 3);
}

TEST(MetaDataGroups, SetLayerPropsOfGroup) {
    TMetaData md;
    MakeCleared(md, 1, 1, 5, 1);
    SetGroups(md, {1, 1, 2, 2, 2});
    EXPECT_EQ(md.SetLayerPropsOfGroup(5, ctRaman, 0, "x", false), -1);
    EXPECT_EQ(md.SetLayerPropsOfGroup(-1, ctRaman, 0, "x", false), -1);
    EXPECT_EQ(md.SetLayerPropsOfGroup(3, ctRaman, 0, "x", false), -2);

    EXPECT_EQ(md.SetLayerPropsOfGroup(2, ctRaman, 1, "Raman", true), 0);
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        const bool in = i >= 3;
        EXPECT_EQ(md.LayerCType[static_cast<size_t>(i - 1)], in ? ctRaman : ctUndefined);
        EXPECT_EQ(md.Derivative[static_cast<size_t>(i - 1)], in ? 1 : 0);
        EXPECT_EQ(md.PropLabels[dimL].Elem(1, i), in ? "Raman" : "");
        EXPECT_EQ(md.ReverseFlag[dimL].Bit(i), in);
    }
    // Group 0 means every layer; a long caption is cut to 255 characters.
    const std::string longCap(300, 'c');
    EXPECT_EQ(md.SetLayerPropsOfGroup(0, ctUvVis, 0, longCap, false), 0);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_EQ(md.LayerCType[static_cast<size_t>(i - 1)], ctUvVis);
        EXPECT_EQ(md.PropLabels[dimL].Elem(1, i).size(), 255u);
        EXPECT_FALSE(md.ReverseFlag[dimL].Bit(i));
    }
    // The calibration stays as it was.
    EXPECT_EQ(md.IndexToWorld(dimL, 4), 4.0);
}

}  // namespace
}  // namespace velt
