// TRasterCube: opening a cube through GDAL, its header items and the suite's metadata.
#include "raster/bm_rastercube.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_virtualmem.h>
#include <cpl_vsi.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "core/bm_metadata_paths.h"
#include "platform/exceptions.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "raster/raster_gdal.h"

namespace velt {

using raster::Fail;

namespace {

// The most bands of a short data file whose message names the bytes its header needs.
constexpr const char* kShortFileBandsReported = "2048";

// Data file names users give an ENVI cube beside its header, in the order we look.
constexpr const char* kEnviDataExts[] = {"",     ".img", ".dat", ".raw", ".bsq",
                                         ".bil", ".bip", ".sli", ".IMG", ".DAT",
                                         ".RAW", ".BSQ", ".BIL", ".BIP", ".SLI"};

bool EndsWithText(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() &&
           SameText(std::string_view(s).substr(s.size() - tail.size()), tail);
}

}  // namespace

// The files GDAL may open for path: the data files beside an ENVI header (also when path
// names the cube's ".velt" metadata file), else path itself.
std::vector<std::string> raster::DataFilesOf(const std::string& path) {
    if (EndsWithText(path, ".velt")) {
        const std::string header = path.substr(0, path.size() - 5) + ".hdr";
        if (!FileExists(header))
            Fail(path, "a metadata file, and no ENVI header " + NamePart(header) +
                           " of its cube lies beside it");
        return DataFilesOf(header);
    }
    if (!EndsWithText(path, ".hdr")) return {path};
    const std::string base = path.substr(0, path.size() - 4);
    std::vector<std::string> found;
    for (const char* ext : kEnviDataExts)
        if (FileExists(base + ext)) found.push_back(base + ext);
    if (found.empty())
        Fail(path, "no data file beside the header (looked for " + NamePart(base) +
                       " with no extension, .img, .dat, .raw, .bsq, .bil, .bip or .sli)");
    return found;
}

namespace {

// Item names compare without case, blanks and underscores ("wavelength units" is GDAL's
// "wavelength_units").
std::string ItemKey(std::string_view name) {
    std::string k;
    for (char c : name)
        if (c != ' ' && c != '_')
            k += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}

}  // namespace

// ---- TImpl: opening steps ----

TRasterCube::TImpl::~TImpl() { Release(); }

void TRasterCube::TImpl::Release() {
    Guard.Clear();
    for (CPLVirtualMem* m : Maps) CPLVirtualMemFree(m);
    Maps.clear();
    Base.clear();
    if (MapFile) VSIFCloseL(MapFile);
    MapFile = nullptr;
    if (RawFd >= 0) ::close(RawFd);
    RawFd = -1;
    if (Ds) GDALClose(GDALDataset::ToHandle(Ds));
    Ds = nullptr;
    for (const std::string& f : MemFiles) VSIUnlink(f.c_str());
    MemFiles.clear();
    MappedData.Close();
}

void TRasterCube::TImpl::ReadHeaderItems() {
    Items.clear();
    char** md = Ds->GetMetadata("ENVI");
    for (int i = 0; md && md[i]; ++i) {
        char* key = nullptr;
        const char* value = CPLParseNameValue(md[i], &key);
        if (key && value) Items.emplace_back(key, value);
        CPLFree(key);
    }
    if (Items.empty()) return;  // formats without an ENVI header
    char** files = Ds->GetFileList();
    for (int i = 0; files && files[i]; ++i)
        if (EndsWithText(files[i], ".hdr")) HeaderFileName = files[i];
    CSLDestroy(files);
}

bool TRasterCube::TImpl::RawLayout(GDALDataset::RawBinaryLayout& lay) const {
    return Ds->GetRawBinaryLayout(lay) && !lay.osRawFilename.empty();
}

void TRasterCube::TImpl::CheckDataSize() const {
    const std::string& hdr = HeaderFileName.empty() ? FileName : HeaderFileName;
    const std::string il = LowerCase(StripBracesOf("interleave"));
    if (!il.empty() && il != "bsq" && il != "bil" && il != "bip")
        Fail(hdr, "unknown interleave '" + il + "' (bsq, bil or bip)");
    GDALDataset::RawBinaryLayout layout;
    if (!RawLayout(layout)) return;  // GDAL reads it by blocks and checks itself
    const auto last = [](int32_t n) { return static_cast<long double>(n - 1); };
    const long double need = static_cast<long double>(layout.nImageOffset) +
                             last(SizeX) * std::abs(static_cast<long double>(layout.nPixelOffset)) +
                             last(SizeY) * std::abs(static_cast<long double>(layout.nLineOffset)) +
                             last(SizeL) * std::abs(static_cast<long double>(layout.nBandOffset)) +
                             Bytes;
    VSIStatBufL st;
    if (VSIStatL(layout.osRawFilename.c_str(), &st) != 0)
        Fail(layout.osRawFilename, "the data file is missing");
    const auto have = static_cast<long double>(st.st_size);
    if (need > have) {
        const std::string offset = HeaderItemOf("header offset");
        Fail(layout.osRawFilename,
             "the header promises " +
                 (need < 9e18L ? std::to_string(static_cast<uint64_t>(need))
                               : FormatShortest(static_cast<double>(need))) +
                 " bytes (header offset " + (offset.empty() ? std::string("0") : offset) + " + " +
                 std::to_string(SizeX) + " samples x " + std::to_string(SizeY) + " lines x " +
                 std::to_string(SizeL) + " bands x " + std::to_string(Bytes) +
                 " bytes), the file holds " + std::to_string(st.st_size) + " bytes");
    }
}

void TRasterCube::TImpl::ReadSpectralItems() {
    const std::string& hdr = HeaderFileName.empty() ? FileName : HeaderFileName;
    SpecLib =
        SpecLib || FindText(HeaderItemOf("file type"), "spectral library") != std::string::npos;
    // A spectral library's wavelengths belong to its samples, a cube's to its bands.
    const auto expected = static_cast<size_t>(SpecLib ? SizeX : SizeL);
    const char* per = SpecLib ? " samples" : " bands";
    auto numbers = [&](const char* item) {
        const std::string v = HeaderItemOf(item);
        TDoubleArray a = v.empty() ? TDoubleArray() : raster::ParseNumberList(hdr, item, v);
        if (!a.empty() && a.size() != expected)
            Fail(hdr, std::to_string(a.size()) + " values of '" + item + "' for " +
                          std::to_string(expected) + per);
        return a;
    };
    Wavelengths = numbers("wavelength");
    Fwhm = numbers("fwhm");
    BadBands = numbers("bbl");
    WavelengthUnits = StripBracesOf("wavelength units");
    if (Wavelengths.empty() && !SpecLib) {
        // Other formats carry the wavelength per band (GDAL's band metadata).
        TDoubleArray wl;
        for (int32_t l = 1; l <= SizeL; ++l) {
            const char* v = Ds->GetRasterBand(l)->GetMetadataItem("wavelength");
            double w = 0.0;
            if (!v || !TryStrToFloat(v, w)) break;
            wl.push_back(w);
        }
        if (wl.size() == static_cast<size_t>(SizeL)) Wavelengths = std::move(wl);
        if (WavelengthUnits.empty() && Ds->GetRasterBand(1)->GetMetadataItem("wavelength_units"))
            WavelengthUnits = Ds->GetRasterBand(1)->GetMetadataItem("wavelength_units");
    }
    BandNames = raster::ParseTextList(HeaderItemOf("band names"));
    if (BandNames.size() != static_cast<size_t>(SizeL)) {
        BandNames.clear();
        for (int32_t l = 1; l <= SizeL; ++l) {
            const std::string d = Ds->GetRasterBand(l)->GetDescription();
            if (!d.empty()) BandNames.resize(static_cast<size_t>(SizeL));
            if (!BandNames.empty()) BandNames[static_cast<size_t>(l - 1)] = d;
        }
    }
    int has = 0;
    NoData = Ds->GetRasterBand(1)->GetNoDataValue(&has);
    HasNoData = has != 0;
    if (!HasNoData && !HeaderItemOf("data ignore value").empty())
        HasNoData = TryStrToFloat(StripBracesOf("data ignore value"), NoData);
}

void TRasterCube::TImpl::BuildMetaData() {
    // A spectral library's image is no map: its metadata keep the band count alone, not a
    // mask plane of spectra x layers.
    if (SpecLib)
        Md.ResizeContainers(1, 1, SizeL, 1);
    else
        Md.ResizeContainers(SizeX, SizeY, SizeL, 1);
    Md.Clear();
    Md.DFileType = iftEnviStandard;
    Md.DFileSampleID = StripBracesOf("description");
    if (SpecLib) return;
    Calib = TWaveCalibReport();
    const std::string velt = ChangeFileExt(FileName, ".velt");
    if (MemFiles.empty() && FileExists(velt)) {
        const int32_t res = Md.Load(FileName);
        if (res != 0)
            Fail(velt, "the metadata file cannot be read (code " + std::to_string(res) + ")");
        if (Md.SizeX() != SizeX || Md.SizeY() != SizeY || Md.SizeL() != SizeL)
            Fail(velt, "the metadata describe " + std::to_string(Md.SizeX()) + " x " +
                           std::to_string(Md.SizeY()) + " x " + std::to_string(Md.SizeL()) +
                           ", the data " + std::to_string(SizeX) + " x " + std::to_string(SizeY) +
                           " x " + std::to_string(SizeL));
        VeltLoaded = true;
        return;
    }
    if (Wavelengths.empty()) return;
    if (CalibrateLayerAxis(Md, Wavelengths, &Calib) != 0)
        Fail(HeaderFileName.empty() ? FileName : HeaderFileName,
             "the wavelengths are not all finite numbers");
}

bool TRasterCube::TImpl::MapRawFile() {
    GDALDataset::RawBinaryLayout lay;
    if (!MemFiles.empty() || !CPLIsVirtualMemFileMapAvailable() || !RawLayout(lay)) return false;
    const bool native =
        Bytes == 1 || lay.bLittleEndianOrder == (std::endian::native == std::endian::little);
    if (!native || lay.eDataType != Type || lay.nPixelOffset <= 0 || lay.nLineOffset <= 0 ||
        lay.nBandOffset < 0)
        return false;
    // CheckDataSize has made sure that the file holds all of this.
    const auto span =
        static_cast<size_t>((SizeX - 1) * lay.nPixelOffset + (SizeY - 1) * lay.nLineOffset +
                            (SizeL - 1) * lay.nBandOffset + Bytes);
    MapFile = VSIFOpenL(lay.osRawFilename.c_str(), "rb");
    CPLVirtualMem* m = MapFile ? CPLVirtualMemFileMapNew(MapFile, lay.nImageOffset, span,
                                                         VIRTUALMEM_READONLY, nullptr, nullptr)
                               : nullptr;
    if (!m) return false;
    Maps.push_back(m);
    Guard.Add(CPLVirtualMemGetAddr(m), CPLVirtualMemGetSize(m));
    const auto* base = static_cast<const unsigned char*>(CPLVirtualMemGetAddr(m));
    for (int32_t l = 0; l < SizeL; ++l) Base.push_back(base + l * lay.nBandOffset);
    PixelSpace = lay.nPixelOffset;
    LineSpace = lay.nLineOffset;
    ImageOffset = static_cast<int64_t>(lay.nImageOffset);
    BandSpace = lay.nBandOffset;
    const bool bsq = PixelSpace == Bytes && LineSpace == int64_t{SizeX} * Bytes &&
                     BandSpace == LineSpace * SizeY && SizeL > 1;
    if (bsq) RawFd = ::open(lay.osRawFilename.c_str(), O_RDONLY | O_CLOEXEC);
    return true;
}

void TRasterCube::TImpl::MapBands() {
    // One mapping of the whole raw file: the values of a BIL or BIP pixel lie side by side,
    // and a spectrum touches one page rather than one page of each band's own mapping.
    if (MapRawFile()) return;
    char** opts = CSLSetNameValue(nullptr, "USE_DEFAULT_IMPLEMENTATION", "NO");
    for (int32_t l = 1; l <= SizeL; ++l) {
        int ps = 0;
        GIntBig ls = 0;
        CPLVirtualMem* m = Ds->GetRasterBand(l)->GetVirtualMemAuto(GF_Read, &ps, &ls, opts);
        if (!m || (l > 1 && (ps != PixelSpace || ls != LineSpace))) {
            if (m) CPLVirtualMemFree(m);
            Guard.Clear();  // its ranges are about to be unmapped
            for (CPLVirtualMem* p : Maps) CPLVirtualMemFree(p);
            Maps.clear();
            Base.clear();
            break;
        }
        PixelSpace = ps;
        LineSpace = ls;
        Maps.push_back(m);
        Guard.Add(CPLVirtualMemGetAddr(m), CPLVirtualMemGetSize(m));
        Base.push_back(static_cast<const unsigned char*>(CPLVirtualMemGetAddr(m)));
    }
    CSLDestroy(opts);
}

std::string TRasterCube::TImpl::HeaderItemOf(std::string_view name) const {
    const std::string key = ItemKey(name);
    for (const THeaderItem& it : Items)
        if (ItemKey(it.first) == key) return it.second;
    return "";
}

std::string TRasterCube::TImpl::StripBracesOf(std::string_view name) const {
    return raster::StripBraces(HeaderItemOf(name));
}

// ---- TRasterCube ----

TRasterCube::TRasterCube() : FImpl(std::make_unique<TImpl>()) {}
TRasterCube::~TRasterCube() = default;

void TRasterCube::Close() { FImpl = std::make_unique<TImpl>(); }
bool TRasterCube::IsOpen() const { return FImpl->Ds != nullptr; }

namespace raster {

void RefuseInterruptedPair(const std::string& path) {
    const std::string headers[2] = {ChangeFileExt(path, ".hdr"), path + ".hdr"};
    for (const std::string& h : headers)
        if (FileExists(h)) return;
    for (const std::string& h : headers)
        if (FileExists(EnviAsideHeaderName(h)))
            Fail(path,
                 "the replacement of this data file and its header was interrupted "
                 "(the old header is set aside as " +
                     EnviAsideHeaderName(h) + ")");
}

}  // namespace raster

void TRasterCube::Open(const std::string& path) {
    Close();
    if (!FileExists(path)) Fail(path, "no such file");
    raster::RefuseInterruptedPair(path);
    // Several files may share the header's base name ("x" and "x.img"): the first that opens
    // as the header describes it is the cube.
    const std::vector<std::string> files = raster::DataFilesOf(path);
    for (size_t i = 0; i < files.size(); ++i) {
        try {
            OpenDataset(files[i], path);
            return;
        } catch (const EInOutError&) {
            if (i + 1 == files.size()) throw;
        }
    }
}

void TRasterCube::OpenEnviBytes(std::string_view header, std::string_view data) {
    OpenEnviBytesNamed(header, data, "data", "header", false);
}

void TRasterCube::OpenEnviBytesNamed(std::string_view header, std::string_view data,
                                     const std::string& dataName, const std::string& headerName,
                                     bool specLib) {
    Close();
    FImpl->MemData.assign(data);
    OpenPlacedBytes(header, FImpl->MemData, dataName, headerName, specLib);
}

void TRasterCube::OpenEnviMappedNamed(std::string_view header, const std::string& dataFile,
                                      const std::string& headerName) {
    Close();
    FImpl->MemData.clear();  // stands for an empty data file, which has no mapping
    if (!FImpl->MappedData.Open(dataFile, false)) Fail(dataFile, "the data file cannot be mapped");
    // An empty file has no mapping: GDAL then gets the empty copy and reports the short file.
    const std::string_view data = FImpl->MappedData.View();
    OpenPlacedBytes(header, data.empty() ? std::string_view(FImpl->MemData) : data, dataFile,
                    headerName, true);
}

void TRasterCube::OpenPlacedBytes(std::string_view header, std::string_view data,
                                  const std::string& dataName, const std::string& headerName,
                                  bool specLib) {
    static std::atomic<uint64_t> counter{0};
    const std::string dir = "/vsimem/velt_envi_" + std::to_string(++counter) + "/";
    TImpl& d = *FImpl;
    d.MemHeader.assign(header);
    d.MemFiles = {dir + "cube.hdr", dir + "cube"};
    d.SpecLib = specLib;
    // GDAL reads the bytes in place (read-only); they live as long as the cube.
    auto place = [](const std::string& name, std::string_view bytes) {
        VSIFCloseL(VSIFileFromMemBuffer(name.c_str(),
                                        reinterpret_cast<GByte*>(const_cast<char*>(bytes.data())),
                                        static_cast<vsi_l_offset>(bytes.size()), FALSE));
    };
    place(d.MemFiles[0], d.MemHeader);
    place(d.MemFiles[1], data);
    const std::string memHeader = d.MemFiles[0], memData = d.MemFiles[1];
    try {
        OpenDataset(memData, headerName);
    } catch (const EInOutError& e) {
        // Messages name the files the bytes stand for, not GDAL's in-memory names.
        throw EInOutError(
            ReplaceAll(ReplaceAll(e.what(), memHeader, headerName), memData, dataName));
    }
    FImpl->FileName = dataName;
    FImpl->HeaderFileName = headerName;
}

void TRasterCube::OpenDataset(const std::string& dataFile, const std::string& shownName) {
    raster::EnsureGdal();
    raster::TQuietGdal quiet;
    TImpl& d = *FImpl;
    d.FileName = dataFile;
    // Bytes placed in memory are always an ENVI pair: only that driver is tried on them.
    static const char* const kEnviOnly[] = {"ENVI", nullptr};
    d.Ds = GDALDataset::FromHandle(
        GDALOpenEx(dataFile.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                   d.MemFiles.empty() ? raster::ImageDrivers() : kEnviOnly, nullptr, nullptr));
    if (!d.Ds) {
        std::string why = raster::LastGdalError("not a raster format GDAL reads");
        const bool noHeader =
            !FileExists(ChangeFileExt(dataFile, ".hdr")) && !FileExists(dataFile + ".hdr");
        if (noHeader && d.MemFiles.empty()) {
            const std::string other = raster::OtherFormatOf(dataFile);
            why = other.empty()
                      ? why + " (and no ENVI header lies beside it)"
                      : "not an image format the suite opens (GDAL takes it for " + other + ")";
        }
        const std::string name = shownName;
        // GDAL checks the size of large raw cubes itself and says only "too small"; opened
        // once more without that check, our own check names the bytes the header needs
        // beside the bytes the file holds.
        if (FindText(why, "too small") != std::string::npos) {
            ReportShortFile(dataFile);
            VSIStatBufL st;
            if (VSIStatL(dataFile.c_str(), &st) == 0)
                why +=
                    " (" + NamePart(dataFile) + " holds " + std::to_string(st.st_size) + " bytes)";
        }
        Close();
        Fail(name, why);
    }
    try {
        FillFromDataset();
    } catch (...) {
        Close();
        throw;
    }
}

namespace {

// Bytes of the line buffers of every band that GDAL's raw bands of the ENVI header beside
// dataFile hold as soon as they are made (samples x bands x the bytes of a value, 8 for a
// type it does not name, and x bands again unless BSQ); the largest number when the header
// says nothing usable.
uint64_t BytesOfALine(const std::string& dataFile) {
    uint64_t n = std::numeric_limits<uint64_t>::max();
    for (const std::string& hdr : {ChangeFileExt(dataFile, ".hdr"), dataFile + ".hdr"}) {
        char** lines = CSLLoad2(hdr.c_str(), 1000, 4096, nullptr);
        if (!lines) continue;
        // Read as GDAL reads them (leading digits), the largest where a key repeats.
        uint64_t samples = 0, bands = 0;
        int32_t type = 0;
        bool bsq = false;
        const auto number = [](const std::string& v) {
            return static_cast<uint64_t>(std::max(0LL, std::strtoll(v.c_str(), nullptr, 10)));
        };
        for (char** l = lines; *l; ++l) {
            const std::string line = *l;
            const size_t eq = line.find('=');
            if (eq == std::string::npos) continue;
            const std::string key = LowerCase(Trim(line.substr(0, eq)));
            const std::string value = Trim(line.substr(eq + 1));
            if (key == "samples") samples = std::max(samples, number(value));
            if (key == "bands") bands = std::max(bands, number(value));
            if (key == "data type") TryStrToInt(value, type);
            if (key == "interleave") bsq = LowerCase(value) == "bsq";
        }
        CSLDestroy(lines);
        // A band of BIL or BIP holds the whole interleaved line of all bands.
        const uint64_t bytes = type == 1                              ? 1
                               : type == 2 || type == 12              ? 2
                               : type == 3 || type == 4 || type == 13 ? 4
                                                                      : 8;
        if (samples > 0 && bands > 0) {
            // In floating point: the product of such counts may pass 2^64.
            const long double b =
                static_cast<long double>(samples) * static_cast<long double>(bands) *
                static_cast<long double>(bytes) * (bsq ? 1.0L : static_cast<long double>(bands));
            n = b < 1e18L ? static_cast<uint64_t>(b) : std::numeric_limits<uint64_t>::max();
        }
        break;
    }
    return n;
}

}  // namespace

void TRasterCube::ReportShortFile(const std::string& dataFile) {
    // Without its size check GDAL makes every band the header claims before we check the
    // file, each with a line buffer: only for a moderate number of bands and lines of a
    // moderate size (each costs memory at once), else GDAL's message stands.
    if (BytesOfALine(dataFile) > (uint64_t{1} << 28)) return;
    CPLSetThreadLocalConfigOption("RAW_CHECK_FILE_SIZE", "NO");
    CPLSetThreadLocalConfigOption("GDAL_MAX_BAND_COUNT", kShortFileBandsReported);
    FImpl->Ds =
        GDALDataset::FromHandle(GDALOpenEx(dataFile.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY,
                                           raster::ImageDrivers(), nullptr, nullptr));
    CPLSetThreadLocalConfigOption("RAW_CHECK_FILE_SIZE", nullptr);
    CPLSetThreadLocalConfigOption("GDAL_MAX_BAND_COUNT", nullptr);
    if (!FImpl->Ds) return;
    try {
        FillFromDataset();  // raises the size check's message
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

void TRasterCube::FillFromDataset() {
    TImpl& d = *FImpl;
    d.DriverName = d.Ds->GetDriver() ? d.Ds->GetDriver()->GetDescription() : "";
    d.SizeX = d.Ds->GetRasterXSize();
    d.SizeY = d.Ds->GetRasterYSize();
    d.SizeL = d.Ds->GetRasterCount();
    d.ReadHeaderItems();
    const std::string& hdr = d.HeaderFileName.empty() ? d.FileName : d.HeaderFileName;
    if (d.SizeX < 1 || d.SizeY < 1 || d.SizeL < 1)
        Fail(hdr, "the raster has no pixels or no bands");
    d.Type = d.Ds->GetRasterBand(1)->GetRasterDataType();
    for (int32_t l = 2; l <= d.SizeL; ++l)
        if (d.Ds->GetRasterBand(l)->GetRasterDataType() != d.Type)
            Fail(hdr, "the bands have different data types");
    if (GDALDataTypeIsComplex(d.Type))
        Fail(hdr,
             std::string("complex data (") + GDALGetDataTypeName(d.Type) + ") is not supported");
    d.DataType = raster::DataTypeName(d.Type);
    if (d.DataType.empty())
        Fail(hdr, std::string("data type ") + GDALGetDataTypeName(d.Type) + " is not supported");
    d.Bytes = GDALGetDataTypeSizeBytes(d.Type);
    const char* il = d.Ds->GetMetadataItem("INTERLEAVE", "IMAGE_STRUCTURE");
    d.Interleave = !il                     ? ""
                   : SameText(il, "BAND")  ? "bsq"
                   : SameText(il, "LINE")  ? "bil"
                   : SameText(il, "PIXEL") ? "bip"
                                           : "";
    d.CheckDataSize();
    d.ReadSpectralItems();
    d.BuildMetaData();
    d.MapBands();
}

const std::string& TRasterCube::FileName() const { return FImpl->FileName; }
const std::string& TRasterCube::HeaderFileName() const { return FImpl->HeaderFileName; }
const std::string& TRasterCube::DriverName() const { return FImpl->DriverName; }
int32_t TRasterCube::SizeX() const { return FImpl->SizeX; }
int32_t TRasterCube::SizeY() const { return FImpl->SizeY; }
int32_t TRasterCube::SizeL() const { return FImpl->SizeL; }
const std::string& TRasterCube::DataType() const { return FImpl->DataType; }
int32_t TRasterCube::BytesPerValue() const { return FImpl->Bytes; }
const std::string& TRasterCube::Interleave() const { return FImpl->Interleave; }
bool TRasterCube::UsesVirtualMemory() const { return !FImpl->Maps.empty(); }
bool TRasterCube::HasNoData() const { return FImpl->HasNoData; }
double TRasterCube::NoData() const { return FImpl->NoData; }
const std::vector<THeaderItem>& TRasterCube::HeaderItems() const { return FImpl->Items; }
std::string TRasterCube::HeaderItem(std::string_view name) const {
    return FImpl->HeaderItemOf(name);
}
const TDoubleArray& TRasterCube::Wavelengths() const { return FImpl->Wavelengths; }
const std::string& TRasterCube::WavelengthUnits() const { return FImpl->WavelengthUnits; }
const TDoubleArray& TRasterCube::Fwhm() const { return FImpl->Fwhm; }
const std::vector<std::string>& TRasterCube::BandNames() const { return FImpl->BandNames; }
const TDoubleArray& TRasterCube::BadBands() const { return FImpl->BadBands; }
const TMetaData& TRasterCube::MetaData() const { return FImpl->Md; }
TMetaData& TRasterCube::MetaData() { return FImpl->Md; }
const TWaveCalibReport& TRasterCube::WaveCalib() const { return FImpl->Calib; }
bool TRasterCube::VeltFileLoaded() const { return FImpl->VeltLoaded; }
bool TRasterCube::IsSpectralLibrary() const { return FImpl->SpecLib; }

TDoubleArray TRasterCube::LayerWavelengths() const {
    const TImpl& d = *FImpl;
    if (!d.Wavelengths.empty() && !d.VeltLoaded) return d.Wavelengths;
    TDoubleArray wl(static_cast<size_t>(d.SizeL));
    for (int32_t l = 1; l <= d.SizeL; ++l)
        wl[static_cast<size_t>(l - 1)] = d.Md.IndexToWorld(dimL, l);
    return wl;
}

std::string TRasterCube::Summary() const {
    const TImpl& d = *FImpl;
    if (!d.Ds) return "no cube open\n";
    std::string s = "file: " + d.FileName + "\n";
    if (!d.HeaderFileName.empty()) s += "header: " + d.HeaderFileName + "\n";
    s += "format: " + d.DriverName + (d.SpecLib ? " (spectral library)" : "") + "\n";
    s += "size: " + std::to_string(d.SizeX) + " samples x " + std::to_string(d.SizeY) +
         " lines x " + std::to_string(d.SizeL) + " bands\n";
    s += "data type: " + d.DataType + (d.Interleave.empty() ? "" : ", interleave " + d.Interleave) +
         (d.Maps.empty() ? "" : ", mapped") + "\n";
    if (d.HasNoData) s += "no data: " + FormatShortest(d.NoData) + "\n";
    if (const TDoubleArray wl = LayerWavelengths();
        !wl.empty() && (!d.Wavelengths.empty() || d.VeltLoaded)) {
        const auto [lo, hi] = std::minmax_element(wl.begin(), wl.end());
        s += "wavelengths: " + FormatShortest(*lo) + " .. " + FormatShortest(*hi) +
             (d.WavelengthUnits.empty() ? "" : " " + d.WavelengthUnits) + "\n";
    }
    if (d.VeltLoaded) s += "calibration: from " + ChangeFileExt(d.FileName, ".velt") + "\n";
    for (size_t k = 0; k < d.Calib.Ranges.size(); ++k) {
        const TSpecRange& r = d.Calib.Ranges[k];
        s += "range " + std::to_string(k + 1) + ": layers " + std::to_string(r.First) + " .. " +
             std::to_string(r.Last) + ", step " + FormatShortest(r.Step) + ", fit error " +
             FormatShortest(r.FitError) + "\n";
    }
    if (!d.Calib.Ranges.empty())
        s += "largest fit error: " + FormatShortest(d.Calib.MaxFitError) + "\n";
    return s;
}

}  // namespace velt
