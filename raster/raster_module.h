// The raster unit as a module loaded on first need: the interface between the unit built as
// a shared module (velt-raster.so, with GDAL and its libraries) and a program that links the
// stand-in of raster/module/raster_loader.cpp in place of the unit, so that GDAL is mapped
// only once a raster is read or written (velt). The module exports velt_raster_module_v1,
// which returns its IRasterModule; a change of the interface changes that name.
//
// Both sides are built from the same headers, so objects of the suite's own types (strings,
// arrays, TMetaData) pass by reference, and the unit's exceptions (EInOutError naming the
// file) reach the caller as they are. The module keeps its own copies of the units below
// it: process-wide values a program sets (platform/environment.h) do not reach it (velt sets
// none), and the stand-in has no EnviReplaceStepHook (the fault tests link the unit itself).
#pragma once

#include <memory>
#include <string>

#include "raster/bm_rastercube.h"

namespace velt::raster {

// The operations of TRasterCube that take no file name and ask an open cube, as
// X(result, name, (parameters), (arguments), qualifier).
#define VELT_RASTER_CUBE_OPERATIONS(X)                                                             \
    X(const std::string&, FileName, (), (), const)                                                 \
    X(const std::string&, HeaderFileName, (), (), const)                                           \
    X(const std::string&, DriverName, (), (), const)                                               \
    X(int32_t, SizeX, (), (), const)                                                               \
    X(int32_t, SizeY, (), (), const)                                                               \
    X(int32_t, SizeL, (), (), const)                                                               \
    X(const std::string&, DataType, (), (), const)                                                 \
    X(int32_t, BytesPerValue, (), (), const)                                                       \
    X(const std::string&, Interleave, (), (), const)                                               \
    X(bool, UsesVirtualMemory, (), (), const)                                                      \
    X(bool, HasNoData, (), (), const)                                                              \
    X(double, NoData, (), (), const)                                                               \
    X(const std::vector<THeaderItem>&, HeaderItems, (), (), const)                                 \
    X(std::string, HeaderItem, (std::string_view name), (name), const)                             \
    X(const TDoubleArray&, Wavelengths, (), (), const)                                             \
    X(const std::string&, WavelengthUnits, (), (), const)                                          \
    X(const TDoubleArray&, Fwhm, (), (), const)                                                    \
    X(const std::vector<std::string>&, BandNames, (), (), const)                                   \
    X(const TDoubleArray&, BadBands, (), (), const)                                                \
    X(const TMetaData&, MetaData, (), (), const)                                                   \
    X(TMetaData&, MetaData, (), (), )                                                              \
    X(const TWaveCalibReport&, WaveCalib, (), (), const)                                           \
    X(bool, VeltFileLoaded, (), (), const)                                                         \
    X(bool, IsSpectralLibrary, (), (), const)                                                      \
    X(TDoubleArray, LayerWavelengths, (), (), const)                                               \
    X(std::string, Summary, (), (), const)                                                         \
    X(void, ReadBand, (int32_t layer, TDouble2DArray & a), (layer, a), const)                      \
    X(TDouble2DArray, ReadBand, (int32_t layer), (layer), const)                                   \
    X(void, ReadSpectrum, (int32_t x, int32_t y, TDoubleArray & s), (x, y, s), const)              \
    X(TDoubleArray, ReadSpectrum, (int32_t x, int32_t y), (x, y), const)                           \
    X(TDoubleArray, ReadSpectrumDirect, (int32_t x, int32_t y), (x, y), const)                     \
    X(void, ReadWindow,                                                                            \
      (int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t firstLayer, int32_t lastLayer,        \
       TDouble3DArray & a),                                                                        \
      (x0, y0, w, h, firstLayer, lastLayer, a), const)                                             \
    X(void, ReadPixels,                                                                            \
      (int32_t x0, int32_t y0, int32_t w, int32_t h, const std::vector<int32_t>& layers,           \
       double* out),                                                                               \
      (x0, y0, w, h, layers, out), const)                                                          \
    X(std::vector<double>, ReadPixels,                                                             \
      (int32_t x0, int32_t y0, int32_t w, int32_t h, const std::vector<int32_t>& layers),          \
      (x0, y0, w, h, layers), const)                                                               \
    X(void, ReleaseRows, (int32_t y0, int32_t h), (y0, h), const)                                  \
    X(void, ReadBandRows, (int32_t layer, void* out, const std::string& type), (layer, out, type), \
      const)                                                                                       \
    X(void, ReadWindowRows,                                                                        \
      (int32_t x0, int32_t y0, int32_t w, int32_t h, int32_t firstLayer, int32_t lastLayer,        \
       void* out, const std::string& type),                                                        \
      (x0, y0, w, h, firstLayer, lastLayer, out, type), const)                                     \
    X(void, LoadAll, (TMat4D & cube, uint64_t maxBytes), (cube, maxBytes), const)

// The unit's free functions, as X(result, name, (parameters), (arguments), file named in
// messages).
#define VELT_RASTER_FUNCTIONS(X)                                                                  \
    X(void, WriteEnviCube,                                                                        \
      (const std::string& path, const TMat4D& cube, const TMetaData& md,                          \
       const TEnviWriteOptions& opt),                                                             \
      (path, cube, md, opt), path)                                                                \
    X(std::string, EnviAsideHeaderName, (const std::string& header), (header), header)            \
    X(void, WriteEnviSpecLib, (const std::string& path, const TSpecCollection& coll),             \
      (path, coll), path)                                                                         \
    X(void, WriteEnviClassImage, (const std::string& path, const TEnviClassImage& img),           \
      (path, img), path)                                                                          \
    X(TEnviClassImage, ReadEnviClassImage, (const std::string& path), (path), path)               \
    X(void, ReadEnviSpecLib,                                                                      \
      (const std::string& path, TSpecCollection& coll, TWaveCalibReport* rep), (path, coll, rep), \
      path)                                                                                       \
    X(void, ReadEnviSpecLib,                                                                      \
      (const std::string& path, TSpectraCsv& out, TWaveCalibReport* rep, bool withData),          \
      (path, out, rep, withData), path)

#define VELT_RASTER_DECLARE(result, name, params, args, qualifier) \
    virtual result name params qualifier = 0;

// One TRasterCube of the module.
class ICube {
public:
    virtual ~ICube() = default;
    virtual void Open(const std::string& path) = 0;
    virtual void OpenEnviBytes(std::string_view header, std::string_view data) = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;
    VELT_RASTER_CUBE_OPERATIONS(VELT_RASTER_DECLARE)
};

// One TEnviSpecLibFile of the module.
class ISpecLib {
public:
    virtual ~ISpecLib() = default;
    virtual void Open(const std::string& path) = 0;
    virtual int32_t NSpectra() const = 0;
    virtual int32_t NLayers() const = 0;
    virtual const TMetaData& MetaData() const = 0;
    virtual const TWaveCalibReport& WaveCalib() const = 0;
    virtual const TDoubleArray& Wavelengths() const = 0;
    virtual const std::vector<std::string>& Captions() const = 0;
    virtual const std::vector<std::string>& Names() const = 0;
    virtual void ReadSpectrum(int32_t i, TDoubleArray& s) const = 0;
};

#define VELT_RASTER_DECLARE_FUNCTION(result, name, params, args, file) \
    virtual result name params const = 0;

class IRasterModule {
public:
    virtual ~IRasterModule() = default;
    virtual std::unique_ptr<ICube> NewCube() const = 0;
    virtual std::unique_ptr<ISpecLib> NewSpecLib() const = 0;
    VELT_RASTER_FUNCTIONS(VELT_RASTER_DECLARE_FUNCTION)
};

// The name of the module's file and of the function it exports.
inline constexpr const char* kRasterModuleFile = "velt-raster.so";
inline constexpr const char* kRasterModuleEntry = "velt_raster_module_v1";

}  // namespace velt::raster
