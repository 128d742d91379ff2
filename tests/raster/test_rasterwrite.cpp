// Writing ENVI cubes and spectral libraries: round trips read back exactly, GDAL and Spectral
// Python read our files, a failed write leaves the old files.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/bm_wavecalib.h"
#include "platform/exceptions.h"
#include "raster/bm_rastercube.h"
#include "raster_fixture.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {
namespace {

using rastertest::TTempDir;

// Two spectrometers: 12 layers from 400 nm by 0.5 nm, 8 layers from 620 nm by 1.25 nm.
TDoubleArray TwoSpectrometers() {
    TDoubleArray wl;
    for (int i = 0; i < 12; ++i) wl.push_back(400.0 + 0.5 * i);
    for (int i = 0; i < 8; ++i) wl.push_back(620.0 + 1.25 * i);
    return wl;
}

// Names of the files in a directory, sorted.
std::vector<std::string> ListDir(const std::string& dir) {
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir)) v.push_back(e.path().filename());
    std::sort(v.begin(), v.end());
    return v;
}

// A cube whose values float32 holds exactly, and its metadata calibrated from wl.
void MakeCube(int32_t nx, int32_t ny, const TDoubleArray& wl, TMat4D& cube, TMetaData& md) {
    const auto nl = static_cast<int32_t>(wl.size());
    cube.Resize(nx, ny, nl, 1);
    for (int32_t l = 1; l <= nl; ++l)
        for (int32_t y = 1; y <= ny; ++y)
            for (int32_t x = 1; x <= nx; ++x)
                cube.SetElem(x, y, l, 1, (x * 1000 + y * 37 - l * 11) * 0.25);
    md.ResizeContainers(nx, ny, nl, 1);
    md.Clear();
    md.DFileSampleID = "basalt, polished";
    ASSERT_EQ(CalibrateLayerAxis(md, wl, nullptr), 0);
}

// The cube's values as float64 little-endian in band, line, sample order.
std::string CubeBytes(const TMat4D& c) {
    std::string b(static_cast<size_t>(c.SizeX()) * c.SizeY() * c.SizeL() * sizeof(double), '\0');
    std::memcpy(b.data(), c.Data(), b.size());
    return b;
}

struct TCubeCase {
    const char* name;
    const char* file;  // data file name users give
    bool float64;
};

void PrintTo(const TCubeCase& c, std::ostream* os) { *os << c.name; }

class EnviCubeRoundTrip : public ::testing::TestWithParam<TCubeCase> {};

TEST_P(EnviCubeRoundTrip, ReadsBackExactlyWithItsMetadata) {
    TTempDir dir;
    TMat4D cube;
    TMetaData md;
    MakeCube(6, 4, TwoSpectrometers(), cube, md);
    TEnviWriteOptions opt;
    opt.Float64 = GetParam().float64;
    for (int32_t l = 1; l <= cube.SizeL(); ++l) {
        opt.Fwhm.push_back(0.5 + 0.01 * l);
        opt.BandNames.push_back("layer " + std::to_string(l));
    }
    const std::string path = dir / GetParam().file;
    WriteEnviCube(path, cube, md, opt);
    // The metadata file brings its attribute map along.
    std::vector<std::string> files = {"cube.hdr", "cube.pcmp", "cube.velt", GetParam().file};
    std::sort(files.begin(), files.end());
    EXPECT_EQ(ListDir(dir.Path()), files);

    TRasterCube back;
    back.Open(dir / "cube.hdr");
    EXPECT_EQ(back.DataType(), GetParam().float64 ? "float64" : "float32");
    EXPECT_EQ(back.Interleave(), "bsq");
    EXPECT_EQ(back.Fwhm(), opt.Fwhm);
    EXPECT_EQ(back.BandNames(), opt.BandNames);
    EXPECT_EQ(back.WavelengthUnits(), "Nanometers");
    TDoubleArray wl;
    for (int32_t l = 1; l <= cube.SizeL(); ++l) wl.push_back(md.IndexToWorld(dimL, l));
    EXPECT_EQ(back.Wavelengths(), wl);
    EXPECT_TRUE(back.VeltFileLoaded());
    EXPECT_EQ(back.MetaData().DFileSampleID, "basalt, polished");
    for (int32_t l = 1; l <= cube.SizeL(); ++l) {
        EXPECT_NEAR(back.MetaData().IndexToWorld(dimL, l), md.IndexToWorld(dimL, l), 1e-6) << l;
        EXPECT_EQ(back.MetaData().GroupNr.Elem(l), md.GroupNr.Elem(l)) << l;
    }
    TMat4D again;
    back.LoadAll(again);
    EXPECT_EQ(CubeBytes(again), CubeBytes(cube));
}

TEST_P(EnviCubeRoundTrip, GdalAndSpectralPythonReadOurFile) {
    TTempDir dir;
    TMat4D cube;
    TMetaData md;
    MakeCube(5, 3, TwoSpectrometers(), cube, md);
    TEnviWriteOptions opt;
    opt.Float64 = GetParam().float64;
    WriteEnviCube(dir / GetParam().file, cube, md, opt);
    rastertest::WriteBytes(dir / "expected.f64", CubeBytes(cube));
    const std::string cmd = rastertest::Python() + " " + rastertest::Script("check_written.py") +
                            " cube " + (dir / "cube.hdr") + " " + (dir / GetParam().file) + " " +
                            (dir / "expected.f64") + " 5 3 20";
    EXPECT_EQ(rastertest::Capture(cmd), "ok\n") << cmd;
}

INSTANTIATE_TEST_SUITE_P(Files, EnviCubeRoundTrip,
                         ::testing::Values(TCubeCase{"Float32Img", "cube.img", false},
                                           TCubeCase{"Float64NoExtension", "cube", true}),
                         [](const ::testing::TestParamInfo<TCubeCase>& p) { return p.param.name; });

// Without the ".velt" file the header's wavelengths calibrate the layer axis: the two
// spectrometers become two groups with fit errors far below their steps.
TEST(EnviCubeWavelengths, TwoSpectrometersBecomeTwoGroups) {
    TTempDir dir;
    TMat4D cube;
    TMetaData md;
    MakeCube(3, 2, TwoSpectrometers(), cube, md);
    TEnviWriteOptions opt;
    opt.WriteVeltFile = false;
    WriteEnviCube(dir / "cube.img", cube, md, opt);
    TRasterCube back;
    back.Open(dir / "cube.img");
    EXPECT_FALSE(back.VeltFileLoaded());
    const TWaveCalibReport& rep = back.WaveCalib();
    ASSERT_EQ(rep.Ranges.size(), 2u);
    EXPECT_EQ(rep.Ranges[0].First, 1);
    EXPECT_EQ(rep.Ranges[0].Last, 12);
    EXPECT_EQ(rep.Ranges[1].First, 13);
    EXPECT_LT(rep.Ranges[0].FitError, 0.01 * 0.5);
    EXPECT_LT(rep.Ranges[1].FitError, 0.01 * 1.25);
    EXPECT_EQ(back.MetaData().GroupNr.Elem(12), 1);
    EXPECT_EQ(back.MetaData().GroupNr.Elem(13), 2);
    EXPECT_NE(back.Summary().find("range 2: layers 13 .. 20"), std::string::npos) << back.Summary();
}

// A LIBS cube has thousands of wavelengths; GDAL's reader refuses very long header lines, so
// the lists are written over many lines and all of them read back.
TEST(EnviCubeWavelengths, ThousandsOfWavelengthsReadBack) {
    TTempDir dir;
    TDoubleArray wl;
    for (int i = 0; i < 8000; ++i) wl.push_back(200.0 + 0.0123456789 * i);
    TMat4D cube;
    TMetaData md;
    MakeCube(1, 1, wl, cube, md);
    TEnviWriteOptions opt;
    opt.WriteVeltFile = false;
    opt.WavelengthUnits = "Nanometers";
    WriteEnviCube(dir / "libs.img", cube, md, opt);
    TRasterCube back;
    back.Open(dir / "libs.img");
    ASSERT_EQ(back.Wavelengths().size(), wl.size());
    EXPECT_NEAR(back.Wavelengths().back(), wl.back(), 1e-6);
    EXPECT_EQ(back.WavelengthUnits(), "Nanometers");
    EXPECT_EQ(back.MetaData().DFileSampleID, "basalt; polished");  // the cube's own text
}

// A write that fails leaves the files that were there, and no temporary behind.
TEST(EnviCubeAtomic, FailedWriteKeepsTheOldFiles) {
    TTempDir dir;
    TMat4D cube;
    TMetaData md;
    MakeCube(3, 2, TwoSpectrometers(), cube, md);
    TEnviWriteOptions noVelt;
    noVelt.WriteVeltFile = false;
    WriteEnviCube(dir / "cube.img", cube, md, noVelt);
    const std::string oldData = rastertest::ReadBytes(dir / "cube.img");
    const std::string oldHdr = rastertest::ReadBytes(dir / "cube.hdr");
    // The metadata file cannot be written where a directory of that name stands.
    std::filesystem::create_directory(dir / "cube.velt");
    cube.SetElem(1, 1, 1, 1, -99.0);
    EXPECT_THROW(WriteEnviCube(dir / "cube.img", cube, md), EInOutError);
    EXPECT_EQ(rastertest::ReadBytes(dir / "cube.img"), oldData);
    EXPECT_EQ(rastertest::ReadBytes(dir / "cube.hdr"), oldHdr);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"cube.hdr", "cube.img", "cube.velt"}));
}

// An axis calibrated with numbers the metadata file writes as asterisks (an exponent of
// three digits) would give a metadata file its own reader refuses: nothing is written.
TEST(EnviCubeAtomic, CalibrationTheMetadataFileCannotHoldIsRefused) {
    TTempDir dir;
    TMat4D cube;
    TMetaData md;
    MakeCube(3, 2, TwoSpectrometers(), cube, md);
    ASSERT_EQ(md.CalibrateFromData(dimX, 1, 3, 1, 1, {0, 1e100, 2e100}), 0);
    try {
        WriteEnviCube(dir / "cube.img", cube, md);
        ADD_FAILURE() << "written";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("cannot hold"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(ListDir(dir.Path()).empty());
    // Without the metadata file the cube itself is written.
    TEnviWriteOptions noVelt;
    noVelt.WriteVeltFile = false;
    WriteEnviCube(dir / "cube.img", cube, md, noVelt);
    EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"cube.hdr", "cube.img"}));
}

// A write stopped between the steps of the pair's replacement: a crash (the writing process
// ends at the step) never leaves a data file readable under a header that is not its own,
// and a failure before the data file is replaced puts the old pair back byte for byte.
TEST(EnviCubeAtomic, StoppedBetweenTheStepsOfTheReplacement) {
    struct Row {
        const char* name;
        TEnviReplaceStep step;
        bool crash;     // the process ends there; else the step throws
        bool readable;  // the cube opens afterwards (then with the new values)
    };
    const Row rows[] = {
        {"crash with the old header set aside", erHeaderAside, true, false},
        {"crash after the data file", erDataReplaced, true, false},
        {"crash after the header", erHeaderReplaced, true, true},
        {"failure with the old header set aside", erHeaderAside, false, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TTempDir dir;
        TMat4D cube;
        TMetaData md;
        MakeCube(3, 2, TwoSpectrometers(), cube, md);
        TEnviWriteOptions noVelt;
        noVelt.WriteVeltFile = false;
        WriteEnviCube(dir / "cube.img", cube, md, noVelt);
        const std::string oldData = rastertest::ReadBytes(dir / "cube.img");
        const std::string oldHdr = rastertest::ReadBytes(dir / "cube.hdr");
        TMat4D next = cube;
        next.SetElem(1, 1, 1, 1, -99.0);
        const TEnviReplaceStep at = r.step;
        if (r.crash) {
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                EnviReplaceStepHook = [at](TEnviReplaceStep s) {
                    if (s == at) ::_exit(0);
                };
                WriteEnviCube(dir / "cube.img", next, md, noVelt);
                ::_exit(1);  // the step was never reached
            }
            int status = -1;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        } else {
            EnviReplaceStepHook = [at](TEnviReplaceStep s) {
                if (s == at) throw EInOutError("stopped");
            };
            EXPECT_THROW(WriteEnviCube(dir / "cube.img", next, md, noVelt), EInOutError);
            EnviReplaceStepHook = nullptr;
            EXPECT_EQ(rastertest::ReadBytes(dir / "cube.img"), oldData);
            EXPECT_EQ(rastertest::ReadBytes(dir / "cube.hdr"), oldHdr);
            EXPECT_EQ(ListDir(dir.Path()), (std::vector<std::string>{"cube.hdr", "cube.img"}));
        }
        TRasterCube c;
        if (!r.readable) {
            try {
                c.Open(dir / "cube.img");
                ADD_FAILURE() << "opened";
            } catch (const EInOutError& e) {
                EXPECT_NE(std::string(e.what()).find("cube.hdr.replacing"), std::string::npos)
                    << e.what();
            }
        } else {
            c.Open(dir / "cube.img");
            EXPECT_EQ(c.ReadSpectrum(0, 0).front(), r.crash ? -99.0 : cube.Elem(1, 1, 1, 1));
        }
        // The next write puts a whole pair in place and removes the header set aside.
        WriteEnviCube(dir / "cube.img", next, md, noVelt);
        EXPECT_FALSE(std::filesystem::exists(dir / "cube.hdr.replacing"));
        TRasterCube again;
        again.Open(dir / "cube.img");
        EXPECT_EQ(again.ReadSpectrum(0, 0).front(), -99.0);
    }
}

TEST(EnviCubeAtomic, BadArgumentsNameTheFile) {
    struct Row {
        const char* name;
        int32_t fwhm, names, mdLayers;
        const char* message;
    };
    const Row rows[] = {
        {"fwhm", 3, 0, 20, "3 fwhm values for 20 bands"},
        {"band names", 0, 19, 20, "19 band names for 20 bands"},
        {"metadata", 0, 0, 19, "do not match the cube's sizes"},
    };
    for (const Row& r : rows) {
        TTempDir dir;
        TMat4D cube;
        TMetaData md;
        MakeCube(3, 2, TwoSpectrometers(), cube, md);
        md.ResizeContainers(3, 2, r.mdLayers, 1);
        TEnviWriteOptions opt;
        opt.Fwhm.assign(static_cast<size_t>(r.fwhm), 1.0);
        opt.BandNames.assign(static_cast<size_t>(r.names), "x");
        try {
            WriteEnviCube(dir / "c.img", cube, md, opt);
            ADD_FAILURE() << r.name << ": no error";
        } catch (const EInOutError& e) {
            EXPECT_NE(std::string(e.what()).find(dir / "c.img"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(r.message), std::string::npos) << e.what();
        }
        EXPECT_FALSE(std::filesystem::exists(dir / "c.img")) << r.name;
    }
}

// ---- Spectral libraries ----

void MakeCollection(TSpecCollection& coll, const std::vector<std::string>& names) {
    const TDoubleArray wl = TwoSpectrometers();
    TMetaData md;
    md.ResizeContainers(1, 1, static_cast<int32_t>(wl.size()), 1);
    md.Clear();
    ASSERT_EQ(CalibrateLayerAxis(md, wl, nullptr), 0);
    coll.Clear();
    coll.InitCalib(md);
    for (size_t i = 0; i < names.size(); ++i) {
        TSpCollItem it;
        it.SetCItemType(ciReference);
        it.SetCaption(names[i]);
        TDoubleArray s;
        for (size_t l = 0; l < wl.size(); ++l) s.push_back(std::sin(0.3 * l + i) * 1e3 + 0.1 * i);
        it.SetSpectrumAsArray(s);
        it.SetStdDevAsArray(TDoubleArray(s.size(), 0.0));
        coll.AddItem(it);
    }
}

TEST(EnviSpecLib, RoundTripKeepsNamesSpectraAndCalibration) {
    TTempDir dir;
    TSpecCollection coll;
    MakeCollection(coll, {"olivine", "basalt, fresh", "quartz {clear}"});
    WriteEnviSpecLib(dir / "lib.sli", coll);
    TSpecCollection back;
    TWaveCalibReport rep;
    ReadEnviSpecLib(dir / "lib.hdr", back, &rep);
    ASSERT_EQ(back.NSpectra(), 3);
    // Commas and braces would end a name inside the ENVI list.
    const char* names[] = {"olivine", "basalt; fresh", "quartz (clear)"};
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(back.GetItem(i)->Caption(), names[i]);
        EXPECT_EQ(back.GetItem(i)->SpectrumAsArray(), coll.GetItem(i)->SpectrumAsArray()) << i;
    }
    ASSERT_EQ(back.NLayers(), coll.NLayers());
    for (int32_t l = 1; l <= coll.NLayers(); ++l)
        EXPECT_NEAR(back.IndexToWL(l), coll.IndexToWL(l), 1e-9) << l;
    EXPECT_EQ(rep.Ranges.size(), 2u);
    EXPECT_EQ(back.GetGroupNr(13), 2);
}

// The direct reading equals the collection's conversion; the header alone gives the
// wavelengths and names; a library whose data file is short is refused, never read past.
TEST(EnviSpecLib, SpectraWithoutTheCollectionAndHeaderAlone) {
    TTempDir dir;
    TSpecCollection coll;
    MakeCollection(coll, {"olivine", "basalt"});
    WriteEnviSpecLib(dir / "lib.sli", coll);
    TSpecCollection back;
    ReadEnviSpecLib(dir / "lib.sli", back);
    const TSpectraCsv want = CollectionToSpectraCsv(back);
    TSpectraCsv got, head;
    TWaveCalibReport rep;
    ReadEnviSpecLib(dir / "lib.sli", got, &rep);
    EXPECT_EQ(got.Wl, want.Wl);
    EXPECT_EQ(got.Names, want.Names);
    EXPECT_EQ(got.Spectra, want.Spectra);
    EXPECT_EQ(rep.Ranges.size(), 2u);
    ReadEnviSpecLib(dir / "lib.hdr", head, nullptr, false);
    EXPECT_EQ(head.Wl, want.Wl);
    EXPECT_EQ(head.Names, want.Names);
    EXPECT_TRUE(head.Spectra.empty());
    std::filesystem::resize_file(dir / "lib.sli", 100);
    EXPECT_THROW(ReadEnviSpecLib(dir / "lib.sli", got), EInOutError);
}

// Libraries of other value types, either byte order and a header offset: every spectrum
// is read value for value, also by two threads at once.
TEST(EnviSpecLib, ReadsEveryTypeAndByteOrder) {
    struct TCase {
        int Type, Bytes;
        bool Big;
        int Offset;
    };
    const TCase cases[] = {{4, 4, false, 0}, {2, 2, true, 7}, {12, 2, false, 3},
                           {5, 8, true, 16}, {3, 4, true, 0}, {1, 1, false, 5}};
    constexpr int kLines = 40, kSamples = 5;
    auto value = [](int y, int l) { return static_cast<double>(y * 5 + l + 1); };
    for (const TCase& c : cases) {
        SCOPED_TRACE("data type " + std::to_string(c.Type));
        TTempDir dir;
        std::string data(static_cast<size_t>(c.Offset), 'x');
        for (int y = 0; y < kLines; ++y)
            for (int l = 0; l < kSamples; ++l) {
                unsigned char b[8];
                const double v = value(y, l);
                if (c.Type == 4) {
                    const float f = static_cast<float>(v);
                    std::memcpy(b, &f, 4);
                } else if (c.Type == 5) {
                    std::memcpy(b, &v, 8);
                } else if (c.Type == 3) {
                    const int32_t i = static_cast<int32_t>(v);
                    std::memcpy(b, &i, 4);
                } else if (c.Type == 1) {
                    b[0] = static_cast<unsigned char>(v);
                } else {
                    const uint16_t u = static_cast<uint16_t>(v);
                    std::memcpy(b, &u, 2);
                }
                if (c.Big) std::reverse(b, b + c.Bytes);  // the test machine is little-endian
                data.append(reinterpret_cast<const char*>(b), static_cast<size_t>(c.Bytes));
            }
        rastertest::WriteBytes(dir / "lib.sli", data);
        rastertest::WriteBytes(
            dir / "lib.hdr",
            "ENVI\nsamples = 5\nlines = " + std::to_string(kLines) +
                "\nbands = 1\nheader offset = " + std::to_string(c.Offset) +
                "\nfile type = ENVI Spectral Library\ndata type = " + std::to_string(c.Type) +
                "\ninterleave = bsq\nbyte order = " + (c.Big ? "1" : "0") +
                "\nwavelength = {500, 501, 502, 503, 504}\n");
        TEnviSpecLibFile lib;
        lib.Open(dir / "lib.sli");
        ASSERT_EQ(lib.NSpectra(), kLines);
        std::vector<TDoubleArray> got(kLines);
        auto readHalf = [&](int first) {
            for (int y = first; y < kLines; y += 2)
                lib.ReadSpectrum(y, got[static_cast<size_t>(y)]);
        };
        std::thread other(readHalf, 1);
        readHalf(0);
        other.join();
        for (int y = 0; y < kLines; ++y)
            for (int l = 0; l < kSamples; ++l)
                ASSERT_EQ(got[static_cast<size_t>(y)][static_cast<size_t>(l)], value(y, l))
                    << y << " " << l;
        TDoubleArray s;
        EXPECT_THROW(lib.ReadSpectrum(kLines, s), EInOutError);
    }
}

TEST(EnviSpecLib, SpectralPythonReadsOurLibrary) {
    TTempDir dir;
    TSpecCollection coll;
    MakeCollection(coll, {"olivine", "basalt"});
    WriteEnviSpecLib(dir / "lib.sli", coll);
    std::string bytes;
    for (int32_t i = 0; i < coll.NSpectra(); ++i) {
        const TDoubleArray& s = coll.GetItem(i)->SpectrumAsArray();
        bytes.append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(double));
    }
    rastertest::WriteBytes(dir / "expected.f64", bytes);
    const std::string cmd = rastertest::Python() + " " + rastertest::Script("check_written.py") +
                            " speclib " + (dir / "lib.hdr") + " " + (dir / "lib.sli") + " " +
                            (dir / "expected.f64") + " olivine basalt";
    EXPECT_EQ(rastertest::Capture(cmd), "ok\n") << cmd;
}

TEST(EnviSpecLib, ReadsALibrarySpectralPythonWrote) {
    TTempDir dir;
    const std::string py =
        "import numpy as np, spectral.io.envi as envi\n"
        "s = np.arange(3 * 6, dtype=np.float64).reshape(3, 6) * 1.5 - 4\n"
        "lib = envi.SpectralLibrary(s, {'spectra names': ['a', 'b', 'c'],"
        " 'wavelength': [500, 501, 502, 503, 504, 505], 'wavelength units': 'nm'}, None)\n"
        "lib.save('" +
        (dir / "ref") + "')\n";
    rastertest::WriteBytes(dir / "make.py", py);
    ASSERT_EQ(rastertest::Run(rastertest::Python() + " " + (dir / "make.py")), 0);
    TSpecCollection coll;
    ReadEnviSpecLib(dir / "ref.hdr", coll);
    ASSERT_EQ(coll.NSpectra(), 3);
    EXPECT_EQ(coll.GetItem(1)->Caption(), "b");
    EXPECT_EQ(coll.GetItem(2)->SpectrumAsArray(),
              (TDoubleArray{14.0, 15.5, 17.0, 18.5, 20.0, 21.5}));
    EXPECT_NEAR(coll.IndexToWL(6), 505.0, 1e-9);
}

TEST(EnviSpecLib, RefusesWhatIsNoLibrary) {
    TTempDir dir;
    TSpecCollection coll;
    EXPECT_THROW(WriteEnviSpecLib(dir / "none.sli", coll), EInOutError);
    EXPECT_FALSE(std::filesystem::exists(dir / "none.sli"));
    TMat4D cube;
    TMetaData md;
    MakeCube(3, 2, TwoSpectrometers(), cube, md);
    WriteEnviCube(dir / "cube.img", cube, md);
    try {
        ReadEnviSpecLib(dir / "cube.img", coll);
        ADD_FAILURE() << "a cube read as a library";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("not an ENVI spectral library"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace velt
