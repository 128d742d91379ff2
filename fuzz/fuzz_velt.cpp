// velt-fuzz-libs: velt_core
// Feeds arbitrary bytes to the metadata file readers: the header scan, then the full
// reader on an object sized from that header (small sizes only; 4 x 3 x 14 x 1 else).
// Whatever loads is written and read once more, so the writer meets every state the
// reader can produce.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/bm_metadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    int32_t v = 0, x = 0, y = 0, l = 0, t = 0;
    if (velt::ParseMetaHeader(bytes, v, x, y, l, t) != 0 || x < 0 || y < 0 || l < 0 || t < 0 ||
        x > 64 || y > 64 || l > 64 || t > 64) {
        x = 4;
        y = 3;
        l = 14;
        t = 1;
    }
    velt::TMetaData md;
    md.ResizeContainers(x, y, l, t);
    md.Clear();
    if (md.LoadFromBytes(bytes, "/nonexistent/fuzz/cube.velt") != 0) return 0;
    // Reading the calibration back exercises the pieces the reader built.
    for (int i = 0; i <= 15; ++i) md.IndexToWorld(velt::dimL, i);
    md.WorldToIndex(velt::dimX, 1.5, 0);
    const std::string text = md.FormatMetaData();
    velt::TMetaData again;
    again.ResizeContainers(x, y, l, t);
    again.Clear();
    again.LoadFromBytes(text, "/nonexistent/fuzz/cube.velt");
    return 0;
}
