// Photos of a data cube: adding, cleaning, copying, the fitted transforms and conversions.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <string>

#include "core/bm_metadata.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

class PhotoTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = fs::temp_directory_path() /
              ("velt_photos_" + std::to_string(getpid()) + "_" + info->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        md.ResizeContainers(20, 30, 5, 1);
        md.Clear();
        md.DataFPath = Dir();
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Dir() const { return dir.string() + "/"; }
    std::string Touch(const std::string& name) const {
        std::ofstream(dir / name) << "jpeg";
        return Dir() + name;
    }
    // Photo k with three calibration points mapping photo pixels (0,0), (100,0), (0,100)
    // to the cube positions (10,20), (20,20), (10,30).
    void SetThreePoints(int k) {
        TMatrix cp(4, 3);
        const double pts[3][4] = {{10, 20, 0, 0}, {20, 20, 100, 0}, {10, 30, 0, 100}};
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) cp.SetElem(c + 1, r + 1, pts[r][c]);
        md.Photos[static_cast<size_t>(k)].CalPoints = cp;
    }

    fs::path dir;
    TMetaData md;
};

TEST_F(PhotoTest, AddPhotoChecksInOrder) {
    Touch("upper.JPG");
    Touch("picture.png");
    struct Row {
        const char* name;
        std::string path;
        int expected;
    };
    const Row rows[] = {
        {"capital extension", Dir() + "upper.JPG", 1},
        {"png", Dir() + "picture.png", -2},
        {"other directory, missing file", "/nonexistent/elsewhere/x.jpg", -3},
        {"no directory", "upper.JPG", -3},
        {"missing file", Dir() + "missing.jpg", -1},
    };
    for (const Row& r : rows) EXPECT_EQ(md.AddPhoto(r.path), r.expected) << r.name;
    ASSERT_EQ(md.NumPhotos, 1);
    const TPhotoInfo& p = md.Photos[1];
    EXPECT_EQ(p.FName, "upper.JPG");
    EXPECT_EQ(p.Layer, 1);
    EXPECT_EQ(p.TSlot, 1);
    ASSERT_TRUE(p.CalPoints && p.PTF && p.PTFInv);
    EXPECT_EQ(*p.CalPoints, TMatrix(4, 1));
    EXPECT_EQ(*p.PTF, TMatrix(3, 2));
}

TEST_F(PhotoTest, AddPhotoStopsAtTen) {
    for (int k = 1; k <= 10; ++k)
        EXPECT_EQ(md.AddPhoto(Touch("p" + std::to_string(k) + ".jpg")), k);
    EXPECT_EQ(md.AddPhoto(Touch("eleven.jpg")), -4);
    EXPECT_EQ(md.NumPhotos, 10);
}

TEST_F(PhotoTest, FitOfThreePointsAndConversions) {
    ASSERT_EQ(md.AddPhoto(Touch("a.jpg")), 1);
    SetThreePoints(1);
    md.FitPhotoTransforms(1);
    const TPhotoInfo& p = md.Photos[1];
    const double ptf[2][3] = {{0.1, 0.0, 10.0}, {0.0, 0.1, 20.0}};
    const double inv[2][3] = {{10.0, 0.0, -100.0}, {0.0, 10.0, -200.0}};
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 3; ++c) {
            EXPECT_NEAR(p.PTF->Elem(c, r), ptf[r - 1][c - 1], 1e-12) << c << "," << r;
            EXPECT_NEAR(p.PTFInv->Elem(c, r), inv[r - 1][c - 1], 1e-9) << c << "," << r;
        }
    EXPECT_NEAR(p.RsqrX, 1.0, 1e-12);
    EXPECT_NEAR(p.RsqrY, 1.0, 1e-12);

    int32_t px = -1, py = -1;
    md.ConvertHSItoPhotoCoords(1, 15.0, 25.0, px, py);
    EXPECT_EQ(px, 50);
    EXPECT_EQ(py, 50);
    double hx = 0, hy = 0;
    md.ConvertPhotoToHSICoords(1, 50, 70, hx, hy);
    EXPECT_NEAR(hx, 15.0, 1e-9);
    EXPECT_NEAR(hy, 27.0, 1e-9);
}

TEST_F(PhotoTest, ConversionsOfUnknownPhotosAndTies) {
    ASSERT_EQ(md.AddPhoto(Touch("a.jpg")), 1);
    // PTFInv: photo X = 1 * hsiX, photo Y = 1 * hsiY + 0.5 (ties go to the even pixel).
    md.Photos[1].PTFInv->SetElem(1, 1, 1.0);
    md.Photos[1].PTFInv->SetElem(2, 2, 1.0);
    md.Photos[1].PTFInv->SetElem(3, 2, 0.5);
    int32_t px = 0, py = 0;
    md.ConvertHSItoPhotoCoords(1, 2.5, 2.0, px, py);
    EXPECT_EQ(px, 2);
    EXPECT_EQ(py, 2);
    md.ConvertHSItoPhotoCoords(1, 3.5, 3.0, px, py);
    EXPECT_EQ(px, 4);
    EXPECT_EQ(py, 4);
    md.ConvertHSItoPhotoCoords(1, 1e300, 0.0, px, py);  // saturates instead of overflowing
    EXPECT_EQ(px, std::numeric_limits<int32_t>::max());

    for (int ix : {0, 2, 11, -1}) {
        px = py = 7;
        double hx = 7, hy = 7;
        md.ConvertHSItoPhotoCoords(ix, 3.0, 3.0, px, py);
        md.ConvertPhotoToHSICoords(ix, 3, 3, hx, hy);
        EXPECT_EQ(px, 0) << ix;
        EXPECT_EQ(py, 0) << ix;
        EXPECT_EQ(hx, 0.0) << ix;
        EXPECT_EQ(hy, 0.0) << ix;
    }
    md.Photos[1].PTF.reset();
    double hx = 7, hy = 7;
    md.ConvertPhotoToHSICoords(1, 3, 3, hx, hy);
    EXPECT_EQ(hx, 0.0);
    EXPECT_EQ(hy, 0.0);
}

TEST_F(PhotoTest, FailedFitKeepsTheRows) {
    ASSERT_EQ(md.AddPhoto(Touch("a.jpg")), 1);
    SetThreePoints(1);
    md.FitPhotoTransforms(1);
    const TMatrix before = *md.Photos[1].PTF;
    md.Photos[1].CalPoints->SetElem(3, 2, std::numeric_limits<double>::infinity());
    md.FitPhotoTransforms(1);
    EXPECT_EQ(*md.Photos[1].PTF, before);
    EXPECT_EQ(md.Photos[1].RsqrX, 0.0);
    EXPECT_EQ(md.Photos[1].RsqrY, 0.0);
}

TEST_F(PhotoTest, CleanupMovesTheRemainingPhotosDown) {
    for (const char* n : {"a.jpg", "b.jpg", "c.jpg"}) md.AddPhoto(Touch(n));
    md.Photos[3].Layer = 4;
    SetThreePoints(3);
    md.FitPhotoTransforms(3);
    fs::remove(dir / "b.jpg");
    md.CleanupPhotoList();
    ASSERT_EQ(md.NumPhotos, 2);
    EXPECT_EQ(md.Photos[1].FName, "a.jpg");
    EXPECT_EQ(md.Photos[2].FName, "c.jpg");
    EXPECT_EQ(md.Photos[2].Layer, 4);
    EXPECT_NEAR(md.Photos[2].RsqrX, 1.0, 1e-12);
    ASSERT_TRUE(md.Photos[2].CalPoints);
    EXPECT_EQ(md.Photos[2].CalPoints->NrOfRows(), 3);
    EXPECT_TRUE(md.Photos[3].FName.empty());
    EXPECT_FALSE(md.Photos[3].PTF);
}

TEST_F(PhotoTest, CloneMakesIndependentCopies) {
    for (const char* n : {"a.jpg", "b.jpg"}) md.AddPhoto(Touch(n));
    SetThreePoints(2);
    md.FitPhotoTransforms(2);
    TMetaData other;
    other.ResizeContainers(2, 2, 1, 1);
    other.Clear();
    other.AddPhoto("x");  // fails: other has no such directory; keeps zero photos
    other.ClonePhotoInfo(md);
    ASSERT_EQ(other.NumPhotos, 2);
    EXPECT_EQ(other.Photos[2].FName, "b.jpg");
    EXPECT_EQ(*other.Photos[2].CalPoints, *md.Photos[2].CalPoints);
    md.Photos[2].CalPoints->SetElem(1, 1, 999.0);
    md.Photos[2].PTF->SetElem(3, 1, -1.0);
    EXPECT_EQ(other.Photos[2].CalPoints->Elem(1, 1), 10.0);
    EXPECT_NEAR(other.Photos[2].PTF->Elem(3, 1), 10.0, 1e-9);
}

}  // namespace
}  // namespace velt
