// The suite's message dialogs: text, icon and standard buttons in the interface language.
//
// MessageDialog and MessageDialogPos ask through the modal presenter
// (platform/gui/presenter.h), so tests can answer them and a headless run writes them to
// standard error and answers with the default button. CreateMessageForm builds the
// window itself (not shown), sized to its text from the dialog font's real metrics.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace velt {

enum TMsgDlgType : uint8_t { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };

// The twelve standard buttons in their order of display.
enum TMsgDlgBtn : uint8_t {
    mbYes,
    mbNo,
    mbOK,
    mbCancel,
    mbAbort,
    mbRetry,
    mbIgnore,
    mbAll,
    mbNoToAll,
    mbYesToAll,
    mbHelp,
    mbClose
};
inline constexpr int kMsgDlgBtnCount = 12;

// A set of buttons: bit 0 = Yes ... bit 11 = Close.
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons MsgDlgButtons(std::initializer_list<TMsgDlgBtn> btns) {
    TMsgDlgButtons s = 0;
    for (TMsgDlgBtn b : btns) s = static_cast<TMsgDlgButtons>(s | (1u << b));
    return s;
}
constexpr bool HasButton(TMsgDlgButtons s, TMsgDlgBtn b) { return (s >> b) & 1u; }

// Interface language of the dialogs: 1 English, 2 German, 3 French, 4 Spanish; 0 and any
// other value give the English texts. Starts as 1.
extern int32_t DlgLanguage;

// Texts and rules of the dialog, callable without a window.
std::string DlgTitle(TMsgDlgType t, int32_t lang);      // "" for mtCustom
std::string ButtonCaption(TMsgDlgBtn b, int32_t lang);  // with "&"
const char* ButtonName(TMsgDlgBtn b);                   // "Yes", ..., "NoToAll", ...
int32_t ButtonModalResult(TMsgDlgBtn b);                // 6, 7, 1, ...; Help 0
// Default button: OK when in the set, else Yes when in the set, else Retry.
TMsgDlgBtn DefaultButton(TMsgDlgButtons s);
// Button that answers Escape: Cancel, else No, else OK; -1 when none of them is in the set.
int32_t CancelButton(TMsgDlgButtons s);
// Windows' MulDiv: a * b / c rounded half away from zero; -1 when c is 0.
int32_t MulDiv(int32_t a, int32_t b, int32_t c);

// The measures of a dialog for its font (pixels).
struct TMsgDlgMeasures {
    int32_t CharWidth = 0, CharHeight = 0;  // average letter width and the letter height
    int32_t HorzMargin = 0, VertMargin = 0, HorzSpacing = 0, VertSpacing = 0;
    int32_t ButtonWidth = 0, ButtonHeight = 0, ButtonSpacing = 0;
};
TMsgDlgMeasures MessageMeasures(const QFont& font, TMsgDlgButtons buttons, int32_t lang);

// Opens a topic of a help file: (help file, keyword such as "webbook\topic").
using THelpKeywordHandler =
    std::function<void(const std::string& helpFile, const std::string& keyword)>;
// Replaces the handler (the start-up installs the suite's help); nullptr restores the
// default, which opens the help file with the desktop's viewer.
void SetHelpKeywordHandler(THelpKeywordHandler h);
// The application's help file (set by the Help button of a dialog).
extern std::string ApplicationHelpFile;

class TMessageForm : public QDialog {
    Q_OBJECT
public:
    // A new, empty form with the system's message font.
    static TMessageForm* CreateNew(QWidget* AOwner);

    std::string HelpFile;
    int32_t HelpContext = 0;
    std::string HelpKeyword;

    // Sets the application's help file to HelpFile and opens the keyword
    // "webbook\" + HelpKeyword.
    void HelpButtonClick();

    // Modal result of the Escape key (mrNone: Escape does nothing).
    int32_t EscapeResult = 0;

protected:
    explicit TMessageForm(QWidget* AOwner);
    void reject() override;
    void closeEvent(QCloseEvent* e) override;
};

// Builds the dialog (not shown), placed in the middle of the screen.
TMessageForm* CreateMessageForm(const std::string& Msg, TMsgDlgType DlgType,
                                TMsgDlgButtons Buttons);
// Sets left when Left >= 0 and top when Top >= 0; when both are negative, centres the
// form on the main form (on the screen when there is none).
void PlaceMessageForm(TMessageForm* form, int32_t Top, int32_t Left);

// Shows a message and returns the modal result of the button pressed.
int32_t MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                      int32_t HelpCtx);
int32_t MessageDialogPos(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                         const std::string& HelpFileName, int32_t Top, int32_t Left,
                         int32_t HelpCtx);

}  // namespace velt
