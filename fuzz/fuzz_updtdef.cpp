// Feeds arbitrary bytes to the reading of an update definition file, its signature and
// its table entries. An input may hold a signature file and a definition file separated
// by a line "--sig--"; otherwise the whole input is both.
// velt-fuzz-libs: velt_dialogs
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogs/update.h"
#include "platform/environment.h"
#include "platform/signature.h"
#include "platform/text.h"

namespace {

// The public half of tests/data/dialogs/update_test_key.sec, which signed the seeds.
constexpr std::string_view kTestKey = "IBVbzR/loshk824GrhIkNhIBl96YYktOI/6Ns/h60E4=";

void CheckSignature(std::string_view sigText, std::string_view definition) {
    velt::TSignature sig{};
    if (velt::ParseSignText(sigText, sig)) {
        velt::TSignature again{};
        if (!velt::ParseSignText(velt::Base64Text(sig), again) || again != sig) std::abort();
    }
    const velt::TUpdateKey key = velt::UpdatePublicKey(kTestKey, false);
    if (!key.Valid) std::abort();
    const std::string s(sigText);
    std::string reason;
    const velt::TUpdateTrust t = velt::VerifyUpdateDefinition(definition, &s, key, &reason);
    if (t == velt::utUnsigned) std::abort();  // a key is configured
    if (t == velt::utNotVerified && reason.empty()) std::abort();
    if (t == velt::utVerified) {
        // The signature covers every byte: one more byte is no longer signed.
        if (velt::VerifyUpdateDefinition(std::string(definition) + "\n", &s, key) ==
            velt::utVerified)
            std::abort();
    }
}

void CheckDefinition(std::string_view bytes) {
    velt::TUpdateDefinition def;
    const int32_t r = velt::ParseUpdateDefinition(bytes, def);
    if (r != 0 && r != velt::udErrBadVersion && r != velt::udErrNoDefinition) std::abort();
    const velt::TRLData& d = def.Table;
    if (r != 0 || def.Version == "0.00") {
        if (d.NumRows() != 0 || d.NumCols() != 0) std::abort();
        return;
    }
    if (d.NumCols() < 3 || !d.CheckedColumn(1)) std::abort();
    for (int row = 1; row <= d.NumRows(); ++row) {
        const std::string entry = d.Elem(1, row).substr(d.Elem(1, row).empty() ? 0 : 1);
        const velt::TUpdateEntry e = velt::ParseUpdateEntry(entry);
        // A safe entry lies below one of the installation's directories.
        if (e.Safe && e.LocalPath.rfind("/inst/", 0) != 0) std::abort();
        if (e.Safe && e.LocalPath.find("/../") != std::string::npos) std::abort();
        int64_t size = 0;
        uint32_t crc = 0;
        velt::TSha256 sha{};
        bool present = false;
        velt::ParseUpdateSize(d.Elem(2, row), size);
        velt::ParseUpdateCrc(d.Elem(3, row), crc);
        if (velt::ParseUpdateSha256(d.Elem(4, row), sha, present) && present) {
            // Letter case does not matter in the hexadecimal digits.
            velt::TSha256 upper{};
            if (!velt::ParseSha256Hex(velt::UpperCase(d.Elem(4, row)), upper) || upper != sha)
                std::abort();
        }
        if (size < 0 || size > velt::kMaxUpdateFileSize) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    velt::HomeDir = "/inst/home/";
    velt::WorkDir = "/inst/work/";
    velt::DBDir = "/inst/db/";
    velt::ScriptDir = "/inst/scripts/";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    constexpr std::string_view kSplit = "\n--sig--\n";
    const size_t at = input.find(kSplit);
    const std::string_view sig = at == std::string_view::npos ? input : input.substr(0, at);
    const std::string_view def =
        at == std::string_view::npos ? input : input.substr(at + kSplit.size());
    CheckSignature(sig, def);
    CheckDefinition(def);
    return 0;
}
