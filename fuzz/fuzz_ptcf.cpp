// Feeds arbitrary bytes to the classifier data companion reader, with and without the
// sizes a particle file expects, and checks that accepted data fits the input.
// velt-fuzz-libs: velt_particles velt_core
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "particles/bm_particles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (int expect = 0; expect < 2; ++expect) {
        velt::TDouble3DArray d;
        const int32_t r = expect ? velt::TParticles::ParseCFRawDataFile(bytes, d, 2, 3, 1)
                                 : velt::TParticles::ParseCFRawDataFile(bytes, d);
        if (r != 0 && r != 1 && r != -3) std::abort();
        if (r != 0) {
            if (d.SizeX() != 0 || d.SizeZ() != 0) std::abort();  // left unchanged
            continue;
        }
        const uint64_t n = static_cast<uint64_t>(d.SizeX()) * static_cast<uint64_t>(d.SizeY()) *
                           static_cast<uint64_t>(d.SizeZ());
        if (d.SizeZ() == 0 || 4096 + n * 8 > size) std::abort();
    }
    return 0;
}
