// Translation engine: language file entries, key normalisation, parameters, and the walk
// over Qt objects.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <filesystem>
#include <sstream>

#include "platform/files.h"
#include "uitext/Babelfish2000.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

int argc = 1;
char arg0[] = "test_babelfish";
char* argv[] = {arg0, nullptr};

class Babelfish : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QApplication::instance()) new QApplication(argc, argv);
    }
};

TEST_F(Babelfish, EntriesKeysAndTexts) {
    TBabelfish2000 bf("Veltrano Pro");
    std::istringstream in(
        "[Color Palette Editor]=Farbpaletten-Editor|$$\r\n"
        "[  MSG_Two\tWords  ]=zwei\r\nZeilen|$$\r\n"
        "[MSG_NL]=a\\nb|$$\r\n"
        "[msg_app]=Willkommen bei <%appname%>|$$\r\n"
        "[MSG_P]=Datei <%1%> fehlt (<%2%>)|$$\r\n"
        "[msg_dup]=first|$$[msg_dup]=second|$$\r\n"
        "[\xE4rger]=\xFC|$$\r\n"
        "[MSG_LOST]=no end marker");
    bf.LoadFromStream(in);
    EXPECT_EQ(bf.Count(), 8);
    EXPECT_EQ(bf.Translate("Color Palette Editor"), "Farbpaletten-Editor");
    EXPECT_EQ(bf.Key(1), "msg_two words ") << "folded, leading blanks gone, trailing one kept";
    EXPECT_EQ(bf.Translate("msg_two words "), "zwei  Zeilen") << "a line break becomes two blanks";
    EXPECT_EQ(bf.Translate("MSG_NL"), "a\r\nb");
    EXPECT_EQ(bf.Translate("MSG_APP"), "Willkommen bei Veltrano Pro");
    EXPECT_EQ(bf.Translate("MSG_P", {"x.velt", "<%2%>!"}), "Datei x.velt fehlt (<%2%>!)")
        << "a parameter holding a later placeholder is replaced again";
    EXPECT_EQ(bf.Translate("MSG_P"), "Datei <%1%> fehlt (<%2%>)");
    EXPECT_EQ(bf.Translate("msg_dup"), "first");
    EXPECT_EQ(bf.Translate("\xC3\x84rger"), "\xC3\xBC") << "bytes are Latin-1 characters";
    EXPECT_EQ(bf.Translate("MSG_LOST"), "MSG_LOST") << "an entry without |$$ is dropped";
    EXPECT_EQ(bf.Translate("MSG_Unknown_Key <%1%>", {"7"}), "MSG_Unknown_Key 7");

    std::istringstream none("no entries at all [x]=y");
    bf.LoadFromStream(none);
    EXPECT_EQ(bf.Count(), 0);
}

TEST_F(Babelfish, EventsAndGeneratedFile) {
    TBabelfish2000 bf("App");
    bf.LoadFromBytes("[hello]=Hallo|$$");
    bf.SetOnTranslate(
        [](TBabelfish2000*, const std::string& from, std::string& to) { to += " (" + from + ")"; });
    EXPECT_EQ(bf.Translate("Hello"), "Hallo (Hello)");
    bf.SetAutoCreateItlFile(true);
    bf.Translate("Missing");
    bf.Translate("Missing");
    ASSERT_EQ(bf.AutoCreateFileList.size(), 1u);
    fs::path out = fs::temp_directory_path() / "velt_generated.itl";
    ASSERT_TRUE(bf.WriteGeneratedFile(out.string()));
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(out, bytes));
    EXPECT_EQ(bytes, "[Missing]=Missing|$$\r\n[hello]=Hallo|$$\r\n");
    fs::remove(out);
    bf.SetAutoCreateItlFile(false);
}

TEST_F(Babelfish, TranslateComponentWalksOwnedObjectsAndSkipsUnprefixed) {
    TBabelfish2000 bf("App");
    bf.LoadFromBytes(
        "[Color Palette Editor]=Farbpaletten-Editor|$$[Close]=Schlie\xDF"
        "en|$$"
        "[Red]=Rot|$$");
    QDialog form;
    form.setObjectName("BF_Color Palette Editor");
    form.setWindowTitle("BF_Color Palette Editor");
    auto* button = new QPushButton("BF_Close", &form);
    button->setToolTip("BF_Close");
    auto* plain = new QLabel("Color Palette Editor", &form);
    auto* combo = new QComboBox(&form);
    combo->addItems({"BF_Red", "Red", "BF_Blue"});
    form.setProperty("Lines", QStringList{"BF_Red", "keep"});

    bool skipLabel = true;
    bf.SetOnTranslateObject([&](TBabelfish2000*, QObject* o, bool& it) {
        if (skipLabel && o == plain) it = false;
    });
    bf.TranslateComponent(&form);
    EXPECT_EQ(form.windowTitle().toStdString(), "Farbpaletten-Editor");
    EXPECT_EQ(form.objectName().toStdString(), "BF_Color Palette Editor")
        << "the name is never translated";
    EXPECT_EQ(button->text().toStdString(),
              "Schlie\xC3\x9F"
              "en");
    EXPECT_EQ(button->toolTip().toStdString(),
              "Schlie\xC3\x9F"
              "en");
    EXPECT_EQ(plain->text().toStdString(), "Color Palette Editor");
    EXPECT_EQ(combo->itemText(0).toStdString(), "Rot");
    EXPECT_EQ(combo->itemText(1).toStdString(), "Red");
    EXPECT_EQ(combo->itemText(2).toStdString(), "Blue") << "no entry: the text without the prefix";
    EXPECT_EQ(form.property("Lines").toStringList(), (QStringList{"Rot", "keep"}));
}

TEST_F(Babelfish, LanguageOfTheCurrentFile) {
    fs::path f = fs::temp_directory_path() / "velt_lang.itl";
    struct Row {
        const char* content;
        int lang;
    } rows[] = {
        {"[$dlglanguage$]=lgFRENCH|$$\r\n", 3},
        {"[$DLGLANGUAGE$]=LgGerman|$$\r\n[$dlglanguage$]=lgspanish|$$\r\n", 4},
        {"[$dlglanguage$]=lgFrench|$$", 3},  // a last line without its end is read too
        {"[a]=b|$$\r\n[$dlglanguage$]=lgFrench|$$", 3},
        {"[$dlglanguage$]=lggerman|$$\r\n[$dlglanguage$]=lgspanish", 4},
        {"[$dlglanguage$]=lgfrench\n", 1},  // an ended line loses its last two characters
        {"[$dlglanguage$]=lgfrench|\n", 3},
        {"[$dlglanguage$]=lgfrench|$$\rlgspanish|$$", 4},  // CR alone ends no line
        {"", 1},
        {"[x]=lggerman|$$\r\n", 1},
    };
    for (const auto& r : rows) {
        ASSERT_TRUE(WriteFileAtomic(f, r.content));
        EXPECT_EQ(ItlFileLanguage(f.string()), r.lang) << r.content;
    }
    fs::remove(f);
    EXPECT_EQ(ItlFileLanguage(f.string()), 1);
    EXPECT_EQ(MasterItlFileName(3), "veltrano-fra.itl");
    EXPECT_EQ(MasterItlFileName(9), "veltrano-eng.itl");
}

}  // namespace
}  // namespace velt
