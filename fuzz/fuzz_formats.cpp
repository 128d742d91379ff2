// The file-kind recogniser and the summaries of velt info / velt check on arbitrary bytes:
// recognition from the first bytes must agree whether it sees them in memory or in a file,
// and summarising a file of any content gives a summary or an error, nothing else.
// velt-fuzz-libs: velt_formats
#include <cstdint>
#include <string>
#include <string_view>

#include "formats/bm_formats.h"
#include "fuzz/fuzz_scratch_dir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string_view head = bytes.substr(0, velt::kRecogniseBytes);
    const velt::TDataFileKind kind = velt::RecogniseDataFile(head, static_cast<int64_t>(size));
    if (kind >= velt::kDataFileKindCount) __builtin_trap();
    // The same bytes as a file of unknown extension: the summaries of both depths.
    const std::string file = velt_fuzz::PutScratchFile("input.bin", bytes);
    for (const bool full : {false, true}) {
        const velt::TFileSummary s = velt::SummariseDataFile(file, full);
        if (s.Kind >= velt::kDataFileKindCount) __builtin_trap();
        if (s.Code != 0 && s.Error.empty()) __builtin_trap();  // every failure says why
        // A kind found in memory is found in the file as well (GDAL may add raster kinds).
        if (kind != velt::dfUnknown && s.Kind != kind) __builtin_trap();
    }
    return 0;
}
