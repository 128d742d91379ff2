// Message dialogs built at run time, with captions and titles in the interface language.
#include "uitext/msgdialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <array>
#include <map>
#include <tuple>

#include "platform/gui/presenter.h"
#include "platform/shell.h"

namespace velt {

int32_t DlgLanguage = 1;
std::string ApplicationHelpFile;

namespace {

constexpr int kLangs = 5;  // index 0 unused (English), 1 English .. 4 Spanish

// Titles by type and language (1 .. 4).
const std::array<std::array<const char*, 4>, 4> kTitles = {{
    {"Warning", "Warnung", "Warning", "Warning"},
    {"Error", "Fehler", "Faute", "Error"},
    {"Information", "Information", "Information", "Information"},
    {"Confirm", "Bestätigung", "Confirmer", "Confirm"},
}};

// Captions by button and language (1 .. 4). Where the language tables of the suite hold
// nothing usable (French Cancel, Abort, Help; Spanish No, Cancel, Abort) the usual words
// of the language stand.
const std::array<std::array<const char*, 4>, kMsgDlgBtnCount> kCaptions = {{
    {"&Yes", "&Ja", "&Oui", "&Si"},
    {"&No", "&Nein", "&Non", "&No"},
    {"OK", "OK", "OK", "OK"},
    {"Cancel", "Abbruch", "Annuler", "Cancelar"},
    {"&Abort", "&Abbruch", "&Abandonner", "&Anular"},
    {"&Retry", "&Wiederholen", "&Repeter", "&Retry"},
    {"&Ignore", "&Ignorieren", "&Ignorer", "&Ignore"},
    {"&All", "&Alle", "&Tout", "&All"},
    {"N&o to All", "N&ein zu Allen", "N&on par Tout", "N&o to All"},
    {"Yes to &All", "Ja zu &Allen", "Oui par &Tout", "Yes to &All"},
    {"&Help", "&Hilfe", "&Aide", "&Help"},
    {"&Close", "&Schließen", "&Close", "&Close"},
}};

const std::array<const char*, kMsgDlgBtnCount> kNames = {"Yes",     "No",       "OK",     "Cancel",
                                                         "Abort",   "Retry",    "Ignore", "All",
                                                         "NoToAll", "YesToAll", "Help",   "Close"};
const std::array<int32_t, kMsgDlgBtnCount> kResults = {mrYes,     mrNo,       mrOk,     mrCancel,
                                                       mrAbort,   mrRetry,    mrIgnore, mrAll,
                                                       mrNoToAll, mrYesToAll, mrNone,   mrClose};

int LangIndex(int32_t lang) { return (lang >= 1 && lang < kLangs) ? lang - 1 : 0; }

QString PlainCaption(const QString& caption) {
    QString out;
    for (qsizetype i = 0; i < caption.size(); ++i) {
        if (caption[i] == '&' && i + 1 < caption.size()) ++i;
        out += caption[i];
    }
    return out;
}

// Caption widths are measured once per button, language and font and kept for the
// process; keyed by language too, so a change of DlgLanguage never leaves a button
// narrower than its caption.
int32_t CaptionWidth(TMsgDlgBtn b, int32_t lang, const QFont& font) {
    static std::map<std::tuple<int, int, QString>, int32_t> cache;
    auto key = std::make_tuple(static_cast<int>(b), LangIndex(lang), font.key());
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    QFontMetrics fm(font);
    int32_t w = fm.horizontalAdvance(PlainCaption(QString::fromUtf8(ButtonCaption(b, lang))));
    cache.emplace(key, w);
    return w;
}

QStyle::StandardPixmap IconOf(TMsgDlgType t) {
    switch (t) {
        case mtWarning:
            return QStyle::SP_MessageBoxWarning;
        case mtError:
            return QStyle::SP_MessageBoxCritical;
        case mtInformation:
            return QStyle::SP_MessageBoxInformation;
        default:
            return QStyle::SP_MessageBoxQuestion;
    }
}

QRect ScreenRect() {
    QScreen* s = QGuiApplication::primaryScreen();
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

std::string ApplicationTitle() { return QGuiApplication::applicationDisplayName().toStdString(); }

THelpKeywordHandler& HelpHandler() {
    static THelpKeywordHandler h;
    return h;
}

}  // namespace

std::string DlgTitle(TMsgDlgType t, int32_t lang) {
    if (t >= mtCustom) return {};
    return kTitles[t][LangIndex(lang)];
}

std::string ButtonCaption(TMsgDlgBtn b, int32_t lang) {
    if (b >= kMsgDlgBtnCount) return {};
    return kCaptions[b][LangIndex(lang)];
}

const char* ButtonName(TMsgDlgBtn b) { return b < kMsgDlgBtnCount ? kNames[b] : ""; }

int32_t ButtonModalResult(TMsgDlgBtn b) { return b < kMsgDlgBtnCount ? kResults[b] : mrNone; }

TMsgDlgBtn DefaultButton(TMsgDlgButtons s) {
    if (HasButton(s, mbOK)) return mbOK;
    if (HasButton(s, mbYes)) return mbYes;
    return mbRetry;
}

int32_t CancelButton(TMsgDlgButtons s) {
    if (HasButton(s, mbCancel)) return mbCancel;
    if (HasButton(s, mbNo)) return mbNo;
    if (HasButton(s, mbOK)) return mbOK;
    return -1;
}

int32_t MulDiv(int32_t a, int32_t b, int32_t c) {
    if (c == 0) return -1;
    int64_t p = static_cast<int64_t>(a) * b;
    bool neg = (p < 0) != (c < 0);
    int64_t ap = p < 0 ? -p : p;
    int64_t ac = c < 0 ? -static_cast<int64_t>(c) : c;
    int64_t q = (ap + ac / 2) / ac;
    return static_cast<int32_t>(neg ? -q : q);
}

TMsgDlgMeasures MessageMeasures(const QFont& font, TMsgDlgButtons buttons, int32_t lang) {
    static const QString kLetters =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    QFontMetrics fm(font);
    TMsgDlgMeasures m;
    m.CharWidth = fm.horizontalAdvance(kLetters) / 52;
    m.CharHeight = fm.height();
    m.HorzMargin = MulDiv(8, m.CharWidth, 4);
    m.VertMargin = MulDiv(8, m.CharHeight, 8);
    m.HorzSpacing = MulDiv(10, m.CharWidth, 4);
    m.VertSpacing = MulDiv(10, m.CharHeight, 8);
    m.ButtonWidth = MulDiv(50, m.CharWidth, 4);
    for (int b = 0; b < kMsgDlgBtnCount; ++b) {
        if (!HasButton(buttons, static_cast<TMsgDlgBtn>(b))) continue;
        int32_t w = CaptionWidth(static_cast<TMsgDlgBtn>(b), lang, font);
        if (w > m.ButtonWidth - 8) m.ButtonWidth = w + 8;
    }
    m.ButtonHeight = MulDiv(14, m.CharHeight, 8);
    m.ButtonSpacing = MulDiv(4, m.CharWidth, 4);
    return m;
}

void SetHelpKeywordHandler(THelpKeywordHandler h) { HelpHandler() = std::move(h); }

// --- TMessageForm ----------------------------------------------------------------------

TMessageForm::TMessageForm(QWidget* AOwner) : QDialog(AOwner) {
    setFont(QApplication::font("QMessageBox"));
}

TMessageForm* TMessageForm::CreateNew(QWidget* AOwner) { return new TMessageForm(AOwner); }

void TMessageForm::HelpButtonClick() {
    ApplicationHelpFile = HelpFile;
    std::string keyword = "webbook\\" + HelpKeyword;
    if (HelpHandler()) {
        HelpHandler()(ApplicationHelpFile, keyword);
    } else if (!ApplicationHelpFile.empty()) {
        ShellOpenDocument(ApplicationHelpFile);
    }
}

void TMessageForm::reject() {
    if (EscapeResult != mrNone) done(EscapeResult);
}

void TMessageForm::closeEvent(QCloseEvent* e) {
    // Closing the window by its frame answers Cancel, as on the original platform.
    if (result() == mrNone) setResult(mrCancel);
    e->accept();
    QDialog::done(result());
}

TMessageForm* CreateMessageForm(const std::string& Msg, TMsgDlgType DlgType,
                                TMsgDlgButtons Buttons) {
    TMessageForm* form = TMessageForm::CreateNew(MainForm());
    form->setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint);
    form->setLayoutDirection(QGuiApplication::layoutDirection());
    const QFont font = form->font();
    const TMsgDlgMeasures m = MessageMeasures(font, Buttons, DlgLanguage);
    // CR LF and a lone CR break the line as LF does.
    QString text = QString::fromStdString(Msg);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace('\r', '\n');

    QRect screen = ScreenRect();
    QFontMetrics fm(font);
    QRect textRect = fm.boundingRect(QRect(0, 0, screen.width() / 2, 0),
                                     Qt::TextWordWrap | Qt::TextExpandTabs, text);
    const int textW = textRect.width();
    const int textH = textRect.height();
    const bool hasIcon = DlgType != mtCustom;
    const int blockW = textW + (hasIcon ? 32 + m.HorzSpacing : 0);
    const int blockH = hasIcon ? std::max(textH, 32) : textH;

    int n = 0;
    for (int b = 0; b < kMsgDlgBtnCount; ++b) n += HasButton(Buttons, static_cast<TMsgDlgBtn>(b));
    const int groupW = n > 0 ? n * m.ButtonWidth + (n - 1) * m.ButtonSpacing : 0;
    const int clientW = std::max(blockW, groupW) + 2 * m.HorzMargin;
    const int clientH = blockH + m.ButtonHeight + m.VertSpacing + 2 * m.VertMargin;
    form->setFixedSize(clientW, clientH);
    form->move(screen.x() + (screen.width() - clientW) / 2,
               screen.y() + (screen.height() - clientH) / 2);

    form->setWindowTitle(QString::fromStdString(
        DlgType == mtCustom ? ApplicationTitle() : DlgTitle(DlgType, DlgLanguage)));

    if (hasIcon) {
        auto* image = new QLabel(form);
        image->setObjectName("Image");
        image->setPixmap(QApplication::style()->standardIcon(IconOf(DlgType)).pixmap(32, 32));
        image->setGeometry(m.HorzMargin, m.VertMargin, 32, 32);
    }

    auto* label = new QLabel(form);
    label->setObjectName("Message");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setMargin(0);
    label->setIndent(0);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setText(text);
    int labelLeft = blockW - textW + m.HorzMargin;
    if (form->layoutDirection() == Qt::RightToLeft) labelLeft = clientW - labelLeft - textW;
    label->setGeometry(labelLeft, m.VertMargin, textW, textH);

    const TMsgDlgBtn defBtn = DefaultButton(Buttons);
    const int32_t cancelBtn = CancelButton(Buttons);
    form->EscapeResult =
        cancelBtn >= 0 ? ButtonModalResult(static_cast<TMsgDlgBtn>(cancelBtn)) : mrNone;
    int x = (clientW - groupW) / 2;
    const int y = m.VertMargin + blockH + m.VertSpacing;
    for (int i = 0; i < kMsgDlgBtnCount; ++i) {
        auto b = static_cast<TMsgDlgBtn>(i);
        if (!HasButton(Buttons, b)) continue;
        auto* btn = new QPushButton(QString::fromUtf8(ButtonCaption(b, DlgLanguage)), form);
        btn->setObjectName(ButtonName(b));
        const int32_t result = ButtonModalResult(b);
        btn->setProperty("ModalResult", result);
        btn->setProperty("Cancel", static_cast<int32_t>(b) == cancelBtn);
        btn->setAutoDefault(false);
        if (b == defBtn) {
            btn->setDefault(true);
            btn->setFocus();
        }
        btn->setGeometry(x, y, m.ButtonWidth, m.ButtonHeight);
        if (b == mbHelp) {
            QObject::connect(btn, &QPushButton::clicked, form, &TMessageForm::HelpButtonClick);
        } else {
            QObject::connect(btn, &QPushButton::clicked, form,
                             [form, result] { form->done(result); });
        }
        x += m.ButtonWidth + m.ButtonSpacing;
    }
    return form;
}

void PlaceMessageForm(TMessageForm* form, int32_t Top, int32_t Left) {
    if (Left >= 0) form->move(Left, form->y());
    if (Top >= 0) form->move(form->x(), Top);
    if (Left < 0 && Top < 0) {
        QWidget* main = MainForm();
        if (main && main != form) {
            QRect mf = main->frameGeometry();
            form->move(mf.x() + (mf.width() - form->width()) / 2,
                       mf.y() + (mf.height() - form->height()) / 2);
        }
    }
}

int32_t MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                      int32_t HelpCtx) {
    return MessageDialogPos(Msg, DlgType, Buttons, "", -1, -1, HelpCtx);
}

int32_t MessageDialogPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                         const std::string& HelpFileName, int32_t Top, int32_t Left,
                         int32_t HelpCtx) {
    TModalQuestion q;
    q.Kind = qkMessage;
    q.Title = DlgType == mtCustom ? ApplicationTitle() : DlgTitle(DlgType, DlgLanguage);
    q.Text = Msg;
    q.DialogType = DlgType;
    for (int i = 0; i < kMsgDlgBtnCount; ++i) {
        auto b = static_cast<TMsgDlgBtn>(i);
        if (HasButton(Buttons, b))
            q.Choices.push_back({ButtonModalResult(b), ButtonCaption(b, DlgLanguage)});
    }
    // With none of OK, Yes or Retry in the set, Enter has no button to press.
    const TMsgDlgBtn def = DefaultButton(Buttons);
    q.DefaultResult = HasButton(Buttons, def) ? ButtonModalResult(def) : mrNone;
    const int32_t cancel = CancelButton(Buttons);
    q.CancelResult = cancel >= 0 ? ButtonModalResult(static_cast<TMsgDlgBtn>(cancel)) : mrNone;
    q.ShowWindow = [&]() {
        TMessageForm* form = CreateMessageForm(Msg, DlgType, Buttons);
        form->HelpContext = HelpCtx;
        form->HelpFile = HelpFileName;
        PlaceMessageForm(form, Top, Left);
        TModalAnswer a;
        a.Result = form->exec();
        delete form;
        return a;
    };
    return AskModal(q).Result;
}

}  // namespace velt
