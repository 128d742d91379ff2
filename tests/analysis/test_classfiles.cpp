// Class files: the ENVI classification file as GDAL reads it, the score cube beside it, the
// pair read back, and the particles of a class image with their relevance.
#include <gdal_priv.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "analysis/bm_classfiles.h"
#include "particles/bm_particles.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "raster/bm_rastercube.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

class ClassFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velt_classfiles_" +
               std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string P(const std::string& name) const { return (dir / name).string(); }
    fs::path dir;
};

// 4 x 3 pixels, two classes:      y=0: 1 1 0 2
//                                 y=1: 1 0 0 2
//                                 y=2: 0 0 2 2
TClassImage Small() {
    TClassImage img;
    img.W = 4;
    img.H = 3;
    img.ClassNames = {"quartz", "feldspar, pink"};
    img.Classes = {1, 1, 0, 2, 1, 0, 0, 2, 0, 0, 2, 2};
    const size_t np = 12;
    img.Scores.resize(2 * np);
    for (size_t p = 0; p < np; ++p) {
        img.Scores[p] = 0.1f * static_cast<float>(p % 10);
        img.Scores[np + p] = 1.0f - 0.05f * static_cast<float>(p);
    }
    return img;
}

TEST_F(ClassFiles, GdalReadsNamesColoursAndValues) {
    const TClassImage img = Small();
    WriteClassFiles(P("c.img"), img);
    std::string hdr;
    ASSERT_TRUE(ReadFileBytes(P("c.hdr"), hdr));
    EXPECT_NE(hdr.find("file type = ENVI Classification"), std::string::npos) << hdr;
    EXPECT_NE(hdr.find("classes = 3"), std::string::npos) << hdr;
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(P("c.img").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    GDALRasterBand* b = ds->GetRasterBand(1);
    EXPECT_EQ(b->GetRasterDataType(), GDT_Byte);
    char** names = b->GetCategoryNames();
    ASSERT_EQ(CSLCount(names), 3);
    EXPECT_STREQ(names[0], "Unclassified");
    EXPECT_STREQ(names[1], "quartz");
    EXPECT_STREQ(names[2], "feldspar; pink");  // a comma would end the name in the list
    const GDALColorTable* ct = b->GetColorTable();
    ASSERT_NE(ct, nullptr);
    ASSERT_EQ(ct->GetColorEntryCount(), 3);
    for (int k = 0; k < 3; ++k) {
        const auto rgb = ClassLookupColor(k);
        EXPECT_EQ(ct->GetColorEntry(k)->c1, rgb[0]) << k;
        EXPECT_EQ(ct->GetColorEntry(k)->c2, rgb[1]) << k;
        EXPECT_EQ(ct->GetColorEntry(k)->c3, rgb[2]) << k;
    }
    EXPECT_EQ(ClassLookupColor(1), (std::array<uint8_t, 3>{0, 0, 255}));  // 0x00FF0000 is blue
    std::vector<uint8_t> v(12);
    ASSERT_EQ(b->RasterIO(GF_Read, 0, 0, 4, 3, v.data(), 4, 3, GDT_Byte, 0, 0), CE_None);
    EXPECT_EQ(std::vector<int32_t>(v.begin(), v.end()), img.Classes);
    // The scores: one float32 band a class, named after it.
    TRasterCube s;
    s.Open(P("c_scores.img"));
    EXPECT_EQ(s.DataType(), "float32");
    EXPECT_EQ(s.BandNames(), (std::vector<std::string>{"quartz", "feldspar; pink"}));
    EXPECT_FLOAT_EQ(static_cast<float>(s.ReadBand(2)[3][2]), img.Scores[12 + 11]);
}

TEST_F(ClassFiles, PairReadBack) {
    const TClassImage img = Small();
    WriteClassFiles(P("c.img"), img);
    const TClassImage back = ReadClassFiles(P("c.hdr"));
    EXPECT_EQ(back.W, 4);
    EXPECT_EQ(back.H, 3);
    EXPECT_EQ(back.Classes, img.Classes);
    EXPECT_EQ(back.ClassNames, (std::vector<std::string>{"quartz", "feldspar; pink"}));
    EXPECT_EQ(back.Scores, img.Scores);
    EXPECT_EQ(back.Counts(), (std::vector<int64_t>{5, 3, 4}));
}

TEST_F(ClassFiles, ManyClassesNeedSixteenBits) {
    TClassImage img;
    img.W = 300;
    img.H = 1;
    for (int32_t k = 1; k <= 300; ++k) {
        img.ClassNames.push_back("k" + std::to_string(k));
        img.Classes.push_back(k);
    }
    img.Scores.assign(300 * 300, 0.5f);
    WriteClassFiles(P("many.img"), img);
    GDALAllRegister();
    GDALDatasetUniquePtr ds(GDALDataset::Open(P("many.img").c_str(), GDAL_OF_RASTER));
    ASSERT_TRUE(ds);
    EXPECT_EQ(ds->GetRasterBand(1)->GetRasterDataType(), GDT_UInt16);
    const TEnviClassImage back = ReadEnviClassImage(P("many.img"));
    EXPECT_EQ(back.Classes, img.Classes);
    EXPECT_EQ(back.Names.back(), "k300");
}

TEST_F(ClassFiles, BadPairsRefusedNamingTheFile) {
    WriteClassFiles(P("c.img"), Small());
    fs::copy(P("c.img"), P("lone.img"));
    fs::copy(P("c.hdr"), P("lone.hdr"));
    try {
        ReadClassFiles(P("lone.img"));
        ADD_FAILURE() << "a class file without scores was read";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("lone_scores.img"), std::string::npos) << e.what();
    }
    TClassImage bad = Small();
    bad.Classes[5] = 3;
    try {
        WriteClassFiles(P("bad.img"), bad);
        ADD_FAILURE() << "class 3 of 2 was written";
    } catch (const EInOutError& e) {
        EXPECT_NE(std::string(e.what()).find("bad.img: a pixel holds class 3"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(fs::exists(P("bad.img")));
}

// Class 1 is one particle of three pixels; class 2 is one particle of four pixels (the
// 4-connected column x = 3 and (2, 2)).
TEST(ParticlesFromClasses, OneParticleClassPerImageClassWithRelevance) {
    const TClassImage img = Small();
    TParticles p;
    ParticlesFromClasses(img, {}, 1, p, "c.img");
    ASSERT_EQ(p.NClasses(), 2);
    EXPECT_EQ(p.GetClassName(2), "feldspar, pink");
    EXPECT_EQ(p.GetClassID(2), "C2");
    ASSERT_EQ(p.NParticles(), 2);
    const double r1 = (img.Scores[0] + img.Scores[1] + img.Scores[4]) / 3.0;
    const double r2 =
        (img.Scores[12 + 3] + img.Scores[12 + 7] + img.Scores[12 + 10] + img.Scores[12 + 11]) / 4;
    EXPECT_EQ(p.GetPartParam(1, ppSize), 3);
    EXPECT_NEAR(p.GetPartParam(1, ppRelevance), r1, 1e-6);
    EXPECT_EQ(p.GetPartParam(2, ppSize), 4);
    EXPECT_NEAR(p.GetPartParam(2, ppRelevance), r2, 1e-6);
    // The classifier data are the score planes (1-based pixel positions).
    ASSERT_EQ(p.CFRawDataClasses(), 2);
    EXPECT_NEAR(p.GetCFRawData(4, 3, 2), img.Scores[12 + 11], 1e-7);
    const auto rgb = ClassLookupColor(2);
    EXPECT_EQ(p.GetClassColor(2), TColor{rgb[0]} | TColor{rgb[1]} << 8 | TColor{rgb[2]} << 16);
}

TEST(ParticlesFromClasses, ChosenClassesOnlyAndBadChoicesRefused) {
    const TClassImage img = Small();
    TParticles p;
    ParticlesFromClasses(img, {2}, 1, p, "c.img");
    ASSERT_EQ(p.NClasses(), 1);
    EXPECT_EQ(p.GetClassID(1), "C2");
    EXPECT_EQ(p.NParticles(), 1);
    ParticlesFromClasses(img, {2}, 5, p, "c.img");
    EXPECT_EQ(p.NParticles(), 0);
    EXPECT_THROW(ParticlesFromClasses(img, {3}, 1, p, "c.img"), EInOutError);
    EXPECT_THROW(ParticlesFromClasses(img, {1, 1}, 1, p, "c.img"), EInOutError);
}

}  // namespace
}  // namespace velt
