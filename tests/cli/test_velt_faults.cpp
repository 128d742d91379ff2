// The velt program on inputs that break the usual assumptions: non-finite numbers in its
// JSON output, exceptions at its top level, and files that change while it runs.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "raster/bm_rastercube.h"
#include "tests/cli/velt_run.h"

namespace velt {
namespace {

// A 3 x 2 float32 BSQ cube of 4 bands whose header says no-data NaN; pixel 0,0 holds 1,
// +Inf, -Inf and NaN, the others small numbers. With nanWavelength its second wavelength is
// NaN, which the reader refuses.
void WriteNonFiniteCube(const std::string& hdr, const std::string& img, bool nanWavelength) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> v(3 * 2 * 4);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<float>(i % 7);
    const float pixel00[4] = {1, inf, -inf, nan};
    for (size_t b = 0; b < 4; ++b) v[b * 6] = pixel00[b];  // BSQ: band b starts at b * 6
    std::string bytes(v.size() * 4, '\0');
    std::memcpy(bytes.data(), v.data(), bytes.size());  // little-endian host, byte order 0
    ASSERT_TRUE(WriteFileAtomic(img, bytes));
    ASSERT_TRUE(WriteFileAtomic(
        hdr,
        "ENVI\nsamples = 3\nlines = 2\nbands = 4\nheader offset = 0\n"
        "file type = ENVI Standard\ndata type = 4\ninterleave = bsq\nbyte order = 0\n"
        "wavelength units = Nanometers\nwavelength = {400, " +
            std::string(nanWavelength ? "nan" : "401") + ", 402, 403}\ndata ignore value = nan\n"));
}

struct TJsonCase {
    const char* Name;
    std::string Args;  // CUBE and NANWL stand for the two cubes' headers, OUT for an output
    int Status;
    // JSON pointers into the first line and the values expected there.
    std::vector<std::pair<std::string, nlohmann::json>> Values;
};

class NonFiniteJson : public VeltProgram, public ::testing::WithParamInterface<TJsonCase> {};

TEST_P(NonFiniteJson, NamedAsStringsAndEveryLineParses) {
    const TJsonCase& c = GetParam();
    WriteNonFiniteCube(P("cube.hdr"), P("cube.img"), false);
    WriteNonFiniteCube(P("nanwl.hdr"), P("nanwl.img"), true);
    std::string args =
        ReplaceAll(ReplaceAll(c.Args, "CUBE", P("cube.hdr")), "NANWL", P("nanwl.hdr"));
    args = ReplaceAll(args, "OUT", P("out.txt"));
    const TRun r = Velt(args);
    EXPECT_EQ(r.Status, c.Status) << r.Err;
    EXPECT_EQ(r.Err.find("Sanitizer"), std::string::npos) << r.Err;
    ASSERT_FALSE(r.Out.empty()) << r.Err;
    std::vector<nlohmann::json> js;
    ASSERT_NO_THROW(js = JsonLines(r.Out)) << r.Out;
    for (const auto& [ptr, value] : c.Values) {
        const nlohmann::json::json_pointer p(ptr);
        ASSERT_TRUE(js.at(0).contains(p)) << ptr << " in " << r.Out;
        EXPECT_EQ(js.at(0).at(p), value) << ptr << " in " << r.Out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Subcommands, NonFiniteJson,
    ::testing::Values(
        TJsonCase{"Info", "info --json CUBE", 0, {{"/no_data", "NaN"}}},
        TJsonCase{"InfoNanWavelength",
                  "info --json NANWL CUBE",
                  1,
                  {{"/ok", false}, {"/code", -1}, {"/kind", "raster-cube"}}},
        TJsonCase{"Spectrum",
                  "spectrum --json CUBE --at 0,0",
                  0,
                  {{"/pairs/0/1", 1.0},
                   {"/pairs/1/1", "Infinity"},
                   {"/pairs/2/1", "-Infinity"},
                   {"/pairs/3/1", "NaN"}}},
        TJsonCase{"Detect", "detect --json CUBE --at 0,0", 0, {{"/spectrum", "0,0"}}},
        TJsonCase{"Particles",
                  "particles --json CUBE --band 2 --range 0 7 -o OUT",
                  0,
                  {{"/particles", 1}}},
        TJsonCase{"Lines", "lines --json --element H --range 656 657", 0, {{"/element", "H"}}}),
    [](const auto& p) { return std::string(p.param.Name); });

// A file name that is not UTF-8 (possible on Linux) in JSON output: the bad byte is replaced,
// the line still parses and the other files are described.
TEST_F(VeltProgram, FileNameThatIsNotUtf8) {
    const std::string odd = P("odd\xff.csv");
    ASSERT_TRUE(WriteFileAtomic(odd, "not spectra\n"));
    const TRun r = Velt("info --json '" + odd + "' " + kData + "/small.csv");
    EXPECT_EQ(r.Status, 1) << r.Err;
    std::vector<nlohmann::json> js;
    ASSERT_NO_THROW(js = JsonLines(r.Out)) << r.Out;
    ASSERT_EQ(js.size(), 2u);
    EXPECT_EQ(js[0]["file"], P("odd\xEF\xBF\xBD.csv"));
    EXPECT_EQ(js[0]["ok"], false);
    EXPECT_EQ(js[1]["ok"], true);
}

// A float32 BSQ cube of (k + 1) x 2 pixels and 3 bands, every value k: cubes of different k
// differ in size, so a data file under another cube's header cannot pass unnoticed.
void WriteSizedCube(const std::string& hdr, const std::string& img, int k) {
    const std::vector<float> v(static_cast<size_t>((k + 1) * 2 * 3), static_cast<float>(k));
    std::string bytes(v.size() * 4, '\0');
    std::memcpy(bytes.data(), v.data(), bytes.size());
    ASSERT_TRUE(WriteFileAtomic(img, bytes));
    ASSERT_TRUE(WriteFileAtomic(hdr, "ENVI\nsamples = " + std::to_string(k + 1) +
                                         "\nlines = 2\nbands = 3\nheader offset = 0\n"
                                         "file type = ENVI Standard\ndata type = 4\n"
                                         "interleave = bsq\nbyte order = 0\n"
                                         "wavelength = {400, 410, 420}\n"));
}

// Sixteen conversions of different cubes into the same output at once: the output is always
// one of them whole (data, header and metadata file of the same cube) and no temporary
// file is left.
TEST_F(VeltProgram, ConcurrentConversionsIntoOneOutput) {
    constexpr int kRuns = 16;
    for (int k = 0; k < kRuns; ++k)
        WriteSizedCube(P("in" + std::to_string(k) + ".hdr"), P("in" + std::to_string(k) + ".img"),
                       k);
    fs::create_directories(dir / "out");
    for (int round = 0; round < 3; ++round) {
        std::vector<TRun> runs(kRuns);
        std::vector<std::thread> threads;
        for (int k = 0; k < kRuns; ++k)
            threads.emplace_back([&, k] {
                runs[static_cast<size_t>(k)] =
                    Velt("convert --force " + P("in" + std::to_string(k) + ".hdr") + " -o " +
                         P("out/cube.img"));
            });
        for (std::thread& t : threads) t.join();
        for (const TRun& r : runs) EXPECT_EQ(r.Status, 0) << r.Err;
        TRasterCube c;
        ASSERT_NO_THROW(c.Open(P("out/cube.img")));
        const int k = c.SizeX() - 1;
        ASSERT_GE(k, 0);
        ASSERT_LT(k, kRuns);
        EXPECT_EQ(c.ReadSpectrum(k, 1), (TDoubleArray{1.0 * k, 1.0 * k, 1.0 * k})) << k;
        EXPECT_TRUE(c.VeltFileLoaded());
        EXPECT_EQ(c.MetaData().SizeX(), k + 1);
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "out"))
            left.push_back(e.path().filename());
        std::sort(left.begin(), left.end());
        EXPECT_EQ(left,
                  (std::vector<std::string>{"cube.hdr", "cube.img", "cube.pcmp", "cube.velt"}));
    }
}

// velt detect over many inputs while another program deletes, truncates and rewrites some
// of them: each of those gives a result or an error naming it, never a signal, and every
// other input is detected. The spectral library is replaced whole (by rename) with a cut
// copy and back; a mapped data file cut short in place is MapWhileInputsChange's case.
TEST_F(VeltProgram, DetectWhileInputsChange) {
    std::string spectrum;
    ASSERT_TRUE(ReadFileBytes(kBhvo, spectrum));
    ASSERT_EQ(Velt("convert " + kBhvo + " -o " + P("lib.sli")).Status, 0);
    ASSERT_EQ(Velt("convert " + kBhvo + " -o " + P("coll.scl")).Status, 0);
    std::string lib, libHdr, coll;
    ASSERT_TRUE(ReadFileBytes(P("lib.sli"), lib));
    ASSERT_TRUE(ReadFileBytes(P("lib.hdr"), libHdr));
    ASSERT_TRUE(ReadFileBytes(P("coll.scl"), coll));
    std::string args = "detect --csv --threads 2";
    for (int i = 0; i < 12; ++i) {
        const std::string f = P("stable" + std::to_string(i) + ".csv");
        ASSERT_TRUE(WriteFileAtomic(f, spectrum));
        args += " " + f;
        if (i % 4 == 0) args += " " + P("gone.csv") + " " + P("coll.scl") + " " + P("lib.sli");
    }
    std::atomic<bool> stop{false};
    std::thread vandal([&] {
        for (int n = 0; !stop; ++n) {
            // Rewritten in place (not replaced), cut short, deleted and put back.
            const size_t cut = static_cast<size_t>(n * 7919) % lib.size();
            WriteFileAtomic(P("lib.sli"), n % 2 ? lib : lib.substr(0, cut));
            std::ofstream(P("coll.scl"), std::ios::binary | std::ios::trunc)
                << (n % 3 ? coll : coll.substr(0, cut % coll.size()));
            if (n % 2)
                std::ofstream(P("gone.csv"), std::ios::binary) << spectrum;
            else
                fs::remove(P("gone.csv"));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::vector<TRun> runs;
    for (int i = 0; i < 3; ++i) runs.push_back(Velt(args));
    stop = true;
    vandal.join();
    for (const TRun& r : runs) {
        EXPECT_TRUE(r.Status == 0 || r.Status == 1) << r.Status << "\n" << r.Err;
        EXPECT_EQ(r.Err.find("Sanitizer"), std::string::npos) << r.Err;
        for (int i = 0; i < 12; ++i)
            EXPECT_NE(r.Out.find(P("stable" + std::to_string(i) + ".csv") + ","), std::string::npos)
                << i;
        // Every message names its input.
        std::istringstream err(r.Err);
        for (std::string line; std::getline(err, line);)
            EXPECT_TRUE(line.rfind("velt: " + P("gone.csv") + ": ", 0) == 0 ||
                        line.rfind("velt: " + P("coll.scl") + ": ", 0) == 0 ||
                        line.rfind("velt: " + P("lib.sli") + ": ", 0) == 0)
                << line;
    }
}

// A float32 BSQ cube of 48 x 48 pixels over 160 layers at 400, 400.5, ... nm whose data
// file another program changes below.
constexpr int kMapX = 48, kMapY = 48, kMapL = 160;

std::string MapCubeData() {
    std::vector<float> v(static_cast<size_t>(kMapX * kMapY * kMapL));
    for (size_t i = 0; i < v.size(); ++i) v[i] = 1.0f + static_cast<float>(i % 97) * 0.01f;
    std::string bytes(v.size() * 4, '\0');
    std::memcpy(bytes.data(), v.data(), bytes.size());
    return bytes;
}

std::string MapCubeHeader() {
    std::string wl;
    for (int l = 0; l < kMapL; ++l) wl += (l ? ", " : "") + std::to_string(400.0 + 0.5 * l);
    return "ENVI\nsamples = " + std::to_string(kMapX) + "\nlines = " + std::to_string(kMapY) +
           "\nbands = " + std::to_string(kMapL) +
           "\nheader offset = 0\nfile type = ENVI Standard\ndata type = 4\n"
           "interleave = bsq\nbyte order = 0\nwavelength units = nm\nwavelength = {" +
           wl + "}\n";
}

// Writes bytes into the file from its start without cutting it first (made when missing).
void WriteInPlace(const std::string& path, const std::string& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    ::close(fd);
}

// velt map while another program cuts the cube's data file short in place (its mapping then
// loses pages under the reader), rewrites it in place, and deletes data file and header and
// puts them back: each run writes its maps whole or fails with one message naming the cube
// and leaves none of its output files, never a signal; nothing else is left in the folder.
TEST_F(VeltProgram, MapWhileInputsChange) {
    const std::string data = MapCubeData(), header = MapCubeHeader();
    const std::string hdr = P("cube.hdr"), img = P("cube.img");
    ASSERT_TRUE(WriteFileAtomic(hdr, header));
    ASSERT_TRUE(WriteFileAtomic(img, data));
    const std::string args = "map " + hdr + " --elements Fe,Ca --threads 2 -o ";
    // The maps of the whole cube, before anything changes it.
    ASSERT_EQ(Velt(args + P("whole.img")).Status, 0);
    std::atomic<bool> stop{false};
    std::thread vandal([&] {
        for (int n = 0; !stop; ++n) {
            std::error_code ec;
            switch (n % 4) {
                case 0:  // cut short in place, keeping the inode its reader maps
                    fs::resize_file(img, static_cast<uintmax_t>(n) * 7919 % data.size(), ec);
                    break;
                case 1:
                    WriteInPlace(img, data);
                    break;
                case 2:
                    fs::remove(img, ec);
                    fs::remove(hdr, ec);
                    break;
                default:
                    WriteInPlace(img, data);
                    WriteFileAtomic(hdr, header);
                    break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(n % 4 == 3 ? 40 : 5));
        }
    });
    constexpr int kRuns = 8;
    std::vector<TRun> runs;
    for (int k = 0; k < kRuns; ++k)
        runs.push_back(Velt(args + P("out" + std::to_string(k) + ".img")));
    stop = true;
    vandal.join();
    // The vandal may have stopped with the cube deleted: put it back for the listing below.
    ASSERT_TRUE(WriteFileAtomic(hdr, header));
    ASSERT_TRUE(WriteFileAtomic(img, data));
    std::vector<std::string> expected = {"cube.hdr",  "cube.img",   "whole.hdr",
                                         "whole.img", "whole.pcmp", "whole.velt"};
    int failed = 0;
    for (int k = 0; k < kRuns; ++k) {
        const TRun& r = runs[static_cast<size_t>(k)];
        const std::string out = "out" + std::to_string(k);
        EXPECT_TRUE(r.Status == 0 || r.Status == 1) << r.Status << "\n" << r.Err;
        EXPECT_EQ(r.Err.find("Sanitizer"), std::string::npos) << r.Err;
        if (r.Status == 0) {
            TRasterCube maps;
            ASSERT_NO_THROW(maps.Open(P(out + ".img"))) << out;
            EXPECT_EQ(maps.SizeX(), kMapX);
            EXPECT_EQ(maps.SizeY(), kMapY);
            EXPECT_EQ(maps.BandNames().size(), static_cast<size_t>(maps.SizeL()));
            for (const char* ext : {".hdr", ".img", ".pcmp", ".velt"})
                expected.push_back(out + ext);
            continue;
        }
        ++failed;
        std::cout << r.Err;
        // One line, naming the header or the data file.
        EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
        EXPECT_TRUE(r.Err.rfind("velt: " + hdr + ": ", 0) == 0 ||
                    r.Err.rfind("velt: " + img + ": ", 0) == 0)
            << r.Err;
    }
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
    std::cout << failed << " of " << kRuns << " runs met a changed input\n";
}

}  // namespace
}  // namespace velt
