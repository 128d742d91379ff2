// Feeds arbitrary bytes to the feature configuration reader of the particle list; a
// configuration it accepts must write and read back to the same text.
// velt-fuzz-libs: velt_particles
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "particles/bm_particles.h"
#include "platform/exceptions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::TParticles first;
    if (first.LoadFeatureConfigFromBytes(bytes) != 0) return 0;
    const std::string text = first.FormatFeatureConfig();
    velt::TParticles second;
    if (second.LoadFeatureConfigFromBytes(text) != 0) std::abort();
    if (second.FormatFeatureConfig() != text) std::abort();
    return 0;
}
