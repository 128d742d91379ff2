// Ed25519 signatures and SHA-256 digests (libsodium), and the text form of keys and
// signatures shared by the update, the vendor tool and the command line.
//
// Key and signature text: lines starting with "#" are comments and blank lines are
// skipped; exactly one line remains, the standard base64 (with "=" padding) of the raw
// bytes: 32 bytes for a public key, 64 for a secret key (libsodium's layout: the 32-byte
// seed followed by the public key), 64 for a signature. Written files hold one comment
// line and the base64 line, each ending with CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace velt {

using TSignPublicKey = std::array<uint8_t, 32>;
using TSignSecretKey = std::array<uint8_t, 64>;
using TSignature = std::array<uint8_t, 64>;
using TSha256 = std::array<uint8_t, 32>;

// A new key pair from the system's random source.
void GenerateSignKeyPair(TSignPublicKey& pub, TSignSecretKey& sec);
// The public half of a secret key; false when the stored public half does not belong to
// the seed (a damaged secret key).
bool PublicKeyOf(const TSignSecretKey& sec, TSignPublicKey& pub);

// The detached signature of message.
TSignature SignBytes(std::string_view message, const TSignSecretKey& sec);
// True when sig is a valid signature of exactly these bytes by the key.
bool VerifySignature(std::string_view message, const TSignature& sig, const TSignPublicKey& pub);

// SHA-256 of bytes; as text: 64 lower-case hexadecimal digits.
TSha256 Sha256(std::string_view bytes);
std::string Sha256Hex(std::string_view bytes);
// n bytes from p as 2n lower-case hexadecimal digits.
std::string HexOf(const uint8_t* p, size_t n);
// Reads 64 hexadecimal digits (either case, blanks around ignored); false otherwise.
bool ParseSha256Hex(std::string_view text, TSha256& out);

// Standard base64 with padding.
std::string Base64Text(std::span<const uint8_t> bytes);
// Reads a key or signature text (see above) into out; false unless its one base64 line
// holds exactly out.size() bytes.
bool ParseSignText(std::string_view text, std::span<uint8_t> out);
// A key or signature file: "# " + comment, then the base64 line, both ending with CR LF.
std::string SignFileText(std::span<const uint8_t> bytes, std::string_view comment);

// A signature bound to a sequence number, so that an older signed message cannot be passed
// off as the latest: its text holds, besides the base64 line, one line "sequence: N"
// (decimal, 1 .. 2^64 - 1), and the signature covers SequencedMessage(message, N). A text
// without that line is an older signature (Sequence 0) over the message alone.
struct TSequencedSignature {
    TSignature Sig{};
    uint64_t Sequence = 0;
};
// "sequence: N\r\n" followed by message; message alone for sequence 0.
std::string SequencedMessage(std::string_view message, uint64_t sequence);
// Reads a signature text with an optional sequence line; false when the base64 line is not
// one signature, or the sequence line is malformed, 0 or given twice.
bool ParseSequencedSignText(std::string_view text, TSequencedSignature& out);
// "# " + comment, the sequence line (when not 0) and the base64 line, each ending with CR LF.
std::string SequencedSignFileText(const TSequencedSignature& sig, std::string_view comment);

// Reads a key or signature file; false with a reason naming the file on failure.
bool LoadSignFile(const std::filesystem::path& p, std::span<uint8_t> out, std::string* error);
// Writes a secret key file readable by its owner only (mode 0600); an existing file is
// never overwritten. False with a reason naming the file on failure.
bool SaveSecretKeyFile(const std::filesystem::path& p, const TSignSecretKey& sec,
                       std::string* error);

}  // namespace velt
