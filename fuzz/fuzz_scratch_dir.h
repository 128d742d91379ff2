// A scratch directory for fuzz targets whose readers take a file: made once per process,
// on a memory file system where there is one, and removed at exit; the files of an input
// written into it.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace velt_fuzz {

inline const std::filesystem::path& ScratchDir() {
    static const std::filesystem::path dir = [] {
        namespace fs = std::filesystem;
        const fs::path base =
            fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("velt_fuzz_" + std::to_string(::getpid()));
        fs::create_directories(d);
        std::atexit([] {
            std::error_code ec;
            fs::remove_all(ScratchDir(), ec);
        });
        return d;
    }();
    return dir;
}

// Writes bytes as the file name of the scratch directory (replacing it); its path.
inline std::string PutScratchFile(const std::string& name, std::string_view bytes) {
    const std::string file = (ScratchDir() / name).string();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return file;
}

// The separator of the files an input of several files holds, one after the other.
inline constexpr std::string_view kFilePartSeparator = "\n--8<--\n";

// Writes the parts of bytes between separators as the files names[0], names[1], ... of the
// scratch directory; the files of the parts missing at the end are removed.
inline void PutScratchFiles(std::string_view bytes, const std::vector<std::string>& names) {
    bool more = true;
    for (const std::string& name : names) {
        if (!more) {
            std::error_code ec;
            std::filesystem::remove(ScratchDir() / name, ec);
            continue;
        }
        const size_t end = bytes.find(kFilePartSeparator);
        PutScratchFile(name, bytes.substr(0, end));
        more = end != std::string_view::npos;
        if (more) bytes.remove_prefix(end + kFilePartSeparator.size());
    }
}

}  // namespace velt_fuzz
