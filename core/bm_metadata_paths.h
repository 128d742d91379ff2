// Path pieces of the metadata files: directory part (with its trailing separator), file
// name part, extension change and existence. Shared by the metadata file and the photos.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace velt {

inline std::string DirectoryPart(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

inline std::string NamePart(const std::string& path) {
    const size_t p = path.find_last_of('/');
    return p == std::string::npos ? path : path.substr(p + 1);
}

// The path with the extension of its file name replaced (or appended).
inline std::string ChangeFileExt(const std::string& path, std::string_view ext) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    const bool hasExt = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExt ? path.substr(0, dot) : path) + std::string(ext);
}

inline bool FileExists(const std::string& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

}  // namespace velt
