// ENVI cubes from memory on arbitrary bytes: the header is the text before the first NUL byte,
// the data file the bytes after it. Opening either gives a cube whose reads stay inside it, or
// an EInOutError with a message; nothing else escapes and nothing is allocated from the
// header's numbers before they are checked against the data.
// velt-fuzz-libs: velt_raster
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t nul = bytes.find('\0');
    const std::string_view header = bytes.substr(0, nul);
    const std::string_view raw =
        nul == std::string_view::npos ? std::string_view() : bytes.substr(nul + 1);
    velt::TRasterCube cube;
    try {
        cube.OpenEnviBytes(header, raw);
    } catch (const velt::EInOutError& e) {
        if (std::string_view(e.what()).empty() || cube.IsOpen()) __builtin_trap();
        return 0;
    }
    const int32_t nx = cube.SizeX(), ny = cube.SizeY(), nl = cube.SizeL();
    if (nx < 1 || ny < 1 || nl < 1) __builtin_trap();
    // The data holds every value, so a band, a spectrum and a window are no larger than it.
    const uint64_t values =
        static_cast<uint64_t>(nx) * static_cast<uint64_t>(ny) * static_cast<uint64_t>(nl);
    if (values * static_cast<uint64_t>(cube.BytesPerValue()) > raw.size()) __builtin_trap();
    try {
        const velt::TDouble2DArray a = cube.ReadBand(nl);
        if (a.SizeX() != nx || a.SizeY() != ny) __builtin_trap();
        // The band in the file's order holds the same values, row by row.
        const std::vector<double> rows = cube.ReadBandRowsAs<double>(nl);
        for (int32_t x = 0; x < nx; ++x)
            for (int32_t y = 0; y < ny; ++y) {
                const double r =
                    rows[static_cast<size_t>(y) * static_cast<size_t>(nx) + static_cast<size_t>(x)];
                if (r != a[x][y] && !(std::isnan(r) && std::isnan(a[x][y]))) __builtin_trap();
            }
        std::vector<unsigned char> line(static_cast<size_t>(nx) * static_cast<size_t>(nl) *
                                        static_cast<size_t>(cube.BytesPerValue()));
        cube.ReadWindowRows(0, ny - 1, nx, 1, 1, nl, line.data());
        const velt::TDoubleArray s = cube.ReadSpectrum(nx - 1, ny - 1);
        if (s.size() != static_cast<size_t>(nl)) __builtin_trap();
        velt::TDouble3DArray w;
        cube.ReadWindow(0, 0, nx, 1, 1, nl, w);
        if (w.SizeX() != nx || w.SizeZ() != nl) __builtin_trap();
        if (!cube.Wavelengths().empty() && cube.Wavelengths().size() != static_cast<size_t>(nl) &&
            !cube.IsSpectralLibrary())
            __builtin_trap();
    } catch (const velt::EInOutError&) {
        // GDAL may still fail a read of odd data (a message, no crash).
    }
    return 0;
}
