// File kinds and the recent-files list of the workbench.
#include "workbench/wb_files.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "platform/registry.h"
#include "platform/text.h"

namespace velt {
namespace fs = std::filesystem;

namespace {

constexpr size_t kHeadBytes = 8192;

std::string ReadHead(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::string s(kHeadBytes, '\0');
    in.read(s.data(), static_cast<std::streamsize>(s.size()));
    s.resize(static_cast<size_t>(in.gcount()));
    return s;
}

std::string Extension(std::string_view fileName) {
    return LowerCase(fs::path(std::string(fileName)).extension().string());
}

bool LooksBinary(std::string_view head) {
    return std::find(head.begin(), head.end(), '\0') != head.end();
}

// A line of numbers separated by commas, semicolons, tabs or blanks, at least two.
bool IsNumberRow(std::string_view line) {
    int numbers = 0;
    bool inNumber = false;
    for (char c : line) {
        if ((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E') {
            if (!inNumber) ++numbers;
            inNumber = true;
        } else if (c == ',' || c == ';' || c == '\t' || c == ' ' || c == '\r') {
            inNumber = false;
        } else {
            return false;
        }
    }
    return numbers >= 2;
}

bool LooksLikeCsvSpectra(std::string_view head) {
    std::vector<std::string_view> lines = SplitLineViews(head);
    if (lines.size() > 1) lines.pop_back();  // may be cut in the middle
    int rows = 0;
    for (std::string_view l : lines) {
        if (Trim(l).empty()) continue;
        if (IsNumberRow(l)) {
            ++rows;
        } else if (rows > 0) {
            return false;  // text after the numbers began
        }
    }
    return rows >= 2;
}

TWbFileKind EnviHeaderKind(std::string_view head) {
    const std::string lower = LowerCase(head);
    return lower.find("spectral library") != std::string::npos ? fkSpecLib : fkRasterCube;
}

}  // namespace

const char* FileKindName(TWbFileKind k) {
    switch (k) {
        case fkMetaData:
            return "metadata";
        case fkRasterCube:
            return "cube";
        case fkSpecLib:
            return "spectral library";
        case fkSpecColl:
            return "spectra collection";
        case fkParticles:
            return "particles";
        case fkCsvSpectra:
            return "csv spectra";
        case fkUnknown:
            break;
    }
    return "unknown";
}

TWbFileKind FileKindFromBytes(std::string_view head, std::string_view fileName) {
    if (head.size() >= 4 && (head.substr(0, 4) == std::string_view("II*\0", 4) ||
                             head.substr(0, 4) == std::string_view("MM\0*", 4)))
        return fkRasterCube;
    if (LooksBinary(head) || Trim(head).empty()) return fkUnknown;
    const std::vector<std::string_view> lines = SplitLineViews(head.substr(0, 512));
    const std::string first = lines.empty() ? std::string() : Trim(lines.front());
    if (StartsWithText(first, "ENVI")) return EnviHeaderKind(head);
    if (StartsWithText(first, "#isc")) return fkSpecColl;
    if (StartsWithText(first, "#version") || FindText(head, "\n#partparams") != std::string::npos)
        return fkParticles;
    if (StartsWithText(first, "\\") &&
        (Extension(fileName) == ".velt" || StartsWithText(first, "\\version") ||
         StartsWithText(first, "\\sizex")))
        return fkMetaData;
    if (LooksLikeCsvSpectra(head)) return fkCsvSpectra;
    return fkUnknown;
}

std::string CubeDataFileBeside(const std::string& path) {
    const fs::path p(path);
    const fs::path stem = p.parent_path() / p.stem();
    std::error_code ec;
    for (const char* ext : {"", ".img", ".dat", ".raw", ".bsq", ".bil", ".bip", ".tif", ".tiff"}) {
        fs::path c = stem;
        c += ext;
        if (c != p && fs::is_regular_file(c, ec)) return c.string();
    }
    return {};
}

TWbFileKind DetectFileKind(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return fkUnknown;
    const std::string head = ReadHead(path);
    if (LooksBinary(head) && head.substr(0, 2) != "II" && head.substr(0, 2) != "MM") {
        // Raw cube data: its ENVI header beside it decides.
        for (std::string hdr : {fs::path(path).replace_extension(".hdr").string(), path + ".hdr"}) {
            if (hdr != path && fs::is_regular_file(hdr, ec)) {
                TWbFileKind k = FileKindFromBytes(ReadHead(hdr), hdr);
                if (k == fkRasterCube || k == fkSpecLib) return k;
            }
        }
        return fkUnknown;
    }
    TWbFileKind k = FileKindFromBytes(head, path);
    if (k == fkMetaData) {
        const std::string data = CubeDataFileBeside(path);
        if (!data.empty() && DetectFileKind(data) == fkRasterCube) return fkRasterCube;
    }
    return k;
}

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
