// Opening files in the workbench: what the suite's recogniser (the one of velt check)
// says a file is decides the view; each loader reads its file off the GUI thread.
#include "workbench/wb_open.h"

#include "core/bm_metadata.h"
#include "formats/formats_items.h"
#include "particles/bm_particles.h"
#include "raster/bm_rastercube.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"
#include "workbench/wb_cubeview.h"
#include "workbench/wb_metaview.h"
#include "workbench/wb_partview.h"
#include "workbench/wb_specview.h"
#include "workbench/wb_task.h"

namespace velt {

TWbViewKind ViewOfKind(const std::string& path, TDataFileKind kind) {
    switch (kind) {
        case dfMetaData:
            // The metadata of a cube whose ENVI header lies beside it: the cube.
            return formats::KindOfEnviHeaderBeside(path) == dfRasterCube ? wvCube : wvMetaData;
        case dfRasterCube:
            return wvCube;
        case dfSpecColl:
        case dfSpectraCsv:
        case dfEnviSpecLib:
            return wvSpectra;
        case dfParticles:
            return wvParticles;
        default:
            return wvNone;
    }
}

bool ListedAsDataSet(const std::string& path) {
    const TDataFileKind kind = RecogniseDataFileAt(path);
    const TWbViewKind view = ViewOfKind(path, kind);
    if (view == wvNone || (kind == dfMetaData && view == wvCube)) return false;
    return formats::KindOfEnviHeaderBeside(path) == dfUnknown;
}

std::string NotShownReason(TDataFileKind kind) {
    if (kind == dfUnknown) return "not a file of the suite";
    return std::string("a file of the suite of kind \"") + DataFileKindNames[kind] +
           "\", which the workbench does not show (velt info describes it)";
}

std::unique_ptr<TMetaData> OpenMetaDataFile(const std::string& path, std::string& reason) {
    auto md = std::make_unique<TMetaData>();
    try {
        if (LoadMetaDataFile(path, *md, reason) != 0) return nullptr;
    } catch (const std::exception& e) {
        reason = e.what();
        return nullptr;
    }
    LoadMaskFileBeside(*md, path);
    return md;
}

std::unique_ptr<TParticles> LoadParticleFile(const std::string& path, std::string& dataId,
                                             std::string& refSpectra, std::string& reason) {
    auto p = std::make_unique<TParticles>();
    int32_t w = -1, h = -1;
    int32_t res = p->Load(path, dataId, w, h, refSpectra);
    if (res == -1 && w > 0 && h > 0) res = p->Load(path, dataId, w, h, refSpectra);
    if (res != 0) {
        reason = res == -1 ? "no particle parameters in the file" : "the file is malformed";
        return nullptr;
    }
    return p;
}

TWbViewMaker LoadParticlesForView(const std::string& path, TWbProgress& progress,
                                  std::string& reason) {
    std::string dataId, refs;
    progress.SetPercent(10);
    auto p = LoadParticleFile(path, dataId, refs, reason);
    if (!p) return {};
    auto holder = std::make_shared<std::unique_ptr<TParticles>>(std::move(p));
    return [holder, path, dataId, refs]() -> TWbView* {
        return new TWbParticleView(std::move(*holder), path, dataId, refs);
    };
}

TWbViewMaker LoadSpecLibForView(const std::string& path, TWbProgress& progress,
                                std::string& reason) {
    TSpecCollection coll;
    progress.SetPercent(10);
    try {
        ReadEnviSpecLib(path, coll);
    } catch (const std::exception& e) {
        reason = e.what();
        return {};
    }
    auto holder = std::make_shared<TWbSpectraSet>(SpectraFromCollection(coll));
    return [holder, path]() -> TWbView* { return new TWbSpectraView(std::move(*holder), path); };
}

TWbViewMaker LoadSpectraForView(const std::string& path, TDataFileKind kind, TWbProgress& progress,
                                std::string& reason) {
    TWbSpectraSet set;
    if (kind == dfSpecColl) {
        TSpecCollection coll;
        const int32_t n =
            coll.Load(path, [&](TComponent*, int32_t pct) { progress.SetPercent(pct); });
        if (n < 0) {
            reason = "the file does not exist";
            return {};
        }
        set = SpectraFromCollection(coll);
    } else if (kind == dfSpectraCsv) {
        TSpectraCsv csv;
        if (LoadSpectraCsv(path, csv, &reason) != csvOk) return {};
        set = SpectraFromCsv(csv);
    } else {
        return LoadSpecLibForView(path, progress, reason);
    }
    auto holder = std::make_shared<TWbSpectraSet>(std::move(set));
    return [holder, path]() -> TWbView* { return new TWbSpectraView(std::move(*holder), path); };
}

std::shared_ptr<TRasterCube> OpenCube(const std::string& path) {
    auto cube = std::make_shared<TRasterCube>();
    cube->Open(path);
    if (cube->VeltFileLoaded()) LoadMaskFileBeside(cube->MetaData(), cube->FileName());
    return cube;
}

TWbViewMaker LoadCubeForView(const std::string& path, TWbProgress& progress, std::string& reason) {
    std::shared_ptr<TRasterCube> cube;
    progress.SetPercent(10);
    try {
        cube = OpenCube(path);
    } catch (const std::exception& e) {
        reason = e.what();
        return {};
    }
    return [cube, path]() -> TWbView* { return new TWbCubeView(cube, path); };
}

TWbViewMaker LoadFileForView(const std::string& path, TDataFileKind kind, TWbProgress& progress,
                             std::string& reason) {
    switch (ViewOfKind(path, kind)) {
        case wvMetaData: {
            auto md = OpenMetaDataFile(path, reason);
            if (!md) return {};
            auto holder = std::make_shared<std::unique_ptr<TMetaData>>(std::move(md));
            return
                [holder, path]() -> TWbView* { return new TWbMetaView(std::move(*holder), path); };
        }
        case wvParticles:
            return LoadParticlesForView(path, progress, reason);
        case wvSpectra:
            return LoadSpectraForView(path, kind, progress, reason);
        case wvCube:
            return LoadCubeForView(path, progress, reason);
        case wvNone:
            break;
    }
    reason = NotShownReason(kind);
    return {};
}

}  // namespace velt
