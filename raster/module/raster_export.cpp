// The raster unit as a module: velt-raster.so exports its IRasterModule, each operation
// handed to the unit linked into the module.
#include "raster/bm_rastercube.h"
#include "raster/raster_module.h"

namespace velt::raster {

namespace {

#define VELT_RASTER_FORWARD(result, name, params, args, qualifier) \
    result name params qualifier override { return FCube.name args; }

class TModuleCube final : public ICube {
public:
    void Open(const std::string& path) override { FCube.Open(path); }
    void OpenEnviBytes(std::string_view header, std::string_view data) override {
        FCube.OpenEnviBytes(header, data);
    }
    void Close() override { FCube.Close(); }
    bool IsOpen() const override { return FCube.IsOpen(); }
    VELT_RASTER_CUBE_OPERATIONS(VELT_RASTER_FORWARD)

private:
    TRasterCube FCube;
};

class TModuleSpecLib final : public ISpecLib {
public:
    void Open(const std::string& path) override { FLib.Open(path); }
    int32_t NSpectra() const override { return FLib.NSpectra(); }
    int32_t NLayers() const override { return FLib.NLayers(); }
    const TMetaData& MetaData() const override { return FLib.MetaData(); }
    const TWaveCalibReport& WaveCalib() const override { return FLib.WaveCalib(); }
    const TDoubleArray& Wavelengths() const override { return FLib.Wavelengths(); }
    const std::vector<std::string>& Captions() const override { return FLib.Captions(); }
    const std::vector<std::string>& Names() const override { return FLib.Names(); }
    void ReadSpectrum(int32_t i, TDoubleArray& s) const override { FLib.ReadSpectrum(i, s); }

private:
    TEnviSpecLibFile FLib;
};

#define VELT_RASTER_FORWARD_FUNCTION(result, name, params, args, file) \
    result name params const override { return velt::name args; }

class TModule final : public IRasterModule {
public:
    std::unique_ptr<ICube> NewCube() const override { return std::make_unique<TModuleCube>(); }
    std::unique_ptr<ISpecLib> NewSpecLib() const override {
        return std::make_unique<TModuleSpecLib>();
    }
    VELT_RASTER_FUNCTIONS(VELT_RASTER_FORWARD_FUNCTION)
};

}  // namespace

}  // namespace velt::raster

// The one symbol the module exports (see raster_module.map).
extern "C" const velt::raster::IRasterModule* velt_raster_module_v1() {
    static const velt::raster::TModule module;
    return &module;
}
