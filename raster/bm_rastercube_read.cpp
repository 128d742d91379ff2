// TRasterCube: reads on demand (band, spectrum, window, whole cube) through the file mapping
// where the driver offers one, GDAL's RasterIO elsewhere.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster/raster_gdal.h"

namespace velt {

using raster::Fail;
using raster::Load;
using raster::WithType;

namespace {

constexpr int kTile = 64;  // square tiles in which a band is turned into a[x][y]

}  // namespace

void TRasterCube::TImpl::CheckMapping() const {
    if (Guard.Damaged() || MappedData.Damaged())
        Fail(FileName, "the data file was cut short while it was read");
}

void TRasterCube::TImpl::CheckLayer(int32_t layer) const {
    if (!Ds) throw EInOutError("no cube is open");
    if (layer < 1 || layer > SizeL)
        Fail(FileName, "layer " + std::to_string(layer) + " outside 1 .. " + std::to_string(SizeL));
}

void TRasterCube::TImpl::CheckPixel(int32_t x, int32_t y) const {
    if (!Ds) throw EInOutError("no cube is open");
    if (x < 0 || y < 0 || x >= SizeX || y >= SizeY)
        Fail(FileName, "pixel (" + std::to_string(x) + ", " + std::to_string(y) +
                           ") outside 0 .. " + std::to_string(SizeX - 1) + " x 0 .. " +
                           std::to_string(SizeY - 1));
}

void TRasterCube::TImpl::Band(int32_t layer, TDouble2DArray& a) const {
    a.Resize(SizeX, SizeY);
    if (!Maps.empty()) {
        const unsigned char* base = Base[static_cast<size_t>(layer - 1)];
        WithType(Type, [&](auto tag) {
            using T = decltype(tag);
            // Tiles of kTile x kTile: the file's rows and a's columns both stay in cache.
            for (int32_t y0 = 0; y0 < SizeY; y0 += kTile)
                for (int32_t x0 = 0; x0 < SizeX; x0 += kTile) {
                    const int32_t x1 = std::min(SizeX, x0 + kTile),
                                  y1 = std::min(SizeY, y0 + kTile);
                    for (int32_t x = x0; x < x1; ++x) {
                        const unsigned char* col = base + x * PixelSpace;
                        double* out = a[x];
                        for (int32_t y = y0; y < y1; ++y) out[y] = Load<T>(col + y * LineSpace);
                    }
                }
        });
        return;
    }
    raster::TQuietGdal quiet;
    const auto col = static_cast<GSpacing>(sizeof(double)) * SizeY;
    if (Ds->GetRasterBand(layer)->RasterIO(GF_Read, 0, 0, SizeX, SizeY, a.Data(), SizeX, SizeY,
                                           GDT_Float64, col, sizeof(double), nullptr) != CE_None)
        Fail(FileName, raster::LastGdalError("reading layer " + std::to_string(layer) + " failed"));
}

void TRasterCube::TImpl::Spectrum(int32_t x, int32_t y, TDoubleArray& s) const {
    s.resize(static_cast<size_t>(SizeL));
    if (!Maps.empty()) {
        const int64_t at = y * LineSpace + x * PixelSpace;
        WithType(Type, [&](auto tag) {
            using T = decltype(tag);
            for (size_t l = 0; l < s.size(); ++l) s[l] = Load<T>(Base[l] + at);
        });
        return;
    }
    raster::TQuietGdal quiet;
    if (Ds->RasterIO(GF_Read, x, y, 1, 1, s.data(), 1, 1, GDT_Float64, SizeL, nullptr,
                     sizeof(double), sizeof(double), sizeof(double), nullptr) != CE_None)
        Fail(FileName, raster::LastGdalError("reading the spectrum failed"));
}

void TRasterCube::TImpl::SpectrumByRead(int64_t at, TDoubleArray& s) const {
    WithType(Type, [&](auto tag) {
        using T = decltype(tag);
        unsigned char v[sizeof(T)];
        for (size_t l = 0; l < s.size(); ++l) {
            const auto off =
                static_cast<off_t>(ImageOffset + static_cast<int64_t>(l) * BandSpace + at);
            if (::pread(RawFd, v, sizeof v, off) != static_cast<ssize_t>(sizeof v))
                Fail(FileName, "reading the spectrum failed (layer " + std::to_string(l + 1) + ")");
            s[l] = Load<T>(v);
        }
    });
}

void TRasterCube::TImpl::Window(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0,
                                int32_t l1, TDouble3DArray& a) const {
    const int32_t nl = l1 - l0 + 1;
    a.Resize(w, h, nl);
    if (!Maps.empty()) {
        WithType(Type, [&](auto tag) {
            using T = decltype(tag);
            for (int32_t x = 0; x < w; ++x)
                for (int32_t y = 0; y < h; ++y) {
                    const int64_t at = (y0 + y) * LineSpace + (x0 + x) * PixelSpace;
                    double* out = &a[x][y][0];
                    for (int32_t k = 0; k < nl; ++k)
                        out[k] = Load<T>(Base[static_cast<size_t>(l0 - 1 + k)] + at);
                }
        });
        return;
    }
    std::vector<int> bands(static_cast<size_t>(nl));
    for (int32_t k = 0; k < nl; ++k) bands[static_cast<size_t>(k)] = l0 + k;
    raster::TQuietGdal quiet;
    const auto d = static_cast<GSpacing>(sizeof(double));
    if (Ds->RasterIO(GF_Read, x0, y0, w, h, &a[0][0][0], w, h, GDT_Float64, nl, bands.data(),
                     d * h * nl, d * nl, d, nullptr) != CE_None)
        Fail(FileName, raster::LastGdalError("reading the window failed"));
}

void TRasterCube::TImpl::All(TMat4D& cube) const {
    cube.Resize(SizeX, SizeY, SizeL, 1);
    double* dst = cube.Data();
    const size_t plane = static_cast<size_t>(SizeX) * static_cast<size_t>(SizeY);
    if (!Maps.empty()) {
        WithType(Type, [&](auto tag) {
            using T = decltype(tag);
            for (int32_t l = 0; l < SizeL; ++l)
                for (int32_t y = 0; y < SizeY; ++y) {
                    const unsigned char* row = Base[static_cast<size_t>(l)] + y * LineSpace;
                    double* out =
                        dst + static_cast<size_t>(l) * plane + static_cast<size_t>(y) * SizeX;
                    for (int32_t x = 0; x < SizeX; ++x) out[x] = Load<T>(row + x * PixelSpace);
                }
        });
        return;
    }
    raster::TQuietGdal quiet;
    const auto d = static_cast<GSpacing>(sizeof(double));
    if (Ds->RasterIO(GF_Read, 0, 0, SizeX, SizeY, dst, SizeX, SizeY, GDT_Float64, SizeL, nullptr, d,
                     d * SizeX, d * static_cast<GSpacing>(plane), nullptr) != CE_None)
        Fail(FileName, raster::LastGdalError("reading the cube failed"));
}

void TRasterCube::TImpl::Pixels(int32_t x0, int32_t y0, int32_t w, int32_t h,
                                const std::vector<int32_t>& layers, double* out) const {
    const size_t n = layers.size();
    if (n == 0) return;
    if (!Maps.empty()) {
        WithType(Type, [&](auto tag) {
            using T = decltype(tag);
            // Pixel interleave: a pixel's layers lie side by side; else a layer's row does.
            const bool pixelFirst = Interleave == "bip";
            // Layers that follow each other in one mapping of the raw file, side by side:
            // a pixel's values are one run of T.
            bool run = pixelFirst && Maps.size() == 1 && BandSpace == sizeof(T);
            for (size_t k = 1; k < n && run; ++k)
                run = layers[k] == layers[0] + static_cast<int32_t>(k);
            for (int32_t y = 0; y < h; ++y) {
                const int64_t row = (y0 + y) * LineSpace + x0 * PixelSpace;
                double* dst = out + static_cast<size_t>(y) * static_cast<size_t>(w) * n;
                if (run) {
                    const unsigned char* src = Base[static_cast<size_t>(layers[0] - 1)] + row;
                    for (int32_t x = 0; x < w; ++x) {
                        const unsigned char* v = src + x * PixelSpace;
                        double* d = dst + static_cast<size_t>(x) * n;
                        for (size_t k = 0; k < n; ++k) d[k] = Load<T>(v + k * sizeof(T));
                    }
                    continue;
                }
                if (pixelFirst) {
                    for (int32_t x = 0; x < w; ++x)
                        for (size_t k = 0; k < n; ++k)
                            dst[static_cast<size_t>(x) * n + k] = Load<T>(
                                Base[static_cast<size_t>(layers[k] - 1)] + row + x * PixelSpace);
                    continue;
                }
                // Sixteen layers at a time: each pixel's write stays within two cache lines
                // while sixteen rows of the file stream in.
                constexpr size_t kBlock = 16;
                const unsigned char* src[kBlock];
                for (size_t k0 = 0; k0 < n; k0 += kBlock) {
                    const size_t nb = std::min(kBlock, n - k0);
                    for (size_t k = 0; k < nb; ++k)
                        src[k] = Base[static_cast<size_t>(layers[k0 + k] - 1)] + row;
                    for (int32_t x = 0; x < w; ++x) {
                        double* d = dst + static_cast<size_t>(x) * n + k0;
                        const int64_t at = x * PixelSpace;
                        for (size_t k = 0; k < nb; ++k) d[k] = Load<T>(src[k] + at);
                    }
                }
            }
        });
        return;
    }
    std::vector<int> bands(layers.begin(), layers.end());
    raster::TQuietGdal quiet;
    const auto d = static_cast<GSpacing>(sizeof(double));
    const auto nl = static_cast<GSpacing>(n);
    if (Ds->RasterIO(GF_Read, x0, y0, w, h, out, w, h, GDT_Float64, static_cast<int>(n),
                     bands.data(), d * nl, d * nl * w, d, nullptr) != CE_None)
        Fail(FileName, raster::LastGdalError("reading the pixels failed"));
}

void TRasterCube::ReadPixels(int32_t x0, int32_t y0, int32_t w, int32_t h,
                             const std::vector<int32_t>& layers, double* out) const {
    const TImpl& d = *FImpl;
    std::unique_lock<std::mutex> g(FImpl->Lock);
    d.CheckArea(x0, y0, w, h);
    for (int32_t l : layers) d.CheckLayer(l);
    // The mapping is only read: readers of a mapped cube need not wait for each other.
    if (!d.Maps.empty()) g.unlock();
    d.Pixels(x0, y0, w, h, layers, out);
    d.CheckMapping();
}

void TRasterCube::ReleaseRows(int32_t y0, int32_t h) const {
    const TImpl& d = *FImpl;
    if (d.Maps.size() != 1 || h < 1 || y0 < 0 || y0 + h > d.SizeY) return;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The whole pages inside [a, b): those at the ends may hold values of other rows.
    auto release = [&](const unsigned char* a, const unsigned char* b) {
        const uintptr_t lo = (reinterpret_cast<uintptr_t>(a) + page - 1) / page * page;
        const uintptr_t hi = reinterpret_cast<uintptr_t>(b) / page * page;
        if (hi > lo) ::madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_DONTNEED);
    };
    const int64_t from = y0 * d.LineSpace, to = (int64_t{y0} + h) * d.LineSpace;
    // Lines that hold every band (BIL, BIP) lie in one run; a BSQ band's rows in one each.
    if (d.BandSpace * (d.SizeL - 1) < d.LineSpace) {
        release(d.Base[0] + from, d.Base[0] + to);
        return;
    }
    for (const unsigned char* base : d.Base) release(base + from, base + to);
}

std::vector<double> TRasterCube::ReadPixels(int32_t x0, int32_t y0, int32_t w, int32_t h,
                                            const std::vector<int32_t>& layers) const {
    {
        std::lock_guard<std::mutex> g(FImpl->Lock);
        if (w < 1 || h < 1) Fail(FImpl->FileName, "an empty window");
        const uint64_t need = sizeof(double) * static_cast<uint64_t>(w) * static_cast<uint64_t>(h) *
                              static_cast<uint64_t>(layers.size());
        const uint64_t avail = raster::AvailableMemory();
        if (avail != 0 && need > avail)
            Fail(FImpl->FileName, "the window needs " + std::to_string(need) + " bytes, " +
                                      std::to_string(avail) + " are available");
    }
    std::vector<double> v(static_cast<size_t>(w) * static_cast<size_t>(h) * layers.size());
    ReadPixels(x0, y0, w, h, layers, v.data());
    return v;
}

void TRasterCube::ReadBand(int32_t layer, TDouble2DArray& a) const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    FImpl->CheckLayer(layer);
    FImpl->Band(layer, a);
    FImpl->CheckMapping();
}

TDouble2DArray TRasterCube::ReadBand(int32_t layer) const {
    TDouble2DArray a;
    ReadBand(layer, a);
    return a;
}

void TRasterCube::ReadSpectrum(int32_t x, int32_t y, TDoubleArray& s) const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    FImpl->CheckPixel(x, y);
    FImpl->Spectrum(x, y, s);
    FImpl->CheckMapping();
}

TDoubleArray TRasterCube::ReadSpectrum(int32_t x, int32_t y) const {
    TDoubleArray s;
    ReadSpectrum(x, y, s);
    return s;
}

TDoubleArray TRasterCube::ReadSpectrumDirect(int32_t x, int32_t y) const {
    TDoubleArray s;
    std::lock_guard<std::mutex> g(FImpl->Lock);
    FImpl->CheckPixel(x, y);
    s.resize(static_cast<size_t>(FImpl->SizeL));
    if (FImpl->RawFd >= 0)
        FImpl->SpectrumByRead(y * FImpl->LineSpace + x * FImpl->PixelSpace, s);
    else
        FImpl->Spectrum(x, y, s);
    FImpl->CheckMapping();
    return s;
}

void TRasterCube::ReadWindow(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t firstLayer,
                             int32_t lastLayer, TDouble3DArray& a) const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    const TImpl& d = *FImpl;
    d.CheckWindow(x0, y0, w, h, firstLayer, lastLayer);
    const uint64_t need = sizeof(double) * static_cast<uint64_t>(w) * static_cast<uint64_t>(h) *
                          static_cast<uint64_t>(lastLayer - firstLayer + 1);
    const uint64_t avail = raster::AvailableMemory();
    if (avail != 0 && need > avail)
        Fail(d.FileName, "the window needs " + std::to_string(need) + " bytes, " +
                             std::to_string(avail) + " are available");
    d.Window(x0, y0, w, h, firstLayer, lastLayer, a);
    d.CheckMapping();
}

void TRasterCube::LoadAll(TMat4D& cube, uint64_t maxBytes) const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    const TImpl& d = *FImpl;
    if (!d.Ds) throw EInOutError("no cube is open");
    const uint64_t need = sizeof(double) * static_cast<uint64_t>(d.SizeX) *
                          static_cast<uint64_t>(d.SizeY) * static_cast<uint64_t>(d.SizeL);
    const uint64_t limit = maxBytes != 0 ? maxBytes : raster::AvailableMemory();
    if (need > limit)
        Fail(d.FileName, "the whole cube needs " + std::to_string(need) +
                             " bytes as doubles, more than the " + std::to_string(limit) +
                             " bytes allowed; read it by bands, spectra or windows");
    d.All(cube);
    d.CheckMapping();
}

}  // namespace velt
