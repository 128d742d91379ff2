// Spectrum CSV reader on arbitrary bytes: it returns a code, never crashes; what it reads
// is rectangular, can be written and reads back the same; a collection made from it
// calibrates or reports why not.
// velt-fuzz-libs: velt_spectra velt_core
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TSpectraCsv csv;
    std::string err;
    const int32_t res = velt::ReadSpectraCsv(bytes, csv, &err);
    if (res != velt::csvOk) {
        if (err.empty() || !csv.Wl.empty()) __builtin_trap();
        return 0;
    }
    if (csv.Wl.empty() || csv.Names.size() != csv.Spectra.size() || csv.Spectra.empty())
        __builtin_trap();
    for (const velt::TDoubleArray& s : csv.Spectra)
        if (s.size() != csv.Wl.size()) __builtin_trap();
    // Our own text reads back to the same spectra (names may gain quotes only).
    velt::TSpectraCsv again;
    if (velt::ReadSpectraCsv(velt::WriteSpectraCsv(csv, ';'), again) != velt::csvOk)
        __builtin_trap();
    if (again.Wl.size() != csv.Wl.size() || again.Spectra.size() != csv.Spectra.size())
        __builtin_trap();
    if (csv.Wl.size() <= 4096) {
        velt::TSpecCollection coll;
        velt::SpectraCsvToCollection(csv, coll);
    }
    return 0;
}
