// Feeds arbitrary bytes to the language-file reader of the translation engine and to the
// language choice; the entries it keeps must translate and write without trouble.
// velt-fuzz-libs: velt_uitext
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "uitext/Babelfish2000.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const int lang = velt::ItlBytesLanguage(bytes);
    if (lang < 1 || lang > 4) std::abort();
    velt::TBabelfish2000 engine("Veltrano");
    engine.LoadFromBytes(bytes);
    for (int i = 0; i < engine.Count() && i < 64; ++i)
        (void)engine.Translate(engine.Key(i), {"<%2%>", "p2"});
    return 0;
}
