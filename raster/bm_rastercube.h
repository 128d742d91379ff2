// Raster cubes through GDAL: ENVI (every interleave, data type and byte order), GeoTIFF and
// any other raster GDAL opens, read on demand as the suite's data cube; ENVI cubes and
// spectral libraries written atomically.
//
// Index bases: pixel positions x (sample, column) and y (line, row) are 0-based, like the
// arrays they come back in; layers (bands) are 1-based, like the layer axis of TMetaData
// (layer l has the wavelength MetaData().IndexToWorld(dimL, l) and Wavelengths()[l-1]).
//
// Thread safety: GDAL datasets are not thread-safe, so every read of one TRasterCube takes
// an internal mutex: several threads may share a cube, their reads run one after the
// other. Threads that should read in parallel (the command line over many files) open a
// TRasterCube each; distinct cubes never share state. Open and Close must not run while
// another thread reads the same cube.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "platform/containers.h"
#include "platform/exceptions.h"

namespace velt {

class TSpecCollection;
struct TSpectraCsv;
class TEnviSpecLibFile;

// Raised by every operation of a program that loads the raster unit on first need
// (raster/raster_module.h) when its module cannot be loaded: no raster can be read at all,
// which is not a verdict on the file at hand.
class ERasterUnavailable : public EInOutError {
public:
    using EInOutError::EInOutError;
};

// One item of a raster header ("wavelength units" = "Nanometers"), names as the file has them.
using THeaderItem = std::pair<std::string, std::string>;

class TRasterCube {
public:
    TRasterCube();
    ~TRasterCube();
    TRasterCube(const TRasterCube&) = delete;
    TRasterCube& operator=(const TRasterCube&) = delete;

    // Opens a cube. For ENVI the path may name the header ("x.hdr") or the data file ("x",
    // "x.img", "x.dat", "x.raw", "x.bsq", "x.bil", "x.bip"); other formats are opened by GDAL
    // directly. Sizes are checked against the data file before anything is read. A ".velt"
    // metadata file beside the data file (same base name) is loaded and its calibration wins
    // over the header's wavelengths. EInOutError naming the file and the reason (missing data
    // file, short data file with the expected and actual byte counts, unknown data type or
    // interleave, complex data, bad wavelength list, ...). A cube that was open is closed first.
    // ENVI spectral libraries are refused here (GDAL does not open them): ReadEnviSpecLib.
    void Open(const std::string& path);
    // Opens an ENVI cube from memory (header text and data bytes, through GDAL's in-memory
    // files); errors as Open, naming the files "header" and "data". No ".velt" file is read.
    void OpenEnviBytes(std::string_view header, std::string_view data);
    void Close();
    bool IsOpen() const;

    // ---- What the file holds ----
    const std::string& FileName() const;        // the data file GDAL reads
    const std::string& HeaderFileName() const;  // the ENVI header; "" for other formats
    const std::string& DriverName() const;      // GDAL's short name: "ENVI", "GTiff", ...
    int32_t SizeX() const;                      // samples
    int32_t SizeY() const;                      // lines
    int32_t SizeL() const;                      // bands
    int32_t SizeT() const { return 1; }
    // "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float32", "float64".
    const std::string& DataType() const;
    int32_t BytesPerValue() const;
    // "bsq", "bil" or "bip" (GDAL's band, line and pixel interleave); "" when unknown.
    const std::string& Interleave() const;
    // True when values are read through a file mapping (no copy through GDAL's cache).
    bool UsesVirtualMemory() const;
    // No-data value ("data ignore value" of ENVI, GDAL's nodata); HasNoData false without one.
    bool HasNoData() const;
    double NoData() const;

    // ---- Header items (ENVI metadata domain; empty for formats without one) ----
    const std::vector<THeaderItem>& HeaderItems() const;
    // Value of an item, name compared ignoring case and blanks/underscores; "" when absent.
    std::string HeaderItem(std::string_view name) const;
    const TDoubleArray& Wavelengths() const;     // SizeL values, or empty when the header has none
    const std::string& WavelengthUnits() const;  // "" when not given
    const TDoubleArray& Fwhm() const;            // SizeL values or empty
    const std::vector<std::string>& BandNames() const;  // SizeL names or empty
    const TDoubleArray& BadBands() const;  // "bbl" as numbers, 0 = bad band; SizeL or empty

    // ---- The cube as the suite sees it ----
    // Sizes (SizeX, SizeY, SizeL, 1), DFileType 1 (standard), description as sample ID,
    // layer axis calibrated from the wavelengths by CalibrateLayerAxis (one group per
    // spectrometer range), or the ".velt" file's metadata when one lies beside the data.
    const TMetaData& MetaData() const;
    TMetaData& MetaData();
    // Ranges and largest fit error of the wavelength calibration (empty without wavelengths
    // or when the ".velt" file supplied the calibration).
    const TWaveCalibReport& WaveCalib() const;
    bool VeltFileLoaded() const;  // the ".velt" file beside the data file was loaded
    // "file type = ENVI Spectral Library": one band, a spectrum per line; Wavelengths(), Fwhm()
    // and BadBands() then have one value per sample, the layer axis stays uncalibrated and
    // MetaData() is sized 1 x 1 x bands (no mask planes of spectra x samples).
    bool IsSpectralLibrary() const;
    // The wavelength of every layer: the header's list, or the calibrated layer axis
    // (MetaData().IndexToWorld) when a ".velt" file supplied the calibration or the header
    // lists none (then the layer numbers of an uncalibrated axis).
    TDoubleArray LayerWavelengths() const;
    // Multi-line text: file, format, sizes, type, interleave, no-data, wavelength range
    // (the extremes of LayerWavelengths(), when the header or a ".velt" file gives
    // wavelengths) and units, ranges with their fit errors.
    std::string Summary() const;

    // ---- Reads (values as doubles; EInOutError on a read failure or bad index) ----
    // Band image of layer 1 .. SizeL: a[x][y], SizeX x SizeY.
    void ReadBand(int32_t layer, TDouble2DArray& a) const;
    TDouble2DArray ReadBand(int32_t layer) const;
    // Spectrum of pixel (x, y), 0-based: s[l-1] is layer l, SizeL values.
    void ReadSpectrum(int32_t x, int32_t y, TDoubleArray& s) const;
    TDoubleArray ReadSpectrum(int32_t x, int32_t y) const;
    // The same values read past the file mapping, one system read per layer, for a mapped
    // BSQ cube (elsewhere as ReadSpectrum). A BSQ spectrum touches one page of the mapping
    // per layer, and the first touch of a page can cost far more than reading its value:
    // for a single spectrum of a cube whose pages have not been touched yet (right after
    // opening), not for many spectra.
    TDoubleArray ReadSpectrumDirect(int32_t x, int32_t y) const;
    // Window of w x h pixels from (x0, y0) over layers firstLayer .. lastLayer (1-based):
    // a[x - x0][y - y0][l - firstLayer], i.e. TDouble3DArray of w x h x layers.
    void ReadWindow(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t firstLayer,
                    int32_t lastLayer, TDouble3DArray& a) const;
    // Window of w x h pixels from (x0, y0) over the listed layers (1-based, any order, may
    // repeat) in the file's own pixel order, rows first: out[((y - y0) * w + (x - x0)) * n + k]
    // is layer layers[k] of pixel (x, y), n = layers.size(); out holds w * h * n doubles. No
    // transposition: a BSQ cube is read row by row of each listed layer, BIL/BIP line by line.
    // Reads of a mapped cube (UsesVirtualMemory) run in parallel, others one after another.
    void ReadPixels(int32_t x0, int32_t y0, int32_t w, int32_t h,
                    const std::vector<int32_t>& layers, double* out) const;
    // Hands the pages of the file mapping that hold rows y0 .. y0 + h - 1 back to the
    // system (the page cache keeps them, a later read maps them again), so that a walk over
    // a cube larger than memory holds only the rows it reads; nothing for a cube that is not
    // mapped as one file. Rows being read at the same time are only mapped again.
    void ReleaseRows(int32_t y0, int32_t h) const;
    // The same into a vector sized by the read.
    std::vector<double> ReadPixels(int32_t x0, int32_t y0, int32_t w, int32_t h,
                                   const std::vector<int32_t>& layers) const;

    // ---- Reads in the file's own order, rows first, in the file's data type ----
    // For callers that want rows ([y][x] images, as numpy has them) rather than the suite's
    // a[x][y]. type names the values written to out as DataType() names them: "" or the
    // file's own type copies the values unchanged (in the machine's byte order), another one
    // converts them as GDAL does (rounded and clamped to an integer type's range). Read
    // through the file mapping where there is one (per row a copy, or a strided gather for
    // pixel and line interleave), through GDAL's RasterIO elsewhere (other formats, values
    // in the other byte order). EInOutError for a bad index, window or type name.
    // Band image of layer 1 .. SizeL: out[y * SizeX + x], SizeX * SizeY values.
    void ReadBandRows(int32_t layer, void* out, const std::string& type = "") const;
    // Window of w x h pixels from (x0, y0) over layers firstLayer .. lastLayer (1-based):
    // out[((y - y0) * w + (x - x0)) * n + (l - firstLayer)], n = lastLayer - firstLayer + 1,
    // i.e. [y][x][band], [y][x] for one layer.
    void ReadWindowRows(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t firstLayer,
                        int32_t lastLayer, void* out, const std::string& type = "") const;
    // The same into a vector of T (uint8_t, int16_t, ..., float, double). A window larger
    // than the cube gets no memory: the read refuses it.
    template <typename T>
    std::vector<T> ReadBandRowsAs(int32_t layer) const {
        std::vector<T> v(static_cast<size_t>(SizeX()) * static_cast<size_t>(SizeY()));
        ReadBandRows(layer, v.data(), RasterTypeName<T>());
        return v;
    }
    template <typename T>
    std::vector<T> ReadWindowRowsAs(int32_t x0, int32_t y0, int32_t w, int32_t h,
                                    int32_t firstLayer, int32_t lastLayer) const {
        const int64_t n = int64_t{lastLayer} - firstLayer + 1;
        const bool fits =
            w >= 0 && h >= 0 && n >= 0 && w <= SizeX() && h <= SizeY() && n <= SizeL();
        std::vector<T> v(
            fits ? static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(n) : 0);
        ReadWindowRows(x0, y0, w, h, firstLayer, lastLayer, v.data(), RasterTypeName<T>());
        return v;
    }
    // The name DataType() gives the C++ type T.
    template <typename T>
    static constexpr const char* RasterTypeName() {
        if constexpr (std::is_same_v<T, uint8_t>)
            return "uint8";
        else if constexpr (std::is_same_v<T, int16_t>)
            return "int16";
        else if constexpr (std::is_same_v<T, uint16_t>)
            return "uint16";
        else if constexpr (std::is_same_v<T, int32_t>)
            return "int32";
        else if constexpr (std::is_same_v<T, uint32_t>)
            return "uint32";
        else if constexpr (std::is_same_v<T, int64_t>)
            return "int64";
        else if constexpr (std::is_same_v<T, uint64_t>)
            return "uint64";
        else if constexpr (std::is_same_v<T, float>)
            return "float32";
        else if constexpr (std::is_same_v<T, double>)
            return "float64";
        else
            static_assert(sizeof(T) == 0, "a raster holds no values of this type");
    }

    // The whole cube: cube.Elem(x + 1, y + 1, l, 1) (TMat4D is 1-based). Refused with
    // EInOutError when the doubles need more than maxBytes (0: the memory the system has
    // available, from /proc/meminfo).
    void LoadAll(TMat4D& cube, uint64_t maxBytes = 0) const;

private:
    friend class TEnviSpecLibFile;
    void OpenDataset(const std::string& dataFile, const std::string& shownName);
    void FillFromDataset();
    // After GDAL refused dataFile as too small: raises the size check's message, which names
    // the bytes needed and held, when the file opens without GDAL's own check.
    void ReportShortFile(const std::string& dataFile);
    // OpenEnviBytes with the names messages and FileName/HeaderFileName give the two files.
    void OpenEnviBytesNamed(std::string_view header, std::string_view data,
                            const std::string& dataName, const std::string& headerName,
                            bool specLib);
    // The same for a spectral library whose data file is mapped in place of a copy; pages
    // are read only where GDAL itself reads.
    void OpenEnviMappedNamed(std::string_view header, const std::string& dataFile,
                             const std::string& headerName);
    // Places the header and the data bytes (which must live as long as the cube) as GDAL's
    // in-memory files and opens them.
    void OpenPlacedBytes(std::string_view header, std::string_view data,
                         const std::string& dataName, const std::string& headerName, bool specLib);
    struct TImpl;
    std::unique_ptr<TImpl> FImpl;
};

// ---- Writers (atomic: temporary files in the target directory, renamed into place only
// when everything succeeded; a failure leaves the old files and raises EInOutError) ----

struct TEnviWriteOptions {
    bool Float64 = false;  // data type float64 instead of float32
    std::string WavelengthUnits = "Nanometers";
    TDoubleArray Fwhm;                   // empty, or one value per layer
    std::vector<std::string> BandNames;  // empty, or one name per layer
    bool WriteVeltFile = true;           // also the ".velt" metadata file (TMetaData save)
};

// Writes an ENVI cube (BSQ) through GDAL's ENVI driver: data file `path` (any name, e.g.
// "x.img" or "x") and its header (extension replaced by ".hdr", or ".hdr" appended), with the
// wavelengths md.IndexToWorld(dimL, l), description md.DFileSampleID, band names and fwhm.
// The cube's time slot 1 is written. md's sizes must match the cube.
void WriteEnviCube(const std::string& path, const TMat4D& cube, const TMetaData& md,
                   const TEnviWriteOptions& opt = {});

// The steps by which a written ENVI pair (data file and header) replaces the old one: the old
// header is set aside under EnviAsideHeaderName, the data file replaced, the header
// replaced, and the header set aside removed. A data file whose header is missing while the
// one set aside exists is thus a replacement interrupted after the data file: TRasterCube
// refuses it with that reason instead of reading new data under an old header.
enum TEnviReplaceStep : uint8_t { erHeaderAside, erDataReplaced, erHeaderReplaced };
// Called (when set) after each step of every pair replacement; fault tests stop a write there.
extern std::function<void(TEnviReplaceStep)> EnviReplaceStepHook;
// The name of the old header while a pair is being replaced: header + ".replacing".
std::string EnviAsideHeaderName(const std::string& header);

// Writes an ENVI spectral library ("file type = ENVI Spectral Library", float64, BSQ): one
// line per item, samples = layers; "spectra names" are the items' captions, wavelengths the
// collection's calibration coll.IndexToWL(l). Data file `path` (e.g. "x.sli"), header with
// the extension replaced by ".hdr" (or ".hdr" appended). coll must have its calibration
// (CalibWasInit) and items of equal length; EInOutError otherwise.
void WriteEnviSpecLib(const std::string& path, const TSpecCollection& coll);

// An ENVI spectral library (named by its header or data file) opened for reading spectrum
// by spectrum: GDAL reads the header as that of a one-band image, a line per spectrum, and
// gives the layout of the raw lines, which are then read straight from the data file (one
// read a spectrum, no copy through GDAL, no lock). Nothing of the data is read by Open.
// EInOutError as TRasterCube::Open.
class TEnviSpecLibFile {
public:
    TEnviSpecLibFile();
    ~TEnviSpecLibFile();
    TEnviSpecLibFile(const TEnviSpecLibFile&) = delete;
    TEnviSpecLibFile& operator=(const TEnviSpecLibFile&) = delete;

    void Open(const std::string& path);
    int32_t NSpectra() const;
    int32_t NLayers() const;
    // Layer axis calibrated from the wavelengths by CalibrateLayerAxis (group per
    // spectrometer range), or uncalibrated without them; and its report.
    const TMetaData& MetaData() const { return FMd; }
    const TWaveCalibReport& WaveCalib() const { return FRep; }
    // The wavelength of each layer as a collection with this calibration gives it.
    const TDoubleArray& Wavelengths() const { return FWl; }
    // "spectra names" as given ("spectrum N" beyond the list); and the same with an empty
    // name also replaced, as spectra tables name their columns.
    const std::vector<std::string>& Captions() const { return FCaptions; }
    const std::vector<std::string>& Names() const { return FNames; }
    // Spectrum i (0-based), NLayers values. Safe to call from several threads.
    void ReadSpectrum(int32_t i, TDoubleArray& s) const;

private:
    std::unique_ptr<TRasterCube> FLib;
    std::string FHdr, FDataFile;
    std::vector<std::string> FCaptions, FNames;
    TMetaData FMd;
    TWaveCalibReport FRep;
    TDoubleArray FWl;
    // The raw lines: the data file, the offset of the first line, the bytes from line to
    // line, and whether values are stored in the other byte order (FFd -1: read through
    // GDAL).
    int FFd = -1;
    int64_t FImageOffset = 0, FLineSpace = 0;
    bool FSwapped = false;
    void OpenRawLines();
    void ReadRawLine(int32_t i, TDoubleArray& s) const;
};

// A classification image: the class 0 .. K of each pixel, row-major (index y * W + x), and
// the name and colour of each class, entry 0 for the unclassified pixels.
struct TEnviClassImage {
    int32_t W = 0, H = 0;
    std::vector<int32_t> Classes;
    std::vector<std::string> Names;              // K + 1 names
    std::vector<std::array<uint8_t, 3>> Colors;  // K + 1 red, green, blue triples
    int32_t NClasses() const { return static_cast<int32_t>(Names.size()) - 1; }
};

// Writes an ENVI classification file through GDAL's ENVI driver ("file type = ENVI
// Classification", "classes" K + 1, "class names", "class lookup"): uint8 up to 255
// classes, uint16 beyond (at most 65535), data file path and its header as WriteEnviCube,
// both replaced atomically. EInOutError naming path when the sizes, names and colours do not
// agree or a pixel holds a class outside 0 .. K.
void WriteEnviClassImage(const std::string& path, const TEnviClassImage& img);

// Reads a one-band integer raster with its category names and colour table (an ENVI
// classification file by header or data file, or any raster GDAL reads). Classes without
// a name are called "class k", without a colour black; K is the larger of the names' and
// colours' count less one and the largest value. EInOutError naming the file: not one
// band, values that are not whole numbers in 0 .. 65535, and the reasons of Open.
TEnviClassImage ReadEnviClassImage(const std::string& path);

// Reads an ENVI spectral library (header or data file) through GDAL into coll (cleared
// first): one reference item per line, caption from "spectra names", layer calibration from
// the wavelengths by CalibrateLayerAxis (or layer numbers without them). rep (may be null)
// receives the calibration report. EInOutError as TRasterCube::Open.
void ReadEnviSpecLib(const std::string& path, TSpecCollection& coll,
                     TWaveCalibReport* rep = nullptr);
// The same as wavelengths, names and spectra (as CollectionToSpectraCsv gives them from the
// collection above, without the collection's copies). withData false reads the header
// alone: wavelengths and one name per spectrum, Spectra empty.
void ReadEnviSpecLib(const std::string& path, TSpectraCsv& out, TWaveCalibReport* rep = nullptr,
                     bool withData = true);

}  // namespace velt
