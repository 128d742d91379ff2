// Feeds arbitrary bytes to the particle file reader (the part after a "\0PTCF\0" marker, if
// any, as the classifier data companion) and checks that a list it accepted is written
// and read back to the same file.
// velt-fuzz-libs: velt_particles velt_core
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "particles/bm_particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view all(reinterpret_cast<const char*>(data), size);
    static const std::string_view kMarker("\0PTCF\0", 6);
    std::string_view text = all, cf;
    const size_t m = all.find(kMarker);
    if (m != std::string_view::npos) {
        text = all.substr(0, m);
        cf = all.substr(m + kMarker.size());
    }
    velt::TParticles P;
    std::string id, ref;
    int32_t sx = 0, sy = 0;
    int32_t r = P.LoadFromBytes(text, m != std::string_view::npos ? &cf : nullptr, id, sx, sy, ref);
    if (r == -1 && (sx != 0 || sy != 0))  // the size check: try again with the file's size
        r = P.LoadFromBytes(text, m != std::string_view::npos ? &cf : nullptr, id, sx, sy, ref);
    if (r != 0) {
        if (P.NClasses() != 0 || P.NParticles() != 0) std::abort();
        return 0;
    }
    if (P.NClasses() == 0) return 0;  // a list without classes is not written
    const std::string once = P.FormatParticleFile(id, ref);
    velt::TParticles Q;
    std::string id2, ref2;
    int32_t sx2 = P.PartImgSizeX(), sy2 = P.PartImgSizeY();
    if (Q.LoadFromBytes(once, nullptr, id2, sx2, sy2, ref2) != 0) std::abort();
    if (Q.FormatParticleFile(id2, ref2) != once) std::abort();
    return 0;
}
