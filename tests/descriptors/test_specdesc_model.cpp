// Descriptor and grid-filter model: defaults, validation order, copying, comparison,
// spectral range and normalized names.
#include <gtest/gtest.h>

#include <memory>

#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"

namespace velt {
namespace {

// A valid FillIn call whose single arguments the rows below spoil.
struct TFillArgs {
    std::string name = "DC0001";
    TSpdcMode mode = smPeak;
    int32_t deriv = 0;
    int32_t group = 1;
    int32_t neighb = 4;
};

int32_t Fill(TSpdc& d, const TFillArgs& a) {
    return d.FillIn(a.name, a.mode, ctIRspec, a.deriv, a.group, "Cap", "Gray", "", 1.0, 2.0, 3.0,
                    4.0, blLinear, a.neighb);
}

TEST(GridFilter, NewFilterIsEmptyAndAccessorsIgnoreBadIndices) {
    TGridFilter g;
    EXPECT_EQ(g.Size(), 0);
    int32_t lo = 0, hi = 0;
    g.MinMaxIntensity(lo, hi);
    EXPECT_EQ(lo, 2147483647);
    EXPECT_EQ(hi, -2147483647);
    TIntArray dest = {7, 8};
    EXPECT_EQ(g.CloneIntensities(dest), -1);
    EXPECT_EQ(g.CloneAndReverseIntensities(dest), -1);
    EXPECT_EQ(dest, (TIntArray{7, 8}));

    g.SetSize(3);
    g.SetSize(-1);  // ignored
    EXPECT_EQ(g.Size(), 3);
    g.SetIntens(1, 5);
    g.SetIntens(3, -2);
    g.SetIntens(0, 99);
    g.SetIntens(4, 99);
    EXPECT_EQ(g.GetIntens(0), 0);
    EXPECT_EQ(g.GetIntens(4), 0);
    EXPECT_EQ(g.CloneIntensities(dest), 0);
    EXPECT_EQ(dest, (TIntArray{5, 0, -2}));
    EXPECT_EQ(g.CloneAndReverseIntensities(dest), 0);
    EXPECT_EQ(dest, (TIntArray{-2, 0, 5}));
    g.MinMaxIntensity(lo, hi);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 5);
}

TEST(GridFilter, AssignCopiesEverythingAndRefusesOtherClasses) {
    TGridFilter a, b;
    a.SetSize(2);
    a.SetIntens(2, 9);
    a.SetGroup(3);
    a.SetNNeighb(7);
    a.SetRangeLow(1);
    a.SetRangeHigh(2);
    a.SetBaseLP1(3);
    a.SetBaseLP2(4);
    b.Assign(a);
    EXPECT_EQ(b.Intensities(), (TIntArray{0, 9}));
    EXPECT_EQ(b.Group(), 3);
    EXPECT_EQ(b.NNeighb(), 7);
    EXPECT_EQ(b.BaseLP2(), 4);
    b.Clear();
    EXPECT_EQ(b.Size(), 0);
    EXPECT_EQ(b.RangeLow(), 0);
    TSpdc d;
    EXPECT_THROW(b.Assign(d), EConvertError);
    EXPECT_THROW(d.Assign(b), EConvertError);
}

TEST(Spdc, ClearedDescriptorDefaults) {
    TSpdc d;
    EXPECT_EQ(d.Version(), 18);
    EXPECT_EQ(d.Mode(), smUndefined);
    EXPECT_EQ(d.BLNeighb(), 4);
    EXPECT_EQ(d.BLMode(), blNone);
    EXPECT_EQ(d.NumGridFilt(), 0);
    EXPECT_EQ(d.ContentType(), ctUndefined);
    d.SetGroup(3);
    d.SetGroup(5);
    d.SetGroup(-1);
    EXPECT_EQ(d.Group(), 3);
}

TEST(Spdc, FillInLastFailingCheckDecides) {
    struct Row {
        const char* name;
        TFillArgs args;
        int32_t expected;
    } rows[] = {
        {"valid", {}, 0},
        {"mixed case name", {.name = "Dc12"}, 0},
        {"empty name", {.name = ""}, -1},
        {"leading digit", {.name = "3DC"}, -1},
        {"underscore", {.name = "DC_1"}, -1},
        {"undefined mode", {.mode = smUndefined}, -2},
        {"derivative 8", {.deriv = 8}, -3},
        {"derivative -1", {.deriv = -1}, -3},
        {"group 5", {.group = 5}, -4},
        {"neighbours 128", {.neighb = 128}, -5},
        {"neighbours 127 accepted", {.neighb = 127}, 0},
        {"undefined mode and 200 neighbours", {.mode = smUndefined, .neighb = 200}, -5},
        {"bad name and group", {.name = "_x", .group = 9}, -4},
    };
    for (const Row& r : rows) {
        TSpdc d;
        d.SetCaption("old");
        EXPECT_EQ(Fill(d, r.args), r.expected) << r.name;
        if (r.expected == 0) {
            EXPECT_EQ(d.Name(), r.args.name) << r.name;
            EXPECT_EQ(d.Caption(), "Cap") << r.name;
            EXPECT_EQ(d.ParB2(), 4.0) << r.name;
            EXPECT_EQ(d.ContentType(), ctIRspec) << r.name;
        } else {
            EXPECT_EQ(d.Caption(), "old") << r.name;
            EXPECT_EQ(d.Mode(), smUndefined) << r.name;
        }
    }
}

TEST(Spdc, AddGridFilterChecksAndAppends) {
    TSpdc peak;
    peak.SetMode(smPeak);
    EXPECT_EQ(peak.AddGridFilter({1, 2, 3}, 1, 2, 3, 4, 0, 0), -5);
    TSpdc d;
    d.SetMode(smIntGridFilt);
    EXPECT_EQ(d.AddGridFilter({1, 2}, 0, 2, 3, 4, 0, 0), -2);
    EXPECT_EQ(d.AddGridFilter({1, 2}, 1, 2, 3, 4, 0, 0), -1);
    EXPECT_EQ(d.AddGridFilter({1, 2, 3}, 1, 2, 3, 4, 5, 0), -3);
    EXPECT_EQ(d.AddGridFilter({1, 2, 3}, 1, 2, 3, 4, 0, 101), -4);
    EXPECT_EQ(d.NumGridFilt(), 0);
    EXPECT_EQ(d.AddGridFilter({1, 2, 3}, 1500, 1700, 1490, 1710, 2, 100), 1);
    EXPECT_EQ(d.AddGridFilter({4, 5, 6, 7}, 10, 20, 30, 40, 0, 0), 2);
    EXPECT_EQ(d.GetGridFilt(1)->Intensities(), (TIntArray{1, 2, 3}));
    EXPECT_EQ(d.GetGridFilt(2)->Size(), 4);
    EXPECT_EQ(d.GetGridFilt(1)->BaseLP2(), 1710);
}

TEST(Spdc, GridFilterOutsideRangeIsEmptyAndSetTransfersOwnership) {
    TSpdc d;
    d.SetMode(smIntGridFilt);
    d.AddGridFilter({1, 2, 3}, 1, 2, 3, 4, 0, 0);
    TGridFilter* outside = d.GetGridFilt(5);
    outside->SetSize(4);  // a caller's change to the stand-in must not stick
    EXPECT_EQ(d.GetGridFilt(0)->Size(), 0);
    EXPECT_EQ(d.NumGridFilt(), 1);

    auto g = std::make_unique<TGridFilter>();
    g->SetGroup(4);
    auto back = d.SetGridFilt(2, std::move(g));
    ASSERT_NE(back, nullptr);  // refused: index outside
    EXPECT_EQ(back->Group(), 4);
    auto old = d.SetGridFilt(1, std::move(back));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->Size(), 3);
    EXPECT_EQ(d.GetGridFilt(1)->Group(), 4);
}

TEST(Spdc, AssignMakesIndependentCopies) {
    TSpdc a;
    a.FillIn("DC0007", smIntGridFilt, ctRaman, 2, 3, "c", "m", "f", 1, 2, 3, 4, blP1Level, 9);
    a.AddGridFilter({1, 2, 3}, 1, 2, 3, 4, 0, 0);
    TSpdc b;
    b.Assign(a);
    EXPECT_EQ(b.AsString(), a.AsString());
    EXPECT_EQ(b.VirtSpdc(), "f");
    a.GetGridFilt(1)->SetIntens(1, 100);
    EXPECT_EQ(b.GetGridFilt(1)->GetIntens(1), 1);
    EXPECT_NE(b.GetGridFilt(1), a.GetGridFilt(1));
}

std::unique_ptr<TSpdc> Make(TSpdcMode m, TBLMode bl, double a1, double a2, double b1, double b2,
                            int32_t nb = 4) {
    auto d = std::make_unique<TSpdc>();
    d->SetMode(m);
    d->SetBLMode(bl);
    d->SetParA1(a1);
    d->SetParA2(a2);
    d->SetParB1(b1);
    d->SetParB2(b2);
    d->SetBLNeighb(nb);
    return d;
}

TEST(Spdc, IsEqualUsesTheCalledDescriptorsBaselineMode) {
    auto none = Make(smPeak, blNone, 1500, 0, 1, 2);
    auto lin = Make(smPeak, blLinear, 1500, 0, 7, 8);
    EXPECT_TRUE(none->IsEqual(*lin));
    EXPECT_FALSE(lin->IsEqual(*none));
    lin->SetParB1(1);
    lin->SetParB2(2);
    EXPECT_TRUE(lin->IsEqual(*none));

    auto v1 = Make(smVirtSpdc, blNone, 0, 0, 0, 0), v2 = Make(smVirtSpdc, blNone, 5, 5, 5, 5);
    v1->SetVirtSpdc("dc1+dc2");
    v2->SetVirtSpdc("dc3");
    EXPECT_TRUE(v1->IsEqual(*v2));
    v2->SetDerivOrder(1);
    EXPECT_FALSE(v1->IsEqual(*v2));
}

TEST(Spdc, IsEqualComparesExactlyTheModesFields) {
    struct Row {
        const char* name;
        TSpdcMode mode;
        TBLMode bl;
        // Which single change must make the descriptors differ: A1 A2 B1 B2 neighbours.
        bool a1, a2, b1, b2, nb;
    } rows[] = {
        {"peak, level", smPeak, blP1Level, true, false, true, false, true},
        {"peak ratio, linear", smPkRatio, blLinear, true, true, true, true, true},
        {"area", smArea, blNone, false, false, true, true, true},
        {"centroid", smCentroid, blNone, false, false, true, true, false},
        {"template", smCorrTempl, blNone, true, false, true, true, true},
        {"triangle", smTriCorrOnly, blNone, true, false, true, true, true},
        {"area ratio", smArRatio, blNone, true, true, true, true, true},
        {"derivative", smDeriv1, blLinear, true, false, false, false, true},
        {"log ratio", smLogARatio, blNone, true, false, true, true, false},
        {"gauss template", smGCorrInvTempl, blNone, false, false, true, true, true},
        {"grid filters", smIntGridFilt, blNone, false, false, false, false, false},
    };
    for (const Row& r : rows) {
        auto base = Make(r.mode, r.bl, 1, 2, 3, 4, 5);
        auto differs = [&](const std::unique_ptr<TSpdc>& other) { return !base->IsEqual(*other); };
        EXPECT_FALSE(differs(Make(r.mode, r.bl, 1, 2, 3, 4, 5))) << r.name;
        EXPECT_EQ(differs(Make(r.mode, r.bl, 9, 2, 3, 4, 5)), r.a1) << r.name;
        EXPECT_EQ(differs(Make(r.mode, r.bl, 1, 9, 3, 4, 5)), r.a2) << r.name;
        EXPECT_EQ(differs(Make(r.mode, r.bl, 1, 2, 9, 4, 5)), r.b1) << r.name;
        EXPECT_EQ(differs(Make(r.mode, r.bl, 1, 2, 3, 9, 5)), r.b2) << r.name;
        EXPECT_EQ(differs(Make(r.mode, r.bl, 1, 2, 3, 4, 6)), r.nb) << r.name;
        auto g = Make(r.mode, r.bl, 1, 2, 3, 4, 5);
        g->SetGroup(1);
        EXPECT_TRUE(differs(g)) << r.name;
    }
}

TEST(Spdc, SpectralRangeByMode) {
    struct Row {
        const char* name;
        std::unique_ptr<TSpdc> d;
        int32_t result;
        double lo, hi;
    } rows[] = {
        {"undefined", Make(smUndefined, blNone, 5, 6, 7, 8), -1, 0, 0},
        {"peak raw", Make(smPeak, blNone, 1600, 0, 1, 2), 0, 1600, 1600},
        {"peak linear", Make(smPeak, blLinear, 1600, 0, 1700, 1550), 0, 1550, 1700},
        {"peak level sorted", Make(smPeak, blP1Level, 1600, 0, 1500, 9999), 0, 1500, 1600},
        {"area reversed", Make(smArea, blLinear, 0, 0, 1700, 1500), 0, 1500, 1700},
        {"log ratio", Make(smLogARatio, blNone, 9999, 0, 10, 5), 0, 5, 10},
        {"template", Make(smCorrTempl, blNone, 100, 0, 200, 150), 0, 100, 200},
        {"ratio raw", Make(smPkRatio, blNone, 30, 20, 1, 99), 0, 20, 30},
        {"ratio linear", Make(smPkRatio, blLinear, 30, 20, 1, 99), 0, 1, 99},
        {"ratio level", Make(smPkRatio, blP1Level, 30, 20, 25, 99), 0, 20, 30},
        {"area ratio", Make(smArRatio, blNone, 5, 50, 10, 20), 0, 5, 50},
        {"virtual", Make(smVirtSpdc, blNone, 5, 6, 7, 8), -2, 0, 0},
        {"gauss", Make(smGCorrTempl, blNone, 0, 0, 9, 3), 0, 3, 9},
        {"derivative", Make(smDeriv1, blLinear, 42, 0, 1, 2), 0, 42, 42},
        {"grid filters, none", Make(smIntGridFilt, blNone, 5, 6, 7, 8), -1, 0, 0},
    };
    for (Row& r : rows) {
        double lo = -1, hi = -1;
        EXPECT_EQ(r.d->SpectralRange(lo, hi), r.result) << r.name;
        EXPECT_EQ(lo, r.lo) << r.name;
        EXPECT_EQ(hi, r.hi) << r.name;
    }
    auto g = Make(smIntGridFilt, blNone, 0, 0, 0, 0);
    g->AddGridFilter({1, 2, 3}, 1500, 1700, 1480, 1720, 0, 0);
    g->AddGridFilter({1, 2, 3}, 100, 5000, 100, 5000, 0, 0);  // only the first filter counts
    double lo = 0, hi = 0;
    EXPECT_EQ(g->SpectralRange(lo, hi), 0);
    EXPECT_EQ(lo, 1480);
    EXPECT_EQ(hi, 1720);
}

TEST(Spdc, NormalizedName) {
    struct Row {
        const char* in;
        const char* out;
    } rows[] = {
        {"DC0012", "dc12"},
        {"DC0100", "dc100"},
        {"Ab007", "ab7"},
        {"DC0000", "dc0"},
        {"dc12", "dc12"},
        {"0042", "42"},
        {"Peak", "peak"},
        {"", ""},
        {"X000000000000000000000000000017", "x17"},
    };
    for (const Row& r : rows) EXPECT_EQ(NormalizeSpdcName(r.in), r.out) << r.in;
    TSpdc d;
    d.SetName("DC0012");
    EXPECT_EQ(d.NormalizedName(), "dc12");
}

}  // namespace
}  // namespace velt
