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
        {"malformed lead byte",
         "a\xFF"
         "b",
         "a?b"},
        {"truncated sequence", "x\xE2\x82", "x??"},
    };
    for (const auto& r : rows) EXPECT_EQ(Utf8ToCp1252(r.utf8), r.cp) << r.name;
}

TEST(CodePage, CutCountsCharactersNotBytes) {
    EXPECT_EQ(CutToChars("\xC3\xA4\xC3\xB6\xC3\xBC", 2), "\xC3\xA4\xC3\xB6");
    EXPECT_EQ(CutToChars("abc", 8), "abc");
}

TEST(Text, LineLengthStopsAtTheFirstLineEndOfAnyKind) {
    struct Row {
        const char* name;
        std::string text;
        size_t length;
    };
    const Row rows[] = {
        {"empty", "", 0},
        {"no end", "abc", 3},
        {"CR LF", "ab\r\ncd", 2},
        {"LF", "ab\ncd\r", 2},
        {"lone CR before a later LF", "ab\rcd\n", 2},
        {"CR beyond the first piece", std::string(300, 'x') + "\r" + std::string(300, 'y') + "\n",
         300},
        {"LF beyond the first piece", std::string(700, 'x') + "\n\r", 700},
        {"long line without end", std::string(1000, 'x'), 1000},
    };
    for (const Row& r : rows) EXPECT_EQ(LineLength(r.text), r.length) << r.name;
}

TEST(Text, SplitLinesOfLoneCarriageReturns) {
    // Many short lines ended by CR alone, and a single LF at the very end.
    std::string text;
    for (int i = 0; i < 200000; ++i) text += std::to_string(i % 10) + "\r";
    text += "end\n";
    const std::vector<std::string_view> lines = SplitLineViews(text);
    ASSERT_EQ(lines.size(), 200001u);
    EXPECT_EQ(lines[123457], "7");
    EXPECT_EQ(lines.back(), "end");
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
