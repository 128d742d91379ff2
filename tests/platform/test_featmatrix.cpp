// Feature matrix: text and tri-state values, object edits, copying and its file section.
#include <gtest/gtest.h>

#include "platform/exceptions.h"
#include "platform/featmatrix.h"

namespace velt {
namespace {

TFeatMatProps Props(int num, std::string name, TFeatKind kind, std::string presets = "",
                    bool sorted = false) {
    TFeatMatProps p;
    p.FeatNum = num;
    p.FeatName = std::move(name);
    p.FeatKind = kind;
    p.Comment = "c" + std::to_string(num);
    p.PresetValues = std::move(presets);
    p.Sorted = sorted;
    return p;
}

TEST(FeatureMatrixValues, ResizeKeepsWhatFitsAndIgnoresOutside) {
    TFeatureMatrix m;
    m.Resize(2, 3);
    m.SetValue(1, 1, "a");
    m.SetValue(2, 3, "b");
    m.SetValue(3, 1, "outside");
    m.SetValue(0, 1, "outside");
    m.SetFeatProps(2, Props(7, "seven", fkString));
    m.Resize(3, 2);
    EXPECT_EQ(m.NrOfFeatures(), 3);
    EXPECT_EQ(m.NrOfObjects(), 2);
    EXPECT_EQ(m.Value(1, 1), "a");
    EXPECT_EQ(m.Value(2, 3), "");  // object 3 was cut off
    EXPECT_EQ(m.Value(3, 2), "");
    EXPECT_EQ(m.FeatProps(2).FeatName, "seven");
    EXPECT_EQ(m.FeatProps(3), TFeatMatProps{});
    EXPECT_EQ(m.FeatProps(4), TFeatMatProps{});
    m.Resize(-1, -5);
    EXPECT_EQ(m.NrOfFeatures(), 0);
    EXPECT_EQ(m.NrOfObjects(), 0);
}

TEST(FeatureMatrixValues, TriStateIsHeldAsText) {
    TFeatureMatrix m;
    m.Resize(1, 4);
    m.SetTriStateValue(1, 1, tsTrue);
    m.SetTriStateValue(1, 2, tsFalse);
    m.SetTriStateValue(1, 3, tsUndefined);
    m.SetValue(1, 4, "TRUE");
    EXPECT_EQ(m.Value(1, 1), "true");
    EXPECT_EQ(m.Value(1, 2), "false");
    EXPECT_EQ(m.Value(1, 3), "");
    EXPECT_EQ(m.TriStateValue(1, 1), tsTrue);
    EXPECT_EQ(m.TriStateValue(1, 2), tsFalse);
    EXPECT_EQ(m.TriStateValue(1, 3), tsUndefined);
    EXPECT_EQ(m.TriStateValue(1, 4), tsTrue);
    EXPECT_EQ(m.TriStateValue(1, 9), tsUndefined);
}

TEST(FeatureMatrixObjects, RemoveClearCopyAndAdd) {
    TFeatureMatrix m;
    m.Resize(2, 3);
    for (int o = 1; o <= 3; ++o)
        for (int f = 1; f <= 2; ++f) m.SetValue(f, o, std::to_string(f) + "/" + std::to_string(o));
    m.RemoveObject(2);
    ASSERT_EQ(m.NrOfObjects(), 2);
    EXPECT_EQ(m.Value(1, 2), "1/3");
    EXPECT_EQ(m.Value(2, 2), "2/3");
    m.CopyObject(2, 1);
    EXPECT_EQ(m.Value(1, 1), "1/3");
    m.ClearObject(2);
    EXPECT_EQ(m.Value(2, 2), "");
    EXPECT_EQ(m.Value(2, 1), "2/3");
    m.RemoveObject(5);  // outside: nothing happens
    EXPECT_EQ(m.NrOfObjects(), 2);
    EXPECT_EQ(m.AddObject(), 3);
    EXPECT_EQ(m.Value(1, 3), "");
    EXPECT_EQ(m.Value(1, 1), "1/3");
}

TEST(FeatureMatrixAssign, CopiesEverythingAndRefusesOtherClasses) {
    TFeatureMatrix a, b;
    a.Resize(2, 2);
    a.SetFeatProps(1, Props(3, "x", fkTriState));
    a.SetValue(2, 2, "v");
    b.Resize(5, 5);
    b.Assign(a);
    EXPECT_EQ(b.NrOfFeatures(), 2);
    EXPECT_EQ(b.NrOfObjects(), 2);
    EXPECT_EQ(b.FeatProps(1), a.FeatProps(1));
    EXPECT_EQ(b.Value(2, 2), "v");
    a.SetValue(2, 2, "changed");
    EXPECT_EQ(b.Value(2, 2), "v");
    EXPECT_EQ(b.FindFeatureByNum(3), 1);
    EXPECT_EQ(b.FindFeatureByNum(4), -1);
    TComponent other;
    EXPECT_THROW(b.Assign(other), EConvertError);
}

TEST(FeatureMatrixSection, WritesTheDocumentedLines) {
    TFeatureMatrix m;
    m.Resize(2, 2);
    m.SetFeatProps(1, Props(4, "colour", fkString, "red;green", true));
    m.SetFeatProps(2, Props(9, "round", fkTriState));
    m.SetValue(1, 2, "green leaf");
    m.SetTriStateValue(2, 1, tsTrue);
    std::vector<std::string> lines;
    m.WriteSection(lines);
    std::vector<std::string> expected = {
        "#featdef 2 1",
        "1 fplFeatNum 4",
        "1 fplFeatName colour",
        "1 fplFeatKind fkString",
        "1 fplComment c4",
        "1 fplPresets red;green",
        "1 fplSorted TRUE",
        "2 fplFeatNum 9",
        "2 fplFeatName round",
        "2 fplFeatKind fkTriState",
        "2 fplComment c9",
        "2 fplPresets ",
        "2 fplSorted FALSE",
        "#featvals 2 2",
        "2 1 true",
        "1 2 green leaf",
        "#featend",
    };
    EXPECT_EQ(lines, expected);

    TFeatureMatrix r;
    std::vector<std::string> file = {"#version 5", "stray"};
    file.insert(file.end(), lines.begin(), lines.end());
    file.push_back("#nameauxpar after");
    EXPECT_EQ(r.ReadSection(file), file.size() - 1);
    EXPECT_EQ(r.FeatProps(1), m.FeatProps(1));
    EXPECT_EQ(r.FeatProps(2), m.FeatProps(2));
    EXPECT_EQ(r.Value(1, 2), "green leaf");
    EXPECT_EQ(r.TriStateValue(2, 1), tsTrue);
    EXPECT_EQ(r.Value(2, 2), "");
}

TEST(FeatureMatrixSection, ReadsHandMadeLinesInAnyCase) {
    std::vector<std::string> file = {
        "#FEATDEF 1 1",
        "1 FPLFEATNUM 12",
        "1 fplfeatname size class",
        "1 fplFeatKind FKINTEGER",
        "1 fplComment",
        "1 fplUnknown whatever",
        "1 fplSorted True",
        "#FeatVals 1 3",
        "1 3 17",
        "5 1 outside the matrix",
        "",
        "1 1 after the end",
    };
    TFeatureMatrix m;
    EXPECT_EQ(m.ReadSection(file), 11u);
    TFeatMatProps p = m.FeatProps(1);
    EXPECT_EQ(p.FeatNum, 12);
    EXPECT_EQ(p.FeatName, "size class");
    EXPECT_EQ(p.FeatKind, fkInteger);
    EXPECT_TRUE(p.Sorted);
    EXPECT_EQ(m.NrOfObjects(), 3);
    EXPECT_EQ(m.Value(1, 3), "17");
    EXPECT_EQ(m.Value(1, 1), "");
}

TEST(FeatureMatrixSection, UnknownFormatLeavesDefinitionsAlone) {
    TFeatureMatrix m;
    m.Resize(1, 0);
    m.SetFeatProps(1, Props(1, "kept", fkDouble));
    std::vector<std::string> file = {"#featdef 1 2", "1 fplFeatName replaced", "#featend"};
    m.ReadSection(file);
    EXPECT_EQ(m.FeatProps(1).FeatName, "kept");
}

TEST(FeatureMatrixSection, BadInputRaisesConversionError) {
    struct Row {
        const char* name;
        std::vector<std::string> lines;
    } rows[] = {
        {"definitions beyond the end", {"#featdef 3 1", "1 fplFeatNum 1"}},
        {"count not a number", {"#featdef x 1"}},
        {"negative count", {"#featvals -1 2"}},
        {"value cells beyond the limit", {"#featvals 100000 100000"}},
        {"object number not a number", {"#featvals 1 1", "1 one text"}},
    };
    for (const auto& r : rows) {
        TFeatureMatrix m;
        EXPECT_THROW(m.ReadSection(r.lines), EConvertError) << r.name;
    }
}

}  // namespace
}  // namespace velt
