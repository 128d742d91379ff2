// Feature configuration file: hand-made golden table, round trip, and rejected tables.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "particle_fixtures.h"
#include "particles/bm_particles.h"
#include "platform/files.h"
#include "platform/rltable.h"
#include "platform/text.h"

namespace velt {
namespace {

namespace fs = std::filesystem;

using test::Fixture;

// Two features as featcfg.xml describes them, on a list with three objects.
void TwoFeatures(TParticles& P) {
    P.PartFeatures.Resize(2, 3);
    TFeatMatProps a;
    a.FeatNum = 7;
    a.FeatName = "Colour";
    a.FeatKind = fkString;
    a.Comment = "a<b & c>d \u00e4";
    a.PresetValues = "red;green";
    a.Sorted = true;
    P.PartFeatures.SetFeatProps(1, a);
    TFeatMatProps b;
    b.FeatNum = 12;
    b.FeatName = "Checked";
    b.FeatKind = fkTriState;
    P.PartFeatures.SetFeatProps(2, b);
    P.PartFeatures.SetValue(1, 2, "green");
}

TEST(FeatureConfig, WritesTheHandMadeTable) {
    TParticles P;
    TwoFeatures(P);
    EXPECT_EQ(P.FormatFeatureConfig(), Fixture("featcfg.xml"));
}

TEST(FeatureConfig, ReadsTheHandMadeTableAndKeepsTheValues) {
    TParticles P;
    P.PartFeatures.Resize(1, 3);
    P.PartFeatures.SetValue(1, 2, "green");
    ASSERT_EQ(P.LoadFeatureConfigFromBytes(Fixture("featcfg.xml")), 0);
    ASSERT_EQ(P.PartFeatures.NrOfFeatures(), 2);
    TFeatMatProps a = P.PartFeatures.FeatProps(1);
    EXPECT_EQ(a.FeatNum, 7);  // "007"
    EXPECT_EQ(a.FeatName, "Colour");
    EXPECT_EQ(a.FeatKind, fkString);
    EXPECT_EQ(a.Comment, "a<b & c>d \u00e4");
    EXPECT_EQ(a.PresetValues, "red;green");
    EXPECT_TRUE(a.Sorted);
    TFeatMatProps b = P.PartFeatures.FeatProps(2);
    EXPECT_EQ(b.FeatNum, 12);
    EXPECT_EQ(b.FeatKind, fkTriState);
    EXPECT_FALSE(b.Sorted);
    EXPECT_EQ(P.PartFeatures.NrOfObjects(), 3);
    EXPECT_EQ(P.PartFeatures.Value(1, 2), "green");
}

TEST(FeatureConfig, RoundTripThroughAFile) {
    TParticles P;
    TwoFeatures(P);
    TFeatMatProps c;
    c.FeatNum = 1234;
    c.FeatName = "Size class";
    c.FeatKind = fkDouble;
    P.PartFeatures.Resize(3, 3);
    P.PartFeatures.SetFeatProps(3, c);
    const fs::path f =
        fs::temp_directory_path() / ("velt_featcfg_" + std::to_string(::getpid()) + ".xml");
    ASSERT_EQ(P.SaveFeatureConfig(f.string()), 0);
    TParticles Q;
    ASSERT_EQ(Q.LoadFeatureConfig(f.string()), 0);
    fs::remove(f);
    ASSERT_EQ(Q.PartFeatures.NrOfFeatures(), 3);
    for (int k = 1; k <= 3; ++k)
        EXPECT_EQ(Q.PartFeatures.FeatProps(k), P.PartFeatures.FeatProps(k)) << k;
}

TEST(FeatureConfig, KindsAreLookedUpIgnoringCase) {
    std::string x = ReplaceAll(Fixture("featcfg.xml"), ">tristate<", ">TriState<");
    x = ReplaceAll(x, ">string<", ">gibberish<");
    TParticles P;
    ASSERT_EQ(P.LoadFeatureConfigFromBytes(x), 0);
    EXPECT_EQ(P.PartFeatures.FeatProps(1).FeatKind, fkUndefined);
    EXPECT_EQ(P.PartFeatures.FeatProps(2).FeatKind, fkTriState);
}

TEST(FeatureConfig, RejectedTables) {
    struct Row {
        const char* name;
        std::string bytes;
    };
    const std::string good = Fixture("featcfg.xml");
    const Row rows[] = {
        {"another table's identifier", ReplaceAll(good, "VELT_DEFPARTCATS", "VELTERRLOG")},
        {"cut before its end", good.substr(0, good.size() / 2)},
        {"no table", "just text\r\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        TParticles P;
        P.PartFeatures.Resize(1, 0);
        EXPECT_EQ(P.LoadFeatureConfigFromBytes(r.bytes), -1);
        EXPECT_EQ(P.PartFeatures.NrOfFeatures(), 1);
    }
    TParticles P;
    EXPECT_EQ(P.LoadFeatureConfig("/no/such/file.xml"), -1);
    EXPECT_EQ(P.SaveFeatureConfig("/no/such/dir/file.xml"), -1);
}

}  // namespace
}  // namespace velt
