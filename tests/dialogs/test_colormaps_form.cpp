// The colour palette editor driven offscreen: controls, mouse and keyboard on the table,
// the buttons, saving and loading palettes, and the questions it asks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QToolButton>
#include <QTreeWidget>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "dialogs/colormaps.h"
#include "platform/colors.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/gui/colorscale.h"
#include "platform/gui/presenter.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "uitext/msgdialogs.h"

namespace velt {
namespace {
namespace fs = std::filesystem;

constexpr TColor kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000;

// A small language file: translated captions show that the form is translated.
const char* kItl =
    "[Color Palette Editor]=Farbpaletten-Editor|$$\r\n"
    "[Low]=Niedrig|$$\r\n"
    "[Color Code]=Farbcode|$$\r\n"
    "[MSG_COLORARRAY_OVWRT]=Die Datei <%1%> gibt es schon. Ersetzen?|$$\r\n"
    "[MSG_COLORSNOTSAVED_CLOSE_ANYWAY]=Farben nicht gespeichert. Trotzdem schliessen?|$$\r\n"
    "[MSG_WORKTEMP_FORBIDDEN]=Nicht im Temp-Verzeichnis speichern!|$$\r\n";

class ColorMapsForm : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_colormaps_form";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
    }

    void SetUp() override {
        FDir = fs::temp_directory_path() / ("velt_colmaps_" + std::to_string(::getpid()));
        fs::remove_all(FDir);
        fs::create_directories(FDir / "home");
        fs::create_directories(FDir / "work" / "temp");
        HomeDir = (FDir / "home").string() + "/";
        WorkDir = (FDir / "work").string() + "/";
        ScratchDir = (FDir / "work" / "temp").string() + "/";
        SetDefaultSettings();
        FEngine = std::make_unique<TBabelfish2000>("Veltrano");
        FEngine->LoadFromBytes(kItl);
        Babelfish = FEngine.get();
        DlgLanguage = 1;
        FForm = new TFrmColorMaps();
        FrmColorMaps = FForm;
        FForm->show();
    }

    void TearDown() override {
        if (FForm) {
            FForm->ColorsChanged = false;
            delete FForm.data();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        Babelfish = nullptr;
        fs::remove_all(FDir);
    }

    // A left click (press and release) at the centre of a table cell.
    void ClickCell(int32_t col, int32_t row, Qt::MouseButton button = Qt::LeftButton) {
        QWidget* vp = FForm->NTColorArray->viewport();
        if (FForm->NTColorArray->CellRect(col, row).isEmpty())
            FForm->NTColorArray->SetTopRow(row - 5);
        const QRect r = FForm->NTColorArray->CellRect(col, row);
        ASSERT_FALSE(r.isEmpty()) << "cell " << col << "/" << row << " not visible";
        const QPointF pt = r.center();
        QMouseEvent press(QEvent::MouseButtonPress, pt, vp->mapToGlobal(pt), button, button,
                          Qt::NoModifier);
        QApplication::sendEvent(vp, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, pt, vp->mapToGlobal(pt), button,
                            Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &release);
    }

    void Key(QWidget* w, int key, const QString& text = QString()) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QApplication::sendEvent(w, &press);
    }

    // Types a text into a colour cell as a user would: the first key opens the editor.
    void TypeIntoCell(int32_t row, const QString& text) {
        ClickCell(1, row);
        TNTabEd* t = FForm->NTColorArray;
        Key(t, text.isEmpty() ? Qt::Key_F2 : Qt::Key_A, text.left(1));
        ASSERT_TRUE(t->Editing());
        t->Editor()->setText(text);
        Key(t->Editor(), Qt::Key_Return);
    }

    // VELT_SCREENSHOT_DIR=<dir> keeps pictures of the form for a look.
    void SaveScreenshot(const char* name) {
        QApplication::processEvents();
        if (const char* dir = std::getenv("VELT_SCREENSHOT_DIR"))
            FForm->grab().save(QString::fromStdString((fs::path(dir) / name).string()));
    }

    std::string ColMapPath(const std::string& name) { return TFrmColorMaps::ColorMapDir() + name; }

    fs::path FDir;
    std::unique_ptr<TBabelfish2000> FEngine;
    QPointer<TFrmColorMaps> FForm;
};

TEST_F(ColorMapsForm, ControlsAtTheirPlacesAndTranslated) {
    struct Row {
        const char* name;
        QRect geometry;
    } rows[] = {
        {"Panel1", {0, 0, 518, 31}},
        {"SButInterpol", {8, 3, 161, 25}},
        {"SButMirror", {200, 2, 31, 27}},
        {"SButHelp", {486, 2, 31, 27}},
        {"ColSclUDef", {8, 52, 500, 91}},
        {"NTColorArray", {286, 149, 222, 276}},
        {"RLUDefColorScales", {8, 149, 272, 276}},
    };
    for (const Row& r : rows) {
        auto* w = FForm->findChild<QWidget*>(r.name);
        ASSERT_NE(w, nullptr) << r.name;
        EXPECT_EQ(w->geometry(), r.geometry) << r.name;
    }
    EXPECT_EQ(FForm->size(), QSize(518, 430));
    EXPECT_EQ(FForm->windowTitle(), "Farbpaletten-Editor");
    EXPECT_EQ(FForm->Label1->text(), "Niedrig");
    EXPECT_EQ(FForm->Label2->text(), "High");
    EXPECT_EQ(FForm->SButInterpol->text(), "Interpolate Colors");
    EXPECT_EQ(FForm->SButMirror->toolTip(), "mirror the colors of the scale");
    EXPECT_EQ(FForm->SbutClearPivots->toolTip(),
              "remove all but the first and the last pivot points ");
    EXPECT_EQ(FForm->ColSclUDef->caption(), "Color Index");
    EXPECT_EQ(FForm->PopmenSetPivotColor->text(), "Set Pivot Color");
    EXPECT_EQ(FForm->RLUDefColorScales->headerItem()->text(0), "Color Palette");
    EXPECT_EQ(FForm->NTColorArray->ColName(1), "Farbcode [Hex]");
    EXPECT_EQ(FForm->NTColorArray->ColName(0), "Pivot");
    EXPECT_EQ(FForm->NTColorArray->ColWidth(0), 40);
    EXPECT_EQ(FForm->NTColorArray->NrOfRows(), 500);
    EXPECT_EQ(FForm->NTColorArray->RowName(1), "0001");
    EXPECT_EQ(FForm->NTColorArray->RowName(500), "0500");
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(1));
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(500));
    EXPECT_EQ(FForm->ColSclUDef->RangeLow(), 0);
    EXPECT_EQ(FForm->ColSclUDef->NumColors(), 500);
    EXPECT_FALSE(FForm->ColorsChanged);
    EXPECT_TRUE(fs::is_directory(FDir / "work" / "colormaps"));
    EXPECT_EQ(FForm->RLUDefColorScales->topLevelItemCount(), 0);
    EXPECT_EQ(FForm->RLUDefColorScales->property("emptyText").toString(),
              "no color palettes defined");
    SaveScreenshot("colmaps_empty.png");
}

TEST_F(ColorMapsForm, InterpolationWithPivotsAt1And250And500) {
    TypeIntoCell(1, "0000FF");
    FForm->MoveCrossHairTo(250);
    TypeIntoCell(250, "00ff00");
    FForm->MoveCrossHairTo(500);
    TypeIntoCell(500, "FF0000");
    FForm->MoveCrossHairTo(250);
    ClickCell(kAttribColumn, 250);
    EXPECT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 250, 500}));
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(250));
    FForm->ColorsChanged = false;

    FForm->SButInterpol->click();
    EXPECT_TRUE(FForm->ColorsChanged);
    const TColorPalette& p = FForm->Palette();
    EXPECT_EQ(p.Color(1), kRed);
    EXPECT_EQ(p.Color(250), kGreen);
    EXPECT_EQ(p.Color(500), kBlue);
    EXPECT_EQ(p.Color(125), 0x00007E80);  // near halfway red -> green: r 128, g 126
    EXPECT_EQ(p.Color(375), 0x007F7F00);  // halfway green -> blue
    // Table and scale show the same palette.
    for (int r : {1, 125, 250, 375, 500}) {
        EXPECT_EQ(static_cast<TColor>(FForm->NTColorArray->Elem(1, r)), p.Color(r)) << r;
        EXPECT_EQ(FForm->ColSclUDef->ColorArray(r), p.Color(r)) << r;
    }
}

TEST_F(ColorMapsForm, MirrorTwiceRestoresColorsAndPivots) {
    TypeIntoCell(1, "123456");
    ClickCell(0, 3);  // the row-name column toggles the pivot mark too
    ASSERT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 3, 500}));
    const TColorPalette before = FForm->Palette();
    FForm->SButMirror->click();
    EXPECT_EQ(FForm->Palette().Color(500), 0x123456);
    EXPECT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 498, 500}));
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(498));
    EXPECT_FALSE(FForm->NTColorArray->RowAttrib(3));
    FForm->SButMirror->click();
    EXPECT_EQ(FForm->Palette(), before);
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(3));
}

TEST_F(ColorMapsForm, HexadecimalCellEditing) {
    TNTabEd* t = FForm->NTColorArray;
    TypeIntoCell(10, "00FF00");
    EXPECT_EQ(FForm->Palette().Color(10), 0x00FF00);
    EXPECT_EQ(FForm->ColSclUDef->ColorArray(10), 0x00FF00);
    EXPECT_TRUE(FForm->ColorsChanged);
    EXPECT_EQ(t->Row(), 11);  // automatic advance downwards
    EXPECT_FALSE(t->Editing());

    // F2 opens the editor with the colour as 6 hexadecimal digits.
    ClickCell(1, 10);
    Key(t, Qt::Key_F2);
    ASSERT_TRUE(t->Editing());
    EXPECT_EQ(t->Editor()->text(), "00FF00");
    EXPECT_EQ(t->Editor()->geometry(), t->CellRect(1, 10).adjusted(1, 1, -1, -1));  // on its cell
    Key(t->Editor(), Qt::Key_Escape);  // cancels the edit, the dialog stays
    EXPECT_FALSE(t->Editing());
    EXPECT_TRUE(FForm->isVisible());

    FForm->ColorsChanged = false;
    for (const char* bad : {"00GG00", "", "#00FF00", "12 34", "1234567890"}) {
        TypeIntoCell(10, bad);
        EXPECT_EQ(FForm->Palette().Color(10), 0x00FF00) << bad;
    }
    EXPECT_FALSE(FForm->ColorsChanged);
    TypeIntoCell(10, "FFABCDEF");  // the top byte is cleared
    EXPECT_EQ(FForm->Palette().Color(10), 0xABCDEF);
}

TEST_F(ColorMapsForm, CellsArePaintedInTheirColourWithContrastText) {
    TypeIntoCell(20, "000080");
    TCellRenderInfo info;
    FForm->NTColorArrayBeforeRenderCell(1, 20, info);
    EXPECT_EQ(info.Background, 0x000080);
    EXPECT_EQ(info.Text, "000080");
    EXPECT_EQ(info.TextColor, 0xFFFFFF);
    TypeIntoCell(20, "C0FFFF");
    FForm->NTColorArrayBeforeRenderCell(1, 20, info);
    EXPECT_EQ(info.TextColor, 0x000000);
}

TEST_F(ColorMapsForm, EndRowsStayPivots) {
    ClickCell(kAttribColumn, 1);
    ClickCell(0, 1);
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(1));
    EXPECT_FALSE(FForm->ColorsChanged);
    FForm->NTColorArray->SetTopRow(490);
    ClickCell(kAttribColumn, 500);
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(500));
    EXPECT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 500}));
    EXPECT_FALSE(FForm->ColorsChanged);
    ClickCell(kAttribColumn, 499);
    EXPECT_TRUE(FForm->Palette().Pivot(499));
    EXPECT_TRUE(FForm->ColorsChanged);
    ClickCell(kAttribColumn, 499, Qt::RightButton);  // only the left button toggles
    EXPECT_TRUE(FForm->Palette().Pivot(499));
    FForm->SbutClearPivots->click();
    EXPECT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 500}));
    EXPECT_FALSE(FForm->NTColorArray->RowAttrib(499));
}

TEST_F(ColorMapsForm, PivotNavigationMovesCrossHairAndTable) {
    FForm->MoveCrossHairTo(100);
    ClickCell(kAttribColumn, 100);
    FForm->MoveCrossHairTo(1);
    FForm->SButNextPivot->click();
    EXPECT_EQ(FForm->CrossHairRow(), 100);
    EXPECT_EQ(FForm->NTColorArray->Row(), 100);
    EXPECT_EQ(FForm->NTColorArray->TopRow(), 95);
    FForm->SButNextPivot->click();
    EXPECT_EQ(FForm->CrossHairRow(), 500);
    EXPECT_EQ(FForm->NTColorArray->Row(), 500);
    FForm->SButPrevPivot->click();
    EXPECT_EQ(FForm->CrossHairRow(), 100);
    FForm->SButPrevPivot->click();
    FForm->SButPrevPivot->click();
    EXPECT_EQ(FForm->CrossHairRow(), 1);
    EXPECT_EQ(FForm->NTColorArray->TopRow(), 1);
    // A click on a table row moves the cross-hair there.
    ClickCell(1, 3);
    EXPECT_EQ(FForm->CrossHairRow(), 3);
}

TEST_F(ColorMapsForm, DraggingOnTheScaleSelectsTheRow) {
    TColorScale* s = FForm->ColSclUDef;
    const QPointF pt(s->ValueToPixel(321), s->BarRect().center().y());
    QMouseEvent press(QEvent::MouseButtonPress, pt, s->mapToGlobal(pt), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(s, &press);
    EXPECT_EQ(FForm->NTColorArray->Row(), FForm->CrossHairRow());
    EXPECT_NEAR(FForm->CrossHairRow(), 321, 1);
    EXPECT_EQ(FForm->NTColorArray->TopRow(), FForm->CrossHairRow() - 5);
}

TEST_F(ColorMapsForm, DoubleClickSetsAColourAndAPivot) {
    TScriptedPresenter presenter;
    presenter.Answers.push_back({mrOk, "00FF00"});
    presenter.Answers.push_back({mrCancel, ""});
    ClickCell(1, 42);
    FForm->NTColorArrayDblClick();
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_EQ(presenter.Questions[0].Kind, qkColor);
    EXPECT_EQ(FForm->Palette().Color(42), 0x00FF00);
    EXPECT_TRUE(FForm->Palette().Pivot(42));
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(42));
    EXPECT_TRUE(FForm->ColorsChanged);
    ClickCell(1, 43);
    FForm->NTColorArrayDblClick();  // cancelled: nothing changes
    EXPECT_FALSE(FForm->Palette().Pivot(43));
}

TEST_F(ColorMapsForm, SaveThenLoadRoundTrip) {
    TScriptedPresenter presenter;
    TypeIntoCell(1, "0000FF");
    TypeIntoCell(500, "FF0000");
    FForm->MoveCrossHairTo(100);
    ClickCell(kAttribColumn, 100);
    FForm->SButInterpol->click();
    const TColorPalette saved = FForm->Palette();

    presenter.Answers.push_back({mrOk, ColMapPath("mine")});  // the extension is added
    FForm->SButSaveColorMap->click();
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_EQ(presenter.Questions[0].Kind, qkSaveFile);
    EXPECT_EQ(presenter.Questions[0].Title, "Saving an Veltrano Color Map");
    EXPECT_EQ(presenter.Questions[0].Filter, "Veltrano Color Maps|*.colmap");
    EXPECT_EQ(presenter.Questions[0].DefaultExt, "colmap");
    EXPECT_EQ(presenter.Questions[0].Value, TFrmColorMaps::ColorMapDir());
    EXPECT_FALSE(FForm->ColorsChanged);
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(ColMapPath("mine.colmap"), bytes));
    EXPECT_TRUE(bytes.starts_with("1 500\r\n000000FF\r\n"));
    EXPECT_TRUE(bytes.ends_with("\r\n3\r\n1\r\n100\r\n500\r\n"));
    ASSERT_EQ(FForm->RLUDefColorScales->topLevelItemCount(), 1);
    EXPECT_EQ(FForm->RLUDefColorScales->topLevelItem(0)->text(0), "mine.colmap");

    FForm->SButClearColPal->click();
    FForm->SbutClearPivots->click();
    EXPECT_NE(FForm->Palette(), saved);
    FForm->RLUDefColorScales->setCurrentItem(FForm->RLUDefColorScales->topLevelItem(0));
    EXPECT_EQ(FForm->Palette(), saved);
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(100));
    EXPECT_EQ(FForm->ColSclUDef->ColorArray(250), saved.Color(250));
    EXPECT_TRUE(FForm->ColorsChanged);  // loading leaves the flag as it was
}

TEST_F(ColorMapsForm, OverwriteAndForbiddenDirectoryQuestions) {
    ASSERT_TRUE(WriteFileAtomic(ColMapPath("old.colmap"), "old"));
    TScriptedPresenter presenter;
    TypeIntoCell(5, "ABCDEF");

    // Existing file: Cancel keeps it and the changes stay unsaved.
    presenter.Answers = {{mrOk, ColMapPath("old.colmap")}, {mrCancel, ""}};
    FForm->SButSaveColorMapClick();
    ASSERT_EQ(presenter.Questions.size(), 2u);
    EXPECT_EQ(presenter.Questions[1].Kind, qkMessage);
    EXPECT_EQ(presenter.Questions[1].Text,
              "Die Datei " + ColMapPath("old.colmap") + " gibt es schon. Ersetzen?");
    EXPECT_EQ(presenter.Questions[1].Choices.size(), 3u);  // Yes, No, Cancel
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(ColMapPath("old.colmap"), bytes));
    EXPECT_EQ(bytes, "old");
    EXPECT_TRUE(FForm->ColorsChanged);

    // No: another name is asked for; Yes replaces the file.
    presenter.Questions.clear();
    presenter.Answers = {{mrOk, ColMapPath("old.colmap")},
                         {mrNo, ""},
                         {mrOk, ColMapPath("old.colmap")},
                         {mrYes, ""}};
    FForm->SButSaveColorMapClick();
    EXPECT_EQ(presenter.Questions.size(), 4u);
    ASSERT_TRUE(ReadFileBytes(ColMapPath("old.colmap"), bytes));
    EXPECT_EQ(bytes, ColMapFileBytes(FForm->Palette()));
    EXPECT_FALSE(FForm->ColorsChanged);

    // The scratch directory: asked first; No asks again, the headless default cancels.
    presenter.Questions.clear();
    presenter.Answers = {{mrOk, ScratchDir + "tmp.colmap"}, {mrNo, ""}};
    FForm->SButSaveColorMapClick();
    ASSERT_EQ(presenter.Questions.size(), 3u);
    EXPECT_EQ(presenter.Questions[1].Text, "Nicht im Temp-Verzeichnis speichern!");
    EXPECT_EQ(presenter.Questions[2].Kind, qkSaveFile);
    EXPECT_FALSE(fs::exists(ScratchDir + "tmp.colmap"));
    // Yes saves there after all.
    presenter.Answers = {{mrOk, ScratchDir + "tmp.colmap"}, {mrYes, ""}};
    FForm->SButSaveColorMapClick();
    EXPECT_TRUE(fs::exists(ScratchDir + "tmp.colmap"));
}

TEST_F(ColorMapsForm, CancelledOrFailedSaveKeepsChangesUnsaved) {
    TScriptedPresenter presenter;
    TypeIntoCell(5, "ABCDEF");
    FForm->SButSaveColorMapClick();  // default answer: cancel
    EXPECT_TRUE(FForm->ColorsChanged);
    presenter.Answers = {{mrOk, (FDir / "no" / "such" / "dir" / "x.colmap").string()}};
    EXPECT_THROW(FForm->SButSaveColorMapClick(), EInOutError);
    EXPECT_TRUE(FForm->ColorsChanged);
}

TEST_F(ColorMapsForm, LoadingFilesFromTheList) {
    fs::copy_file(fs::path(VELT_TEST_DATA) / "pivots_none.colmap", ColMapPath("none.colmap"));
    fs::copy_file(fs::path(VELT_TEST_DATA) / "pivots_1_100_500.colmap", ColMapPath("three.colmap"));
    LoadColorMapList();
    FForm->FillColorMapList();
    ASSERT_EQ(FForm->RLUDefColorScales->topLevelItemCount(), 2);
    FForm->MoveCrossHairTo(77);
    ClickCell(kAttribColumn, 77);
    FForm->ColorsChanged = false;

    auto select = [&](const std::string& name) {
        for (int i = 0; i < FForm->RLUDefColorScales->topLevelItemCount(); ++i) {
            QTreeWidgetItem* item = FForm->RLUDefColorScales->topLevelItem(i);
            if (item->text(0).toStdString() == name) FForm->RLUDefColorScales->setCurrentItem(item);
        }
    };
    select("three.colmap");
    EXPECT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 100, 500}));
    select("none.colmap");
    EXPECT_EQ(FForm->Palette().PivotRows(), (std::vector<int32_t>{1, 500}));
    EXPECT_FALSE(FForm->NTColorArray->RowAttrib(100));
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(500));
    EXPECT_EQ(FForm->Palette().Color(2), 0x000E0602);
    EXPECT_FALSE(FForm->ColorsChanged);

    // A file that vanished after the list was filled.
    fs::remove(ColMapPath("three.colmap"));
    EXPECT_THROW(FForm->LoadColorMap("three.colmap"), EInOutError);
}

TEST_F(ColorMapsForm, CloseAsksWhenColoursAreUnsaved) {
    TScriptedPresenter presenter;
    TypeIntoCell(5, "ABCDEF");
    presenter.Answers.push_back({mrCancel, ""});
    FForm->close();
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_EQ(presenter.Questions[0].Text, "Farben nicht gespeichert. Trotzdem schliessen?");
    EXPECT_EQ(presenter.Questions[0].DialogType, mtConfirmation);
    ASSERT_EQ(presenter.Questions[0].Choices.size(), 2u);
    EXPECT_EQ(presenter.Questions[0].Choices[0].Result, mrYes);
    EXPECT_EQ(presenter.Questions[0].Choices[1].Result, mrCancel);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(FForm.isNull());
    EXPECT_TRUE(FForm->isVisible());

    // Escape goes the same way; Yes closes and frees the form.
    presenter.Answers.push_back({mrYes, ""});
    Key(FForm, Qt::Key_Escape);
    EXPECT_EQ(presenter.Questions.size(), 2u);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FForm.isNull());
    EXPECT_EQ(FrmColorMaps, nullptr);
}

TEST_F(ColorMapsForm, EscapeFollowsTheSettings) {
    TScriptedPresenter presenter;
    EscBlocked = true;
    Key(FForm, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(FForm.isNull());
    EXPECT_TRUE(FForm->isVisible());
    EscBlocked = false;
    EscClosesDialogs = false;
    Key(FForm, Qt::Key_Escape);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_FALSE(FForm.isNull());
    EscClosesDialogs = true;
    Key(FForm->RLUDefColorScales, Qt::Key_Escape);  // reaches the form from a control
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(FForm.isNull());
    EXPECT_TRUE(presenter.Questions.empty());  // nothing unsaved, nothing asked
}

TEST_F(ColorMapsForm, HelpAndPivotMenu) {
    TScriptedPresenter presenter;
    FForm->SButHelp->click();  // no help file here: the user is told
    ASSERT_EQ(presenter.Questions.size(), 1u);
    EXPECT_NE(presenter.Questions[0].Text.find("color_palette_editor"), std::string::npos);

    FForm->MoveCrossHairTo(123);
    FForm->PopmenSetPivotColor->trigger();
    EXPECT_TRUE(FForm->Palette().Pivot(123));
    EXPECT_TRUE(FForm->NTColorArray->RowAttrib(123));
    EXPECT_TRUE(FForm->ColorsChanged);
    FForm->PopmenClearAllPivots->trigger();
    EXPECT_FALSE(FForm->Palette().Pivot(123));
    std::string log;
    ASSERT_TRUE(ReadFileBytes(WorkDir + "velt_actionlog.txt", log));
    EXPECT_NE(log.find(": [ ] FrmColorMaps.SetPivotColor\r\n"), std::string::npos);
    EXPECT_NE(log.find(": [ ] FrmColorMaps.ClearAllPivots\r\n"), std::string::npos);
}

// What the user sees: the scale paints the palette with pivot markers, the table paints
// each cell in its colour.
TEST_F(ColorMapsForm, PictureShowsPaletteAndPivotMarkers) {
    fs::copy_file(fs::path(VELT_TEST_DATA) / "pivots_1_100_500.colmap", ColMapPath("ramp.colmap"));
    LoadColorMapList();
    FForm->FillColorMapList();
    FForm->RLUDefColorScales->setCurrentItem(FForm->RLUDefColorScales->topLevelItem(0));
    FForm->MoveCrossHairTo(100);
    QApplication::processEvents();
    const QImage img = FForm->grab().toImage();
    SaveScreenshot("colmaps_loaded.png");

    auto pixel = [&](QWidget* w, QPoint pt) {
        const QRgb c = img.pixel(w->mapTo(FForm.data(), pt));
        return RGBColor(qRed(c), qGreen(c), qBlue(c));
    };
    TColorScale* s = FForm->ColSclUDef;
    const int barY = s->BarRect().bottom() - 3;  // below the markers, off the cross-hair line
    for (int r : {20, 180, 260, 430}) {
        const int x = s->ValueToPixel(r);
        EXPECT_EQ(pixel(s, {x, barY}), s->ColorAtValue(s->PixelToValue(x))) << r;
        EXPECT_NEAR(RedOf(pixel(s, {x, barY})), RedOf(FForm->Palette().Color(r)), 3) << r;
    }
    // The pivot marker at row 500 (no cross-hair there) in the contrast colour.
    EXPECT_EQ(pixel(s, {s->ValueToPixel(500), 10}), ContrastColor(FForm->Palette().Color(500)));
    // The selected row's neighbour cell is painted in its colour.
    TNTabEd* t = FForm->NTColorArray;
    const QRect cell = t->CellRect(1, 102);
    ASSERT_FALSE(cell.isEmpty());
    EXPECT_EQ(pixel(t->viewport(), cell.topLeft() + QPoint(cell.width() - 4, 3)),
              FForm->Palette().Color(102));
}

}  // namespace
}  // namespace velt
