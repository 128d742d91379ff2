// The raster unit for a program that maps GDAL only when it needs it: TRasterCube,
// TEnviSpecLibFile and the free functions of raster/bm_rastercube.h, each handed to the unit
// in velt-raster.so, which is loaded on the first operation. The module lies in the
// installed suite's module directory beside the program (platform/environment.h), in the
// build tree as in an installed one.
#include <dlfcn.h>

#include <filesystem>
#include <string>

#include "platform/environment.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster/raster_module.h"

namespace velt {

namespace raster {

namespace {

struct TLoaded {
    const IRasterModule* Module = nullptr;
    std::string Error;  // why there is none
};

TLoaded Load() {
    const std::filesystem::path exe = OwnExecutable();
    if (exe.empty()) return {nullptr, "the program cannot tell its own directory"};
    const std::filesystem::path file = InstalledModuleDir(exe.parent_path()) / kRasterModuleFile;
    // The module is never closed: cubes and messages it made may live to the end.
    void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = ::dlerror();
        return {nullptr, "rasters cannot be read: the raster module cannot be loaded (" +
                             std::string(why ? why : file.string()) + ")"};
    }
    using TEntry = const IRasterModule* (*)();
    auto entry = reinterpret_cast<TEntry>(::dlsym(handle, kRasterModuleEntry));
    if (entry == nullptr)
        return {nullptr, "rasters cannot be read: " + file.string() +
                             " is not the raster module of this program"};
    return {entry(), ""};
}

// The module, loaded once for the whole process; ERasterUnavailable naming file (when not
// empty) when it cannot be loaded.
const IRasterModule& Module(const std::string& file) {
    static const TLoaded loaded = Load();
    if (loaded.Module == nullptr)
        throw ERasterUnavailable(file.empty() ? loaded.Error : file + ": " + loaded.Error);
    return *loaded.Module;
}

}  // namespace

}  // namespace raster

// The stand-in's TImpl: the module's cube once an operation needed one, and the module's
// spectral library of a TEnviSpecLibFile (whose TRasterCube holds it).
struct TRasterCube::TImpl {
    std::unique_ptr<raster::ICube> Cube;
    std::unique_ptr<raster::ISpecLib> Lib;

    raster::ICube& Get(const std::string& file = {}) {
        if (!Cube) Cube = raster::Module(file).NewCube();
        return *Cube;
    }
};

TRasterCube::TRasterCube() : FImpl(std::make_unique<TImpl>()) {}
TRasterCube::~TRasterCube() = default;

void TRasterCube::Open(const std::string& path) { FImpl->Get(path).Open(path); }
void TRasterCube::OpenEnviBytes(std::string_view header, std::string_view data) {
    FImpl->Get().OpenEnviBytes(header, data);
}
// A cube that was never opened needs no module.
void TRasterCube::Close() {
    if (FImpl->Cube) FImpl->Cube->Close();
}
bool TRasterCube::IsOpen() const { return FImpl->Cube && FImpl->Cube->IsOpen(); }

#define VELT_RASTER_HAND_ON(result, name, params, args, qualifier) \
    result TRasterCube::name params qualifier { return FImpl->Get().name args; }
VELT_RASTER_CUBE_OPERATIONS(VELT_RASTER_HAND_ON)

TEnviSpecLibFile::TEnviSpecLibFile() : FLib(std::make_unique<TRasterCube>()) {}
TEnviSpecLibFile::~TEnviSpecLibFile() = default;

void TEnviSpecLibFile::Open(const std::string& path) {
    std::unique_ptr<raster::ISpecLib>& lib = FLib->FImpl->Lib;
    if (!lib) lib = raster::Module(path).NewSpecLib();
    lib->Open(path);
    FMd.Clone(lib->MetaData());
    FRep = lib->WaveCalib();
    FWl = lib->Wavelengths();
    FCaptions = lib->Captions();
    FNames = lib->Names();
}

int32_t TEnviSpecLibFile::NSpectra() const {
    return FLib->FImpl->Lib ? FLib->FImpl->Lib->NSpectra() : 0;
}
int32_t TEnviSpecLibFile::NLayers() const {
    return FLib->FImpl->Lib ? FLib->FImpl->Lib->NLayers() : 0;
}

void TEnviSpecLibFile::ReadSpectrum(int32_t i, TDoubleArray& s) const {
    if (!FLib->FImpl->Lib) throw EInOutError("no spectral library is open");
    FLib->FImpl->Lib->ReadSpectrum(i, s);
}

#define VELT_RASTER_HAND_ON_FUNCTION(result, name, params, args, file) \
    result name params { return raster::Module(file).name args; }
VELT_RASTER_FUNCTIONS(VELT_RASTER_HAND_ON_FUNCTION)

}  // namespace velt
