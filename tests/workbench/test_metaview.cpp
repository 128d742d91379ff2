// Metadata view: the rows of a metadata file and the view that shows them.
#include <gtest/gtest.h>

#include <QTreeWidget>
#include <algorithm>

#include "core/bm_metadata.h"
#include "wb_test_util.h"
#include "workbench/wb_metaview.h"
#include "workbench/wb_open.h"

namespace velt {
namespace {

static auto* const kEnv = ::testing::AddGlobalTestEnvironment(new TWbTestEnvironment);

const std::string kGolden = std::string(VELT_SOURCE_DIR) + "/tests/data/core/golden.velt";

// The value of the first row with that name below the section (Level 0 row) named so.
std::string RowValue(const std::vector<TWbMetaRow>& rows, const std::string& section,
                     const std::string& name) {
    bool in = false;
    for (const TWbMetaRow& r : rows) {
        if (r.Level == 0)
            in = r.Name == section;
        else if (in && r.Name == name)
            return r.Value;
    }
    return "(missing)";
}

TEST(MetaDataRows, GoldenFile) {
    std::string reason;
    auto md = OpenMetaDataFile(kGolden, reason);
    ASSERT_TRUE(md) << reason;
    const auto rows = MetaDataRows(*md);
    struct Row {
        const char* section;
        const char* name;
        std::string value;
    } expected[] = {
        {"Sizes", "columns (X)", "4"},
        {"Sizes", "rows (Y)", "3"},
        {"Sizes", "layers (L)", "14"},
        {"Sizes", "time slots (T)", "1"},
        {"Calibration", "Axis L (Wavelength)", "14 indices"},
        {"Calibration", "group 1",
         "layers 1 .. 10, " + std::string("1.0000 .. 10.0000, ") + md->LayerTypeCaption(1)},
        {"Pixel masks", "[1] Bad pixels", "0 pixels"},
        {"Attributes", "1", "grain"},
        {"Attributes", "127", "pore"},
        {"Description", "sample", "S-17"},
    };
    for (const Row& r : expected) EXPECT_EQ(RowValue(rows, r.section, r.name), r.value) << r.name;
    const std::string g2 = RowValue(rows, "Calibration", "group 2");
    EXPECT_NE(g2.find("layers 11 .. 13"), std::string::npos) << g2;
    EXPECT_NE(g2.find(md->LayerTypeCaption(11)), std::string::npos) << g2;
    EXPECT_NE(RowValue(rows, "Pixel masks", "[32] Region A"), "(missing)");
}

TEST(MetaDataRows, MaskPixelsAreCounted) {
    TMetaData md;
    md.ResizeContainers(3, 2, 1, 1);
    md.Clear();
    const int32_t k = md.AddPixMask("edge");
    md.SetPixMask(1, 1, 1u << (k - 1));
    md.SetPixMask(3, 2, 1u << (k - 1));
    EXPECT_EQ(RowValue(MetaDataRows(md), "Pixel masks", "[" + std::to_string(k) + "] edge"),
              "2 pixels");
}

TEST(MetaDataRows, DescendingGroupIsSaid) {
    TMetaData md;
    md.ResizeContainers(1, 1, 4, 1);
    md.Clear();
    EXPECT_EQ(RowValue(MetaDataRows(md), "Calibration", "group 1").find("descending"),
              std::string::npos);
    ASSERT_EQ(md.CalibrateFromData(dimL, 1, 4, 1, 1, {400.0, 399.0, 398.0, 397.0}), 0);
    const std::string g1 = RowValue(MetaDataRows(md), "Calibration", "group 1");
    EXPECT_NE(g1.find("descending"), std::string::npos) << g1;
    EXPECT_NE(g1.find("layers 1 .. 4"), std::string::npos) << g1;
}

TEST(MetaDataFile, UnreadableFileGivesReason) {
    std::string reason;
    EXPECT_FALSE(OpenMetaDataFile("/nonexistent/x.velt", reason));
    EXPECT_FALSE(reason.empty());
}

TEST(MetaView, ShowsEverySectionAndTakesAScreenshot) {
    std::string reason;
    auto md = OpenMetaDataFile(kGolden, reason);
    ASSERT_TRUE(md) << reason;
    TWbMetaView view(std::move(md), kGolden);
    view.resize(700, 600);
    view.show();
    ASSERT_EQ(Child<QTreeWidget>(view, "Tree")->topLevelItemCount(), 5);
    EXPECT_EQ(Child<QTreeWidget>(view, "Tree")->topLevelItem(0)->text(0), "Sizes");
    EXPECT_EQ(Child<QTreeWidget>(view, "Tree")->topLevelItem(0)->child(2)->text(1), "14");
    EXPECT_EQ(view.Caption(), "golden.velt");
    Screenshot(&view, "workbench_metadata");
}

}  // namespace
}  // namespace velt
