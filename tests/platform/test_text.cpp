// Code page conversion at file boundaries and the small text helpers.
#include <gtest/gtest.h>

#include "platform/text.h"

namespace velt {
namespace {

TEST(CodePage, EveryByteRoundTripsThroughUtf8) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    std::string utf8 = Cp1252ToUtf8(all);
    EXPECT_EQ(Utf8ToCp1252(utf8), all);
    EXPECT_EQ(Utf8Length(utf8), 256u);
}

TEST(CodePage, KnownCharactersAndReplacement) {
    struct Row {
        const char* name;
        std::string utf8;
        std::string cp;
    } rows[] = {
        {"umlaut", "\xC3\xA4", "\xE4"},
        {"euro", "\xE2\x82\xAC", "\x80"},
        {"en dash", "\xE2\x80\x93", "\x96"},
        {"greek alpha not in code page", "\xCE\xB1", "?"},
        {"emoji", "\xF0\x9F\x98\x80", "?"},
        {"malformed lead byte", "a\xFF" "b", "a?b"},
        {"truncated sequence", "x\xE2\x82", "x??"},
    };
    for (const auto& r : rows) EXPECT_EQ(Utf8ToCp1252(r.utf8), r.cp) << r.name;
}

TEST(CodePage, CutCountsCharactersNotBytes) {
    EXPECT_EQ(CutToChars("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(CutToChars("abc", 8), "abc");
}

TEST(Text, SplitLinesAcceptsAllLineEnds) {
    auto l = SplitLines("a\r\nb\nc\rd\r\n");
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[3], "d");
    EXPECT_EQ(SplitLines("x\r\n\r\ny").size(), 3u);
    EXPECT_EQ(Split("a,,b", ',').size(), 3u);
    EXPECT_EQ(Trim(" \t x y \r"), "x y");
    EXPECT_TRUE(SameText("AbC", "aBc"));
    EXPECT_EQ(ReplaceAll("a.b.c", ".", ","), "a,b,c");
}

}  // namespace
}  // namespace velt
