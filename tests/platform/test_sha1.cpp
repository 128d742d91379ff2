// SHA-1: the published FIPS 180 examples, and messages whose padding takes one block or
// spills into a second (digests from Python's hashlib).
#include <gtest/gtest.h>

#include <string>

#include "platform/sha1.h"

namespace velt {
namespace {

TEST(Sha1, PublishedExamples) {
    struct Row {
        const char* name;
        std::string input;
        const char* hex;
    } rows[] = {
        {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnop"
         "qrlmnopqrsmnopqrstnopqrstu",
         "a49b2446a02c645bf419f995b67091253a04a259"},
        {"a million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    for (const Row& r : rows) EXPECT_EQ(Sha1Hex(r.input), r.hex) << r.name;
}

// Byte i of the message is (7 i + 3) mod 256: lengths around the 56 bytes after which the
// length field no longer fits the last block, and around whole blocks.
TEST(Sha1, PaddingAtBlockEdges) {
    struct Row {
        size_t size;
        const char* hex;
    } rows[] = {
        {55, "ddf57317ef34bfee3b6df83d359098930eb278bc"},
        {56, "a0d492bb0fc889d0eca3bc137066ab6f4f74f369"},
        {57, "11a02dcf95859677a62e75024067c22b165d890f"},
        {63, "c55856749bef509bdfe6bfebfc7bf4e793e82132"},
        {64, "bede92be29c3874e1b54ddc77988d606fc857a8e"},
        {65, "b05a80522b053d6dc7e0a517d0e70212c7dad11f"},
        {119, "504e27376a6e0f0dba8295b85cb25dc4dfa17d23"},
        {120, "82134b02fb3f702491be9bed581eeab59334acb2"},
        {128, "a09133e6730ffe899efb70204cb5646cd5dc24ee"},
    };
    for (const Row& r : rows) {
        std::string msg;
        for (size_t i = 0; i < r.size; ++i) msg += static_cast<char>((7 * i + 3) % 256);
        EXPECT_EQ(Sha1Hex(msg), r.hex) << r.size << " bytes";
    }
}

TEST(Sha1, BytesAndTextAgree) {
    const auto bytes = Sha1("abc");
    EXPECT_EQ(bytes[0], 0xa9);
    EXPECT_EQ(bytes[19], 0x9d);
}

}  // namespace
}  // namespace velt
