// Unit commdata: the environment start-up and finalisation.
#include "startup/commdata.h"

#include <filesystem>
#include <system_error>

#include "platform/environment.h"
#include "platform/files.h"

namespace velt {
namespace fs = std::filesystem;

bool AlwaysUse32Bit = false;

std::string ExecutableDir(const char* argv0) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || exe.empty()) {
        exe = fs::absolute(fs::path(argv0 ? argv0 : ""), ec);
        if (ec) return {};
    }
    return IncludeTrailingPathDelimiter(exe.parent_path().string());
}

bool InitCommData(const char* argv0) {
    AlwaysUse32Bit = false;
    HomeDir = ExecutableDir(argv0);
    return true;
}

void DoneCommData() {}

}  // namespace velt
