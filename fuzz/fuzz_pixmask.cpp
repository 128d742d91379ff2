// velt-fuzz-libs: velt_core
// Feeds arbitrary bytes to the mask file reader. The object is sized to the dimensions the
// header claims (when small) so that the data path is reached as well as the rejections.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bm_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto le32 = [&](size_t at) -> int32_t {
        if (at + 4 > size) return 0;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k)
            v |= static_cast<uint32_t>(data[at + static_cast<size_t>(k)]) << (8 * k);
        return static_cast<int32_t>(v);
    };
    const int32_t cols = le32(0), rows = le32(4);
    velt::TMetaData md;
    if (cols >= 0 && rows >= 0 && cols <= 256 && rows <= 256)
        md.ResizeContainers(cols, rows, 1, 1);
    else
        md.ResizeContainers(3, 2, 1, 1);
    md.Clear();
    md.SetPixMask(1, 1, 0xA5A5A5A5u);
    std::string id;
    const int32_t r = md.LoadPixMaskFromBytes(bytes, id);
    // A rejected file leaves the masks as they were.
    if (r != 0 && md.PixMask(1, 1) != 0xA5A5A5A5u && md.SizeX() > 0 && md.SizeY() > 0)
        __builtin_trap();
    return 0;
}
