// Inside velt_raster: the GDAL side of a raster cube (dataset, layout, mappings) and the
// helpers that quiet GDAL's error printing and turn its messages into ours.
#pragma once

#include <cpl_vsi.h>
#include <gdal_priv.h>

#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "raster/bm_rastercube.h"

struct CPLVirtualMem;

namespace velt::raster {

// The files GDAL may open for path: the data files beside an ENVI header ("x.hdr" -> "x",
// "x.img", ... in this order), else path itself. EInOutError when a header has none.
std::vector<std::string> DataFilesOf(const std::string& path);

// EInOutError when the ENVI data file path has no header but the old header set aside by
// an interrupted pair replacement (see TEnviReplaceStep) is there.
void RefuseInterruptedPair(const std::string& path);

// Registers GDAL's drivers once per process.
void EnsureGdal();

// The GDAL drivers files are opened with (a list for GDALOpenEx, ending in null): image and
// cube formats that hold their pixels in the file itself or beside a header of theirs.
// Terrain and datum grids, tiles of web services, databases and virtual datasets that
// stand for other files are left out; some of their drivers size memory from a header
// before they check it against the file.
const char* const* ImageDrivers();
// GDAL's long name of the format one of the drivers left out of ImageDrivers takes path
// for by its first bytes ("CTable2 Datum Grid Shift"); "" when none does.
std::string OtherFormatOf(const std::string& path);

// While alive, GDAL's messages of this thread go nowhere (the last one stays readable).
class TQuietGdal {
public:
    TQuietGdal();
    ~TQuietGdal();
    TQuietGdal(const TQuietGdal&) = delete;
    TQuietGdal& operator=(const TQuietGdal&) = delete;
};

// GDAL's last error message of this thread, or fallback when there is none.
std::string LastGdalError(std::string_view fallback);

// The end of a write through GDAL's ENVI driver: err set from GDAL when the write failed
// (!ok), the dataset closed (the header is written on close, so an error there fails the
// write), the thread's "no side-car files" setting of the write dropped. Whether all went
// well.
bool FinishEnviWrite(GDALDataset* ds, bool ok, std::string& err);

// Throws EInOutError with "<file>: <reason>".
[[noreturn]] void Fail(const std::string& file, const std::string& reason);

// The numbers of an ENVI list value "{ 1, 2.5, 3 }"; EInOutError naming file and item
// when one is not a number.
TDoubleArray ParseNumberList(const std::string& file, const std::string& item,
                             const std::string& value);
// The texts of an ENVI list value, trimmed ("{ a , b }" -> "a", "b").
std::vector<std::string> ParseTextList(const std::string& value);
// Value of an ENVI list or text without the braces and surrounding blanks.
std::string StripBraces(const std::string& value);

// A temporary name beside path with the same extension, so that GDAL's header of it is
// the temporary of the header: "dir/x.img" -> "dir/x_velttmp<pid>_<n>.img".
std::string TempNameBeside(const std::string& path);
// Removes a file, ignoring a failure (a temporary that may not exist).
void RemoveQuietly(const std::string& p);
// Renames from onto to; EInOutError naming to on failure.
void RenameOrFail(const std::string& from, const std::string& to);

// A name inside an ENVI list: commas and braces, which would end it early, and line breaks
// replaced.
std::string ListName(std::string s);

// Bytes the system can still give us, from /proc/meminfo (0 when unknown).
uint64_t AvailableMemory();

// The value of C++ type T stored at p in the machine's byte order, as a double.
template <typename T>
inline double Load(const unsigned char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return static_cast<double>(v);
}

// Calls f with a value of the C++ type of t (the mapping holds values in machine order).
template <typename F>
void WithType(GDALDataType t, F&& f) {
    switch (t) {
        case GDT_Byte:
            return f(uint8_t{});
        case GDT_Int16:
            return f(int16_t{});
        case GDT_UInt16:
            return f(uint16_t{});
        case GDT_Int32:
            return f(int32_t{});
        case GDT_UInt32:
            return f(uint32_t{});
        case GDT_Int64:
            return f(int64_t{});
        case GDT_UInt64:
            return f(uint64_t{});
        case GDT_Float32:
            return f(float{});
        case GDT_Float64:
            return f(double{});
        default:
            throw EInOutError("unsupported data type");
    }
}

// Name of a GDAL data type as the suite writes it ("uint16"); "" for types we do not read.
std::string DataTypeName(GDALDataType t);
// The type DataTypeName names name; GDT_Unknown for other names.
GDALDataType DataTypeOfName(const std::string& name);

}  // namespace velt::raster

namespace velt {

struct TRasterCube::TImpl {
    GDALDataset* Ds = nullptr;
    std::string FileName, HeaderFileName, DriverName, DataType, Interleave, WavelengthUnits;
    std::vector<std::string> MemFiles;  // /vsimem files of OpenEnviBytes, removed on close
    std::string MemHeader, MemData;     // their bytes (GDAL reads them in place)
    TMappedFile MappedData;             // or the data file mapped (spectral libraries)
    int32_t SizeX = 0, SizeY = 0, SizeL = 0, Bytes = 0;
    GDALDataType Type = GDT_Unknown;
    bool HasNoData = false, VeltLoaded = false, SpecLib = false;
    double NoData = 0.0;
    std::vector<THeaderItem> Items;
    TDoubleArray Wavelengths, Fwhm, BadBands;
    std::vector<std::string> BandNames;
    TMetaData Md;
    TWaveCalibReport Calib;

    // File mapping of each band (empty when the driver offers none): value (x, y) of band
    // l lies at Base[l-1] + y * LineSpace + x * PixelSpace, in the machine's byte order.
    std::vector<CPLVirtualMem*> Maps;
    VSILFILE* MapFile = nullptr;  // the raw file mapped whole
    TMappingGuard Guard;          // the mappings of Maps, against a file cut short
    // The raw file of a mapped BSQ cube for ReadSpectrumDirect (-1: none), its layout.
    int RawFd = -1;
    int64_t ImageOffset = 0, BandSpace = 0;
    std::vector<const unsigned char*> Base;
    int64_t PixelSpace = 0, LineSpace = 0;

    mutable std::mutex Lock;  // GDAL datasets are not thread-safe

    ~TImpl();
    void Release();
    std::string HeaderItemOf(std::string_view name) const;  // "" when absent
    std::string StripBracesOf(std::string_view name) const;
    void ReadHeaderItems();
    // The layout of a raw file GDAL reads in place; false when the driver gives none or
    // leaves the file unnamed (GDAL 3.6's generic raw layout of PNM, EHdr, ERS, ...).
    bool RawLayout(GDALDataset::RawBinaryLayout& lay) const;
    void CheckDataSize() const;
    void ReadSpectralItems();
    void BuildMetaData();
    void MapBands();
    bool MapRawFile();
    // Reads (the mutex held by the caller).
    void Band(int32_t layer, TDouble2DArray& a) const;
    void Spectrum(int32_t x, int32_t y, TDoubleArray& s) const;
    // The spectrum at offset at (from the start of a band) read from RawFd, a pread a layer.
    void SpectrumByRead(int64_t at, TDoubleArray& s) const;
    void Window(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0, int32_t l1,
                TDouble3DArray& a) const;
    void All(TMat4D& cube) const;
    void Pixels(int32_t x0, int32_t y0, int32_t w, int32_t h, const std::vector<int32_t>& layers,
                double* out) const;
    // Layers l0 .. l1 of the window in the file's order into out as values of type to.
    void Rows(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0, int32_t l1,
              unsigned char* out, GDALDataType to) const;
    // The same through the file mapping.
    void RowsMapped(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0, int32_t l1,
                    unsigned char* out, GDALDataType to) const;
    // EInOutError unless the window of w x h pixels from (x0, y0) (and layers l0 .. l1)
    // lies inside the cube.
    void CheckArea(int32_t x0, int32_t y0, int32_t w, int32_t h) const;
    void CheckWindow(int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t l0, int32_t l1) const;
    // EInOutError naming the data file when it was cut short while its mapping was read
    // (the values read may then be zeros in part).
    void CheckMapping() const;
    void CheckLayer(int32_t layer) const;
    void CheckPixel(int32_t x, int32_t y) const;
};

}  // namespace velt
