// Pixel masks of TMetaData: element access, operations with their codes, the mask file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/bm_metadata.h"
#include "platform/files.h"

namespace velt {
namespace {

class Masks : public ::testing::Test {
protected:
    void SetUp() override {
        md.ResizeContainers(4, 3, 1, 1);
        md.Clear();
    }
    // Sets the bit of mask k at the listed 1-based pixels.
    void SetBits(int k, std::initializer_list<std::pair<int, int>> px) {
        for (auto [x, y] : px) md.SetPixMask(x, y, md.PixMask(x, y) | (1u << (k - 1)));
    }
    bool Bit(int k, int x, int y) const { return (md.PixMask(x, y) >> (k - 1)) & 1u; }
    TMetaData md;
};

TEST_F(Masks, ElementAccess) {
    md.SetPixMask(4, 3, 0xDEADBEEFu);
    EXPECT_EQ(md.PixMask(4, 3), 0xDEADBEEFu);
    EXPECT_EQ(md.PixMaskArray()[3][2], static_cast<int32_t>(0xDEADBEEFu));
    md.SetPixMask(5, 3, 1);
    md.SetPixMask(0, 1, 1);
    EXPECT_EQ(md.PixMask(5, 3), 0u);
    EXPECT_EQ(md.PixMask(0, 1), 0u);
    EXPECT_EQ(md.CountPixMaskZeros(0xFFFFFFFFu), 11);
    md.SetPixMaskNames(32, "top");
    md.SetPixMaskNames(33, "no");
    md.SetPixMaskNames(0, "no");
    EXPECT_EQ(md.PixMaskNames(32), "top");
    EXPECT_EQ(md.PixMaskNames(33), "");
    EXPECT_EQ(md.PixMaskNames(0), "");
}

TEST_F(Masks, AddDeleteAndFind) {
    md.FillPixMask(0xFFFFFFFFu);
    EXPECT_EQ(md.AddPixMask(""), 1);
    EXPECT_EQ(md.PixMaskNames(1), "Pixel Mask");
    EXPECT_FALSE(Bit(1, 2, 2));  // the slot's bits are cleared
    EXPECT_TRUE(Bit(2, 2, 2));
    for (int k = 2; k <= 32; ++k) EXPECT_EQ(md.AddPixMask("m" + std::to_string(k)), k);
    EXPECT_EQ(md.AddPixMask("extra"), 0);
    EXPECT_EQ(md.CountBadPixLayer(), 32);

    EXPECT_FALSE(md.DeletePixMask(0));
    EXPECT_FALSE(md.DeletePixMask(33));
    SetBits(5, {{1, 1}});
    EXPECT_TRUE(md.DeletePixMask(5));
    EXPECT_EQ(md.PixMaskNames(5), "");
    EXPECT_FALSE(Bit(5, 1, 1));
    EXPECT_EQ(md.AddPixMask("again"), 5);

    EXPECT_EQ(md.FindPixMaskByName("M7"), 7);
    EXPECT_EQ(md.FindPixMaskByName("nothing"), 0);
    md.DeletePixMask(3);
    EXPECT_EQ(md.FindPixMaskByName(""), 3);  // an empty name matches the first free slot
    EXPECT_EQ(md.FindFirstPixMask(), 1);
    EXPECT_EQ(md.FindNextMaskLayer(2), 4);
    EXPECT_EQ(md.FindNextMaskLayer(31), 32);
    EXPECT_EQ(md.FindNextMaskLayer(32), 0);
    EXPECT_EQ(md.FindNextMaskLayer(-7), 1);

    md.ResetPixMask();
    EXPECT_EQ(md.FindFirstPixMask(), 0);
    EXPECT_EQ(md.FindNextMaskLayer(0), 0);
    EXPECT_EQ(md.CountPixMaskZeros(0xFFFFFFFFu), 12);
}

TEST_F(Masks, RetrieveBadPixelMasks) {
    md.SetPixMaskNames(3, "dead");
    md.SetPixMaskNames(12, "hot");
    std::vector<std::string> sl = {"old"};
    md.RetrieveBadPixelMasks(sl);
    EXPECT_EQ(sl, (std::vector<std::string>{"[3] dead", "[12] hot"}));
}

TEST_F(Masks, MostSignificantBitIsMask32) {
    md.FillPixMask(0x80000000u);
    EXPECT_EQ(md.CountPixMaskZeros(0x80000000u), 0);
    EXPECT_EQ(md.CountPixMaskZeros(0x7FFFFFFFu), 12);
    TBool2DArray a;
    EXPECT_EQ(md.GetMaskArray(32, a), -1);  // no name yet
    ASSERT_EQ(a.SizeX(), 4);
    ASSERT_EQ(a.SizeY(), 3);
    for (size_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a.Data()[i], 0);
    md.SetPixMaskNames(32, "msb");
    EXPECT_EQ(md.GetMaskArray(32, a), 0);
    for (size_t i = 0; i < a.Count(); ++i) EXPECT_EQ(a.Data()[i], 1);
}

TEST_F(Masks, ClearInvertCopy) {
    md.SetPixMaskNames(1, "a");
    SetBits(1, {{1, 1}, {2, 3}});
    SetBits(2, {{1, 1}});
    EXPECT_EQ(md.ClearPixMask(0), -1);
    EXPECT_EQ(md.ClearPixMask(33), -1);
    EXPECT_EQ(md.ClearPixMask(2), 0);  // no name needed
    EXPECT_FALSE(Bit(2, 1, 1));
    EXPECT_TRUE(Bit(1, 1, 1));

    EXPECT_EQ(md.InvertPixMask(2), -1);  // unnamed
    EXPECT_EQ(md.InvertPixMask(40), -1);
    EXPECT_EQ(md.InvertPixMask(1), 0);
    EXPECT_FALSE(Bit(1, 1, 1));
    EXPECT_TRUE(Bit(1, 4, 3));
    EXPECT_EQ(md.CountPixMaskZeros(1u), 2);
    EXPECT_EQ(md.InvertPixMask(1), 0);

    EXPECT_EQ(md.CopyPixMask(2, 3), -1);  // source unnamed
    EXPECT_EQ(md.CopyPixMask(0, 3), -1);
    EXPECT_EQ(md.CopyPixMask(1, 33), -2);
    EXPECT_EQ(md.CopyPixMask(1, 1), 0);
    SetBits(9, {{4, 1}});
    EXPECT_EQ(md.CopyPixMask(1, 9), 0);
    EXPECT_EQ(md.PixMaskNames(9), "a");
    for (int x = 1; x <= 4; ++x)
        for (int y = 1; y <= 3; ++y) EXPECT_EQ(Bit(9, x, y), Bit(1, x, y)) << x << "," << y;
}

TEST_F(Masks, CombinePixMasks) {
    for (int k : {1, 2, 3}) md.SetPixMaskNames(k, "m");
    SetBits(1, {{1, 1}, {2, 1}, {3, 1}});
    SetBits(2, {{2, 1}, {4, 3}});
    SetBits(3, {{4, 2}});  // cleared by the combination

    EXPECT_EQ(md.CombinePixMasks({1, -2}, 3, mcAND), 0);
    EXPECT_TRUE(Bit(3, 1, 1));
    EXPECT_FALSE(Bit(3, 2, 1));
    EXPECT_TRUE(Bit(3, 3, 1));
    EXPECT_FALSE(Bit(3, 4, 2));
    EXPECT_EQ(md.CountPixMaskZeros(4u), 10);
    EXPECT_TRUE(Bit(1, 2, 1));  // sources untouched

    md.SetPixMaskNames(4, "m");
    EXPECT_EQ(md.CombinePixMasks({1, 2, -3}, 4, mcOR), 0);
    EXPECT_EQ(md.CountPixMaskZeros(8u), 0);  // where mask 3 is set, mask 1 is set too
    EXPECT_EQ(md.CombinePixMasks({-1}, 4, mcOR), 0);
    EXPECT_FALSE(Bit(4, 1, 1));
    EXPECT_TRUE(Bit(4, 4, 3));
}

TEST_F(Masks, CombinePixMasksAgreesWithPixelByPixelRule) {
    for (int k = 1; k <= 5; ++k) md.SetPixMaskNames(k, "m");
    // Twelve pixels with varied patterns in masks 1 .. 4 and mask 32.
    const uint32_t words[12] = {0x0, 0x1, 0x2, 0x3, 0x4, 0x5, 0xA, 0xF, 0x80000009u, 0x6, 0xC, 0x7};
    struct Case {
        const char* name;
        TIntArray src;
        TMaskCombination mc;
    };
    const Case cases[] = {
        {"and_plain", {1, 2}, mcAND},
        {"or_plain", {1, 2, 3}, mcOR},
        {"and_complements", {-1, -4}, mcAND},
        {"or_complements", {-2, 3}, mcOR},
        {"single", {4}, mcAND},
        {"and_same_mask_twice", {1, -1}, mcAND},
        {"or_same_mask_twice", {2, -2}, mcOR},
        {"repeat_with_others", {3, 1, 3, -4}, mcAND},
        {"or_repeat", {-1, 2, -1}, mcOR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 12; ++i) md.SetPixMask(i % 4 + 1, i / 4 + 1, words[i]);
        ASSERT_EQ(md.CombinePixMasks(c.src, 5, c.mc), 0);
        for (int i = 0; i < 12; ++i) {
            const uint32_t w = words[i];
            auto bitOf = [w](int32_t e) {
                const bool b = (w >> ((e < 0 ? -e : e) - 1)) & 1u;
                return e < 0 ? !b : b;
            };
            bool g = bitOf(c.src[0]);
            for (size_t k = 1; k < c.src.size(); ++k)
                g = c.mc == mcAND ? (g && bitOf(c.src[k])) : (g || bitOf(c.src[k]));
            const uint32_t got = md.PixMask(i % 4 + 1, i / 4 + 1);
            EXPECT_EQ(Bit(5, i % 4 + 1, i / 4 + 1), g) << "pixel " << i;
            EXPECT_EQ(got & ~0x10u, w) << "other bits changed at pixel " << i;
        }
    }
}

TEST_F(Masks, CombinePixMasksErrorsChangeNothing) {
    for (int k : {1, 2, 3}) md.SetPixMaskNames(k, "m");
    SetBits(3, {{2, 2}});
    struct Case {
        const char* name;
        TIntArray src;
        int32_t dest;
        int32_t code;
    };
    const Case cases[] = {
        {"source_is_destination", {1, 3}, 3, -3},
        {"later_entry_wins_minus3", {40, 3}, 3, -3},
        {"later_entry_wins_minus1", {3, 40}, 3, -1},
        {"complement_of_destination", {-3}, 3, -3},
        {"unnamed_source", {1, 7}, 3, -1},
        {"out_of_range_negative", {-33}, 3, -1},
        {"unnamed_destination", {1, 2}, 8, -2},
        {"destination_outside", {1, 2}, 0, -2},
        {"empty_list", {}, 3, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TInt2DArray before = md.PixMaskArray();
        EXPECT_EQ(md.CombinePixMasks(c.src, c.dest, mcOR), c.code);
        EXPECT_EQ(md.PixMaskArray(), before);
    }
}

TEST_F(Masks, PixMaskByThreshold) {
    TDouble2DArray data(4, 3);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 3; ++y) data[x][y] = x + 10 * y;  // 0..3, 10..13, 20..23
    struct Case {
        const char* name;
        TCompareMode cm;
        double thr;
        int32_t hits;
    };
    const Case cases[] = {
        {"lt", cmLT, 10, 4}, {"gt", cmGT, 13, 4}, {"le", cmLE, 10, 5},
        {"ge", cmGE, 13, 5}, {"eq", cmEQ, 12, 1}, {"ne", cmNE, 12, 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t n = -1;
        EXPECT_EQ(md.PixMaskByThreshold(6, data, c.thr, c.cm, moCopy, n), 0);
        EXPECT_EQ(n, c.hits);
        EXPECT_EQ(md.CountPixMaskZeros(1u << 5), 12 - c.hits);
    }
    // Merge operations on a prepared bit: mask 6 = pixels with value < 10 (row 1).
    int32_t n = 0;
    md.PixMaskByThreshold(6, data, 10, cmLT, moCopy, n);
    md.PixMaskByThreshold(6, data, 2, cmLE, moRemove, n);  // removes 0, 1, 2
    EXPECT_EQ(n, 3);
    EXPECT_TRUE(Bit(6, 4, 1));
    EXPECT_FALSE(Bit(6, 1, 1));
    md.PixMaskByThreshold(6, data, 20, cmEQ, moAdd, n);
    EXPECT_TRUE(Bit(6, 1, 3));
    md.PixMaskByThreshold(6, data, 3, cmGE, moInvert, n);  // flips every pixel >= 3
    EXPECT_FALSE(Bit(6, 4, 1));
    EXPECT_FALSE(Bit(6, 1, 3));
    EXPECT_TRUE(Bit(6, 2, 2));
    EXPECT_FALSE(Bit(6, 1, 1));
}

TEST_F(Masks, PixMaskByThresholdErrors) {
    TDouble2DArray good(4, 3), bad(3, 4);
    struct Case {
        const char* name;
        int32_t mask;
        const TDouble2DArray* data;
        TCompareMode cm;
        int32_t code;
    };
    const Case cases[] = {
        {"mask_outside", 0, &good, cmLT, -1},
        {"mask_outside_and_bad_dims", 33, &bad, cmLT, -1},
        {"bad_dims", 5, &bad, cmLT, -2},
        {"in_range_mode", 5, &good, cmInRange, -3},
        {"range_mode_wins_over_bad_mask", 99, &bad, cmOutOfRange, -3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t n = 77;
        EXPECT_EQ(md.PixMaskByThreshold(c.mask, *c.data, 0, c.cm, moCopy, n), c.code);
        EXPECT_EQ(n, 77);
    }
}

TEST_F(Masks, SetMaskArray) {
    TBool2DArray a(4, 3);
    a[1][2] = 1;
    EXPECT_EQ(md.SetMaskArray(2, a), -1);
    md.SetPixMaskNames(2, "m");
    EXPECT_EQ(md.SetMaskArray(2, TBool2DArray(3, 3)), -2);
    EXPECT_EQ(md.SetMaskArray(33, a), -1);
    SetBits(2, {{1, 1}});
    SetBits(3, {{2, 3}});
    EXPECT_EQ(md.SetMaskArray(2, a), 0);
    EXPECT_FALSE(Bit(2, 1, 1));
    EXPECT_TRUE(Bit(2, 2, 3));
    EXPECT_TRUE(Bit(3, 2, 3));
    TBool2DArray back;
    EXPECT_EQ(md.GetMaskArray(2, back), 0);
    EXPECT_EQ(back, a);
}

TEST_F(Masks, BitPlaneAndArrayTransfers) {
    TInt2DArray src(4, 3);
    src[0][0] = 1 << 4;
    src[3][2] = static_cast<int32_t>(0x80000010u);
    EXPECT_EQ(md.CopyBitPlaneToPixMask(src, 0, 1), -2);
    EXPECT_EQ(md.CopyBitPlaneToPixMask(TInt2DArray(1, 1), 33, 1), -2);  // checked first
    EXPECT_EQ(md.CopyBitPlaneToPixMask(src, 5, 33), -2);
    EXPECT_EQ(md.CopyBitPlaneToPixMask(TInt2DArray(4, 2), 5, 7), -1);
    SetBits(7, {{2, 2}});
    EXPECT_EQ(md.CopyBitPlaneToPixMask(src, 5, 7), 0);  // name not required
    EXPECT_TRUE(Bit(7, 1, 1));
    EXPECT_TRUE(Bit(7, 4, 3));
    EXPECT_FALSE(Bit(7, 2, 2));
    EXPECT_EQ(md.PixMaskNames(7), "");
    EXPECT_EQ(md.CopyBitPlaneToPixMask(src, 32, 1), 0);
    EXPECT_TRUE(Bit(1, 4, 3));
    EXPECT_FALSE(Bit(1, 1, 1));

    md.FillPixMask(0x0000FF00u);
    TInt2DArray words(4, 3);
    words.Fill(static_cast<int32_t>(0xF0F0F0F0u));
    EXPECT_EQ(md.CopyArrayToPixMask(TInt2DArray(3, 4), 0xFFu), -1);
    EXPECT_EQ(md.CopyArrayToPixMask(words, 0x00000FFFu), 0);
    EXPECT_EQ(md.PixMask(3, 2), 0x0000F0F0u);

    TInt2DArray out(4, 3);
    out.Fill(0x11111111);
    TInt2DArray wrong(4, 4);
    EXPECT_EQ(md.CopyPixMaskToArray(wrong, 0xFFu), -1);
    EXPECT_EQ(md.CopyPixMaskToArray(out, 0x0000FF0Fu), 0);
    EXPECT_EQ(static_cast<uint32_t>(out[2][1]), 0x1111F010u);
}

TEST_F(Masks, PixMaskExtents) {
    TRect r;
    EXPECT_EQ(md.PixMaskExtents(4, r), -1);
    EXPECT_EQ(r, (TRect{4, 1, 1, 3}));  // Left, Top, Right, Bottom set before failing
    md.SetPixMaskNames(4, "roi");
    EXPECT_EQ(md.PixMaskExtents(4, r), 0);
    EXPECT_GT(r.Left, r.Right);
    EXPECT_GT(r.Bottom, r.Top);
    SetBits(4, {{2, 3}, {3, 2}});
    EXPECT_EQ(md.PixMaskExtents(4, r), 0);
    EXPECT_EQ(r.Left, 2);
    EXPECT_EQ(r.Right, 3);
    EXPECT_EQ(r.Bottom, 2);
    EXPECT_EQ(r.Top, 3);
}

// ---- Mask file ----

std::string ReadAll(const std::string& p) {
    std::string b;
    EXPECT_TRUE(ReadFileBytes(p, b)) << p;
    return b;
}

std::string TempPath(const std::string& name) {
    return (std::filesystem::path(VELT_BINARY_DIR) / ("test_masks_" + name)).string();
}

// The words of the hand-made golden file, pixel (x, y).
void FillGoldenWords(TMetaData& m) {
    m.SetPixMask(1, 1, 0x00000001u);
    m.SetPixMask(1, 2, 0x80000000u);
    m.SetPixMask(2, 1, 0x00000003u);
    m.SetPixMask(2, 2, 0x00000000u);
    m.SetPixMask(3, 1, 0x12345678u);
    m.SetPixMask(3, 2, 0xFFFFFFFFu);
}

TEST(MaskFile, WriterMatchesHandMadeBytes) {
    TMetaData m;
    m.ResizeContainers(3, 2, 1, 1);
    m.Clear();
    m.DataFName = "a.velt";
    m.SetPixMaskNames(1, "not stored here");
    FillGoldenWords(m);
    const std::string golden = ReadAll(std::string(VELT_TEST_DATA) + "/mask_3x2.imsk");
    ASSERT_EQ(golden.size(), 8192u);
    const std::string out = TempPath("golden.imsk");
    m.SavePixMask(out);
    EXPECT_EQ(ReadAll(out), golden);
}

TEST(MaskFile, ReaderLoadsHandMadeBytes) {
    TMetaData m;
    m.ResizeContainers(3, 2, 1, 1);
    m.Clear();
    m.SetPixMaskNames(2, "kept");
    std::string id;
    EXPECT_EQ(m.LoadPixMask(std::string(VELT_TEST_DATA) + "/mask_3x2.imsk", id), 0);
    EXPECT_EQ(id, "$VELTMASK:a.velt");
    EXPECT_EQ(m.PixMask(1, 2), 0x80000000u);
    EXPECT_EQ(m.PixMask(3, 1), 0x12345678u);
    EXPECT_EQ(m.PixMask(3, 2), 0xFFFFFFFFu);
    EXPECT_EQ(m.PixMask(2, 1), 3u);
    EXPECT_EQ(m.PixMaskNames(2), "kept");
}

TEST(MaskFile, RoundTripOverSeveralRecords) {
    TMetaData m;
    m.ResizeContainers(37, 61, 1, 1);  // 2257 values: three data records
    m.Clear();
    m.DataFName = std::string(300, 'n') + ".velt";  // identification cut to 255
    for (int x = 1; x <= 37; ++x)
        for (int y = 1; y <= 61; ++y) m.SetPixMask(x, y, static_cast<uint32_t>(x * 100000 + y));
    const std::string out = TempPath("round.imsk");
    m.SavePixMask(out);
    EXPECT_EQ(FileSize(out), 4096 * 4);
    TMetaData r;
    r.ResizeContainers(37, 61, 1, 1);
    r.Clear();
    std::string id;
    EXPECT_EQ(r.LoadPixMask(out, id), 0);
    EXPECT_EQ(id.size(), 255u);
    EXPECT_EQ(r.PixMaskArray(), m.PixMaskArray());
}

TEST(MaskFile, NoColumnsWritesNothing) {
    TMetaData m;
    const std::string out = TempPath("none.imsk");
    std::filesystem::remove(out);
    m.SavePixMask(out);
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(MaskFile, WriteFailureRaises) {
    TMetaData m;
    m.ResizeContainers(1, 1, 1, 1);
    m.Clear();
    EXPECT_THROW(m.SavePixMask("/nonexistent-dir/x.imsk"), EInOutError);
}

TEST(MaskFile, MissingFileRaises) {
    TMetaData m;
    std::string id;
    EXPECT_THROW(m.LoadPixMask(TempPath("does-not-exist.imsk"), id), EInOutError);
}

TEST(MaskFile, RejectedFilesKeepTheMasks) {
    const std::string golden = ReadAll(std::string(VELT_TEST_DATA) + "/mask_3x2.imsk");
    auto with32 = [&](size_t at, uint32_t v) {
        std::string b = golden;
        for (int k = 0; k < 4; ++k)
            b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
        return b;
    };
    struct Case {
        const char* name;
        std::string bytes;
        int32_t code;
    };
    const Case cases[] = {
        {"byte8_nonzero", with32(8, 1), -1},
        {"byte12_nonzero", with32(12, 0x01000000u), -1},
        {"not_int32_data", with32(272, 4), -1},
        {"truncated_header", golden.substr(0, 100), -1},
        {"truncated_record", golden.substr(0, 4096 + 20), -1},
        {"oversized", golden + std::string(4096, '\0'), -1},
        {"huge_dimensions", with32(0, 0x7FFFFFFFu), -1},
        {"negative_rows", with32(4, 0xFFFFFFFFu), -1},
        {"empty", std::string(), -1},
        {"other_dimensions", with32(0, 2), -2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TMetaData m;
        m.ResizeContainers(3, 2, 1, 1);
        m.Clear();
        m.SetPixMask(2, 2, 42);
        const TInt2DArray before = m.PixMaskArray();
        std::string id = "unchanged";
        EXPECT_EQ(m.LoadPixMaskFromBytes(c.bytes, id), c.code);
        EXPECT_EQ(m.PixMaskArray(), before);
    }
    // A file of other dimensions still reports its identification.
    TMetaData m;
    m.ResizeContainers(4, 2, 1, 1);
    std::string id;
    EXPECT_EQ(m.LoadPixMaskFromBytes(golden, id), -2);
    EXPECT_EQ(id, "$VELTMASK:a.velt");
}

}  // namespace
}  // namespace velt
