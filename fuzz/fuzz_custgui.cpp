// Feeds arbitrary bytes to the customisation file reader; whatever it accepts must be
// written and read back to the same file.
// velt-fuzz-libs: velt_startup
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz_scratch_dir.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "startup/commdata_custgui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TCustGUIProps first;
    try {
        first.LoadFromText(bytes);
    } catch (const velt::EConvertError&) {
        return 0;  // a gradient that is no number: the documented refusal
    }
    const auto a = velt_fuzz::ScratchDir() / "a.cust", b = velt_fuzz::ScratchDir() / "b.cust";
    first.SaveToFile(a);
    velt::TCustGUIProps second;
    second.LoadFromFile(a);
    second.SaveToFile(b);
    std::string ta, tb;
    if (!velt::ReadFileBytes(a, ta) || !velt::ReadFileBytes(b, tb) || ta != tb) std::abort();
    return 0;
}
