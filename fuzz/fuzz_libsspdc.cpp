// Feeds arbitrary bytes to the reader of the LIBS line descriptor file "libs_spdc.txt".
// velt-fuzz-libs: velt_startup
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "startup/commdata_env.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    velt::ReadLibsSpdcText(bytes);
    return 0;
}
