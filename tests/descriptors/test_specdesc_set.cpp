// Descriptor sets: handing out names, finds, removals, virtual descriptors resolved
// across the set, spectral ranges per content type and group assignment.
#include <gtest/gtest.h>

#include <memory>

#include "core/bm_metadata.h"
#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"

namespace velt {
namespace {

int32_t AddArea(TSpdcSet& s, double lo, double hi, TLayerType ct = ctIRspec, const char* cap = "") {
    return s.AddSpdc(smArea, ct, 0, 1, cap, "", "", 0, 0, lo, hi, blLinear, 4);
}

int32_t AddVirtual(TSpdcSet& s, const char* formula, TLayerType ct = ctIRspec) {
    return s.AddSpdc(smVirtSpdc, ct, 0, 1, "", "", formula, 0, 0, 0, 0, blNone, 4);
}

std::unique_ptr<TSpdc> Named(const char* name, TSpdcMode mode = smPeak) {
    auto d = std::make_unique<TSpdc>();
    d->SetName(name);
    d->SetMode(mode);
    return d;
}

TEST(SpdcSet, AddSpdcHandsOutFreeNames) {
    TSpdcSet s;
    EXPECT_EQ(AddArea(s, 1, 2), 1);
    EXPECT_EQ(s.GetSpdc(1)->Name(), "DC0001");
    EXPECT_EQ(s.GetSpdc(1)->Mode(), smArea);
    EXPECT_EQ(s.GetSpdc(1)->ParB2(), 2);

    TSpdcSet t;
    t.AddSpdc(*Named("DC0002"));
    t.AddSpdc(*Named("dc0003"));  // found without regard to case
    EXPECT_EQ(AddArea(t, 1, 2), 3);
    EXPECT_EQ(t.GetSpdc(3)->Name(), "DC0004");
}

TEST(SpdcSet, AddSpdcChecks) {
    TSpdcSet s;
    EXPECT_EQ(s.AddSpdc(smPeak, ctIRspec, 0, 0, "", "", "", 1, 0, 0, 0, blNone, 21), -2);
    EXPECT_EQ(s.AddSpdc(smPeak, ctIRspec, 8, 0, "", "", "", 1, 0, 0, 0, blNone, 21), -2);
    EXPECT_EQ(s.AddSpdc(smPeak, ctIRspec, 8, 0, "", "", "", 1, 0, 0, 0, blNone, 20), -1);
    EXPECT_EQ(s.NumSpdcs(), 0);
    TSpdc d;  // FillIn takes the neighbours AddSpdc refuses
    EXPECT_EQ(d.FillIn("DC1", smPeak, ctIRspec, 0, 0, "", "", "", 1, 0, 0, 0, blNone, 21), 0);
    // Group is stored as given here, without the setter's range.
    EXPECT_EQ(s.AddSpdc(smPeak, ctIRspec, 0, 7, "", "", "", 1, 0, 0, 0, blNone, 20), 1);
    EXPECT_EQ(s.GetSpdc(1)->Group(), 7);
}

TEST(SpdcSet, SetIsFullAt2500) {
    TSpdcSet s;
    for (int i = 0; i < kMaxSpdcs; ++i) ASSERT_EQ(AddArea(s, 1, 2), i + 1);
    EXPECT_EQ(s.GetSpdc(kMaxSpdcs)->Name(), "DC2500");
    EXPECT_EQ(AddArea(s, 1, 2), -3);
    EXPECT_EQ(s.AddSpdc(smPeak, ctIRspec, 9, 0, "", "", "", 1, 0, 0, 0, blNone, 4), -3);
    EXPECT_EQ(s.AddSpdc(*Named("DC9999")), kMaxSpdcs + 1);  // copies are not limited
}

TEST(SpdcSet, GetAndSetOutsideTheRange) {
    TSpdcSet s;
    AddArea(s, 1, 2);
    TSpdc* empty = s.GetSpdc(0);
    EXPECT_EQ(empty->Mode(), smUndefined);
    empty->SetCaption("scribbled");
    EXPECT_EQ(s.GetSpdc(2)->Caption(), "");
    EXPECT_EQ(s.GetSpdc(2)->BLNeighb(), 4);

    auto back = s.SetSpdc(2, Named("DC0077"));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(s.NumSpdcs(), 1);
    auto old = s.SetSpdc(1, std::move(back));
    EXPECT_EQ(old->Name(), "DC0001");
    EXPECT_EQ(s.GetSpdc(1)->Name(), "DC0077");
}

TEST(SpdcSet, AssignCopiesDescriptors) {
    TSpdcSet a, b;
    AddArea(a, 1, 2);
    AddVirtual(a, "dc1*2");
    b.Assign(a);
    ASSERT_EQ(b.NumSpdcs(), 2);
    EXPECT_NE(b.GetSpdc(1), a.GetSpdc(1));
    EXPECT_EQ(b.GetSpdc(2)->AsString(), a.GetSpdc(2)->AsString());
    TSpdc d;
    EXPECT_THROW(b.Assign(d), EConvertError);
    EXPECT_EQ(b.NumSpdcs(), 2);
}

TEST(SpdcSet, Finds) {
    TSpdcSet s;
    AddArea(s, 1, 2, ctIRspec, "Carbonyl");
    AddArea(s, 1, 2, ctIRspec, "Amide");
    EXPECT_EQ(s.FindSpdc("dc0002"), 2);
    EXPECT_EQ(s.FindSpdc("DC2"), 0);
    EXPECT_EQ(s.FindSpdcNormalized("DC2"), 2);     // compared ignoring case
    EXPECT_EQ(s.FindSpdcNormalized("dc0002"), 0);  // the argument is not normalized
    EXPECT_EQ(s.FindSpdcByCaption("AMIDE"), 2);
    EXPECT_EQ(s.FindSpdcByCaption("amid"), 0);
}

TEST(SpdcSet, RemoveSpdc) {
    TSpdcSet s;
    EXPECT_EQ(s.RemoveSpdc(1), -1);  // the bad index is checked last
    EXPECT_EQ(s.RemoveSpdc(0), -1);
    for (const char* c : {"a", "b", "c"}) AddArea(s, 1, 2, ctIRspec, c);
    EXPECT_EQ(s.RemoveSpdc(4), -1);
    EXPECT_EQ(s.RemoveSpdc(2), 0);
    ASSERT_EQ(s.NumSpdcs(), 2);
    EXPECT_EQ(s.GetSpdc(1)->Caption(), "a");
    EXPECT_EQ(s.GetSpdc(2)->Caption(), "c");
    EXPECT_EQ(s.GetSpdc(2)->Name(), "DC0003");
}

TEST(SpdcSet, RemoveSpdcListAndReduceSize) {
    TSpdcSet s;
    EXPECT_EQ(s.RemoveSpdcList({}), -2);  // no index to fail in an empty list
    for (const char* c : {"a", "b", "c", "d"}) AddArea(s, 1, 2, ctIRspec, c);
    EXPECT_EQ(s.RemoveSpdcList({1, 5}), -1);
    EXPECT_EQ(s.NumSpdcs(), 4);
    EXPECT_EQ(s.RemoveSpdcList({3, 1, 3}), 0);
    ASSERT_EQ(s.NumSpdcs(), 2);
    EXPECT_EQ(s.GetSpdc(1)->Caption(), "b");
    EXPECT_EQ(s.GetSpdc(2)->Caption(), "d");

    s.GetSpdc(1)->SetMode(smUndefined);
    EXPECT_EQ(s.RemoveSpdcList({}), 0);  // drops descriptors that were undefined already
    ASSERT_EQ(s.NumSpdcs(), 1);
    EXPECT_EQ(s.GetSpdc(1)->Caption(), "d");

    EXPECT_EQ(s.ReduceSize(1), -1);  // only shrinking, never to zero
    for (const char* c : {"e", "f"}) AddArea(s, 1, 2, ctIRspec, c);
    EXPECT_EQ(s.ReduceSize(3), -1);
    EXPECT_EQ(s.ReduceSize(0), -1);
    EXPECT_EQ(s.ReduceSize(2), 0);
    ASSERT_EQ(s.NumSpdcs(), 2);
    EXPECT_EQ(s.GetSpdc(2)->Caption(), "e");
    EXPECT_EQ(s.RemoveSpdcList({1, 2}), 0);
    EXPECT_EQ(s.NumSpdcs(), 0);
    // On an empty set every size is outside 1 .. count - 1, and that check comes last.
    EXPECT_EQ(s.ReduceSize(1), -1);
}

TEST(SpdcSet, VirtualDescriptorsResolveRangesAcrossTheSet) {
    TSpdcSet s;
    AddArea(s, 1700, 1500);       // DC0001
    AddArea(s, 2900, 3000);       // DC0002
    AddVirtual(s, "DC0001/dc2");  // DC0003
    AddVirtual(s, "dc1 + dc9");   // DC0004: dc9 is missing
    AddVirtual(s, "dc1+");        // DC0005: does not parse
    AddVirtual(s, "dc3*2");       // DC0006: refers to a virtual one
    AddVirtual(s, "42");          // DC0007: no variables
    double lo = 0, hi = 0;
    EXPECT_EQ(s.SpectralRange(3, lo, hi), 0);
    EXPECT_EQ(lo, 1500);
    EXPECT_EQ(hi, 3000);
    EXPECT_EQ(s.SpectralRange(4, lo, hi), -2);
    EXPECT_EQ(lo, 1500);
    EXPECT_EQ(hi, 1700);
    EXPECT_EQ(s.SpectralRange(5, lo, hi), -2);
    EXPECT_EQ(lo, 2147483647.0);
    EXPECT_EQ(hi, -2147483647.0);
    EXPECT_EQ(s.SpectralRange(7, lo, hi), -2);
    // One level deep: the virtual DC0003 contributes its own 0 .. 0.
    EXPECT_EQ(s.SpectralRange(6, lo, hi), 0);
    EXPECT_EQ(lo, 0);
    EXPECT_EQ(hi, 0);
    lo = hi = 7;
    EXPECT_EQ(s.SpectralRange(8, lo, hi), -1);
    EXPECT_EQ(lo, 7);
    EXPECT_EQ(s.SpectralRange(1, lo, hi), 0);
    EXPECT_EQ(lo, 1500);
    EXPECT_EQ(hi, 1700);
}

TEST(SpdcSet, SpectralRangeOfAContentType) {
    TSpdcSet s;
    double lo = 0, hi = 0;
    EXPECT_EQ(s.SpectralRange(ctIRspec, lo, hi), -1);
    AddArea(s, 1500, 1700, ctIRspec);  // DC0001
    AddArea(s, 400, 500, ctRaman);     // DC0002
    AddArea(s, 2900, 3000, ctIRspec);  // DC0003
    EXPECT_EQ(s.SpectralRange(ctIRspec, lo, hi), 0);
    EXPECT_EQ(lo, 1500);
    EXPECT_EQ(hi, 3000);
    EXPECT_EQ(s.SpectralRange(ctUndefined, lo, hi), 0);  // every descriptor
    EXPECT_EQ(lo, 400);
    EXPECT_EQ(s.SpectralRange(ctUvVis, lo, hi), -1);
    AddVirtual(s, "dc2+dc77", ctIRspec);  // resolves only in part: left out, result -2
    EXPECT_EQ(s.SpectralRange(ctIRspec, lo, hi), -2);
    EXPECT_EQ(lo, 1500);
    EXPECT_EQ(hi, 3000);
}

TEST(SpdcSet, IsUsedByVirtualSpdc) {
    TSpdcSet s;
    AddArea(s, 1, 2);              // DC0001
    AddVirtual(s, "dc1+broken(");  // DC0002: does not parse, refers to nothing
    AddVirtual(s, "dc7*2");        // DC0003
    AddVirtual(s, "DC0009-dc1");   // DC0004
    EXPECT_EQ(s.IsUsedByVirtualSPDC("DC0007"), 3);
    EXPECT_EQ(s.IsUsedByVirtualSPDC("dc7"), 3);
    EXPECT_EQ(s.IsUsedByVirtualSPDC("DC0001"), 4);
    // A formula that spells the padded name still refers to the descriptor.
    EXPECT_EQ(s.IsUsedByVirtualSPDC("dc9"), 4);
    EXPECT_EQ(s.IsUsedByVirtualSPDC("DC0002"), 0);
}

TEST(SpdcSet, AssignGroupsFromTheCube) {
    TMetaData md;
    md.ResizeContainers(2, 2, 4, 1);
    md.Clear();
    // Layers 1-2: IR spectra in group 1, layer 3: first derivative of IR in group 2,
    // layer 4: Raman in group 6 (beyond what a descriptor can hold).
    const TLayerType types[] = {ctIRspec, ctIRspec, ctIRspec, ctRaman};
    const int32_t derivs[] = {0, 0, 1, 0}, groups[] = {1, 1, 2, 6};
    for (int i = 0; i < 4; ++i) {
        md.LayerCType[static_cast<size_t>(i)] = types[i];
        md.Derivative[static_cast<size_t>(i)] = derivs[i];
        md.GroupNr.SetElem(i + 1, groups[i]);
    }
    TSpdcSet s;
    s.AddSpdc(smPeak, ctIRspec, 1, 4, "", "", "", 1, 0, 0, 0, blNone, 4);
    s.AddSpdc(smPeak, ctRaman, 0, 3, "", "", "", 1, 0, 0, 0, blNone, 4);
    s.AddSpdc(smPeak, ctIRspec, 0, 0, "", "", "", 1, 0, 0, 0, blNone, 4);
    EXPECT_TRUE(s.AssignGroups(md));
    EXPECT_EQ(s.GetSpdc(1)->Group(), 2);
    EXPECT_EQ(s.GetSpdc(2)->Group(), 3);  // 6 does not pass the setter
    EXPECT_EQ(s.GetSpdc(3)->Group(), 1);

    s.AddSpdc(smPeak, ctUvVis, 0, 4, "", "", "", 1, 0, 0, 0, blNone, 4);
    EXPECT_FALSE(s.AssignGroups(md));
    EXPECT_EQ(s.GetSpdc(4)->Group(), 0);
}

}  // namespace
}  // namespace velt
