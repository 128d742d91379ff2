// Range rules of the numeric containers: 1-based access, 0 outside, writes outside ignored,
// resizing keeps what still fits.
#include <gtest/gtest.h>

#include "platform/component.h"
#include "platform/containers.h"
#include "platform/exceptions.h"

namespace velt {
namespace {

TEST(Containers, VectorsReadZeroOutsideAndIgnoreWritesThere) {
    TVector v(3);
    v.SetElem(1, 1.5);
    v.SetElem(3, 3.5);
    v.SetElem(0, 9);  // ignored
    v.SetElem(4, 9);  // ignored
    EXPECT_EQ(v.Elem(0), 0.0);
    EXPECT_EQ(v.Elem(1), 1.5);
    EXPECT_EQ(v.Elem(3), 3.5);
    EXPECT_EQ(v.Elem(4), 0.0);
    EXPECT_EQ(v.Elem(-7), 0.0);

    v.Resize(5);  // keeps values, new ones are 0
    EXPECT_EQ(v.Elem(3), 3.5);
    EXPECT_EQ(v.Elem(5), 0.0);
    v.Resize(1);
    EXPECT_EQ(v.NrOfElem(), 1);
    EXPECT_EQ(v.Elem(3), 0.0);
    v.Resize(-2);
    EXPECT_EQ(v.NrOfElem(), 0);
}

TEST(Containers, MatricesKeepValuesAcrossResize) {
    TIntMatrix m(2, 3);
    m.SetElem(2, 3, 7);
    m.SetElem(1, 1, 4);
    m.SetElem(3, 1, 99);  // outside
    m.Resize(4, 2);       // row 3 is cut off
    EXPECT_EQ(m.Elem(1, 1), 4);
    EXPECT_EQ(m.Elem(2, 3), 0);
    EXPECT_EQ(m.Elem(3, 1), 0);
    m.Resize(4, 3);
    EXPECT_EQ(m.Elem(2, 3), 0) << "a value cut off by a resize does not come back";

    TStringArray s(2, 2);
    s.SetElem(2, 2, "abc");
    EXPECT_EQ(s.Elem(2, 2), "abc");
    EXPECT_EQ(s.Elem(3, 2), "");
}

TEST(Containers, BitFieldAndCube) {
    TBitFld b(32);
    b.SetBit(32, true);
    b.SetBit(33, true);
    EXPECT_TRUE(b.Bit(32));
    EXPECT_FALSE(b.Bit(33));
    EXPECT_FALSE(b.Bit(0));

    TMat4D c;
    c.Resize(2, 3, 4, 1);
    c.SetElem(2, 3, 4, 1, 8.0);
    c.SetElem(3, 1, 1, 1, 5.0);
    EXPECT_EQ(c.Elem(2, 3, 4, 1), 8.0);
    EXPECT_EQ(c.Elem(3, 1, 1, 1), 0.0);
    c.Resize(2, 3, 5, 2);
    EXPECT_EQ(c.Elem(2, 3, 4, 1), 8.0);
    EXPECT_EQ(c.Elem(2, 3, 5, 2), 0.0);
}

TEST(Containers, Arrays2DAnd3DAreXMajorAndKeepValues) {
    TInt2DArray a(3, 2);
    a[2][1] = 5;
    EXPECT_EQ(a.Data()[2 * 2 + 1], 5) << "x outer, y inner";
    a.Resize(4, 4);
    EXPECT_EQ(a[2][1], 5);
    EXPECT_EQ(a[3][3], 0);
    EXPECT_EQ(a.Get(-1, 0), 0);
    a.Set(9, 9, 1);  // ignored

    TDouble3DArray d(2, 2, 3);
    d[1][1][2] = 2.5;
    d.Resize(3, 2, 3);
    EXPECT_EQ(d[1][1][2], 2.5);
    EXPECT_EQ(d.Get(2, 1, 2), 0.0);
}

class TThing : public TComponent {
public:
    using TComponent::TComponent;
    int* Destroyed = nullptr;
    ~TThing() override {
        if (Destroyed) ++*Destroyed;
    }
};

TEST(Component, OwnerFreesItsComponentsAndAssignFromWrongClassRaises) {
    int destroyed = 0;
    {
        TComponent owner;
        auto* a = new TThing(&owner);
        auto* b = new TThing(&owner);
        a->Destroyed = b->Destroyed = &destroyed;
        delete b;  // leaves the owner's list
        EXPECT_EQ(owner.ComponentCount(), 1);
    }
    EXPECT_EQ(destroyed, 2);

    TThing x;
    TComponent y;
    try {
        x.Assign(y);
        FAIL() << "no exception";
    } catch (const EConvertError& e) {
        EXPECT_STREQ(e.what(), "Cannot assign a TComponent to a TThing");
    }
}

}  // namespace
}  // namespace velt
