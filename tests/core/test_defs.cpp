// The core vocabulary: ordinals, keyword tables, the element table and the line record.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "core/bm_defs.h"

namespace velt {
namespace {

TEST(CoreDefs, OrdinalsAndTables) {
    EXPECT_EQ(static_cast<int>(ctInvalid), 32);
    EXPECT_STREQ(LayerTypeKeywords[ctAFM], "afmdata");
    EXPECT_STREQ(LayerTypeKeywords[ctInvalid], "invalid ct");
    EXPECT_STREQ(LayerTypeCaptions[ctIRdiscrete], "IR Lines");
    EXPECT_STREQ(LayerTypeCaptions[ctBwImg], "B&W Image");
    EXPECT_EQ(static_cast<int>(smTriCorrOnly), 15);
    EXPECT_EQ(static_cast<int>(ifEnviGeneral), 7);
    EXPECT_EQ(static_cast<int>(cmOutOfRange), 7);
    EXPECT_FALSE(IsLineSpecType(ctIRspec));
    EXPECT_TRUE(IsLineSpecType(ctIRdiscrete));
    int lineTypes = 0;
    for (int t = 0; t < kLayerTypeCount; ++t)
        lineTypes += IsLineSpecType(static_cast<TLayerType>(t));
    EXPECT_EQ(lineTypes, 16);

    TLayerType t = ctUndefined;
    EXPECT_TRUE(FindLayerTypeKeyword("libssl", t));
    EXPECT_EQ(t, ctLibssl);
    EXPECT_FALSE(FindLayerTypeKeyword("LIBSSL", t)) << "keywords match case-sensitively";
    EXPECT_FALSE(FindLayerTypeKeyword("afm", t));
}

TEST(CoreDefs, ElementIndex) {
    struct Row {
        const char* symbol;
        int z;
    } rows[] = {{"H", 1}, {"Lr", 103}, {"Fe", 26}, {"fe", 0}, {"", 0}, {"Xx", 0}, {"Og", 0}};
    for (const auto& r : rows) EXPECT_EQ(ElementIndex(r.symbol), r.z) << r.symbol;
}

TEST(CoreDefs, LineRecordIs26BytesWaveLengthFirst) {
    TOESLine l{};
    l.WaveLength = 396.152;
    l.LineMode = lmComplex;
    l.Intensity = -5;
    l.Element = 13;
    l.AtWeight = 27;
    l.Charge = 1;
    l.IsCommon = true;
    auto p = std::filesystem::temp_directory_path() / "velt_oesline.bin";
    {
        std::ofstream out(p, std::ios::binary);
        out.write(reinterpret_cast<const char*>(&l), sizeof l);
        out.write(reinterpret_cast<const char*>(&l), sizeof l);
    }
    EXPECT_EQ(std::filesystem::file_size(p), 52u);
    std::ifstream in(p, std::ios::binary);
    unsigned char b[26];
    in.read(reinterpret_cast<char*>(b), 26);
    double wl = 0;
    std::memcpy(&wl, b, 8);
    EXPECT_EQ(wl, 396.152);
    EXPECT_EQ(b[8], 2);
    EXPECT_EQ(b[9], 0xFB);  // -5, little-endian
    EXPECT_EQ(b[13], 13);
    EXPECT_EQ(b[17], 27);
    EXPECT_EQ(b[21], 1);
    EXPECT_EQ(b[25], 1);
    std::filesystem::remove(p);
}

}  // namespace
}  // namespace velt
