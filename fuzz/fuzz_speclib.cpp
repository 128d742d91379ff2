// The ENVI spectral library reader (TEnviSpecLibFile) on arbitrary bytes: the header is the
// text before the first NUL byte, the data file the bytes after it, both written as files
// beside each other. Opening gives a library whose spectra all read within the data file,
// or an EInOutError with a message.
// velt-fuzz-libs: velt_raster
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_scratch_dir.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t nul = bytes.find('\0');
    const std::string_view header = bytes.substr(0, nul);
    const std::string_view raw =
        nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
    velt_fuzz::PutScratchFile("lib.hdr", header);
    const std::string file = velt_fuzz::PutScratchFile("lib.sli", raw);
    velt::TEnviSpecLibFile lib;
    try {
        lib.Open(file);
    } catch (const velt::EInOutError& e) {
        if (std::string_view(e.what()).empty()) __builtin_trap();
        return 0;
    }
    const int32_t n = lib.NSpectra(), nl = lib.NLayers();
    if (n < 1 || nl < 1 || lib.Names().size() != static_cast<size_t>(n)) __builtin_trap();
    if (lib.Wavelengths().size() != static_cast<size_t>(nl)) __builtin_trap();
    // The opening checked the data's size: every spectrum is there.
    if (static_cast<uint64_t>(n) * static_cast<uint64_t>(nl) > raw.size()) __builtin_trap();
    velt::TDoubleArray s;
    for (int32_t i = 0; i < n; ++i) {
        lib.ReadSpectrum(i, s);
        if (s.size() != static_cast<size_t>(nl)) __builtin_trap();
    }
    return 0;
}
