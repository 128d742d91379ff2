// veltsamples CHEMCAM_CSV SUPERCAM_CSV OUTPUT_DIR: writes the workbench's sample files from
// the two measured BHVO-2 spectra: an ENVI LIBS map whose mix of the two spectra varies
// over the map (with noise, a pixel mask and its ".velt" file), a spectra collection and
// an ENVI spectral library of the spectra, a CSV copy of one spectrum, and a classified
// image with its particles. The spectra were measured with vacuum wavelengths; the samples
// carry them in air, as the emission-line database does.
// velt-tool-libs: velt_raster velt_particles velt_spectra velt_emission velt_core velt_platform
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "emission/bm_libsdb_spectrum.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace fs = std::filesystem;
using namespace velt;

namespace {

constexpr int kMapSize = 32;       // pixels per side of the map
constexpr double kPeak = 10000.0;  // counts of each spectrum's strongest channel
constexpr double kNoise = 0.004;   // noise, as a share of kPeak

TSpectraCsv ReadCsv(const std::string& path) {
    TSpectraCsv csv;
    std::string err;
    if (LoadSpectraCsv(path, csv, &err) != csvOk || csv.Spectra.empty())
        throw EInOutError(path + ": " + err);
    return csv;
}

// The spectrum scaled so that its strongest value is kPeak.
TDoubleArray Normalised(const TDoubleArray& s) {
    double mx = 0;
    for (double v : s) mx = std::max(mx, v);
    TDoubleArray out(s.size());
    for (size_t i = 0; i < s.size(); ++i) out[i] = mx > 0 ? s[i] / mx * kPeak : 0.0;
    return out;
}

// Linear interpolation of (wl, s) at the wavelengths at (0 outside wl's span; wl rising).
TDoubleArray Resampled(const TDoubleArray& wl, const TDoubleArray& s, const TDoubleArray& at) {
    TDoubleArray out(at.size(), 0.0);
    size_t j = 0;
    for (size_t i = 0; i < at.size(); ++i) {
        while (j + 1 < wl.size() && wl[j + 1] < at[i]) ++j;
        if (j + 1 >= wl.size() || at[i] < wl[j]) continue;
        const double t = (at[i] - wl[j]) / (wl[j + 1] - wl[j]);
        out[i] = s[j] + t * (s[j + 1] - s[j]);
    }
    return out;
}

// Share of the second spectrum at pixel (x, y): round grains of it in a matrix of the first.
double MixAt(int x, int y) {
    const double cx[3] = {8, 22, 14}, cy[3] = {9, 12, 24}, r[3] = {5, 4, 6};
    double f = 0.1 + 0.1 * std::sin(x * 0.3) * std::cos(y * 0.25);
    for (int k = 0; k < 3; ++k) {
        const double d = std::hypot(x - cx[k], y - cy[k]) / r[k];
        f = std::max(f, d < 1 ? 0.95 - 0.3 * d * d : f);
    }
    return std::clamp(f, 0.0, 1.0);
}

void WriteMap(const fs::path& out, const TDoubleArray& wl, const TDoubleArray& a,
              const TDoubleArray& b, TDouble2DArray& mix) {
    const int n = static_cast<int>(wl.size());
    TMetaData md;
    md.ResizeContainers(kMapSize, kMapSize, n, 1);
    md.Clear();
    if (CalibrateLayerAxis(md, wl, nullptr) != 0) throw EInOutError("bad wavelength list");
    md.SetLayerPropsOfGroup(0, ctLibsRaw, 0, "LIBS", false);
    md.DFileSampleID = "BHVO-2 basalt, synthetic LIBS map";
    md.DFileAuthor = "veltsamples";
    md.DFileAxIds = {"X [px]", "Y [px]", "Wavelength [nm]", "Time Slots"};
    const int32_t grains = md.AddPixMask("grains");
    TMat4D cube;
    cube.Resize(kMapSize, kMapSize, n, 1);
    mix.Resize(kMapSize, kMapSize);
    std::mt19937 rng(20240208);
    std::normal_distribution<double> noise(0.0, kNoise * kPeak);
    for (int x = 0; x < kMapSize; ++x)
        for (int y = 0; y < kMapSize; ++y) {
            const double f = MixAt(x, y);
            mix[x][y] = f;
            if (f > 0.7)
                md.SetPixMask(x + 1, y + 1, md.PixMask(x + 1, y + 1) | (1u << (grains - 1)));
            for (int l = 0; l < n; ++l)
                cube.SetElem(x + 1, y + 1, l + 1, 1,
                             (1 - f) * a[static_cast<size_t>(l)] + f * b[static_cast<size_t>(l)] +
                                 noise(rng));
        }
    WriteEnviCube((out / "bhvo2_libs_map.img").string(), cube, md);
}

void WriteSpectra(const fs::path& out, const TDoubleArray& wl, const TDoubleArray& a,
                  const TDoubleArray& b) {
    TMetaData md;
    md.ResizeContainers(1, 1, static_cast<int32_t>(wl.size()), 1);
    md.Clear();
    CalibrateLayerAxis(md, wl, nullptr);
    TSpecCollection coll;
    coll.InitCalib(md);
    coll.AddSpecOfPixel(0, 0, 1, 1, "ChemCam BHVO-2", "", a);
    coll.AddSpecOfPixel(0, 0, 1, 2, "SuperCam BHVO-2 (resampled)", "", b);
    for (double f : {0.25, 0.5, 0.75}) {
        TDoubleArray m(a.size());
        for (size_t i = 0; i < a.size(); ++i) m[i] = (1 - f) * a[i] + f * b[i];
        coll.AddSpecOfPixel(0, 0, 1, 3, "mix " + std::to_string(static_cast<int>(f * 100)) + " %",
                            "", m);
    }
    coll.Save((out / "bhvo2_spectra.scl").string());
    WriteEnviSpecLib((out / "bhvo2_library.sli").string(), coll);
}

void WriteParticles(const fs::path& out, const TDouble2DArray& mix) {
    TParticles p;
    int32_t cls = 0;
    p.AnalyseAndAppend(mix, TBool2DArray(), 0.7, 1.0, 3, cls, "basalt grains", "GRAIN");
    p.AnalyseAndAppend(mix, TBool2DArray(), 0.0, 0.12, 3, cls, "low matrix", "MATRIX");
    if (p.Save((out / "bhvo2_particles.txt").string(), "bhvo2_libs_map", "bhvo2_spectra.scl") != 0)
        throw EInOutError("particle file not written");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s CHEMCAM_CSV SUPERCAM_CSV OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    try {
        const fs::path out = argv[3];
        fs::create_directories(out);
        const TSpectraCsv chem = ReadCsv(argv[1]), super = ReadCsv(argv[2]);
        TDoubleArray wl = chem.Wl;
        for (double& w : wl) w = VacuumToAirNm(w);
        const TDoubleArray a = Normalised(chem.Spectra[0]);
        const TDoubleArray b = Normalised(Resampled(super.Wl, super.Spectra[0], chem.Wl));
        TDouble2DArray mix;
        WriteMap(out, wl, a, b, mix);
        WriteSpectra(out, wl, a, b);
        WriteParticles(out, mix);
        TSpectraCsv air;
        air.WlName = "wavelength_air_nm";
        air.Wl = wl;
        air.Names = {"ChemCam BHVO-2"};
        air.Spectra = {chem.Spectra[0]};
        if (!WriteFileAtomic(out / "chemcam_bhvo2.csv", WriteSpectraCsv(air, ',')))
            throw EInOutError((out / "chemcam_bhvo2.csv").string() + ": not written");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "veltsamples: %s\n", e.what());
        return 1;
    }
    return 0;
}
