// velt-fuzz-libs: velt_core
// Feeds arbitrary bytes to the attribute map reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/bm_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TMetaData md;
    md.ResizeContainers(2, 2, 1, 1);
    md.Clear();
    md.SetPixAttribRaw(2, 2, 0x01020304);
    const int32_t r = md.LoadPixAttribMapFromBytes(bytes);
    // A rejected file leaves the attributes as they were.
    if (r != 0 && (md.PixAttribArray().SizeX() != 2 || md.PixAttribRaw(2, 2) != 0x01020304))
        __builtin_trap();
    return 0;
}
