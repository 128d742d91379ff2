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
//
// A table can be signed: "veltrano_updtdef.txt.sig" beside it on the server holds an
// Ed25519 signature over the definition file's exact bytes (platform/signature), preceded
// by a signed sequence number when the file carries one. The sequence must never go back:
// the highest one verified is kept in the user's registry (kRegValUpdateSequence), and a
// list signed with a lower one (or with none, once one was seen) is refused as a replay of
// an older release. With a
// public key configured (the branding file's "updatekey", or the maker's built-in key for
// the maker's own branding) a missing or wrong signature installs nothing; the table's
// optional fourth column, the SHA-256 of each file as 64 hexadecimal digits, is checked
// for every download that has one. Without a key the update runs as it always did and
// the form says that it is unsigned.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/gui/httpclient.h"
#include "platform/rltable.h"
#include "platform/signature.h"

class QLabel;
class QTimer;
class QToolButton;

namespace velt {

class TProgBar;
class TReportListView;

// This build: the project's version, the one velt --version prints.
inline constexpr std::string_view kInstalledVersion = VELT_VERSION;
inline constexpr std::string_view kUpdateDefFile = "veltrano_updtdef.txt";
// The detached signature of the definition file, beside it on the server.
inline constexpr std::string_view kUpdateSigFile = "veltrano_updtdef.txt.sig";
inline constexpr std::string_view kUpdateCopier = "udcopier.exe";  // in HomeDir
inline constexpr std::string_view kRegValUpdateURL = "UpdateURL";
// The highest signature sequence number of a verified update list seen so far (decimal),
// in the user's registry beside "UpdateURL".
inline constexpr std::string_view kRegValUpdateSequence = "UpdateSequence";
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
// Largest signature file (a comment and one base64 line).
inline constexpr int64_t kMaxUpdateSigSize = 4096;
// The public key of the maker's update tables (base64 of the 32-byte Ed25519 key); it
// applies to the maker's own branding when the branding file names no "updatekey".
inline constexpr std::string_view kMakerUpdatePublicKey =
    "5tokXi1e3krpZEFwxuDzssckr2pOW+oQj1ZfrDdM+ig=";

// Bits of the result of GetUpdateInfo.
inline constexpr int32_t udErrNoDefinition = 4;     // not fetched or not processed
inline constexpr int32_t udErrBadVersion = 0x80;    // the version line is not a number
inline constexpr int32_t udErrNotVerified = 0x100;  // a key is configured, the signature fails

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

// True when version a is newer than b: both compared as dot-separated numbers, part by
// part, a missing part counting 0 ("1.10" is newer than "1.9.5", "1.0" equals "1.0.0").
bool VersionIsNewer(std::string_view a, std::string_view b);

// An update definition file as read: the version line and the table.
struct TUpdateDefinition {
    std::string Version;  // line 1 without its line end, as UTF-8
    TRLData Table;        // column 1 checked (a check-mark slot before each entry); empty
                          // unless the table was read
};
// Reads the bytes of an update definition file: 0 when they are usable (also for the
// version "0.00", "no update", whose table is not read), udErrBadVersion when the first
// five characters of line 1 are no number, udErrNoDefinition when the table is damaged
// or has fewer than 3 columns. The table is only filled on success.
int32_t ParseUpdateDefinition(std::string_view bytes, TUpdateDefinition& def);

// The public key the update tables must be signed with.
struct TUpdateKey {
    bool Configured = false;  // a key applies (valid or not)
    bool Valid = false;       // and it could be read
    TSignPublicKey Key{};
};
// The branding file's "updatekey" (base64) when it has one; otherwise the maker's key
// for the maker's own branding and no key for a vendor's.
TUpdateKey UpdatePublicKey(std::string_view brandingKeyText, bool makersBranding);

// How a definition file was checked.
enum TUpdateTrust : uint8_t {
    utUnsigned,    // no key configured: taken as it comes
    utVerified,    // signed with the configured key
    utNotVerified  // a key is configured and the signature is missing or wrong
};
// Checks the definition file's bytes against its signature file's text (nullptr when the
// server has none); the reason when it is not verified. The signature file may carry a
// sequence number (platform/signature: TSequencedSignature) that the signature covers; a
// list whose sequence is below lastSequence (the highest seen before; a signature without
// one counts as 0) is a replayed older list and not verified. *sequence receives the
// sequence of a verified list.
TUpdateTrust VerifyUpdateDefinition(std::string_view definition, const std::string* signature,
                                    const TUpdateKey& key, std::string* reason = nullptr,
                                    uint64_t lastSequence = 0, uint64_t* sequence = nullptr);
// The registry's kRegValUpdateSequence; 0 when missing or not a number.
uint64_t LastUpdateSequence();
// True for an "https://" base URL; "http://" travels unencrypted.
bool UpdateURLEncrypted(std::string_view baseURL);
// The notice for the form's trust line: the translation keys of what it says.
std::vector<std::string> UpdateTrustNotice(TUpdateTrust trust, bool encrypted);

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
// The table's SHA-256 of an entry (column 4): present and read, absent (empty cell: true
// with present false) or malformed (false).
bool ParseUpdateSha256(std::string_view text, TSha256& sha, bool& present);
// True when a download has exactly the table's size and CRC-32 (and SHA-256 when given).
bool DownloadMatches(std::string_view bytes, int64_t size, uint32_t crc,
                     const TSha256* sha = nullptr);

// The parameter string for "udcopier.exe": the temporary and the final file name, each
// in double quotes, separated by a blank.
std::string UdCopierParams(std::string_view homeDir, std::string_view ownExeName);
// Text of a shell result code for the start of "udcopier.exe".
std::string UpdateShellErrorText(int32_t code);

// True when an entry is a program that must be startable: the main executables, the
// copier or the running program in the home directory, or a file in "scripts\".
bool IsUpdateProgram(const TUpdateEntry& e, std::string_view ownExeName);

// Saves a download as path, creating createDir first when given; atomic (temporary file
// beside the target, renamed into place). A replaced file keeps its mode; a new file gets
// 0755 when program is set (0644 otherwise). False with a reason on failure.
bool SaveUpdateFile(const std::string& path, const std::string& createDir, std::string_view bytes,
                    std::string* error = nullptr, bool program = false);

// --- The dialog --------------------------------------------------------------------------

enum TUpdateState : uint8_t {
    usIdle,         // created or shown, the check has not run
    usChecking,     // fetching the definition file
    usReady,        // files ticked, "Perform Update" enabled
    usUpToDate,     // nothing ticked (or no update)
    usServerError,  // the definition file was not fetched or not usable
    usNotVerified,  // a key is configured and the definition's signature fails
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
    // One line under "What's new?": whether the update is signed and the connection
    // encrypted.
    QLabel* LblTrust = nullptr;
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
    // How the last definition file was checked.
    TUpdateTrust Trust() const { return FTrust; }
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
    int32_t CheckDefinition(const std::string& baseURL, std::string_view bytes);
    void ShowTrust(bool encrypted);
    void UpdateOneRow(int row);
    void FinalMessage();

    TUpdateState FState = usIdle;
    TUpdateTrust FTrust = utUnsigned;
    std::string FNotVerifiedReason;
    bool FRestartNeeded = false;
    bool FBusyCursor = false;
    bool FRunning = false;
    bool FCheckCancelled = false;
    int32_t FCopierResult = 0;
};

// The form the program creates (owned by the main form); nullptr before and after.
extern TFrmUpdate* FrmUpdate;

}  // namespace velt
