// The two measured BHVO-2 spectra (ChemCam and SuperCam, vacuum wavelengths) for tests that
// run over both, with the factory line database.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "emission/bm_libsdb.h"
#include "emission/bm_libsdb_spectrum.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {

inline const std::string kFactoryDbPath =
    std::string(VELT_BINARY_DIR) + "/data/veltdb_libs_orig.bin";

// The spectra's file names below tests/data/emission/bhvo2, and the test names they give
// ("chemcam_", "supercam").
inline auto Bhvo2Spectra() {
    return ::testing::Values("chemcam_bhvo2_loc1_spectrum.csv",
                             "supercam_1545mm_loc1_spectrum.csv");
}
inline std::string Bhvo2TestName(const ::testing::TestParamInfo<const char*>& p) {
    return std::string(p.param).substr(0, 8);
}

// The database loaded and the spectrum of the parameter read as a table (csv.Spectra[0]),
// with detection parameters for vacuum wavelengths.
class TBhvo2SpectrumTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        ASSERT_EQ(db.Load(kFactoryDbPath), 0);
        std::string err;
        ASSERT_EQ(LoadSpectraCsv(std::string(VELT_TEST_DATA) + "/bhvo2/" + GetParam(), csv, &err),
                  csvOk)
            << err;
        params.VacuumWavelengths = true;
    }
    TLibsDB db;
    TSpectraCsv csv;
    TDetectParams params;
};

}  // namespace velt
