// Ed25519 signatures, SHA-256 and the text form of keys and signatures: published test
// vectors, round trips, and every way a key or signature text is refused.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/files.h"
#include "platform/signature.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

template <size_t N>
std::array<uint8_t, N> FromHex(std::string_view hex) {
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N; ++i)
        a[i] = static_cast<uint8_t>(std::stoi(std::string(hex.substr(2 * i, 2)), nullptr, 16));
    return a;
}

TEST(Sha256, KnownDigests) {
    struct Row {
        const char* name;
        std::string input;
        const char* hex;
    } rows[] = {
        // FIPS 180-2 examples.
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"zero byte", std::string(1, '\0'),
         "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Sha256Hex(r.input), r.hex) << r.name;
        TSha256 parsed{};
        ASSERT_TRUE(ParseSha256Hex(r.hex, parsed)) << r.name;
        EXPECT_EQ(parsed, Sha256(r.input)) << r.name;
    }
}

TEST(Sha256, HexTextIsChecked) {
    const std::string good = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
    TSha256 h{};
    EXPECT_TRUE(ParseSha256Hex(good, h)) << "upper case";
    EXPECT_EQ(h, Sha256("abc"));
    EXPECT_TRUE(ParseSha256Hex("  " + good + " ", h)) << "blanks around";
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"one digit short", good.substr(1)},
        {"one digit more", good + "0"},
        {"not hex", "G" + good.substr(1)},
        {"blank inside", good.substr(0, 10) + " " + good.substr(11)},
        {"colons", "ba:78" + good.substr(5)},
    };
    for (const Row& r : rows) EXPECT_FALSE(ParseSha256Hex(r.text, h)) << r.name;
}

// RFC 8032, section 7.1, tests 1 and 2.
TEST(Ed25519, Rfc8032Vectors) {
    struct Row {
        const char* name;
        const char* secret;  // the 32-byte seed
        const char* pub;
        std::string message;
        const char* sig;
    } rows[] = {
        {"empty message", "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39"
         "701cf9b46bd25bf5f0595bbe24655141438e7a100b"},
        {"one byte", "4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "\x72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f36"
         "13d0f11d8c387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const Row& r : rows) {
        const auto seed = FromHex<32>(r.secret);
        const auto pub = FromHex<32>(r.pub);
        TSignSecretKey sec{};
        std::copy(seed.begin(), seed.end(), sec.begin());
        std::copy(pub.begin(), pub.end(), sec.begin() + 32);
        TSignPublicKey derived{};
        ASSERT_TRUE(PublicKeyOf(sec, derived)) << r.name;
        EXPECT_EQ(derived, pub) << r.name;
        const TSignature sig = SignBytes(r.message, sec);
        EXPECT_EQ(sig, FromHex<64>(r.sig)) << r.name;
        EXPECT_TRUE(VerifySignature(r.message, sig, pub)) << r.name;
    }
}

TEST(Ed25519, WrongMessageKeyOrSignatureFails) {
    TSignPublicKey pub{}, otherPub{};
    TSignSecretKey sec{}, otherSec{};
    GenerateSignKeyPair(pub, sec);
    GenerateSignKeyPair(otherPub, otherSec);
    const std::string message = "4.40\r\n<replist>\r\n";
    const TSignature sig = SignBytes(message, sec);
    EXPECT_TRUE(VerifySignature(message, sig, pub));
    TSignature flipped = sig;
    flipped[10] ^= 0x01;
    struct Row {
        const char* name;
        std::string message;
        TSignature sig;
        TSignPublicKey key;
    } rows[] = {
        {"one byte changed", "4.41\r\n<replist>\r\n", sig, pub},
        {"one byte added", message + "\n", sig, pub},
        {"line ends changed", "4.40\n<replist>\n", sig, pub},
        {"signature bit flipped", message, flipped, pub},
        {"other key", message, sig, otherPub},
        {"signature of the other key", message, SignBytes(message, otherSec), pub},
        {"all zero signature", message, TSignature{}, pub},
    };
    for (const Row& r : rows) EXPECT_FALSE(VerifySignature(r.message, r.sig, r.key)) << r.name;
}

TEST(Ed25519, DamagedSecretKeyIsNoticed) {
    TSignPublicKey pub{}, back{};
    TSignSecretKey sec{};
    GenerateSignKeyPair(pub, sec);
    ASSERT_TRUE(PublicKeyOf(sec, back));
    EXPECT_EQ(back, pub);
    sec[3] ^= 0x40;  // the seed no longer gives the stored public half
    EXPECT_FALSE(PublicKeyOf(sec, back));
}

TEST(SignText, RoundTripAndComments) {
    TSignPublicKey pub{};
    TSignSecretKey sec{};
    GenerateSignKeyPair(pub, sec);
    const std::string pubText = SignFileText(pub, "public key");
    EXPECT_EQ(pubText.substr(0, 14), "# public key\r\n");
    EXPECT_EQ(pubText.size(), 14u + 44u + 2u) << "32 bytes are 44 base64 characters";
    TSignPublicKey pubBack{};
    ASSERT_TRUE(ParseSignText(pubText, pubBack));
    EXPECT_EQ(pubBack, pub);
    TSignSecretKey secBack{};
    ASSERT_TRUE(ParseSignText(SignFileText(sec, "secret"), secBack));
    EXPECT_EQ(secBack, sec);
    // Comments, blank lines, LF line ends and blanks around the line are fine.
    ASSERT_TRUE(ParseSignText("\n# a\n\n  " + Base64Text(pub) + "  \n# b\n", pubBack));
    EXPECT_EQ(pubBack, pub);
    EXPECT_EQ(Base64Text(std::span<const uint8_t>()), "");
    const uint8_t abc[] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(Base64Text(abc), "YWJjZA==");
}

// A signature bound to a sequence number covers the number: the same signature with another
// number, or without it, no longer verifies; malformed sequence lines are refused.
TEST(SignText, SequencedSignatures) {
    TSignPublicKey pub{};
    TSignSecretKey sec{};
    GenerateSignKeyPair(pub, sec);
    const std::string msg = "4.40\r\nlist\r\n";
    EXPECT_EQ(SequencedMessage(msg, 0), msg);
    EXPECT_EQ(SequencedMessage(msg, 42), "sequence: 42\r\n" + msg);
    const TSequencedSignature sig{SignBytes(SequencedMessage(msg, 42), sec), 42};
    const std::string text = SequencedSignFileText(sig, "signature");
    EXPECT_EQ(text, "# signature\r\nsequence: 42\r\n" + Base64Text(sig.Sig) + "\r\n");
    TSequencedSignature back{};
    ASSERT_TRUE(ParseSequencedSignText(text, back));
    EXPECT_EQ(back.Sequence, 42u);
    EXPECT_EQ(back.Sig, sig.Sig);
    EXPECT_TRUE(VerifySignature(SequencedMessage(msg, back.Sequence), back.Sig, pub));
    EXPECT_FALSE(VerifySignature(SequencedMessage(msg, 43), back.Sig, pub));
    EXPECT_FALSE(VerifySignature(msg, back.Sig, pub));
    // The base64 line may come first; a text without the line is sequence 0.
    ASSERT_TRUE(ParseSequencedSignText(Base64Text(sig.Sig) + "\nsequence:42\n", back));
    EXPECT_EQ(back.Sequence, 42u);
    ASSERT_TRUE(ParseSequencedSignText(SignFileText(sig.Sig, "old"), back));
    EXPECT_EQ(back.Sequence, 0u);
    const std::string b64 = Base64Text(sig.Sig) + "\r\n";
    for (const std::string& bad :
         {"sequence: 0\r\n" + b64, "sequence: -1\r\n" + b64, "sequence: 1x\r\n" + b64,
          "sequence:\r\n" + b64, "sequence: 18446744073709551616\r\n" + b64,
          "sequence: 1\r\nsequence: 2\r\n" + b64, std::string("sequence: 1\r\n")})
        EXPECT_FALSE(ParseSequencedSignText(bad, back)) << bad;
}

TEST(SignText, MalformedTextsAreRefused) {
    TSignPublicKey pub{};
    TSignSecretKey sec{};
    GenerateSignKeyPair(pub, sec);
    const std::string b64 = Base64Text(pub);
    struct Row {
        const char* name;
        std::string text;
    } rows[] = {
        {"empty", ""},
        {"comments only", "# key\r\n# more\r\n"},
        {"two key lines", b64 + "\r\n" + b64 + "\r\n"},
        {"secret key where a public key belongs", Base64Text(sec)},
        {"one character short", b64.substr(1)},
        {"padding missing", b64.substr(0, b64.size() - 1)},
        {"url-safe alphabet", std::string("-_") + b64.substr(2)},
        {"blank inside", b64.substr(0, 20) + " " + b64.substr(21)},
        {"not base64", std::string(44, '!')},
        {"hex instead of base64", std::string(64, 'a')},
    };
    for (const Row& r : rows) {
        TSignPublicKey out{};
        EXPECT_FALSE(ParseSignText(r.text, out)) << r.name;
    }
}

class SignFiles : public ::testing::Test {
protected:
    void SetUp() override {
        Dir = fs::temp_directory_path() / ("velt_sign_" + std::to_string(::getpid()));
        fs::remove_all(Dir);
        fs::create_directories(Dir);
    }
    void TearDown() override { fs::remove_all(Dir); }
    fs::path Dir;
};

TEST_F(SignFiles, SecretKeyFileIsPrivateAndNeverOverwritten) {
    TSignPublicKey pub{};
    TSignSecretKey sec{}, other{};
    GenerateSignKeyPair(pub, sec);
    const fs::path p = Dir / "release.sec";
    std::string error;
    ASSERT_TRUE(SaveSecretKeyFile(p, sec, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(p.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TSignSecretKey back{};
    ASSERT_TRUE(LoadSignFile(p, back, &error)) << error;
    EXPECT_EQ(back, sec);

    GenerateSignKeyPair(pub, other);
    EXPECT_FALSE(SaveSecretKeyFile(p, other, &error));
    EXPECT_NE(error.find(p.string()), std::string::npos) << error;
    ASSERT_TRUE(LoadSignFile(p, back, &error));
    EXPECT_EQ(back, sec) << "the first key stays";
}

TEST_F(SignFiles, LoadNamesTheFileAndTheReason) {
    std::ofstream(Dir / "short.pub") << "# key\r\nYWJjZA==\r\n";
    std::ofstream(Dir / "big.pub") << std::string(100000, 'A');
    struct Row {
        const char* name;
        fs::path file;
        const char* reason;
    } rows[] = {
        {"missing", Dir / "none.pub", "cannot be read"},
        {"directory", Dir, "cannot be read"},
        {"too large", Dir / "big.pub", "cannot be read"},
        {"wrong length", Dir / "short.pub", "not one base64 line of 32 bytes"},
    };
    for (const Row& r : rows) {
        TSignPublicKey out{};
        std::string error;
        EXPECT_FALSE(LoadSignFile(r.file, out, &error)) << r.name;
        EXPECT_NE(error.find(r.file.string()), std::string::npos) << r.name << ": " << error;
        EXPECT_NE(error.find(r.reason), std::string::npos) << r.name << ": " << error;
    }
}

}  // namespace
}  // namespace velt
