// The benchmarks' 2 GB LIBS cube: a map of 320 x 272 pixels and 6144 layers (three
// spectrometers of 2048 channels with gaps between their ranges), float32 BSQ, written once
// into a directory and reused; and the page-cache helpers around it.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velt::benchlibs {

constexpr int kSizeX = 320, kSizeY = 272, kRanges = 3, kChannels = 2048;
constexpr int kLayers = kRanges * kChannels;
constexpr uint64_t kPlane = uint64_t{4} * kSizeX * kSizeY;  // bytes of one band
constexpr uint64_t kBytes = kPlane * kLayers;
// First and last wavelength of each spectrometer (nm), as a three-spectrometer LIBS
// instrument covers UV, violet and visible to near infrared.
constexpr double kRange[kRanges][2] = {{240.0, 340.0}, {382.0, 469.0}, {474.0, 906.0}};

inline double Wavelength(int layer0) {
    const int r = layer0 / kChannels, c = layer0 % kChannels;
    return kRange[r][0] + (kRange[r][1] - kRange[r][0]) * c / (kChannels - 1);
}

// A LIBS-like band: a continuum and a few emission lines whose height varies over the map
// in grains, so that band images differ from layer to layer.
inline void FillBand(int layer0, std::vector<float>& buf) {
    const double wl = Wavelength(layer0);
    const double line = std::exp(-0.5 * std::pow(std::fmod(wl, 7.3) - 3.6, 2) / 0.01);
    for (int y = 0; y < kSizeY; ++y)
        for (int x = 0; x < kSizeX; ++x) {
            const double grain = 0.5 + 0.5 * std::sin(x * 0.11 + layer0 % 5) * std::cos(y * 0.07);
            buf[static_cast<size_t>(y) * kSizeX + x] =
                static_cast<float>(100.0 + 0.05 * wl + 5000.0 * line * grain);
        }
}

inline void WriteHeader(const std::filesystem::path& hdr) {
    std::ofstream h(hdr, std::ios::binary);
    h << "ENVI\ndescription = {bench LIBS map}\nsamples = " << kSizeX << "\nlines = " << kSizeY
      << "\nbands = " << kLayers
      << "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\ninterleave = bsq"
         "\nbyte order = 0\nwavelength units = Nanometers\nwavelength = {";
    // Eight numbers to a line: GDAL's reader refuses very long header lines.
    char num[32];
    for (int l = 0; l < kLayers; ++l) {
        std::snprintf(num, sizeof num, "%.4f", Wavelength(l));
        h << (l == 0 ? "" : ",") << (l % 8 == 0 ? "\n " : " ") << num;
    }
    h << "}\n";
}

// The cube's data file and header in dir; written only when the data file is missing or
// has another size (a temporary file renamed into place, so a broken run leaves none).
inline std::string MakeCube(const std::filesystem::path& dir) {
    std::filesystem::create_directories(dir);
    const std::filesystem::path raw = dir / "libs_map.raw", hdr = dir / "libs_map.hdr";
    std::error_code ec;
    if (std::filesystem::file_size(raw, ec) != kBytes || !std::filesystem::exists(hdr)) {
        std::printf("writing the cube (%.2f GB) to %s ...\n", kBytes / 1e9, raw.c_str());
        const std::filesystem::path tmp = dir / "libs_map.raw.tmp";
        {
            std::ofstream f(tmp, std::ios::binary);
            std::vector<float> buf(static_cast<size_t>(kSizeX) * kSizeY);
            for (int l = 0; l < kLayers; ++l) {
                FillBand(l, buf);
                f.write(reinterpret_cast<const char*>(buf.data()),
                        static_cast<std::streamsize>(kPlane));
            }
            if (!f) throw std::runtime_error("cannot write " + tmp.string());
        }
        std::filesystem::rename(tmp, raw);
        WriteHeader(hdr);
    }
    // Dirty pages cannot be evicted: the data goes to the disk first.
    const int fd = ::open(raw.c_str(), O_RDONLY);
    ::fdatasync(fd);
    ::close(fd);
    return raw.string();
}

// ---- page cache

// Drops the file's pages from the page cache.
inline void Evict(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
}

// Reads the whole file once (into the page cache).
inline void ReadAll(const std::string& file) {
    const int fd = ::open(file.c_str(), O_RDONLY);
    std::vector<char> buf(64 << 20);
    for (off_t at = 0;;) {
        const ssize_t n = ::pread(fd, buf.data(), buf.size(), at);
        if (n <= 0) break;
        at += n;
    }
    ::close(fd);
}

}  // namespace velt::benchlibs
