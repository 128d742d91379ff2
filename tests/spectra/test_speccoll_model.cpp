// Spectra collection model: identifiers, appenders, outlines, categories, deletion,
// classes, flags, copying.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "spectra/bm_speccoll.h"

namespace velt {
namespace {

const TDoubleArray kSpec = {1.0, 2.0, 3.0};
const TDoubleArray kSDev = {0.1, 0.2, 0.3};

TEST(SpCollIdentifiers, FirstItemDependsOnTheAppender) {
    struct Row {
        const char* name;
        int32_t (*add)(TSpecCollection&);
        int32_t firstId;
    } rows[] = {
        {"pixel", [](TSpecCollection& c) { return c.AddSpecOfPixel(1, 2, 1, 0, "", "", kSpec); },
         1},
        {"circle",
         [](TSpecCollection& c) {
             return c.AddSpecOfCircArea(1, 2, 1, 0, 3, "", "", kSpec, kSDev);
         },
         0},
        {"polygon",
         [](TSpecCollection& c) {
             return c.AddSpecOfPolygonArea(1, 0, "", "", {{0, 0}, {1, 0}, {1, 1}}, kSpec, kSDev);
         },
         0},
        {"cluster mean",
         [](TSpecCollection& c) { return c.AddSpecOfClustMean(1, 0, 40, "", "", kSpec, kSDev); },
         0},
    };
    for (const auto& r : rows) {
        TSpecCollection c;
        EXPECT_EQ(r.add(c), 0) << r.name;
        EXPECT_EQ(c.GetItem(0)->ItemId(), r.firstId) << r.name;
        // Every later item continues from the one before it.
        EXPECT_EQ(r.add(c), 1) << r.name;
        EXPECT_EQ(c.GetItem(1)->ItemId(), r.firstId + 1) << r.name;
    }
}

TEST(SpCollIdentifiers, DeletingTheLastFreesItsIdentifier) {
    TSpecCollection c;
    for (int i = 0; i < 3; ++i) c.AddSpecOfPixel(i, 0, 1, 0, "", "", kSpec);
    EXPECT_EQ(c.DeleteItemByItemId(3), 0);
    EXPECT_EQ(c.AddSpecOfPixel(9, 9, 1, 0, "", "", kSpec), 2);
    EXPECT_EQ(c.GetItem(2)->ItemId(), 3);
    EXPECT_EQ(c.DeleteItemByItemId(77), -2);
    EXPECT_EQ(c.DeleteItemByIndex(3), -1);
    EXPECT_EQ(c.DeleteItemByIndex(-1), -1);
}

TEST(SpCollIdentifiers, AddItemKeepsANonZeroIdentifierOfANonEmptyCollection) {
    TSpecCollection src;
    for (int i = 0; i < 5; ++i) src.AddSpecOfPixel(i, 0, 1, 0, "", "", kSpec);
    TSpecCollection c;
    c.AddItem(*src.GetItem(4));  // first item: always 1
    c.AddItem(*src.GetItem(4));  // keeps 5
    TSpCollItem zero;            // identifier 0: continues the numbering
    zero.SetSpecLength(2);
    c.AddItem(zero);
    EXPECT_EQ(c.GetItem(0)->ItemId(), 1);
    EXPECT_EQ(c.GetItem(1)->ItemId(), 5);
    EXPECT_EQ(c.GetItem(2)->ItemId(), 6);
    EXPECT_EQ(c.IndexOfSpec(5), 1);
    EXPECT_EQ(c.IndexOfSpec(4), -1);
}

TEST(SpCollAppenders, LengthAndVertexChecks) {
    TSpecCollection c;
    EXPECT_EQ(c.AddSpecOfCircArea(0, 0, 1, 0, 2, "", "", kSpec, {1.0}), -1);
    EXPECT_EQ(c.AddSpecOfClustMean(1, 0, 5, "", "", kSpec, {}), -1);
    EXPECT_EQ(c.AddSpecOfPolygonArea(1, 0, "", "", {{0, 0}, {1, 1}}, kSpec, {1.0}), -2);
    EXPECT_EQ(c.AddSpecOfPolygonArea(1, 0, "", "", {{0, 0}, {1, 1}, {2, 2}}, kSpec, {1.0}), -1);
    EXPECT_EQ(c.NSpectra(), 0);
}

TEST(SpCollAppenders, FillTheDocumentedFields) {
    TSpecCollection c;
    c.AddSpecOfPixel(4, 5, 2, 7, "pix", "<1=a>", kSpec);
    c.AddSpecOfCircArea(6, 7, 3, 8, 11, "circ", "", kSpec, kSDev);
    c.AddSpecOfClustMean(4, 9, 250, "clu", "", kSpec, kSDev);
    const TSpCollItem* p = c.GetItem(0);
    EXPECT_EQ(p->CItemType(), ciPixel);
    EXPECT_EQ(p->PosX(), 4);
    EXPECT_EQ(p->PosY(), 5);
    EXPECT_EQ(p->PosT(), 2);
    EXPECT_EQ(p->ClassNr(), 7);
    EXPECT_EQ(p->AllCats(), "<1=a>");
    EXPECT_EQ(p->StdDevAsArray(), TDoubleArray(3, 0.0));
    EXPECT_GT(p->TimeStamp(), 40000.0);
    const TSpCollItem* a = c.GetItem(1);
    EXPECT_EQ(a->CItemType(), ciCircArea);
    EXPECT_EQ(a->RadMeanSize(), 11);
    EXPECT_EQ(a->StdDevAsArray(), kSDev);
    const TSpCollItem* m = c.GetItem(2);
    EXPECT_EQ(m->CItemType(), ciClustMean);
    EXPECT_EQ(m->PosX(), 0);
    EXPECT_EQ(m->PosY(), 0);
    EXPECT_EQ(m->RadMeanSize(), 250);
    EXPECT_EQ(m->StdDevAsArray(), kSDev);
}

TEST(SpCollAppenders, PolygonOutlineIsRelativeWithoutZeroSteps) {
    TSpecCollection c;
    ASSERT_EQ(c.AddSpecOfPolygonArea(1, 2, "poly", "", {{5, 5}, {5, 5}, {8, 9}}, kSpec, kSDev), 0);
    const TSpCollItem* p = c.GetItem(0);
    EXPECT_EQ(p->CItemType(), ciPolygon);
    EXPECT_EQ(p->PosX(), 5);
    EXPECT_EQ(p->PosY(), 5);
    EXPECT_EQ(p->RadMeanSize(), 3);
    ASSERT_EQ(p->Boundary().size(), 1u);
    EXPECT_EQ(p->Boundary()[0], (TPoint{3, 4}));
}

TEST(SpCollCategories, EscapingAndRemoval) {
    TSpCollItem it;
    it.SetCateg(2, "a<b");
    EXPECT_EQ(it.AllCats(), "<2=a&lt;b>");
    EXPECT_EQ(it.GetCateg(2), "a<b");
    it.SetCateg(2, "");
    EXPECT_EQ(it.AllCats(), "");

    it.SetAllCats("<1=x><12=y&GT;z><3=last");
    EXPECT_EQ(it.GetCateg(12), "y>z");  // escapes in any letter case
    EXPECT_EQ(it.GetCateg(2), "");      // "<12=" is no entry of category 2
    EXPECT_EQ(it.GetCateg(3), "last");  // no closing ">": to the end
    it.SetCateg(1, "new");              // the old entry goes, the new one is appended
    EXPECT_EQ(it.AllCats(), "<12=y&GT;z><3=last<1=new>");
    EXPECT_EQ(it.GetCateg(1), "new");
}

TEST(SpCollDeletion, MarkedItemsGoTheOthersKeepTheirOrder) {
    TSpecCollection c;
    for (int i = 0; i < 4; ++i) c.AddSpecOfPixel(i, 0, 1, 0, "item" + std::to_string(i), "", kSpec);
    EXPECT_EQ(c.MarkForDeletion(0, true), 0);
    EXPECT_EQ(c.MarkForDeletion(2, true), 0);
    EXPECT_EQ(c.MarkForDeletion(1, true), 0);
    EXPECT_EQ(c.MarkForDeletion(1, false), 0);
    EXPECT_EQ(c.MarkForDeletion(4, true), -1);
    EXPECT_EQ(c.GetItem(0)->StatFlg(), 0x80000000u);
    EXPECT_EQ(c.DeleteMarkedItems(), 2);
    EXPECT_EQ(c.GetItem(0)->Caption(), "item1");
    EXPECT_EQ(c.GetItem(1)->Caption(), "item3");
}

TEST(SpCollItemValues, AccessorsReverseAndFill) {
    TSpCollItem it;
    it.SetSpectrumAsArray({1, 2, 3, 4, 5});
    it.SetStdDevAsArray({10, 20, 30, 40, 50});
    it.ReverseSpecData();
    EXPECT_EQ(it.SpectrumAsArray(), (TDoubleArray{5, 4, 3, 2, 1}));
    EXPECT_EQ(it.GetStdDevVal(2), 30.0);  // the middle stays
    EXPECT_EQ(it.GetSpecVal(5), 0.0);
    EXPECT_EQ(it.GetSpecVal(-1), 0.0);
    it.SetSpecVal(7, 99.0);
    it.SetSpecLength(-3);
    EXPECT_EQ(it.SpecLength(), 5);
    it.SetSpecLength(7);
    EXPECT_EQ(it.StdDevAsArray().size(), 7u);
    it.FillSpecData(1.5, 0.5);
    EXPECT_EQ(it.GetSpecVal(6), 1.5);
    EXPECT_EQ(it.GetStdDevVal(6), 0.5);
}

TEST(SpCollItemValues, AssignCopiesEverythingAndRejectsOtherClasses) {
    TSpecCollection c;
    c.AddSpecOfPolygonArea(3, 4, "cap", "<1=v>", {{1, 1}, {2, 3}, {4, 4}}, kSpec, kSDev);
    c.AddSpecOfPixel(0, 0, 1, 0, "", "", kSpec);
    TSpCollItem copy;
    copy.Assign(*c.GetItem(1));
    EXPECT_EQ(copy.ItemId(), 1);
    copy.Assign(*c.GetItem(0));
    EXPECT_EQ(copy.ItemId(), 0);
    EXPECT_EQ(copy.Boundary(), c.GetItem(0)->Boundary());
    EXPECT_EQ(copy.StdDevAsArray(), kSDev);
    EXPECT_EQ(copy.AllCats(), "<1=v>");
    TSpecCollection wrong;
    EXPECT_THROW(copy.Assign(wrong), EConvertError);
}

TEST(SpCollClasses, DefaultsRangesAndClassIdSearch) {
    TSpecCollection c;
    EXPECT_EQ(c.GetClId(0), "UCLID000");
    EXPECT_EQ(c.GetClId(127), "UCLID127");
    EXPECT_EQ(c.GetClassName(5), "Cl-005");
    EXPECT_EQ(c.GetFlagName(15), "(undefined)");
    EXPECT_EQ(c.GetClId(128), "");
    EXPECT_EQ(c.GetFlagName(16), "");
    c.SetFlagName(16, "ignored");
    c.SetClassName(-1, "ignored");
    c.AddSpecOfPixel(0, 0, 1, 3, "", "", kSpec);
    c.AddSpecOfPixel(0, 0, 1, 500, "", "", kSpec);  // no class table entry
    c.AddSpecOfPixel(0, 0, 1, 5, "", "", kSpec);
    c.AddSpecOfPixel(0, 0, 1, 5, "", "", kSpec);
    EXPECT_EQ(c.FirstSpecWithClassID("uclid005"), 2);
    EXPECT_EQ(c.FirstSpecWithClassID(""), -1);
    EXPECT_EQ(c.FirstSpecWithClassID("UCLID099"), -1);
}

TEST(SpCollCollection, OutOfRangeItemIsAnUnownedEmptyItem) {
    TSpecCollection c;
    c.AddSpecOfPixel(3, 3, 1, 0, "kept", "", kSpec);
    TSpCollItem* outside = c.GetItem(5);
    ASSERT_NE(outside, nullptr);
    EXPECT_EQ(outside->SpecLength(), 0);
    outside->SetCaption("scribble");
    EXPECT_EQ(c.GetItem(-1)->Caption(), "");  // emptied again, never part of the list
    EXPECT_EQ(c.NSpectra(), 1);
    auto repl = std::make_unique<TSpCollItem>();
    repl->SetCaption("replacement");
    c.SetItem(0, std::move(repl));
    EXPECT_EQ(c.GetItem(0)->Caption(), "replacement");
    c.SetItem(3, std::make_unique<TSpCollItem>());
    EXPECT_EQ(c.NSpectra(), 1);
}

TEST(SpCollCollection, ClearKeepsCalibrationAssignCopiesAllButTheInitMark) {
    TSpecCollection c;
    c.SetNLayers(3);
    c.SetGroupNr(1, 1);
    c.SetVeltFName("cube.velt");
    c.SetClassName(1, "leaf");
    c.SetFlagName(0, "checked");
    c.SpCollFeats.Resize(1, 0);
    TFeatMatProps p;
    p.FeatNum = 4;
    p.FeatName = "Colour";
    c.SpCollFeats.SetFeatProps(1, p);
    c.AddSpecOfPixel(0, 0, 1, 1, "x", "", kSpec);
    EXPECT_EQ(c.FindCategByNum(4), 1);
    EXPECT_EQ(c.FindCategByName("colour"), 1);
    EXPECT_EQ(c.FindCategByName("size"), -1);

    TSpecCollection d;
    d.Assign(c);
    EXPECT_EQ(d.NSpectra(), 1);
    EXPECT_EQ(d.GetClassName(1), "leaf");
    EXPECT_EQ(d.GetFlagName(0), "checked");
    EXPECT_EQ(d.VeltFName(), "cube.velt");
    EXPECT_EQ(d.NLayers(), 3);
    EXPECT_EQ(d.FindCategByNum(4), 1);
    EXPECT_NE(d.GetItem(0), c.GetItem(0));  // a fresh copy

    c.Clear();
    EXPECT_EQ(c.NSpectra(), 0);
    EXPECT_EQ(c.VeltFName(), "");
    EXPECT_EQ(c.GetClassName(1), "Cl-001");
    EXPECT_EQ(c.GetFlagName(0), "(undefined)");
    EXPECT_EQ(c.SpCollFeats.NrOfFeatures(), 0);
    EXPECT_EQ(c.NLayers(), 3);
    EXPECT_EQ(c.GetGroupNr(1), 1);
    TComponent other;
    EXPECT_THROW(c.Assign(other), EConvertError);
}

}  // namespace
}  // namespace velt
