// Opening files in the workbench. What a file is comes from the suite's recogniser
// (formats/bm_formats.h, the one velt check uses), by content, never by extension; each
// loader reads its file off the GUI thread and returns the maker of its view.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "formats/bm_formats.h"

namespace velt {

class TMetaData;
class TParticles;
class TRasterCube;
class TWbProgress;
class TWbView;

// The views a file can open in.
enum TWbViewKind : uint8_t { wvNone, wvMetaData, wvCube, wvSpectra, wvParticles };

// The view for a file of the kind recognised at path: a ".velt" file with the ENVI header
// of its cube beside it opens as the cube; kinds the workbench does not show give wvNone.
TWbViewKind ViewOfKind(const std::string& path, TDataFileKind kind);
// Why a file of kind (one ViewOfKind gives wvNone for) does not open: "not a file of the
// suite" for what the recogniser does not know, the words of velt check.
std::string NotShownReason(TDataFileKind kind);

// Whether the start page lists the file at path as a data set of its own: a file the
// workbench shows, but not the data file of an ENVI header beside it nor the metadata
// file of such a cube (the header stands for the pair).
bool ListedAsDataSet(const std::string& path);

// Builds the view for a file off the GUI thread: loads everything, then returns a maker
// that creates the view on the GUI thread. An empty maker with the reason on failure.
using TWbViewMaker = std::function<TWbView*()>;
TWbViewMaker LoadFileForView(const std::string& path, TDataFileKind kind, TWbProgress& progress,
                             std::string& reason);

// The loaders behind LoadFileForView.
// A particle file with its companion.
TWbViewMaker LoadParticlesForView(const std::string& path, TWbProgress& progress,
                                  std::string& reason);
// A spectra collection (dfSpecColl), a CSV table of spectra (dfSpectraCsv) or an ENVI
// spectral library (dfEnviSpecLib).
TWbViewMaker LoadSpectraForView(const std::string& path, TDataFileKind kind, TWbProgress& progress,
                                std::string& reason);
// An ENVI spectral library.
TWbViewMaker LoadSpecLibForView(const std::string& path, TWbProgress& progress,
                                std::string& reason);
// A raster cube, or a ".velt" file with its cube.
TWbViewMaker LoadCubeForView(const std::string& path, TWbProgress& progress, std::string& reason);

// Reads a ".velt" file and its mask file; nullptr with the reason on failure.
std::unique_ptr<TMetaData> OpenMetaDataFile(const std::string& path, std::string& reason);
// Reads a particle file and its companion; nullptr with the reason on failure.
std::unique_ptr<TParticles> LoadParticleFile(const std::string& path, std::string& dataId,
                                             std::string& refSpectra, std::string& reason);
// Opens a cube with its pixel masks (the mask file beside its ".velt" file); EInOutError
// naming the file and the reason.
std::shared_ptr<TRasterCube> OpenCube(const std::string& path);

}  // namespace velt
