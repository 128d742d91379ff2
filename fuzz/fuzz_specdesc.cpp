// velt-fuzz-libs: velt_descriptors
// Feeds arbitrary bytes to the descriptor-set loader and, line by line, to the
// descriptor-string reader; only the documented conversion error may escape them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"
#include "platform/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TSpdcSet set;
    int32_t count = 0;
    try {
        set.LoadFromBytes(bytes, count);
    } catch (const velt::EConvertError&) {
    }
    // Whatever was taken must write and label without trouble.
    for (int32_t i = 1; i <= set.NumSpdcs(); ++i) {
        (void)set.GetSpdc(i)->AsString();
        (void)set.GetSpdc(i)->ShortID(true);
        double lo = 0, hi = 0;
        set.SpectralRange(i, lo, hi);
    }
    for (const std::string& line : velt::SplitLines(bytes)) {
        velt::TSpdc d;
        try {
            if (d.ReadDescString(line)) {
                velt::TSpdc back;
                back.ReadDescString(d.AsString());
            }
        } catch (const velt::EConvertError&) {
        }
        (void)d.ShortID(true);
    }
    return 0;
}
