// Range rules of the numeric containers: 1-based access, 0 outside, writes outside ignored,
// resizing keeps what still fits.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>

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
}

TEST(Containers, ResizeBelowOneLeavesVectorsAndMatricesUnchanged) {
    struct Row {
        const char* name;
        int cols, rows;
    };
    const Row rows[] = {{"zero columns", 0, 3},
                        {"zero rows", 2, 0},
                        {"both zero", 0, 0},
                        {"negative columns", -1, 5},
                        {"negative rows", 4, -7}};
    for (const Row& r : rows) {
        TMatrix m(2, 3);
        m.SetElem(2, 3, 6.5);
        m.Resize(r.cols, r.rows);
        EXPECT_EQ(m.NrOfColumns(), 2) << r.name;
        EXPECT_EQ(m.NrOfRows(), 3) << r.name;
        EXPECT_EQ(m.Elem(2, 3), 6.5) << r.name;
        TStringArray s(1, 1);
        s.SetElem(1, 1, "kept");
        s.Resize(r.cols, r.rows);
        EXPECT_EQ(s.Elem(1, 1), "kept") << r.name;
    }
    for (int n : {0, -2, -2147483647}) {
        TVector v(3);
        v.SetElem(3, 3.5);
        v.Resize(n);
        EXPECT_EQ(v.NrOfElem(), 3) << n;
        EXPECT_EQ(v.Elem(3), 3.5) << n;
        TIntVector iv(1);
        iv.SetElem(1, 9);
        iv.Resize(n);
        EXPECT_EQ(iv.NrOfElem(), 1) << n;
        EXPECT_EQ(iv.Elem(1), 9) << n;
    }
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

// Small arrays live on the heap, large ones (2 MB and more) in pages of their own; both
// must behave alike. The sizes straddle that limit.
struct TArraySizeRow {
    const char* Name;
    int W, H, D;
};
class DenseArrays : public ::testing::TestWithParam<TArraySizeRow> {};

TEST_P(DenseArrays, StartAtZeroAndKeepValuesAcrossResize) {
    const TArraySizeRow r = GetParam();
    TDouble3DArray d(r.W, r.H, r.D);
    const double* p = d[0][0];
    for (size_t i = 0, n = static_cast<size_t>(r.W) * r.H * r.D; i < n; ++i)
        ASSERT_EQ(p[i], 0.0) << "value " << i << " of a new array";
    d[r.W - 1][r.H - 1][r.D - 1] = 7.5;
    d[0][1][0] = -1.0;
    d.Resize(r.W + 1, r.H, r.D);  // crosses the limit for the row just below it
    EXPECT_EQ(d[r.W - 1][r.H - 1][r.D - 1], 7.5);
    EXPECT_EQ(d[0][1][0], -1.0);
    EXPECT_EQ(d.Get(r.W, r.H - 1, r.D - 1), 0.0);

    TInt2DArray a(r.W, r.H * r.D);
    a[r.W - 1][r.H * r.D - 1] = 3;
    a.Resize(r.W / 2, r.H * r.D);  // shrinking below the limit keeps what fits
    a.Resize(r.W, r.H * r.D);
    EXPECT_EQ(a[r.W - 1][r.H * r.D - 1], 0) << "cut off by the smaller size";
    a[0][0] = 4;
    a.Fill(9);
    EXPECT_EQ(a[r.W - 1][r.H * r.D - 1], 9);
}

TEST_P(DenseArrays, CopiesAreIndependentAndMovesLeaveEmptyArrays) {
    const TArraySizeRow r = GetParam();
    TInt2DArray a(r.W, r.H * r.D);
    a[1][2] = 42;
    TInt2DArray b = a;
    EXPECT_TRUE(b == a);
    b[1][2] = 43;
    EXPECT_EQ(a[1][2], 42);
    EXPECT_FALSE(b == a);
    a = b;
    EXPECT_EQ(a[1][2], 43);
    a = a;  // NOLINT: self-assignment keeps the array
    EXPECT_EQ(a[1][2], 43);

    TInt2DArray c = std::move(a);
    EXPECT_EQ(c[1][2], 43);
    EXPECT_EQ(a.SizeX(), 0);  // NOLINT: the moved-from state is specified
    EXPECT_EQ(a.Count(), 0u);
    EXPECT_EQ(a.Get(1, 2), 0);
    a.Resize(2, 3);  // a moved-from array is usable
    EXPECT_EQ(a[1][2], 0);

    TDouble3DArray d(r.W, r.H, r.D), e;
    d[1][1][0] = 0.25;
    e = std::move(d);
    EXPECT_EQ(e[1][1][0], 0.25);
    EXPECT_EQ(d.SizeX() + d.SizeY() + d.SizeZ(), 0);  // NOLINT
    d = e;
    EXPECT_TRUE(d == e);
    e.Clear();
    EXPECT_EQ(d[1][1][0], 0.25);
    EXPECT_EQ(e.SizeX(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DenseArrays,
                         ::testing::Values(TArraySizeRow{"Tiny", 3, 4, 1},
                                           TArraySizeRow{"BelowHugeLimit", 511, 64, 8},
                                           TArraySizeRow{"AtHugeLimit", 512, 64, 8},
                                           TArraySizeRow{"LargeOddSize", 1031, 257, 3}),
                         [](const ::testing::TestParamInfo<TArraySizeRow>& i) {
                             return std::string(i.param.Name);
                         });

TEST(Containers, ArraysTooLargeForMemoryThrowBadAlloc) {
    // The element count overflows the address range; no array may be made with a wrapped size.
    TDouble3DArray d;
    EXPECT_THROW(d.Resize(1 << 30, 1 << 30, 1 << 30), std::bad_alloc);
    EXPECT_EQ(d.SizeX(), 0);
    TInt2DArray a(2, 2);
    a[1][1] = 5;
    EXPECT_THROW(a.Resize(1 << 30, 1 << 30), std::bad_alloc);  // 4 EB
    EXPECT_EQ(a[1][1], 5) << "a failed resize keeps the array";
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
