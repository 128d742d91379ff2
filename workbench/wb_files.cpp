// The recent-files list of the workbench.
#include "workbench/wb_files.h"

#include <algorithm>
#include <cstdio>

#include "platform/registry.h"

namespace velt {

void AddRecentFile(std::vector<std::string>& list, const std::string& path, size_t maxCount) {
    std::erase_if(list, [&](const std::string& s) { return s.empty() || s == path; });
    list.insert(list.begin(), path);
    if (list.size() > maxCount) list.resize(maxCount);
}

bool SaveLastFiles(const std::vector<std::string>& list) {
    return RegUpdate([&](TRegistryData& reg) {
        reg.DeleteKey(RegKeyLastFiles);
        reg.SetString(RegKeyLastFiles, "nfiles", std::to_string(list.size()));
        for (size_t i = 0; i < list.size(); ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%03d", static_cast<int>(i + 1));
            reg.SetString(RegKeyLastFiles, name, list[i]);
        }
        return true;
    });
}

std::string OpenFileFilter() {
    return "Veltrano files (*.velt *.hdr *.img *.dat *.tif *.tiff *.sli *.txt *.csv *.scl "
           "*.isc *.prt);;All files (*)";
}

}  // namespace velt
