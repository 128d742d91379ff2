// Feeds arbitrary bytes to the branding definition reader as the one branding file of a
// home directory. Inputs whose first byte is odd get a header with the right digest put
// before the rest, so that the settings behind the digest check are read as well.
// velt-fuzz-libs: velt_startup
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_scratch_dir.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/text.h"
#include "startup/branding_digest.h"
#include "startup/commdata_branding.h"
#include "startup/commdata_custgui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    static const bool ready = [] {
        velt::HomeDir = velt_fuzz::ScratchDir().string() + "/";
        ::setenv("VELTRANO_REGISTRY", (velt_fuzz::ScratchDir() / "registry.reg").c_str(), 1);
        return true;
    }();
    (void)ready;
    std::string file(bytes);
    if (!bytes.empty() && (bytes[0] & 1) != 0) {
        const std::string_view rest = bytes.substr(1);
        file = "[veltbranding]\r\ndigest=" +
               velt::BrandingDigest(velt::SplitLines(velt::Cp1252ToUtf8(rest))) + "\r\n" +
               std::string(rest);
    }
    if (!velt::WriteFileAtomic(velt_fuzz::ScratchDir() / "veltbranding_fuzz.txt", file))
        std::abort();
    velt::TCustGUIProps cust;
    try {
        const int32_t r = velt::ReadBrandingDefinition(cust);
        if (r != velt::BrandingError || r > 0 || r < -9) std::abort();
    } catch (const velt::EConvertError&) {
        // a gradient type that is no number: the documented refusal
    }
    return 0;
}
