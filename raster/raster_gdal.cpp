// Inside velt_raster: GDAL registration, quiet error handling and ENVI list values.
#include "raster/raster_gdal.h"

#include <cpl_error.h>
#include <cpl_string.h>

#include <fstream>
#include <mutex>

#include "platform/exceptions.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt::raster {

void EnsureGdal() {
    static std::once_flag once;
    std::call_once(once, [] { GDALAllRegister(); });
}

const char* const* ImageDrivers() {
    static const char* const kDrivers[] = {
        // raw cubes beside or after a label of their own
        "ENVI", "EHdr", "ERS", "PDS", "PDS4", "ISIS2", "ISIS3", "VICAR", "LAN", "RRASTER",
        // image files of remote sensing and of general imaging
        "GTiff", "HFA", "PCIDSK", "NITF", "JP2OpenJPEG", "PNG", "JPEG", "GIF", "BMP", "PNM", "WEBP",
        // containers of scientific arrays
        "HDF4", "HDF4Image", "HDF5", "HDF5Image", "netCDF", "FITS", nullptr};
    return kDrivers;
}

std::string OtherFormatOf(const std::string& path) {
    EnsureGdal();
    TQuietGdal quiet;
    GDALOpenInfo info(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY);
    GDALDriverManager* dm = GetGDALDriverManager();
    for (int i = 0; i < dm->GetDriverCount(); ++i) {
        GDALDriver* d = dm->GetDriver(i);
        // Identification looks at the first bytes only; opening is what may cost.
        if (!d->pfnIdentify || !d->GetMetadataItem(GDAL_DCAP_RASTER) ||
            CSLFindString(const_cast<char**>(ImageDrivers()), d->GetDescription()) >= 0)
            continue;
        if (d->pfnIdentify(&info) > 0) {
            const char* name = d->GetMetadataItem(GDAL_DMD_LONGNAME);
            return name && *name ? name : d->GetDescription();
        }
    }
    return "";
}

TQuietGdal::TQuietGdal() {
    CPLPushErrorHandler(CPLQuietErrorHandler);
    CPLErrorReset();
}

TQuietGdal::~TQuietGdal() { CPLPopErrorHandler(); }

std::string LastGdalError(std::string_view fallback) {
    const char* msg = CPLGetLastErrorMsg();
    if (CPLGetLastErrorType() == CE_None || msg == nullptr || *msg == '\0')
        return std::string(fallback);
    return msg;
}

bool FinishEnviWrite(GDALDataset* ds, bool ok, std::string& err) {
    if (!ok) err = LastGdalError("GDAL's ENVI driver failed");
    if (ds) {
        CPLErrorReset();
        GDALClose(GDALDataset::ToHandle(ds));
        if (ok && CPLGetLastErrorType() >= CE_Failure) {
            ok = false;
            err = LastGdalError("closing the file failed");
        }
    }
    CPLSetThreadLocalConfigOption("GDAL_PAM_ENABLED", nullptr);
    return ok;
}

void Fail(const std::string& file, const std::string& reason) {
    throw EInOutError(file + ": " + reason);
}

std::string StripBraces(const std::string& value) {
    std::string s = Trim(value);
    if (!s.empty() && s.front() == '{') s.erase(0, 1);
    if (!s.empty() && s.back() == '}') s.pop_back();
    return Trim(s);
}

std::vector<std::string> ParseTextList(const std::string& value) {
    std::vector<std::string> out;
    const std::string body = StripBraces(value);
    if (body.empty()) return out;
    for (const std::string& f : Split(body, ',')) out.push_back(Trim(f));
    return out;
}

TDoubleArray ParseNumberList(const std::string& file, const std::string& item,
                             const std::string& value) {
    TDoubleArray out;
    const std::vector<std::string> fields = ParseTextList(value);
    out.reserve(fields.size());
    for (size_t i = 0; i < fields.size(); ++i) {
        double v = 0.0;
        if (!TryStrToFloat(fields[i], v))
            Fail(file,
                 item + " " + std::to_string(i + 1) + " ('" + fields[i] + "') is not a number");
        out.push_back(v);
    }
    return out;
}

uint64_t AvailableMemory() {
    // /proc files report a size of 0, so they are read as a stream.
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("MemAvailable:", 0) == 0)
            return static_cast<uint64_t>(ScanReal(std::string_view(line).substr(13))) * 1024u;
    return 0;
}

std::string DataTypeName(GDALDataType t) {
    switch (t) {
        case GDT_Byte:
            return "uint8";
        case GDT_Int16:
            return "int16";
        case GDT_UInt16:
            return "uint16";
        case GDT_Int32:
            return "int32";
        case GDT_UInt32:
            return "uint32";
        case GDT_Int64:
            return "int64";
        case GDT_UInt64:
            return "uint64";
        case GDT_Float32:
            return "float32";
        case GDT_Float64:
            return "float64";
        default:
            return "";
    }
}

GDALDataType DataTypeOfName(const std::string& name) {
    for (GDALDataType t : {GDT_Byte, GDT_Int16, GDT_UInt16, GDT_Int32, GDT_UInt32, GDT_Int64,
                           GDT_UInt64, GDT_Float32, GDT_Float64})
        if (DataTypeName(t) == name) return t;
    return GDT_Unknown;
}

}  // namespace velt::raster
