// Unit update: the automatic update of an installation from the maker's update server.
//
// TFrmUpdate fetches the update definition file "veltrano_updtdef.txt" (line 1: the
// latest release; then a table file with the release's files: path relative to the
// installation with "\" as separator, size in bytes, CRC-32 as 8 hexadecimal digits),
// ticks the files whose local copy differs and downloads them on "Perform Update".
//
// The server names both what is downloaded and where it goes, so nothing it sends is
// trusted: an entry may only name a place inside the installation's directories (an entry
// with "..", an absolute path, a drive letter, a device name or control characters is
// refused with a message), and every download must have the table's size and CRC-32
// before it replaces anything; files are replaced atomically, so a failed or aborted
// download leaves the old file as it was.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/gui/httpclient.h"

class QLabel;
class QTimer;
class QToolButton;

namespace velt {

class TProgBar;
class TReportListView;

inline constexpr std::string_view kInstalledVersion = "4.33";  // this build
inline constexpr std::string_view kUpdateDefFile = "veltrano_updtdef.txt";
inline constexpr std::string_view kUpdateCopier = "udcopier.exe";  // in HomeDir
inline constexpr std::string_view kRegValUpdateURL = "UpdateURL";
// The maker's update server (used when the registry holds no "UpdateURL") and the
// release history behind "What's new?".
inline constexpr std::string_view kMakerUpdateURL = "https://update.tovani.com/veltrano/";
inline constexpr std::string_view kReleaseHistoryURL =
    "https://www.tovani.com/veltrano/releasehistory.html";
inline constexpr std::string_view kUpdateAcceptHeader =
    "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
// Largest file the update accepts (the whole file is held in memory before it is written).
inline constexpr int64_t kMaxUpdateFileSize = int64_t{1} << 30;
// Largest update definition file.
inline constexpr int64_t kMaxUpdateDefSize = int64_t{8} << 20;

// Bits of the result of GetUpdateInfo.
inline constexpr int32_t udErrNoDefinition = 4;   // not fetched or not processed
inline constexpr int32_t udErrBadVersion = 0x80;  // the version line is not a number

// --- Rules of the update, callable without a window ------------------------------------

// Base URL of the server: the registry value with "\" turned into "/" and a "/" appended
// when missing; the maker's URL when the value is empty.
std::string UpdateBaseURL(std::string_view registryValue);
// The branding identifier as a folder of the server: blanks as "_", lower case, "/" at
// the end; "" for an empty identifier.
std::string BrandingFolder(std::string_view brandingID);
// base + folder + name, the folder and the name percent-encoded as path segments (so a
// name can never leave its folder or add a query).
std::string UpdateFileURL(std::string_view baseURL, std::string_view brandingFolder,
                          std::string_view bareName);

// True when the first five characters of the version line form a decimal number:
// optional blanks and sign, digits with at most one "." and no exponent.
bool IsUpdateVersionNumber(std::string_view versionLine);

// An entry of the update table (column 1), split at "\" (and "/").
struct TUpdateEntry {
    bool Safe = false;          // names a place inside the installation's directories
    std::string Reason;         // why it is refused (when not Safe)
    std::string Folder;         // directory part in lower case, with "\" at the end; "" for none
    std::string BareName;       // the file name
    std::string LocalPath;      // the local file (UpdateTarget), "" when refused
    std::string CreateDir;      // directory that the download may create, "" for none
    bool NeedsRestart = false;  // "scripts\" entries
};
// Checks an entry and finds its local place (HomeDir, WorkDir, DBDir, ScriptDir).
TUpdateEntry ParseUpdateEntry(std::string_view entry);
// The local file of an entry; "" when the entry is refused.
std::string UpdateTarget(std::string_view entry);

// CRC-32 as 8 upper-case hexadecimal digits.
std::string CrcText(uint32_t crc);
// The CRC text of an entry's local file: "00000000" when it is missing, unreadable or
// the entry is refused (nothing outside the installation is read).
std::string LocalCrcText(std::string_view entry);

// The table's size (decimal bytes, 0 .. kMaxUpdateFileSize) and CRC-32 (8 hexadecimal
// digits, letter case ignored) of an entry; false when either is malformed.
bool ParseUpdateSize(std::string_view text, int64_t& size);
bool ParseUpdateCrc(std::string_view text, uint32_t& crc);
// True when a download has exactly the table's size and CRC-32.
bool DownloadMatches(std::string_view bytes, int64_t size, uint32_t crc);

// The parameter string for "udcopier.exe": the temporary and the final file name, each
// in double quotes, separated by a blank.
std::string UdCopierParams(std::string_view homeDir, std::string_view ownExeName);
// Text of a shell result code for the start of "udcopier.exe".
std::string UpdateShellErrorText(int32_t code);

// Saves a download as path, creating createDir first when given; atomic (temporary file
// beside the target, renamed into place). False with a reason on failure.
bool SaveUpdateFile(const std::string& path, const std::string& createDir, std::string_view bytes,
                    std::string* error = nullptr);

// --- The dialog --------------------------------------------------------------------------

enum TUpdateState : uint8_t {
    usIdle,         // created or shown, the check has not run
    usChecking,     // fetching the definition file
    usReady,        // files ticked, "Perform Update" enabled
    usUpToDate,     // nothing ticked (or no update)
    usServerError,  // the definition file was not fetched or not usable
    usDownloading,  // "Perform Update" is running
    usFinished,     // all ticked files were processed
    usAborted,      // the user pressed "Abort"
    usRestarting    // "udcopier.exe" was started and the application is ending
};

class TFrmUpdate : public QDialog {
    Q_OBJECT
public:
    explicit TFrmUpdate(QWidget* parent = nullptr);
    ~TFrmUpdate() override;

    // Controls (objectNames as the member names).
    QWidget* Panel1 = nullptr;
    QToolButton* SButUpdate = nullptr;
    QToolButton* SButAbort = nullptr;
    QToolButton* SButUseCurrentV = nullptr;
    QToolButton* SBHelp = nullptr;
    TProgBar* PBarProgress = nullptr;
    QLabel* LblUpdate = nullptr;
    QLabel* UrlLab1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* LblCurrentVers = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* LblUpdtVers = nullptr;
    QLabel* Label3 = nullptr;
    TReportListView* RL1 = nullptr;
    QTimer* Timer1 = nullptr;
    THttpClient* IdHTTP1 = nullptr;

    // Form fields.
    double UDFileLeng = 0;      // expected length of the file being downloaded; 0 unknown
    bool AbortUpdate = false;   // the user pressed Abort
    std::string UpdateVersion;  // first line of the update definition file

    // File name of the running executable (no directory); compared in lower case with
    // the entries, used as it is for the local file names.
    std::string OwnExeName;
    // Connect time-out of the check in ms.
    int32_t ConnectTimeoutMs = 8000;
    // Ends the application after "udcopier.exe" was started (replaceable for tests).
    std::function<void()> OnTerminate;

    TUpdateState State() const { return FState; }
    bool RestartNeeded() const { return FRestartNeeded; }
    // The shell's result of the last start of "udcopier.exe" (0 when none).
    int32_t CopierResult() const { return FCopierResult; }

    // The entry of a row (column 1 without its check-mark slot), its size and CRC texts.
    std::string RowEntry(int row) const;

    // Handlers.
    void FormShow();
    bool FormShortCut(int key);  // true when the key was handled
    void Timer1Timer();
    int32_t GetUpdateInfo();
    void BButUpdateClick();
    void BButAbortClick();
    void SButUseCurrentVClick();
    void SBHelpClick();
    void IdHTTP1WorkBegin(int64_t contentLength);
    void IdHTTP1Work(int64_t received);
    void PBarProgressShowValue(std::string& valueText);

protected:
    void showEvent(QShowEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void reject() override;

private:
    void SetBusyCursor(bool busy);
    void UpdateOneRow(int row);
    void FinalMessage();

    TUpdateState FState = usIdle;
    bool FRestartNeeded = false;
    bool FBusyCursor = false;
    bool FRunning = false;
    bool FCheckCancelled = false;
    int32_t FCopierResult = 0;
};

// The form the program creates (owned by the main form); nullptr before and after.
extern TFrmUpdate* FrmUpdate;

}  // namespace velt
