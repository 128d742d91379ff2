// Element maps: prepared detectors, one per thread, scoring pixel spectra.
#include "analysis/bm_elemmap.h"

#include <oneapi/tbb/enumerable_thread_specific.h>

#include <cmath>
#include <limits>
#include <numeric>

#include "core/bm_defs.h"
#include "core/bm_metadata.h"
#include "emission/bm_libsdb.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"

namespace velt {

std::vector<int32_t> ParseElementList(const std::string& List) {
    std::vector<int32_t> z;
    std::string cur;
    auto flush = [&] {
        std::string sym;
        for (char c : cur)
            if (c != ' ' && c != '\t') sym += c;
        cur.clear();
        if (sym.empty()) return;
        const int i = ElementIndexAnyCase(sym);
        if (i == 0) throw EConvertError("unknown element symbol \"" + sym + "\"");
        z.push_back(i);
    };
    for (char c : List) {
        if (c == ',') {
            flush();
            continue;
        }
        cur += c;
    }
    flush();
    if (z.empty()) {
        z.resize(kElementCount);
        std::iota(z.begin(), z.end(), 1);
    }
    return z;
}

struct TElementMapper::TImpl {
    std::unique_ptr<TSpectrumDetector> Proto;
    std::vector<int32_t> Elements;
    std::vector<std::string> Names;
    int32_t Ranges = 0;
    size_t NLayers = 0;
    struct TWorker {
        std::unique_ptr<TSpectrumDetector> Det;
        TDoubleArray Buf;
    };
    mutable tbb::enumerable_thread_specific<TWorker> Local;

    void Score(const double* s, bool noData, double* out) const {
        const size_t n = Elements.size() * static_cast<size_t>(Ranges);
        std::fill(out, out + n, std::numeric_limits<double>::quiet_NaN());
        if (noData) return;
        TWorker& w = Local.local();
        if (!w.Det) w.Det = std::make_unique<TSpectrumDetector>(*Proto);
        w.Buf.assign(s, s + NLayers);
        const std::vector<TRangeDetection> res = w.Det->Detect(w.Buf);
        for (const TRangeDetection& d : res) {
            if (d.Code != 0 || d.Range < 1 || d.Range > Ranges) continue;
            bool finite = true;
            for (int32_t l = d.FirstLayer; l <= d.LastLayer && finite; ++l)
                finite = std::isfinite(s[l - 1]);
            if (!finite) continue;
            for (size_t e = 0; e < Elements.size(); ++e)
                out[e * static_cast<size_t>(Ranges) + static_cast<size_t>(d.Range - 1)] =
                    d.Scores[static_cast<size_t>(Elements[e] - 1)];
        }
    }
};

TElementMapper::TElementMapper(const TLibsDB& Db, const TDoubleArray& Wl,
                               const std::vector<int32_t>& Elements, const TDetectParams& Params)
    : FImpl(std::make_unique<TImpl>()) {
    if (Elements.empty()) throw EConvertError("no elements asked for");
    for (int32_t z : Elements)
        if (z < 1 || z > kElementCount)
            throw EConvertError("atomic number " + std::to_string(z) + " outside 1 .. 103");
    FImpl->Proto = std::make_unique<TSpectrumDetector>(Db, Wl, Params);
    FImpl->Elements = Elements;
    FImpl->Ranges = FImpl->Proto->NRanges();
    FImpl->NLayers = Wl.size();
    for (int32_t z : Elements)
        for (int32_t r = 1; r <= FImpl->Ranges; ++r)
            FImpl->Names.push_back(std::string(ElementSymbols[static_cast<size_t>(z - 1)]) +
                                   " (range " + std::to_string(r) + ")");
}

TElementMapper::~TElementMapper() = default;

int32_t TElementMapper::NRanges() const { return FImpl->Ranges; }
size_t TElementMapper::Count() const { return FImpl->Names.size(); }
const std::vector<int32_t>& TElementMapper::Elements() const { return FImpl->Elements; }
const std::vector<std::string>& TElementMapper::BandNames() const { return FImpl->Names; }

void TElementMapper::EvaluateSpectrum(const double* s, double* out) const {
    FImpl->Score(s, false, out);
}

void TElementMapper::EvaluateBlock(const TSpectraBlock& b, double* out) const {
    const size_t n = Count();
    for (size_t p = 0; p < b.NPixels(); ++p)
        FImpl->Score(b.Spectrum(p), b.NoData[p] != 0, out + p * n);
}

TDoubleArray CubeWavelengths(const TRasterCube& Cube) {
    if (Cube.Wavelengths().empty() && !Cube.VeltFileLoaded())
        throw EInOutError(
            (Cube.HeaderFileName().empty() ? Cube.FileName() : Cube.HeaderFileName()) +
            ": the cube has no wavelengths");
    TDoubleArray wl;
    for (int32_t l = 1; l <= Cube.SizeL(); ++l) wl.push_back(Cube.MetaData().IndexToWorld(dimL, l));
    return wl;
}

void ElementMaps(const TRasterCube& Cube, const TElementMapper& Mapper, const TCubeWalkOptions& Opt,
                 TMat4D& Maps) {
    std::vector<int32_t> layers(static_cast<size_t>(Cube.SizeL()));
    std::iota(layers.begin(), layers.end(), 1);
    WalkIntoMaps(Cube, layers, Mapper.Count(), Opt, Maps,
                 [&](const TSpectraBlock& b, double* out) { Mapper.EvaluateBlock(b, out); });
}

}  // namespace velt
