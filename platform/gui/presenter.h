// The one place where the suite asks the user a modal question.
//
// Every modal question (message dialog, colour choice, save-file name, folder choice, or
// any other dialog that returns an answer) is described as a TModalQuestion and handed to
// AskModal(). The installed presenter decides how it is answered:
//   - the window presenter (default) runs the question's ShowWindow() when the program has
//     a display, and otherwise writes the question to standard error and answers it with
//     its default (DefaultResult and the initial Value), so the programs also run headless;
//   - tests install a TScriptedPresenter (or any TModalPresenter) that records the
//     questions and answers them without a window.
// Callers put everything a test may want to check into the question (title, text,
// choices) and the real dialog into ShowWindow.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "platform/containers.h"

class QWidget;

namespace velt {

// Modal results of the platform (the values of the message-dialog buttons).
inline constexpr int32_t mrNone = 0;
inline constexpr int32_t mrOk = 1;
inline constexpr int32_t mrCancel = 2;
inline constexpr int32_t mrAbort = 3;
inline constexpr int32_t mrRetry = 4;
inline constexpr int32_t mrIgnore = 5;
inline constexpr int32_t mrYes = 6;
inline constexpr int32_t mrNo = 7;
inline constexpr int32_t mrClose = 8;
inline constexpr int32_t mrAll = 12;
inline constexpr int32_t mrNoToAll = 13;
inline constexpr int32_t mrYesToAll = 14;

enum TQuestionKind : uint8_t {
    qkMessage,   // a message dialog; Choices are its buttons
    qkColor,     // a colour choice; Value holds the colour as 6 hexadecimal digits BBGGRR
    qkSaveFile,  // a file name to save to; Value holds the initial and the chosen path
    qkFolder,    // a folder; Value holds the initial and the chosen directory
    qkOther      // any other modal dialog; Value as the dialog defines it
};

struct TModalChoice {
    int32_t Result = mrNone;  // modal result of the choice
    std::string Caption;      // as shown, "&" marking the accelerator
};

struct TModalAnswer {
    int32_t Result = mrNone;  // modal result; mrOk / mrCancel for the non-message kinds
    std::string Value;        // the chosen value (colour, path) when Result is mrOk
};

struct TModalQuestion {
    TQuestionKind Kind = qkMessage;
    std::string Title;
    std::string Text;                   // message text or a prompt
    int32_t DialogType = -1;            // message dialogs: their TMsgDlgType; else -1
    std::vector<TModalChoice> Choices;  // message buttons in display order
    int32_t DefaultResult = mrOk;       // what Enter / the headless answer gives
    int32_t CancelResult = mrCancel;    // what Escape gives (mrNone: Escape does nothing)
    std::string Value;                  // initial value (colour, path); see TQuestionKind
    std::string Filter;                 // save dialogs: "Text (*.txt)|*.txt|All (*)|*"
    std::string DefaultExt;             // save dialogs: extension without the dot
    // Shows the real dialog modally and returns the user's answer. Must be set.
    std::function<TModalAnswer()> ShowWindow;
};

class TModalPresenter {
public:
    virtual ~TModalPresenter() = default;
    virtual TModalAnswer Ask(const TModalQuestion& q) = 0;
};

// Asks the installed presenter. Never throws on its own; ShowWindow may.
TModalAnswer AskModal(const TModalQuestion& q);

// Installs a presenter (not owned; nullptr restores the window presenter) and returns the
// previous one (nullptr when it was the window presenter).
TModalPresenter* SetModalPresenter(TModalPresenter* p);

// True when dialogs can be shown on a screen: a Qt GUI application exists and its
// platform is not a headless one ("offscreen", "minimal").
bool HaveDisplay();

// The headless answer: writes the question to out and returns DefaultResult with the
// initial Value. Format:
//   === <Title> ===
//   <Text>
//   [<choice> <choice> ...] -> <chosen choice caption or result>
void WriteQuestion(std::ostream& out, const TModalQuestion& q, const TModalAnswer& a);
TModalAnswer AnswerWithDefault(const TModalQuestion& q);

// Answers questions in tests: each question is recorded in Questions; answers come from
// Answers in order, or, when it is empty, from OnAsk, or else the default answer.
class TScriptedPresenter : public TModalPresenter {
public:
    TScriptedPresenter() : FPrevious(SetModalPresenter(this)) {}
    ~TScriptedPresenter() override { SetModalPresenter(FPrevious); }
    TScriptedPresenter(const TScriptedPresenter&) = delete;
    TScriptedPresenter& operator=(const TScriptedPresenter&) = delete;

    TModalAnswer Ask(const TModalQuestion& q) override;

    std::vector<TModalQuestion> Questions;
    std::deque<TModalAnswer> Answers;
    std::function<TModalAnswer(const TModalQuestion&)> OnAsk;

private:
    TModalPresenter* FPrevious;
};

// The program's main form: dialogs with the default position centre on it. nullptr when
// there is none (then they centre on the screen).
void SetMainForm(QWidget* form);
QWidget* MainForm();

// Ready-made questions with their Qt windows, asked through the presenter.
// A colour (TColor, red in the lowest byte); false when the user cancels.
bool AskColor(TColor& color, const std::string& title = "");
// A file name to save to; initial is a path or a directory; false when cancelled (also
// the headless answer, so nothing is overwritten without a user).
bool AskSaveFileName(std::string& path, const std::string& title, const std::string& filter,
                     const std::string& defaultExt, const std::string& initial = "");
// The window that AskFolder shows; the program installs the suite's own directory dialog
// here (the start-up cannot depend on the dialogs). Without one a standard folder dialog.
using TFolderWindow = std::function<TModalAnswer(const TModalQuestion&)>;
void SetFolderWindow(TFolderWindow w);
// An existing directory; false when cancelled.
bool AskFolder(std::string& dir, const std::string& title, const std::string& initial = "");

}  // namespace velt
