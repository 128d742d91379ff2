// The update's signature file (with its sequence number) and the key files on arbitrary
// bytes: a text that reads as a key or signature writes back to the same value, and a
// signature text never verifies more than the exact bytes and sequence it was made for.
// velt-fuzz-libs: velt_dialogs
#include <cstdint>
#include <string>
#include <string_view>

#include "dialogs/update.h"
#include "platform/signature.h"

namespace {

// The public half of tests/data/dialogs/update_test_key.sec.
constexpr std::string_view kTestKey = "IBVbzR/loshk824GrhIkNhIBl96YYktOI/6Ns/h60E4=";

template <size_t N>
void KeyRoundTrip(std::string_view text) {
    std::array<uint8_t, N> k{};
    if (!velt::ParseSignText(text, k)) return;
    std::array<uint8_t, N> again{};
    if (!velt::ParseSignText(velt::SignFileText(k, "key"), again) || again != k) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    KeyRoundTrip<32>(text);  // public key
    KeyRoundTrip<64>(text);  // secret key or signature
    velt::TSignSecretKey sec{};
    velt::TSignPublicKey pub{};
    if (velt::ParseSignText(text, sec)) velt::PublicKeyOf(sec, pub);
    velt::UpdatePublicKey(text, false);

    velt::TSequencedSignature sig{};
    if (velt::ParseSequencedSignText(text, sig)) {
        velt::TSequencedSignature again{};
        if (!velt::ParseSequencedSignText(velt::SequencedSignFileText(sig, "s"), again) ||
            again.Sig != sig.Sig || again.Sequence != sig.Sequence)
            __builtin_trap();
    }
    // Against the test key: whatever the text, a list is verified only with a reason-free
    // result, and never when the last sequence seen is above the text's.
    const velt::TUpdateKey key = velt::UpdatePublicKey(kTestKey, false);
    const std::string s(text);
    std::string reason;
    uint64_t seq = 0;
    const velt::TUpdateTrust t =
        velt::VerifyUpdateDefinition("4.40\r\n", &s, key, &reason, sig.Sequence + 1, &seq);
    if (t == velt::utVerified) __builtin_trap();
    if (t == velt::utNotVerified && reason.empty()) __builtin_trap();
    return 0;
}
