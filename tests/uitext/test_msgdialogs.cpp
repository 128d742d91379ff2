// Message dialogs: captions, titles, default and cancel buttons, measures and positions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <memory>
#include <sstream>

#include "platform/gui/presenter.h"
#include "uitext/msgdialogs.h"

namespace velt {
namespace {

class MsgDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "test_msgdialogs";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) {
            new QApplication(argc, argv);
            QGuiApplication::setApplicationDisplayName("Veltrano Starter");
        }
    }
    void SetUp() override { DlgLanguage = 1; }
    void TearDown() override { DlgLanguage = 1; }

    static QPushButton* Button(QWidget* form, const char* name) {
        return form->findChild<QPushButton*>(name);
    }
    static std::vector<std::string> ButtonNames(QWidget* form) {
        std::vector<std::string> names;
        for (auto* b : form->findChildren<QPushButton*>())
            names.push_back(b->objectName().toStdString());
        return names;
    }
};

using FormPtr = std::unique_ptr<TMessageForm>;

TEST_F(MsgDialogTest, GermanErrorWithOk) {
    DlgLanguage = 2;
    FormPtr f(CreateMessageForm("Datei fehlt", mtError, MsgDlgButtons({mbOK})));
    EXPECT_EQ(f->windowTitle(), "Fehler");
    EXPECT_EQ(ButtonNames(f.get()), (std::vector<std::string>{"OK"}));
    QPushButton* ok = Button(f.get(), "OK");
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->text(), "OK");
    EXPECT_TRUE(ok->isDefault());
    EXPECT_TRUE(ok->property("Cancel").toBool());
    EXPECT_EQ(f->EscapeResult, 1);
    auto* image = f->findChild<QLabel*>("Image");
    ASSERT_NE(image, nullptr);
    QPixmap expected =
        QApplication::style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32);
    EXPECT_EQ(image->pixmap().toImage(), expected.toImage());
    EXPECT_EQ(image->size(), QSize(32, 32));
}

TEST_F(MsgDialogTest, TitlesAndCaptionsPerLanguage) {
    struct Row {
        const char* name;
        int32_t lang;
        TMsgDlgType type;
        const char* title;
        TMsgDlgBtn btn;
        const char* caption;
    } rows[] = {
        {"English", 1, mtWarning, "Warning", mbYesToAll, "Yes to &All"},
        {"language 0 is English", 0, mtConfirmation, "Confirm", mbNo, "&No"},
        {"unknown language is English", 9, mtError, "Error", mbClose, "&Close"},
        {"German", 2, mtConfirmation, "Bestätigung", mbClose, "&Schließen"},
        {"German abort", 2, mtWarning, "Warnung", mbAbort, "&Abbruch"},
        {"French", 3, mtError, "Faute", mbNoToAll, "N&on par Tout"},
        {"French warning in English", 3, mtWarning, "Warning", mbCancel, "Annuler"},
        {"French help", 3, mtConfirmation, "Confirmer", mbHelp, "&Aide"},
        {"Spanish", 4, mtError, "Error", mbYes, "&Si"},
        {"Spanish retry in English", 4, mtInformation, "Information", mbRetry, "&Retry"},
        {"Spanish cancel", 4, mtWarning, "Warning", mbCancel, "Cancelar"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(DlgTitle(r.type, r.lang), r.title) << r.name;
        EXPECT_EQ(ButtonCaption(r.btn, r.lang), r.caption) << r.name;
    }
}

TEST_F(MsgDialogTest, DefaultAndCancelButtons) {
    struct Row {
        const char* name;
        TMsgDlgButtons set;
        const char* def;
        const char* cancel;  // "" when Escape does nothing
        int32_t escape;
    } rows[] = {
        {"yes cancel", MsgDlgButtons({mbYes, mbCancel}), "Yes", "Cancel", 2},
        {"yes no cancel", MsgDlgButtons({mbYes, mbNo, mbCancel}), "Yes", "Cancel", 2},
        {"yes no", MsgDlgButtons({mbYes, mbNo}), "Yes", "No", 7},
        {"ok cancel", MsgDlgButtons({mbOK, mbCancel}), "OK", "Cancel", 2},
        {"abort retry ignore", MsgDlgButtons({mbAbort, mbRetry, mbIgnore}), "Retry", "", 0},
        {"close only", MsgDlgButtons({mbClose}), "", "", 0},
    };
    for (const Row& r : rows) {
        FormPtr f(CreateMessageForm("?", mtConfirmation, r.set));
        std::string def, cancel;
        for (auto* b : f->findChildren<QPushButton*>()) {
            if (b->isDefault()) def += b->objectName().toStdString();
            if (b->property("Cancel").toBool()) cancel += b->objectName().toStdString();
        }
        EXPECT_EQ(def, r.def) << r.name;
        EXPECT_EQ(cancel, r.cancel) << r.name;
        EXPECT_EQ(f->EscapeResult, r.escape) << r.name;
    }
}

TEST_F(MsgDialogTest, ButtonsInTableOrderWithResults) {
    TMsgDlgButtons all = 0x0FFF;
    FormPtr f(CreateMessageForm("all", mtInformation, all));
    std::vector<std::string> names = ButtonNames(f.get());
    EXPECT_EQ(names,
              (std::vector<std::string>{"Yes", "No", "OK", "Cancel", "Abort", "Retry", "Ignore",
                                        "All", "NoToAll", "YesToAll", "Help", "Close"}));
    const int results[] = {6, 7, 1, 2, 3, 4, 5, 12, 13, 14, 0, 8};
    int prevX = -1;
    auto buttons = f->findChildren<QPushButton*>();
    for (int i = 0; i < buttons.size(); ++i) {
        EXPECT_EQ(buttons[i]->property("ModalResult").toInt(), results[i]) << i;
        EXPECT_GT(buttons[i]->x(), prevX);
        prevX = buttons[i]->x();
    }
}

// Presses the named button of the dialog that is about to run modally.
void PressLater(const char* name) {
    QTimer::singleShot(0, [name] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        auto* b = w->findChild<QPushButton*>(name);
        ASSERT_NE(b, nullptr);
        b->click();
    });
}

void EscapeLater() {
    QTimer::singleShot(0, [] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    });
}

// Runs the real window through the presenter even though the platform is offscreen.
struct ShowingPresenter : TScriptedPresenter {
    ShowingPresenter() {
        OnAsk = [](const TModalQuestion& q) { return q.ShowWindow(); };
    }
};

TEST_F(MsgDialogTest, PressingAndEscapeGiveModalResults) {
    ShowingPresenter p;
    PressLater("Yes");
    EXPECT_EQ(MessageDialog("Go on?", mtConfirmation, MsgDlgButtons({mbYes, mbCancel}), 0), 6);
    EscapeLater();
    EXPECT_EQ(MessageDialog("Save?", mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbCancel}), 0), 2);
    EscapeLater();
    EXPECT_EQ(MessageDialog("Sure?", mtConfirmation, MsgDlgButtons({mbYes, mbNo}), 0), 7);
    // Help does not close the dialog; the handler sees the help file of the dialog.
    std::string seenFile, seenKeyword;
    SetHelpKeywordHandler([&](const std::string& file, const std::string& keyword) {
        seenFile = file;
        seenKeyword = keyword;
    });
    QTimer::singleShot(0, [] {
        QWidget* w = QApplication::activeModalWidget();
        ASSERT_NE(w, nullptr);
        w->findChild<QPushButton*>("Help")->click();
        EXPECT_TRUE(w->isVisible());
        w->findChild<QPushButton*>("OK")->click();
    });
    EXPECT_EQ(MessageDialogPos("Help?", mtInformation, MsgDlgButtons({mbOK, mbHelp}),
                               "/x/veltrano.chm", -1, -1, 7),
              1);
    SetHelpKeywordHandler(nullptr);
    EXPECT_EQ(seenFile, "/x/veltrano.chm");
    EXPECT_EQ(seenKeyword, "webbook\\");
    EXPECT_EQ(ApplicationHelpFile, "/x/veltrano.chm");
}

TEST_F(MsgDialogTest, PresenterSeesQuestionAndHeadlessDefault) {
    TScriptedPresenter p;
    DlgLanguage = 2;
    EXPECT_EQ(MessageDialog("Weiter?", mtConfirmation, MsgDlgButtons({mbYes, mbNo, mbCancel}), 0),
              6);
    p.Answers.push_back({7, ""});
    EXPECT_EQ(MessageDialog("Nochmal?", mtWarning, MsgDlgButtons({mbYes, mbNo}), 0), 7);
    ASSERT_EQ(p.Questions.size(), 2u);
    const TModalQuestion& q = p.Questions[0];
    EXPECT_EQ(q.Title, "Bestätigung");
    EXPECT_EQ(q.Text, "Weiter?");
    EXPECT_EQ(q.DialogType, mtConfirmation);
    ASSERT_EQ(q.Choices.size(), 3u);
    EXPECT_EQ(q.Choices[1].Caption, "&Nein");
    EXPECT_EQ(q.CancelResult, 2);
    std::ostringstream out;
    WriteQuestion(out, q, AnswerWithDefault(q));
    EXPECT_EQ(out.str(), "=== Bestätigung ===\nWeiter?\n[Ja Nein Abbruch] -> Ja\n");
}

TEST_F(MsgDialogTest, CustomTypeHasNoIconAndApplicationTitle) {
    FormPtr f(CreateMessageForm("Hello", mtCustom, MsgDlgButtons({mbOK})));
    EXPECT_EQ(f->windowTitle(), "Veltrano Starter");
    EXPECT_EQ(f->findChild<QLabel*>("Image"), nullptr);
    TMsgDlgMeasures m = MessageMeasures(f->font(), MsgDlgButtons({mbOK}), 1);
    auto* label = f->findChild<QLabel*>("Message");
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->x(), m.HorzMargin);  // no icon: the text starts at the margin
    EXPECT_EQ(label->y(), m.VertMargin);
}

TEST_F(MsgDialogTest, MeasuresFollowTheFont) {
    QFont font = QApplication::font("QMessageBox");
    QFontMetrics fm(font);
    const int w = fm.horizontalAdvance("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz") / 52;
    const int h = fm.height();
    TMsgDlgMeasures m = MessageMeasures(font, MsgDlgButtons({mbOK}), 1);
    EXPECT_EQ(m.CharWidth, w);
    EXPECT_EQ(m.CharHeight, h);
    EXPECT_EQ(m.HorzMargin, MulDiv(8, w, 4));
    EXPECT_EQ(m.VertMargin, MulDiv(8, h, 8));
    EXPECT_EQ(m.ButtonHeight, MulDiv(14, h, 8));
    EXPECT_EQ(m.ButtonWidth, std::max(MulDiv(50, w, 4), fm.horizontalAdvance("OK") + 8));
    // A caption wider than the standard width widens every button.
    TMsgDlgMeasures wide = MessageMeasures(font, MsgDlgButtons({mbOK, mbNoToAll}), 2);
    EXPECT_EQ(wide.ButtonWidth,
              std::max(MulDiv(50, w, 4), fm.horizontalAdvance("Nein zu Allen") + 8));
    // Measured per language: German after English is not cut to the English width.
    TMsgDlgMeasures en = MessageMeasures(font, MsgDlgButtons({mbRetry}), 1);
    TMsgDlgMeasures de = MessageMeasures(font, MsgDlgButtons({mbRetry}), 2);
    EXPECT_GE(de.ButtonWidth, fm.horizontalAdvance("Wiederholen") + 8);
    EXPECT_LE(en.ButtonWidth, de.ButtonWidth);
}

TEST_F(MsgDialogTest, MulDivRoundsLikeWindows) {
    struct Row {
        int a, b, c, r;
    } rows[] = {{8, 7, 4, 14},   {10, 7, 4, 18},   {50, 7, 4, 88}, {10, 15, 8, 19},
                {14, 15, 8, 26}, {-10, 7, 4, -18}, {3, 1, 2, 2},   {1, 1, 0, -1}};
    for (const Row& r : rows)
        EXPECT_EQ(MulDiv(r.a, r.b, r.c), r.r) << r.a << "*" << r.b << "/" << r.c;
}

TEST_F(MsgDialogTest, LayoutOfBlockAndButtons) {
    FormPtr f(CreateMessageForm("Short text", mtInformation, MsgDlgButtons({mbYes, mbNo})));
    TMsgDlgMeasures m = MessageMeasures(f->font(), MsgDlgButtons({mbYes, mbNo}), 1);
    QFontMetrics fm(f->font());
    QRect tr =
        fm.boundingRect(QRect(0, 0, QGuiApplication::primaryScreen()->geometry().width() / 2, 0),
                        Qt::TextWordWrap | Qt::TextExpandTabs, "Short text");
    const int blockW = tr.width() + 32 + m.HorzSpacing;
    const int blockH = std::max(tr.height(), 32);
    const int groupW = 2 * m.ButtonWidth + m.ButtonSpacing;
    EXPECT_EQ(f->width(), std::max(blockW, groupW) + 2 * m.HorzMargin);
    EXPECT_EQ(f->height(), blockH + m.ButtonHeight + m.VertSpacing + 2 * m.VertMargin);
    auto* label = f->findChild<QLabel*>("Message");
    EXPECT_EQ(label->geometry(),
              QRect(32 + m.HorzSpacing + m.HorzMargin, m.VertMargin, tr.width(), tr.height()));
    QPushButton* yes = Button(f.get(), "Yes");
    QPushButton* no = Button(f.get(), "No");
    EXPECT_EQ(yes->geometry(),
              QRect((f->width() - groupW) / 2, m.VertMargin + blockH + m.VertSpacing, m.ButtonWidth,
                    m.ButtonHeight));
    EXPECT_EQ(no->x(), yes->x() + m.ButtonWidth + m.ButtonSpacing);
}

TEST_F(MsgDialogTest, LongTextWrapsAtHalfTheScreenWidth) {
    std::string text;
    for (int i = 0; i < 60; ++i) text += "word" + std::to_string(i) + " ";
    FormPtr f(CreateMessageForm(text, mtWarning, MsgDlgButtons({mbOK})));
    const int half = QGuiApplication::primaryScreen()->geometry().width() / 2;
    auto* label = f->findChild<QLabel*>("Message");
    QFontMetrics fm(f->font());
    EXPECT_LE(label->width(), half);
    EXPECT_GT(label->width(), half - fm.horizontalAdvance("word00 ") - 2);
    EXPECT_GE(label->height(), 3 * fm.height());
    EXPECT_TRUE(label->wordWrap());
    // The label's own layout needs no more room than it was given.
    EXPECT_LE(label->heightForWidth(label->width()), label->height());
}

TEST_F(MsgDialogTest, Positions) {
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    FormPtr f(CreateMessageForm("Where am I?", mtInformation, MsgDlgButtons({mbOK})));
    const QPoint middle((screen.width() - f->width()) / 2, (screen.height() - f->height()) / 2);
    EXPECT_EQ(f->pos(), middle);
    PlaceMessageForm(f.get(), -1, 100);
    EXPECT_EQ(f->pos(), QPoint(100, middle.y()));
    PlaceMessageForm(f.get(), 50, -1);
    EXPECT_EQ(f->pos(), QPoint(100, 50));

    QWidget main;
    main.setGeometry(20, 30, 600, 400);
    SetMainForm(&main);
    FormPtr g(CreateMessageForm("Centred on the main form", mtInformation, MsgDlgButtons({mbOK})));
    PlaceMessageForm(g.get(), -1, -1);
    QRect mf = main.frameGeometry();
    EXPECT_EQ(g->pos(), QPoint(mf.x() + (mf.width() - g->width()) / 2,
                               mf.y() + (mf.height() - g->height()) / 2));
    SetMainForm(nullptr);
    g.reset();
}

TEST_F(MsgDialogTest, Screenshot) {
    DlgLanguage = 2;
    FormPtr f(CreateMessageForm(
        "[KT201511280906] Veltrano cannot start, please contact Tovani. [Error #2:file not "
        "found]\r\nFName: veltrano_64.exe\r\nPStr: \"/home/user/my data/sample 1.velt\"",
        mtError, MsgDlgButtons({mbYes, mbNo, mbCancel, mbHelp})));
    f->show();
    QApplication::processEvents();
    QImage img = f->grab().toImage();
    EXPECT_EQ(img.size(), f->size() * f->devicePixelRatio());
    EXPECT_TRUE(img.save("/tmp/velt_msgdialog.png"));
}

}  // namespace
}  // namespace velt
