// Feeds arbitrary bytes to the ".colmap" reader and checks that a palette it read writes
// and reads back the same.
// velt-fuzz-libs: velt_dialogs
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "dialogs/colmapfile.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TColorPalette pal;
    bool ok = true;
    try {
        velt::ReadColMap(bytes, pal);
    } catch (const velt::EInOutError&) {
        ok = false;
    }
    // Whatever was read, the end rows are pivots and nothing lies outside the palette.
    if (ok && (!pal.Pivot(1) || !pal.Pivot(velt::kPaletteSize))) std::abort();
    const std::string written = velt::ColMapFileBytes(pal);
    velt::TColorPalette again;
    velt::ReadColMap(written, again);
    if (!(again == pal)) std::abort();
    return 0;
}
