// Spectra collection reader on arbitrary bytes: only the documented conversion and
// input/output errors may leave it, and a loaded collection can be written again.
// velt-fuzz-libs: velt_spectra velt_core
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bm_metadata.h"
#include "platform/exceptions.h"
#include "spectra/bm_speccoll.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TSpecCollection c;
    try {
        c.LoadFromBytes(bytes, [](velt::TComponent*, int32_t) {});
    } catch (const velt::EConvertError&) {
    } catch (const velt::EInOutError&) {
    }
    int32_t n = 0;
    std::string name;
    velt::TSpecCollection::LoadHeaderFromBytes(bytes, n, name);
    // Whatever was read must stay usable: conversions, copies and the writer.
    for (int32_t l = 0; l <= c.NLayers() + 1 && l < 64; ++l) {
        double resid = 0;
        c.WLToIndex(c.IndexToWL(l), c.GetGroupNr(l), resid);
    }
    velt::TSpecCollection copy;
    copy.Assign(c);
    for (int32_t i = 0; i < c.NSpectra(); ++i) c.GetItem(i)->GetCateg(1);
    // Bind the loaded calibration as if it came from a cube, write, and read our own
    // text back: that must never fail.
    velt::TMetaData md;
    c.CopyWLSclParsToMetaData(md);
    md.SetSizeL(c.NLayers());
    c.InitCalib(md);
    std::string out;
    if (!c.SaveToBytes(out)) __builtin_trap();
    velt::TSpecCollection again;
    try {
        if (again.LoadFromBytes(out) != c.NSpectra()) __builtin_trap();
    } catch (const velt::Exception&) {
        __builtin_trap();
    }
    return 0;
}
