// Loaders of the workbench's views: each reads its file off the GUI thread and returns
// the maker of its view (see LoadFileForView in wb_mainwin.h).
#pragma once

#include <string>

#include "workbench/wb_files.h"
#include "workbench/wb_mainwin.h"

namespace velt {

class TWbProgress;

// A particle file with its companion.
TWbViewMaker LoadParticlesForView(const std::string& path, TWbProgress& progress,
                                  std::string& reason);
// A spectra collection, a CSV table of spectra or an ENVI spectral library.
TWbViewMaker LoadSpectraForView(const std::string& path, TWbFileKind kind, TWbProgress& progress,
                                std::string& reason);
// An ENVI spectral library.
TWbViewMaker LoadSpecLibForView(const std::string& path, TWbProgress& progress,
                                std::string& reason);
// A raster cube, or a ".velt" file with its cube.
TWbViewMaker LoadCubeForView(const std::string& path, TWbProgress& progress, std::string& reason);

}  // namespace velt
