// Unit mainfrm: the start-up window and the launch of the suite's main executable.
//
// InitMainFrm (the unit's start-up, after the environment start-up) chooses
// "veltrano_32.exe" or "veltrano_64.exe"; TFrmMain::FormShow starts it from HomeDir with
// the program's first argument, reports a failed start in an error dialog and ends the
// program's message loop (exit code 0 in every case).
#pragma once

#include <QDialog>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QLabel;

namespace velt {

inline constexpr std::string_view MainExe32 = "veltrano_32.exe";
inline constexpr std::string_view MainExe64 = "veltrano_64.exe";

// Bare file name of the executable to start (no directory).
extern std::string MainExeName;

// Registry roots; only the user's registry is kept by this system.
enum TRegRootKey : uint8_t { rkNone, rkCurrentUser };

// The string value of a key ("" when the key or value is missing). rkNone reads below
// the current user as well. A DWORD value reads as its decimal text, other types as
// "ERROR (unknown type)", so they never count as "true".
std::string ReadRegString(TRegRootKey root, std::string_view keyPath, std::string_view valueName);

// Starts file with the shell's "open" and the parameter string; the shell's result:
// above 32 success, else an error code (see ShellErrorText). owner and showCmd are
// accepted for the callers' sake; the started program chooses its own window.
int32_t LaunchFile(QWidget* owner, const std::string& file, const std::string& params,
                   int32_t showCmd);

// Text of a shell result code ("file not found" for 2, ...; "unknown system error" for
// codes without a text).
std::string ShellErrorText(int32_t code);

// True when the machine's native processor architecture is AMD64 (x86-64).
bool NativeIsAMD64();
// The registry text of "AlwaysUse32Bit" counts when, in lower case, it is "true".
bool AlwaysUse32BitFromText(std::string_view value);
// "veltrano_64.exe" when not alwaysUse32Bit and amd64, else "veltrano_32.exe".
std::string ChooseMainExeName(bool alwaysUse32Bit, bool amd64);

// The unit's start-up: HomeDir from the program's path (HomeDirFor), then the 32/64-bit decision
// from the registry and the processor architecture.
void InitMainFrm(const char* argv0);

// The parameter string for the main executable: "" without arguments, else the first
// argument in double quotes (further ones are dropped). Quotes and backslashes before
// quotes inside it are escaped so that it reaches the program as one argument unchanged.
std::string LaunchParams(const std::vector<std::string>& args);

// The failure message for a shell result, the bare executable name and the parameters.
std::string LaunchFailureMessage(int32_t result, const std::string& exeName,
                                 const std::string& params);

// The start-up window: caption "Veltrano Starter", 483 x 159 client pixels, no resizing.
class TFrmMain : public QDialog {
    Q_OBJECT
public:
    // args: the program's command-line arguments without the program's own path.
    explicit TFrmMain(std::vector<std::string> args, QWidget* parent = nullptr);

    QLabel* LblMsg = nullptr;

    // Launches the main executable, shows the failure message when the start failed and
    // ends the program's message loop. Runs once, as the window is about to appear.
    void FormShow();
    // True once FormShow has run: the program then ends without a message loop.
    bool Finished() const { return FFinished; }
    // The shell's result of the launch (0 before FormShow).
    int32_t LaunchResult() const { return FLaunchResult; }

protected:
    void showEvent(QShowEvent* e) override;

private:
    std::vector<std::string> FArgs;
    bool FShown = false;
    bool FFinished = false;
    int32_t FLaunchResult = 0;
};

}  // namespace velt
