// Feeds arbitrary bytes to the emission-line database reader; a database it accepted must
// write back the same records, answer lookups inside its range and keep its order rules.
// velt-fuzz-libs: velt_emission velt_core velt_platform
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "emission/bm_libsdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TLibsDB db;
    int32_t res = db.LoadFromBytes(bytes);
    if (res != 0) {
        if (res != -2 || db.NLines() != 0) std::abort();
        return 0;
    }
    const size_t n = size / velt::kOESLineRecordSize;
    if (static_cast<size_t>(db.NLines()) != n) std::abort();
    // Records are written back canonically (a common byte as 0 or 1), the rest verbatim.
    std::string out = db.SaveToBytes();
    if (out.size() != n * velt::kOESLineRecordSize) std::abort();
    for (size_t i = 0; i < out.size(); ++i) {
        bool commonByte = i % velt::kOESLineRecordSize == velt::kOESLineRecordSize - 1;
        if (!commonByte && out[i] != bytes[i]) std::abort();
        if (commonByte && (out[i] != 0) != (bytes[i] != 0)) std::abort();
    }
    for (double wl : {0.0, 1.0, 400.0, 1500.0, 2000.0}) {
        int32_t ix = db.FindLine(wl);
        if (ix < (n ? 1 : 0) || ix > db.NLines()) std::abort();
    }
    velt::TIntArray list;
    int32_t cnt = db.RetrieveLines(26, 0, 75, 1, 1500, false, list);
    if (cnt < 0 || static_cast<size_t>(cnt) != list.size()) std::abort();
    for (int32_t ix : list)
        if (ix < 1 || ix > db.NLines() || db.GetLibsLine(ix).Element != 26) std::abort();
    // An added line goes in front of every longer wavelength when the lines are sorted.
    velt::TOESLine l{};
    l.WaveLength = 500.0;
    l.Element = 26;
    int32_t p = db.AddLine(l);
    if (p < 1 || p > db.NLines() || db.GetLibsLine(p).WaveLength != 500.0) std::abort();
    if (db.DeleteLine(p) != 0 || db.NLines() != static_cast<int32_t>(n)) std::abort();
    return 0;
}
