// Ed25519 signatures, SHA-256 and the key and signature texts, all through libsodium.
#include "platform/signature.h"

#include <fcntl.h>
#include <sodium.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/text.h"

namespace velt {

static_assert(std::tuple_size_v<TSignPublicKey> == crypto_sign_PUBLICKEYBYTES);
static_assert(std::tuple_size_v<TSignSecretKey> == crypto_sign_SECRETKEYBYTES);
static_assert(std::tuple_size_v<TSignature> == crypto_sign_BYTES);
static_assert(std::tuple_size_v<TSha256> == crypto_hash_sha256_BYTES);

namespace {

// sodium_init may run any number of times and from any thread.
void EnsureSodium() {
    if (sodium_init() < 0) throw Exception("the cryptographic library cannot be initialised");
}

const unsigned char* Bytes(std::string_view s) {
    return reinterpret_cast<const unsigned char*>(s.data());
}

// The one line of a key or signature text that is neither blank nor a comment; false
// when there is none or more than one.
bool PayloadLine(std::string_view text, std::string& line) {
    line.clear();
    bool found = false;
    for (std::string_view l : SplitLineViews(text)) {
        const std::string t = Trim(l);
        if (t.empty() || t[0] == '#') continue;
        if (found) return false;
        line = t;
        found = true;
    }
    return found;
}

}  // namespace

void GenerateSignKeyPair(TSignPublicKey& pub, TSignSecretKey& sec) {
    EnsureSodium();
    crypto_sign_keypair(pub.data(), sec.data());
}

bool PublicKeyOf(const TSignSecretKey& sec, TSignPublicKey& pub) {
    EnsureSodium();
    TSignPublicKey derived;
    TSignSecretKey again;
    crypto_sign_seed_keypair(derived.data(), again.data(), sec.data());
    sodium_memzero(again.data(), again.size());
    if (std::memcmp(derived.data(), sec.data() + crypto_sign_SEEDBYTES, derived.size()) != 0)
        return false;
    pub = derived;
    return true;
}

TSignature SignBytes(std::string_view message, const TSignSecretKey& sec) {
    EnsureSodium();
    TSignature sig;
    crypto_sign_detached(sig.data(), nullptr, Bytes(message), message.size(), sec.data());
    return sig;
}

bool VerifySignature(std::string_view message, const TSignature& sig, const TSignPublicKey& pub) {
    EnsureSodium();
    return crypto_sign_verify_detached(sig.data(), Bytes(message), message.size(), pub.data()) == 0;
}

TSha256 Sha256(std::string_view bytes) {
    EnsureSodium();
    TSha256 h;
    crypto_hash_sha256(h.data(), Bytes(bytes), bytes.size());
    return h;
}

std::string HexOf(const uint8_t* p, size_t n) {
    std::string hex(n * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), p, n);
    hex.pop_back();
    return hex;
}

std::string Sha256Hex(std::string_view bytes) {
    const TSha256 h = Sha256(bytes);
    return HexOf(h.data(), h.size());
}

bool ParseSha256Hex(std::string_view text, TSha256& out) {
    const std::string t = Trim(text);
    if (t.size() != out.size() * 2) return false;
    for (char ch : t)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    size_t n = 0;
    return sodium_hex2bin(out.data(), out.size(), t.data(), t.size(), nullptr, &n, nullptr) == 0 &&
           n == out.size();
}

std::string Base64Text(std::span<const uint8_t> bytes) {
    const size_t len = sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    std::string s(len, '\0');
    sodium_bin2base64(s.data(), s.size(), bytes.data(), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    s.resize(len - 1);  // the terminating zero
    return s;
}

bool ParseSignText(std::string_view text, std::span<uint8_t> out) {
    std::string line;
    if (!PayloadLine(text, line)) return false;
    // The exact length of the padded text for out.size() bytes; anything else cannot fit.
    if (line.size() + 1 != sodium_base64_ENCODED_LEN(out.size(), sodium_base64_VARIANT_ORIGINAL))
        return false;
    size_t n = 0;
    const char* end = nullptr;
    if (sodium_base642bin(out.data(), out.size(), line.data(), line.size(), nullptr, &n, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    return n == out.size() && end == line.data() + line.size();
}

std::string SignFileText(std::span<const uint8_t> bytes, std::string_view comment) {
    return "# " + std::string(comment) + "\r\n" + Base64Text(bytes) + "\r\n";
}

namespace {
constexpr std::string_view kSequenceKey = "sequence:";
}  // namespace

std::string SequencedMessage(std::string_view message, uint64_t sequence) {
    if (sequence == 0) return std::string(message);
    return std::string(kSequenceKey) + " " + std::to_string(sequence) + "\r\n" +
           std::string(message);
}

bool ParseSequencedSignText(std::string_view text, TSequencedSignature& out) {
    out = TSequencedSignature{};
    std::string rest;
    bool seen = false;
    for (std::string_view l : SplitLineViews(text)) {
        const std::string t = Trim(l);
        if (!t.starts_with(kSequenceKey)) {
            rest += t + "\n";
            continue;
        }
        const std::string v = Trim(std::string_view(t).substr(kSequenceKey.size()));
        uint64_t n = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
        if (seen || v.empty() || ec != std::errc() || end != v.data() + v.size() || n == 0)
            return false;
        out.Sequence = n;
        seen = true;
    }
    return ParseSignText(rest, out.Sig);
}

std::string SequencedSignFileText(const TSequencedSignature& sig, std::string_view comment) {
    std::string s = "# " + std::string(comment) + "\r\n";
    if (sig.Sequence != 0)
        s += std::string(kSequenceKey) + " " + std::to_string(sig.Sequence) + "\r\n";
    return s + Base64Text(sig.Sig) + "\r\n";
}

bool LoadSignFile(const std::filesystem::path& p, std::span<uint8_t> out, std::string* error) {
    // A key or signature file is a few lines; anything large is the wrong file.
    constexpr uintmax_t kMaxSignFileSize = 64 * 1024;
    std::error_code ec;
    const uintmax_t size = std::filesystem::file_size(p, ec);
    std::string text;
    if (ec || size > kMaxSignFileSize || !ReadFileBytes(p, text)) {
        if (error) *error = p.string() + ": cannot be read" + (ec ? " (" + ec.message() + ")" : "");
        return false;
    }
    if (!ParseSignText(text, out)) {
        if (error)
            *error =
                p.string() + ": not one base64 line of " + std::to_string(out.size()) + " bytes";
        return false;
    }
    return true;
}

bool SaveSecretKeyFile(const std::filesystem::path& p, const TSignSecretKey& sec,
                       std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = p.string() + ": " + why;
        return false;
    };
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return fail(std::strerror(errno));
    std::string text = SignFileText(sec, "Ed25519 secret key: keep it private");
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    ::fsync(fd) == 0;
    const int savedErrno = errno;
    ::close(fd);
    sodium_memzero(text.data(), text.size());
    if (!ok) {
        ::unlink(p.c_str());
        return fail(std::strerror(savedErrno));
    }
    return true;
}

}  // namespace velt
