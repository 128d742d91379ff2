// Process-wide environment values.
#include "platform/environment.h"

#include <system_error>

// Paths from the installed programs' directory, set by the build from its install
// directories; the defaults are those of the usual prefix layout.
#ifndef VELT_REL_DATADIR
#define VELT_REL_DATADIR "../share/veltrano"
#endif
#ifndef VELT_REL_MODULEDIR
#define VELT_REL_MODULEDIR "../lib/veltrano"
#endif
#ifndef VELT_REL_MAINPROGRAM
#define VELT_REL_MAINPROGRAM "../libexec/veltrano/veltrano"
#endif

namespace velt {

std::string HomeDir;
std::string WorkDir;
std::string DBDir;
std::string ScratchDir;
std::string ScriptDir;
std::string OESLinesDB;

std::filesystem::path OwnExecutable() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

std::filesystem::path InstalledDataDir(const std::filesystem::path& BinDir) {
    if (BinDir.empty()) return {};
    const std::filesystem::path dir = (BinDir / VELT_REL_DATADIR).lexically_normal();
    std::error_code ec;
    return std::filesystem::is_directory(dir, ec) ? dir : std::filesystem::path();
}

std::filesystem::path InstalledMainProgram(const std::filesystem::path& BinDir) {
    return (BinDir / VELT_REL_MAINPROGRAM).lexically_normal();
}

std::filesystem::path InstalledModuleDir(const std::filesystem::path& BinDir) {
    return (BinDir / VELT_REL_MODULEDIR).lexically_normal();
}

}  // namespace velt
