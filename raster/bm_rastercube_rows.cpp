// TRasterCube: band and window reads in the file's own order (rows first) and data type,
// copied or gathered straight from the file mapping, through GDAL's RasterIO elsewhere.
#include <climits>
#include <cstring>
#include <numeric>

#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster/raster_gdal.h"

namespace velt {

using raster::Fail;

namespace {

// Pixel-interleaved windows of at least this many layers are copied pixel by pixel (the
// layers of a pixel side by side), narrower ones layer by layer (a strided gather each).
constexpr int32_t kPixelRun = 8;

// A gather of count values of N bytes whose source stride is at least a cache line: each
// value lies in a line (often a page) of its own, which the hardware prefetcher does not
// foresee; the lines kAhead values ahead are asked for while the current ones arrive.
template <size_t N>
void Gather(const unsigned char* src, int64_t srcStride, unsigned char* dst, int64_t dstStride,
            size_t count) {
    constexpr size_t kAhead = 16;
    const size_t early = count > kAhead ? count - kAhead : 0;
    size_t i = 0;
    for (; i < early; ++i) {
        __builtin_prefetch(src + static_cast<int64_t>(i + kAhead) * srcStride);
        std::memcpy(dst + static_cast<int64_t>(i) * dstStride,
                    src + static_cast<int64_t>(i) * srcStride, N);
    }
    for (; i < count; ++i)
        std::memcpy(dst + static_cast<int64_t>(i) * dstStride,
                    src + static_cast<int64_t>(i) * srcStride, N);
}

// count values from src (stride srcStride bytes, type from) to dst (dstStride, type to):
// a memcpy where both are alike and dense, the gather above for a wide source stride, GDAL's
// rounding and clamping where types differ.
void CopyValues(const unsigned char* src, GDALDataType from, int64_t srcStride, unsigned char* dst,
                GDALDataType to, int64_t dstStride, size_t count) {
    constexpr int64_t kCacheLine = 64;
    if (from == to && srcStride >= kCacheLine) {
        switch (GDALGetDataTypeSizeBytes(from)) {
            case 1:
                return Gather<1>(src, srcStride, dst, dstStride, count);
            case 2:
                return Gather<2>(src, srcStride, dst, dstStride, count);
            case 4:
                return Gather<4>(src, srcStride, dst, dstStride, count);
            case 8:
                return Gather<8>(src, srcStride, dst, dstStride, count);
            default:
                break;
        }
    }
    GDALCopyWords64(src, from, static_cast<int>(srcStride), dst, to, static_cast<int>(dstStride),
                    static_cast<GPtrDiff_t>(count));
}

// The last position of a run of n from first, held to the int32 range for the message.
int32_t LastOf(int32_t first, int32_t n) {
    return static_cast<int32_t>(std::min<int64_t>(int64_t{first} + n - 1, INT32_MAX));
}

}  // namespace

void TRasterCube::TImpl::CheckArea(int32_t x0, int32_t y0, int32_t w, int32_t h) const {
    if (!Ds) throw EInOutError("no cube is open");
    if (w < 1 || h < 1) Fail(FileName, "an empty window");
    CheckPixel(x0, y0);
    CheckPixel(LastOf(x0, w), LastOf(y0, h));
}

void TRasterCube::TImpl::CheckWindow(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0,
                                     int32_t l1) const {
    CheckArea(x0, y0, w, h);
    CheckLayer(l0);
    CheckLayer(l1);
    if (l1 < l0) Fail(FileName, "the last layer lies before the first");
}

void TRasterCube::TImpl::RowsMapped(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0,
                                    int32_t l1, unsigned char* out, GDALDataType to) const {
    const int32_t n = l1 - l0 + 1;
    const int64_t sz = GDALGetDataTypeSizeBytes(to);
    const int64_t pixel = sz * n;
    const size_t line = static_cast<size_t>(pixel) * static_cast<size_t>(w);
    const unsigned char* first = Base[static_cast<size_t>(l0 - 1)];
    // One layer of dense rows that follow each other (BSQ, whole width): one run.
    if (n == 1 && PixelSpace == Bytes && LineSpace == int64_t{w} * Bytes) {
        CopyValues(first + y0 * LineSpace, Type, Bytes, out, to, sz,
                   static_cast<size_t>(w) * static_cast<size_t>(h));
        return;
    }
    // Pixel interleave in one mapping: the window's layers of a pixel lie side by side, and
    // with all layers a row of the window is one run.
    const bool sideBySide = n > 1 && Maps.size() == 1 && BandSpace == Bytes;
    const bool wholePixels = sideBySide && PixelSpace == n * int64_t{Bytes};
    for (int32_t y = 0; y < h; ++y) {
        const int64_t at = (y0 + y) * LineSpace + x0 * PixelSpace;
        unsigned char* dst = out + static_cast<size_t>(y) * line;
        if (wholePixels) {
            CopyValues(first + at, Type, Bytes, dst, to, sz, line / static_cast<size_t>(sz));
        } else if (sideBySide && n >= kPixelRun) {
            for (int32_t x = 0; x < w; ++x)
                CopyValues(first + at + x * PixelSpace, Type, Bytes, dst + x * pixel, to, sz,
                           static_cast<size_t>(n));
        } else {
            for (int32_t k = 0; k < n; ++k)
                CopyValues(Base[static_cast<size_t>(l0 - 1 + k)] + at, Type, PixelSpace,
                           dst + k * sz, to, pixel, static_cast<size_t>(w));
        }
    }
}

void TRasterCube::TImpl::Rows(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0, int32_t l1,
                              unsigned char* out, GDALDataType to) const {
    if (!Maps.empty()) {
        RowsMapped(x0, y0, w, h, l0, l1, out, to);
        return;
    }
    const int32_t n = l1 - l0 + 1;
    std::vector<int> bands(static_cast<size_t>(n));
    std::iota(bands.begin(), bands.end(), l0);
    const auto sz = static_cast<GSpacing>(GDALGetDataTypeSizeBytes(to));
    raster::TQuietGdal quiet;
    if (Ds->RasterIO(GF_Read, x0, y0, w, h, out, w, h, to, n, bands.data(), sz * n, sz * n * w, sz,
                     nullptr) != CE_None)
        Fail(FileName, raster::LastGdalError("reading the window failed"));
}

void TRasterCube::ReadWindowRows(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t firstLayer,
                                 int32_t lastLayer, void* out, const std::string& type) const {
    std::lock_guard<std::mutex> g(FImpl->Lock);
    const TImpl& d = *FImpl;
    d.CheckWindow(x0, y0, w, h, firstLayer, lastLayer);
    const GDALDataType to = type.empty() ? d.Type : raster::DataTypeOfName(type);
    if (to == GDT_Unknown)
        Fail(d.FileName, "no data type '" + type +
                             "' (uint8, int16, uint16, int32, uint32, int64, uint64, float32 or "
                             "float64)");
    if (!out) Fail(d.FileName, "no memory to read the window into");
    d.Rows(x0, y0, w, h, firstLayer, lastLayer, static_cast<unsigned char*>(out), to);
    d.CheckMapping();
}

void TRasterCube::ReadBandRows(int32_t layer, void* out, const std::string& type) const {
    ReadWindowRows(0, 0, SizeX(), SizeY(), layer, layer, out, type);
}

}  // namespace velt
