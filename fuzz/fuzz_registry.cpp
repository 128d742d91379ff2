// Feeds arbitrary bytes to the registry file parser and checks that what it keeps is a
// fixed point: written and parsed again it gives the same text.
// velt-fuzz-libs: velt_platform
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const velt::TRegistryData first = velt::TRegistryData::Parse(bytes);
    const std::string text = first.Format();
    const velt::TRegistryData second = velt::TRegistryData::Parse(text);
    if (second.Format() != text) std::abort();
    if (second.Keys().size() != first.Keys().size()) std::abort();
    for (const velt::TRegKey& k : first.Keys()) {
        (void)first.SubKeyNames(k.Path);
        for (const velt::TRegValue& v : k.Values)
            if (second.ValueText(k.Path, v.Name) != first.ValueText(k.Path, v.Name)) std::abort();
    }
    return 0;
}
