// ENVI writers: cubes through GDAL's ENVI driver, spectral libraries with a small writer of
// our own (GDAL does not write them), and the spectral library reader on top of TRasterCube.
#include <cpl_conv.h>
#include <cpl_string.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>

#include "core/bm_metadata_paths.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "raster/raster_gdal.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {

using raster::Fail;
using raster::ListName;
using raster::RemoveQuietly;
using raster::RenameOrFail;
using raster::TempNameBeside;

std::string raster::ListName(std::string s) {
    for (char& c : s) {
        if (c == ',') c = ';';
        if (c == '{') c = '(';
        if (c == '}') c = ')';
        if (c == '\r' || c == '\n') c = ' ';
    }
    return s;
}

std::string raster::TempNameBeside(const std::string& path) {
    static std::atomic<uint64_t> counter{0};
    const std::string noExt = ChangeFileExt(path, "");
    const std::string ext = path.substr(noExt.size());
    return noExt + "_velttmp" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ext;
}

void raster::RemoveQuietly(const std::string& p) {
    std::error_code ec;
    std::filesystem::remove(p, ec);
}

void raster::RenameOrFail(const std::string& from, const std::string& to) {
    std::error_code ec;
    std::filesystem::rename(from, to, ec);
    if (ec) Fail(to, "cannot be replaced: " + ec.message());
}

namespace {

// "{a, b, c}" of numbers, written shortest and exact.
// Eight numbers a line: GDAL's ENVI reader refuses header lines of more than 10,000
// characters, and a cube has thousands of wavelengths.
std::string NumberList(const TDoubleArray& v) {
    std::string s = "{";
    for (size_t i = 0; i < v.size(); ++i)
        s += (i == 0 ? "" : i % 8 ? ", " : ",\n ") + FormatShortest(v[i]);
    return s + "}";
}

std::string TextList(const std::vector<std::string>& v) {
    std::string s = "{";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + ListName(v[i]);
    return s + "}";
}

// An exclusive lock on a directory for as long as it lives (flock, released by the system
// when the process ends however it ends); writers of the same pair in other processes wait.
class TDirLock {
public:
    explicit TDirLock(const std::string& file) {
        std::string dir = std::filesystem::path(file).parent_path().string();
        FFd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (FFd >= 0)
            while (::flock(FFd, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~TDirLock() {
        if (FFd >= 0) ::close(FFd);
    }
    TDirLock(const TDirLock&) = delete;
    TDirLock& operator=(const TDirLock&) = delete;

private:
    int FFd = -1;
};

}  // namespace

std::function<void(TEnviReplaceStep)> EnviReplaceStepHook;

std::string EnviAsideHeaderName(const std::string& header) { return header + ".replacing"; }

namespace {

void Reached(TEnviReplaceStep step) {
    if (EnviReplaceStepHook) EnviReplaceStepHook(step);
}

// Puts a finished pair of temporaries in place of data file and header, the header last.
// The old header is first set aside (EnviAsideHeaderName), so that between the two renames
// the data file has no header at all, never an old one that does not describe it; the
// reader recognises that state by the header set aside. Before the data file is replaced a
// failure puts the old header back. Writers of the same directory take turns (TDirLock), so
// concurrent writers of one pair never mix their files. Before runs under the lock first
// (it writes a companion file).
void ReplacePair(const std::string& dataTmp, const std::string& data, const std::string& hdrTmp,
                 const std::string& hdr, const std::function<void()>& Before) {
    TDirLock lock(data);
    if (Before) Before();
    const std::string aside = EnviAsideHeaderName(hdr);
    const bool hadHeader = FileExists(hdr);
    if (hadHeader) RenameOrFail(hdr, aside);
    try {
        Reached(erHeaderAside);
        RenameOrFail(dataTmp, data);
    } catch (...) {
        if (hadHeader) {
            std::error_code ec;
            std::filesystem::rename(aside, hdr, ec);
        }
        throw;
    }
    Reached(erDataReplaced);
    RenameOrFail(hdrTmp, hdr);
    Reached(erHeaderReplaced);
    RemoveQuietly(aside);
}

// Writes the cube into dataTmp (and its header) through GDAL; false with GDAL's message.
bool WriteWithGdal(const std::string& dataTmp, const TMat4D& cube, const TMetaData& md,
                   const TEnviWriteOptions& opt, std::string& err) {
    raster::EnsureGdal();
    raster::TQuietGdal quiet;
    // No ".aux.xml" beside the data: everything we write goes into the ENVI header.
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", "NO");
    GDALDriver* drv = GetGDALDriverManager()->GetDriverByName("ENVI");
    char** co = CSLSetNameValue(nullptr, "INTERLEAVE", "BSQ");
    const int32_t nx = cube.SizeX(), ny = cube.SizeY(), nl = cube.SizeL();
    GDALDataset* ds =
        drv ? drv->Create(dataTmp.c_str(), nx, ny, nl, opt.Float64 ? GDT_Float64 : GDT_Float32, co)
            : nullptr;
    CSLDestroy(co);
    bool ok = ds != nullptr;
    if (ok) {
        TDoubleArray wl;
        for (int32_t l = 1; l <= nl; ++l) wl.push_back(md.IndexToWorld(dimL, l));
        // The driver writes the dataset's description (else the temporary file's name) as
        // the header's "description".
        ds->SetDescription(ListName(md.DFileSampleID).c_str());
        ds->SetMetadataItem("wavelength", NumberList(wl).c_str(), "ENVI");
        if (!opt.WavelengthUnits.empty())
            ds->SetMetadataItem("wavelength_units", opt.WavelengthUnits.c_str(), "ENVI");
        if (!opt.Fwhm.empty()) ds->SetMetadataItem("fwhm", NumberList(opt.Fwhm).c_str(), "ENVI");
        for (int32_t l = 1; l <= nl && !opt.BandNames.empty(); ++l)
            ds->GetRasterBand(l)->SetDescription(ListName(opt.BandNames[l - 1]).c_str());
        const auto d = static_cast<GSpacing>(sizeof(double));
        // TMat4D's time slot 1 is x fastest, then y, then l: BSQ order.
        ok = ds->RasterIO(GF_Write, 0, 0, nx, ny, const_cast<double*>(cube.Data()), nx, ny,
                          GDT_Float64, nl, nullptr, d, d * nx, d * nx * ny, nullptr) == CE_None;
    }
    return raster::FinishEnviWrite(ds, ok, err);
}

// The metadata file writes a number whose exponent needs three digits as asterisks, which
// read back as 0: an axis calibrated with such numbers would give a file that its reader
// refuses or reads with another calibration, so the write is refused before anything is
// written.
void RequireCalibrationThatReadsBack(const std::string& path, const TMetaData& md) {
    TMetaData probe;
    probe.ResizeContainers(md.SizeX(), md.SizeY(), md.SizeL(), md.SizeT());
    probe.Clear();
    bool same = probe.LoadFromBytes(md.FormatMetaData(), ChangeFileExt(path, ".velt")) != -6;
    for (TDims d : {dimX, dimY, dimL, dimT})
        for (int32_t i : {1, md.CubeSize(d)}) {
            const double a = md.IndexToWorld(d, i), b = probe.IndexToWorld(d, i);
            // The file keeps 7 or 8 digits; a number lost to asterisks is off by far more.
            same = same && !(std::abs(a - b) > 1e-2 * std::max(1.0, std::abs(a)));
        }
    if (!same)
        Fail(path,
             "the axis calibration holds numbers that a metadata file cannot hold (an exponent "
             "of three digits)");
}

}  // namespace

void WriteEnviCube(const std::string& path, const TMat4D& cube, const TMetaData& md,
                   const TEnviWriteOptions& opt) {
    const int32_t nl = cube.SizeL();
    if (cube.SizeX() < 1 || cube.SizeY() < 1 || nl < 1) Fail(path, "the cube is empty");
    if (md.SizeX() != cube.SizeX() || md.SizeY() != cube.SizeY() || md.SizeL() != nl)
        Fail(path, "the metadata do not match the cube's sizes");
    if (!opt.Fwhm.empty() && opt.Fwhm.size() != static_cast<size_t>(nl))
        Fail(path,
             std::to_string(opt.Fwhm.size()) + " fwhm values for " + std::to_string(nl) + " bands");
    if (!opt.BandNames.empty() && opt.BandNames.size() != static_cast<size_t>(nl))
        Fail(path, std::to_string(opt.BandNames.size()) + " band names for " + std::to_string(nl) +
                       " bands");
    if (opt.WriteVeltFile) RequireCalibrationThatReadsBack(path, md);
    const std::string tmp = TempNameBeside(path);
    const std::string tmpHdr = ChangeFileExt(tmp, ".hdr");
    auto cleanup = [&] {
        RemoveQuietly(tmp);
        RemoveQuietly(tmpHdr);
        RemoveQuietly(tmp + ".aux.xml");
    };
    std::string err;
    if (!WriteWithGdal(tmp, cube, md, opt, err)) {
        cleanup();
        Fail(path, err);
    }
    try {
        ReplacePair(tmp, path, tmpHdr, ChangeFileExt(path, ".hdr"), [&] {
            if (!opt.WriteVeltFile) return;
            TMetaData copy;
            copy.Clone(md);
            copy.SaveMetaData(ChangeFileExt(path, ".velt"));
        });
    } catch (...) {
        cleanup();
        throw;
    }
}

// ---- Spectral libraries ----

namespace {

std::string SpecLibHeader(const TSpecCollection& coll) {
    std::vector<std::string> names;
    TDoubleArray wl;
    for (int32_t i = 0; i < coll.NSpectra(); ++i) names.push_back(coll.GetItem(i)->Caption());
    for (int32_t l = 1; l <= coll.NLayers(); ++l) wl.push_back(coll.IndexToWL(l));
    std::string h = "ENVI\n";
    h += "description = {spectral library}\n";
    h += "samples = " + std::to_string(coll.NLayers()) + "\n";
    h += "lines = " + std::to_string(coll.NSpectra()) + "\n";
    h += "bands = 1\nheader offset = 0\nfile type = ENVI Spectral Library\n";
    h += "data type = 5\ninterleave = bsq\nbyte order = 0\n";
    h += "spectra names = " + TextList(names) + "\n";
    h += "wavelength = " + NumberList(wl) + "\n";
    return h;
}

}  // namespace

void WriteEnviSpecLib(const std::string& path, const TSpecCollection& coll) {
    const int32_t n = coll.NLayers();
    if (!coll.CalibWasInit() || n < 1) Fail(path, "the collection has no calibration");
    if (coll.NSpectra() < 1) Fail(path, "the collection has no spectra");
    for (int32_t i = 0; i < coll.NSpectra(); ++i)
        if (coll.GetItem(i)->SpecLength() != n)
            Fail(path, "spectrum " + std::to_string(i + 1) + " has " +
                           std::to_string(coll.GetItem(i)->SpecLength()) +
                           " values, the calibration " + std::to_string(n) + " layers");
    static_assert(std::endian::native == std::endian::little, "the data are written little-endian");
    // Both files are written whole under temporary names first, then replace the pair.
    const std::string tmp = TempNameBeside(path), tmpHdr = ChangeFileExt(tmp, ".hdr");
    TAtomicFileWriter data(tmp), header(tmpHdr);
    std::string err;
    bool ok = data.Open(&err) && header.Open(&err);
    for (int32_t i = 0; ok && i < coll.NSpectra(); ++i) {
        const TDoubleArray& s = coll.GetItem(i)->SpectrumAsArray();
        ok = data.Write(
            std::string_view(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(double)));
    }
    ok = ok && header.Write(SpecLibHeader(coll));
    ok = ok && data.Commit(&err) && header.Commit(&err);
    try {
        if (!ok) Fail(path, err.empty() ? "writing failed" : err);
        ReplacePair(tmp, path, tmpHdr, ChangeFileExt(path, ".hdr"), nullptr);
    } catch (...) {
        RemoveQuietly(tmp);
        RemoveQuietly(tmpHdr);
        throw;
    }
}

namespace {

// The header and data file of a spectral library the user names by either.
void SpecLibFiles(const std::string& path, std::string& header, std::string& data) {
    if (!FileExists(path)) Fail(path, "no such file");
    raster::RefuseInterruptedPair(path);
    const bool isHeader = path.size() > 4 && SameText(path.substr(path.size() - 4), ".hdr");
    data = isHeader ? raster::DataFilesOf(path).front() : path;
    header = isHeader ? path : ChangeFileExt(path, ".hdr");
    if (!isHeader && !FileExists(header)) header = path + ".hdr";
    if (!FileExists(header)) Fail(path, "no ENVI header beside the data file");
}

}  // namespace

TEnviSpecLibFile::TEnviSpecLibFile() : FLib(std::make_unique<TRasterCube>()) {}
TEnviSpecLibFile::~TEnviSpecLibFile() {
    if (FFd >= 0) ::close(FFd);
}

void TEnviSpecLibFile::Open(const std::string& path) {
    if (FFd >= 0) ::close(FFd);
    FFd = -1;
    std::string header;
    SpecLibFiles(path, FHdr, FDataFile);
    if (!ReadFileBytes(FHdr, header)) Fail(FHdr, "the header cannot be read");
    if (FindText(header, "spectral library") == std::string::npos)
        Fail(FHdr, "not an ENVI spectral library (no file type \"ENVI Spectral Library\")");
    // GDAL opens the same bytes as a standard one-band image: a line per spectrum.
    TRasterCube& lib = *FLib;
    lib.OpenEnviMappedNamed(ReplaceAllText(header, "ENVI Spectral Library", "ENVI Standard"),
                            FDataFile, FHdr);
    if (lib.SizeL() != 1)
        Fail(FHdr, "a spectral library has one band, not " + std::to_string(lib.SizeL()));
    const std::vector<std::string> given = raster::ParseTextList(lib.HeaderItem("spectra names"));
    FCaptions.clear();
    FNames.clear();
    for (int32_t y = 0; y < lib.SizeY(); ++y) {
        const std::string number = "spectrum " + std::to_string(y + 1);
        std::string c =
            static_cast<size_t>(y) < given.size() ? given[static_cast<size_t>(y)] : number;
        FNames.push_back(c.empty() ? number : c);
        FCaptions.push_back(std::move(c));
    }
    FMd.ResizeContainers(1, 1, lib.SizeX(), 1);
    FMd.Clear();
    FRep = TWaveCalibReport();
    if (!lib.Wavelengths().empty() && CalibrateLayerAxis(FMd, lib.Wavelengths(), &FRep) != 0)
        Fail(FHdr, "the wavelengths are not all finite numbers");
    // The wavelengths as a collection's calibration gives them.
    TSpecCollection calib;
    calib.InitCalib(FMd);
    FWl.clear();
    for (int32_t l = 1; l <= lib.SizeX(); ++l) FWl.push_back(calib.IndexToWL(l));
    OpenRawLines();
}

void TEnviSpecLibFile::OpenRawLines() {
    const TRasterCube::TImpl& d = *FLib->FImpl;
    GDALDataset::RawBinaryLayout lay;
    // The size check of the opening has made sure that the file holds every line.
    if (!d.Ds->GetRawBinaryLayout(lay) || lay.eDataType != d.Type || lay.nPixelOffset != d.Bytes ||
        lay.nLineOffset < int64_t{d.SizeX} * d.Bytes)
        return;
    FImageOffset = static_cast<int64_t>(lay.nImageOffset);
    FLineSpace = lay.nLineOffset;
    FSwapped =
        d.Bytes > 1 && lay.bLittleEndianOrder != (std::endian::native == std::endian::little);
    FFd = ::open(FDataFile.c_str(), O_RDONLY | O_CLOEXEC);
}

int32_t TEnviSpecLibFile::NSpectra() const { return FLib->SizeY(); }
int32_t TEnviSpecLibFile::NLayers() const { return FLib->SizeX(); }

void TEnviSpecLibFile::ReadRawLine(int32_t i, TDoubleArray& s) const {
    const TRasterCube::TImpl& d = *FLib->FImpl;
    const size_t bytes = s.size() * static_cast<size_t>(d.Bytes);
    // Native doubles go straight into s; other values through a buffer of this thread.
    thread_local std::vector<unsigned char> raw;
    unsigned char* dst = reinterpret_cast<unsigned char*>(s.data());
    const bool direct = d.Type == GDT_Float64 && !FSwapped;
    if (!direct) {
        raw.resize(bytes);
        dst = raw.data();
    }
    const int64_t at = FImageOffset + int64_t{i} * FLineSpace;
    for (size_t done = 0; done < bytes;) {
        const ssize_t got = ::pread(FFd, dst + done, bytes - done,
                                    static_cast<off_t>(at + static_cast<int64_t>(done)));
        if (got <= 0)
            Fail(FDataFile, "reading spectrum " + std::to_string(i + 1) + " failed" +
                                (got < 0 ? ": " + std::string(std::strerror(errno)) : ""));
        done += static_cast<size_t>(got);
    }
    if (FSwapped)
        for (size_t k = 0; k < bytes; k += static_cast<size_t>(d.Bytes))
            std::reverse(dst + k, dst + k + d.Bytes);
    if (direct) return;
    raster::WithType(d.Type, [&](auto tag) {
        using T = decltype(tag);
        for (size_t k = 0; k < s.size(); ++k) s[k] = raster::Load<T>(dst + k * sizeof(T));
    });
}

void TEnviSpecLibFile::ReadSpectrum(int32_t i, TDoubleArray& s) const {
    const TRasterCube::TImpl& d = *FLib->FImpl;
    if (i < 0 || i >= d.SizeY) Fail(FDataFile, "no spectrum " + std::to_string(i + 1));
    s.resize(static_cast<size_t>(d.SizeX));
    if (FFd >= 0) return ReadRawLine(i, s);
    std::lock_guard<std::mutex> hold(d.Lock);
    raster::TQuietGdal quiet;
    // Whole lines would otherwise pass through GDAL's block cache, a second copy of the file.
    CPLSetThreadLocalConfigOption("GDAL_ONE_BIG_READ", "YES");
    const CPLErr e = d.Ds->GetRasterBand(1)->RasterIO(GF_Read, 0, i, d.SizeX, 1, s.data(), d.SizeX,
                                                      1, GDT_Float64, 0, 0, nullptr);
    CPLSetThreadLocalConfigOption("GDAL_ONE_BIG_READ", nullptr);
    if (e != CE_None)
        Fail(FDataFile,
             raster::LastGdalError("reading spectrum " + std::to_string(i + 1) + " failed"));
    d.CheckMapping();  // GDAL read the mapped data file
}

namespace {

// Opens a library whose spectra will be read whole into memory: refused when they need
// more than half of what the system has available.
void OpenForMemory(TEnviSpecLibFile& lib, const std::string& path) {
    lib.Open(path);
    const uint64_t need = sizeof(double) * static_cast<uint64_t>(lib.NSpectra()) *
                          static_cast<uint64_t>(lib.NLayers());
    const uint64_t avail = raster::AvailableMemory();
    if (avail != 0 && need > avail / 2)
        Fail(path, "the library cannot be read into memory (" + std::to_string(need) +
                       " bytes as doubles)");
}

}  // namespace

void ReadEnviSpecLib(const std::string& path, TSpecCollection& coll, TWaveCalibReport* rep) {
    TEnviSpecLibFile lib;
    OpenForMemory(lib, path);
    coll.Clear();
    coll.InitCalib(lib.MetaData());
    TSpCollItem item;
    item.SetCItemType(ciReference);
    TDoubleArray s;
    for (int32_t y = 0; y < lib.NSpectra(); ++y) {
        lib.ReadSpectrum(y, s);
        item.SetCaption(lib.Captions()[static_cast<size_t>(y)]);
        item.SetSpectrumAsArray(s);
        item.SetStdDevAsArray(TDoubleArray(s.size(), 0.0));
        coll.AddItem(item);
    }
    if (rep) *rep = lib.WaveCalib();
}

void ReadEnviSpecLib(const std::string& path, TSpectraCsv& out, TWaveCalibReport* rep,
                     bool withData) {
    TEnviSpecLibFile lib;
    if (withData)
        OpenForMemory(lib, path);
    else
        lib.Open(path);
    out = TSpectraCsv();
    out.WlName = "wavelength";
    out.Wl = lib.Wavelengths();
    out.Names = lib.Names();
    if (withData) {
        out.Spectra.resize(static_cast<size_t>(lib.NSpectra()));
        for (int32_t y = 0; y < lib.NSpectra(); ++y)
            lib.ReadSpectrum(y, out.Spectra[static_cast<size_t>(y)]);
    }
    if (rep) *rep = lib.WaveCalib();
}

}  // namespace velt
