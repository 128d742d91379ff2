// Shared helpers of the analysis tests: temporary directories and ENVI cubes written byte by
// byte here (header text and raw values), independently of the suite's writer.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace velt::analysistest {

// A fresh directory below the system's temporary directory, removed on destruction.
class TTempDir {
public:
    TTempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "velt_analysis_XXXXXX").string();
        if (::mkdtemp(tmpl.data())) FPath = tmpl;
    }
    ~TTempDir() {
        std::error_code ec;
        if (!FPath.empty()) std::filesystem::remove_all(FPath, ec);
    }
    TTempDir(const TTempDir&) = delete;
    TTempDir& operator=(const TTempDir&) = delete;
    std::string operator/(const std::string& name) const { return FPath + "/" + name; }

private:
    std::string FPath;
};

// Layout and type of a hand-made cube.
struct TCubeSpec {
    int32_t X = 1, Y = 1, L = 1;
    std::string Interleave = "bsq";
    int DataType = 4;  // ENVI codes: 2 int16, 4 float32, 5 float64, 12 uint16
    bool BigEndian = false;
    std::string Extra;  // further header lines ("bbl = {...}\n")
};

inline size_t TypeBytes(int t) { return t == 5 ? 8 : t == 4 ? 4 : 2; }

// Raw bytes of value v in the cube's data type and byte order.
inline std::string ValueBytes(const TCubeSpec& s, double v) {
    char b[8];
    const size_t n = TypeBytes(s.DataType);
    if (s.DataType == 5) {
        std::memcpy(b, &v, 8);
    } else if (s.DataType == 4) {
        const auto f = static_cast<float>(v);
        std::memcpy(b, &f, 4);
    } else if (s.DataType == 2) {
        const auto i = static_cast<int16_t>(v);
        std::memcpy(b, &i, 2);
    } else {
        const auto u = static_cast<uint16_t>(v);
        std::memcpy(b, &u, 2);
    }
    const bool swap = s.BigEndian == (std::endian::native == std::endian::little);
    std::string out(b, n);
    if (swap) std::reverse(out.begin(), out.end());
    return out;
}

// Header text of the cube.
inline std::string HeaderText(const TCubeSpec& s) {
    return "ENVI\nsamples = " + std::to_string(s.X) + "\nlines = " + std::to_string(s.Y) +
           "\nbands = " + std::to_string(s.L) +
           "\nheader offset = 0\nfile type = ENVI Standard\ndata type = " +
           std::to_string(s.DataType) + "\ninterleave = " + s.Interleave +
           "\nbyte order = " + (s.BigEndian ? "1" : "0") + "\n" + s.Extra;
}

// A header list item over several lines (GDAL reads at most 10000 characters a line), ten
// values a line: "wavelength = {\n 400, 400.5, ...\n}\n".
inline std::string ListItem(const std::string& name, const std::vector<double>& v) {
    std::string s = name + " = {";
    for (size_t i = 0; i < v.size(); ++i) {
        char b[32];
        std::snprintf(b, sizeof b, "%.10g", v[i]);
        s += (i % 10 == 0 ? "\n " : " ") + std::string(b) + (i + 1 < v.size() ? "," : "");
    }
    return s + "\n}\n";
}

// Data bytes of the cube with value f(x, y, l) at pixel (x, y), 0-based, layer l, 1-based.
inline std::string DataBytes(const TCubeSpec& s,
                             const std::function<double(int32_t, int32_t, int32_t)>& f) {
    std::string d;
    auto put = [&](int32_t x, int32_t y, int32_t l) { d += ValueBytes(s, f(x, y, l)); };
    if (s.Interleave == "bsq") {
        for (int32_t l = 1; l <= s.L; ++l)
            for (int32_t y = 0; y < s.Y; ++y)
                for (int32_t x = 0; x < s.X; ++x) put(x, y, l);
    } else if (s.Interleave == "bil") {
        for (int32_t y = 0; y < s.Y; ++y)
            for (int32_t l = 1; l <= s.L; ++l)
                for (int32_t x = 0; x < s.X; ++x) put(x, y, l);
    } else {
        for (int32_t y = 0; y < s.Y; ++y)
            for (int32_t x = 0; x < s.X; ++x)
                for (int32_t l = 1; l <= s.L; ++l) put(x, y, l);
    }
    return d;
}

// Writes the cube as `<path>.img` and `<path>.hdr`; returns the header's path.
inline std::string WriteCube(const std::string& path, const TCubeSpec& s,
                             const std::function<double(int32_t, int32_t, int32_t)>& f) {
    std::ofstream(path + ".hdr", std::ios::binary) << HeaderText(s);
    const std::string d = DataBytes(s, f);
    std::ofstream(path + ".img", std::ios::binary)
        .write(d.data(), static_cast<std::streamsize>(d.size()));
    return path + ".hdr";
}

}  // namespace velt::analysistest
