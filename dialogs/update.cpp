// Unit update: the automatic update dialog and the rules it follows.
#include "dialogs/update.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QRandomGenerator>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/gui/gradientpanel.h"
#include "platform/gui/presenter.h"
#include "platform/gui/progbar.h"
#include "platform/gui/reportlistview.h"
#include "platform/numbers.h"
#include "platform/registry.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "startup/commdata_branding.h"
#include "startup/commdata_env.h"
#include "startup/commdata_lang.h"
#include "startup/commdata_logs.h"
#include "uitext/msgdialogs.h"

namespace velt {
namespace fs = std::filesystem;

// --- Rules -------------------------------------------------------------------------------

std::string UpdateBaseURL(std::string_view registryValue) {
    std::string base = Trim(registryValue);
    if (base.empty()) return std::string(kMakerUpdateURL);
    std::replace(base.begin(), base.end(), '\\', '/');
    if (base.back() != '/') base += '/';
    return base;
}

std::string BrandingFolder(std::string_view brandingID) {
    if (brandingID.empty()) return {};
    std::string f(brandingID);
    std::replace(f.begin(), f.end(), ' ', '_');
    return LowerCase(f) + "/";
}

namespace {

std::string PathSegment(std::string_view s) {
    // A segment of dots would step up on the server.
    if (s == "." || s == "..") return s == "." ? "%2E" : "%2E%2E";
    return QUrl::toPercentEncoding(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())))
        .toStdString();
}

// Names that Windows gives to devices, whatever the extension ("nul.txt" is the device).
bool IsDeviceName(std::string_view component) {
    std::string base = UpperCase(component.substr(0, component.find('.')));
    base = TrimRight(base);
    static constexpr std::string_view kDevices[] = {"CON",    "PRN",     "AUX",   "NUL",
                                                    "CONIN$", "CONOUT$", "CLOCK$"};
    if (std::find(std::begin(kDevices), std::end(kDevices), base) != std::end(kDevices))
        return true;
    return base.size() == 4 && (base.starts_with("COM") || base.starts_with("LPT")) &&
           base[3] >= '0' && base[3] <= '9';
}

// Why a path component may not be used, "" when it may.
std::string ComponentProblem(std::string_view c) {
    if (c.empty()) return "empty path component";
    if (c == "." || c == "..") return "relative path component \"" + std::string(c) + "\"";
    // Windows drops trailing dots and blanks, so "..." or ".. " would name the parent.
    if (c.back() == '.' || c.back() == ' ') return "path component ending with a dot or blank";
    if (IsDeviceName(c)) return "device name \"" + std::string(c) + "\"";
    return {};
}

std::string LocalDir(const std::string& dir) { return IncludeTrailingPathDelimiter(dir); }

}  // namespace

std::string UpdateFileURL(std::string_view baseURL, std::string_view brandingFolder,
                          std::string_view bareName) {
    std::string url(baseURL);
    if (!brandingFolder.empty()) {
        std::string_view f = brandingFolder;
        if (f.back() == '/' || f.back() == '\\') f.remove_suffix(1);
        url += PathSegment(f) + "/";
    }
    return url + PathSegment(bareName);
}

bool VersionIsNewer(std::string_view a, std::string_view b) {
    const std::vector<std::string> pa = Split(Trim(a), '.'), pb = Split(Trim(b), '.');
    for (size_t i = 0; i < std::max(pa.size(), pb.size()); ++i) {
        int32_t x = 0, y = 0;
        if (i < pa.size()) TryStrToInt(pa[i], x);
        if (i < pb.size()) TryStrToInt(pb[i], y);
        if (x != y) return x > y;
    }
    return false;
}

bool IsUpdateVersionNumber(std::string_view versionLine) {
    const std::string t = Trim(CutToChars(versionLine, 5));
    size_t pos = 0;
    bool found = false;
    ScanReal(t, pos, &found, TScanOptions{false, false});
    return found && pos == t.size();
}

int32_t ParseUpdateDefinition(std::string_view bytes, TUpdateDefinition& def) {
    def.Table.Clear();
    const size_t nl = bytes.find('\n');
    std::string_view line1 = bytes.substr(0, nl);
    if (!line1.empty() && line1.back() == '\r') line1.remove_suffix(1);
    const std::string_view rest =
        nl == std::string_view::npos ? std::string_view() : bytes.substr(nl + 1);
    def.Version = Cp1252ToUtf8(line1);
    if (def.Version == "0.00") return 0;
    if (!IsUpdateVersionNumber(def.Version)) return udErrBadVersion;
    TRLData& d = def.Table;
    if (!d.ReadFromXML(rest, "") || d.NumCols() < 3) {
        d.Clear();
        return udErrNoDefinition;
    }
    // Column 1 gets check boxes; a table that had none there gets the slot of the check
    // mark in front of each entry.
    if (!d.CheckedColumn(1)) {
        for (int r = 1; r <= d.NumRows(); ++r) d.SetElem(1, r, " " + d.Elem(1, r));
        d.SetCheckedColumn(1, true);
    }
    return 0;
}

uint64_t LastUpdateSequence() {
    const std::string v = Trim(RegReadString(RegKeyVeltrano, kRegValUpdateSequence));
    uint64_t n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    return ec == std::errc() && end == v.data() + v.size() ? n : 0;
}

TUpdateKey UpdatePublicKey(std::string_view brandingKeyText, bool makersBranding) {
    TUpdateKey k;
    const std::string_view text = !Trim(brandingKeyText).empty()
                                      ? brandingKeyText
                                      : (makersBranding ? kMakerUpdatePublicKey : "");
    k.Configured = !text.empty();
    k.Valid = k.Configured && ParseSignText(text, k.Key);
    return k;
}

TUpdateTrust VerifyUpdateDefinition(std::string_view definition, const std::string* signature,
                                    const TUpdateKey& key, std::string* reason,
                                    uint64_t lastSequence, uint64_t* sequence) {
    auto fail = [&](std::string why) {
        if (reason) *reason = std::move(why);
        return utNotVerified;
    };
    if (!key.Configured) return utUnsigned;
    if (!key.Valid) return fail("the update key of the branding file is not a valid public key");
    if (!signature)
        return fail("the signature " + std::string(kUpdateSigFile) + " is missing on the server");
    TSequencedSignature sig{};
    if (!ParseSequencedSignText(*signature, sig))
        return fail("the signature " + std::string(kUpdateSigFile) + " is damaged");
    if (!VerifySignature(SequencedMessage(definition, sig.Sequence), sig.Sig, key.Key))
        return fail("the signature " + std::string(kUpdateSigFile) +
                    " does not match the update list and the publisher's key");
    // A list signed before the last one seen is a replay of an older release.
    if (sig.Sequence < lastSequence)
        return fail("the update list is older than one seen before (sequence " +
                    std::to_string(sig.Sequence) + ", seen " + std::to_string(lastSequence) + ")");
    if (sequence) *sequence = sig.Sequence;
    if (reason) reason->clear();
    return utVerified;
}

bool UpdateURLEncrypted(std::string_view baseURL) { return StartsWithText(baseURL, "https://"); }

std::vector<std::string> UpdateTrustNotice(TUpdateTrust trust, bool encrypted) {
    std::vector<std::string> keys;
    switch (trust) {
        case utVerified:
            keys.push_back("MSG_UPDATE_SIGNED");
            break;
        case utUnsigned:
            keys.push_back("MSG_UPDATE_UNSIGNED");
            break;
        case utNotVerified:
            keys.push_back("MSG_UPDATE_SIGNATURE_FAILED");
            break;
    }
    if (!encrypted) keys.push_back("MSG_UPDATE_NOT_ENCRYPTED");
    return keys;
}

TUpdateEntry ParseUpdateEntry(std::string_view entry) {
    TUpdateEntry e;
    auto refuse = [&](std::string why) {
        e.Safe = false;
        e.Reason = std::move(why);
        e.LocalPath.clear();
        e.CreateDir.clear();
        return e;
    };
    if (entry.empty()) return refuse("empty entry");
    if (!IsValidUtf8(entry)) return refuse("invalid characters");
    for (char ch : entry) {
        const auto u = static_cast<unsigned char>(ch);
        if (u < 0x20 || u == 0x7F) return refuse("control character");
        if (ch == ':') return refuse("drive letter or stream name");
        if (ch == '*' || ch == '?' || ch == '"' || ch == '<' || ch == '>' || ch == '|')
            return refuse("wildcard or reserved character");
    }
    if (entry.front() == '\\' || entry.front() == '/') return refuse("absolute path");
    if (entry.find("..") != std::string_view::npos) return refuse("\"..\" in the entry");
    std::vector<std::string> parts;
    std::string cur;
    for (char ch : entry) {
        if (ch == '\\' || ch == '/') {
            parts.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    parts.push_back(cur);
    for (const std::string& p : parts)
        if (std::string why = ComponentProblem(p); !why.empty()) return refuse(why);

    e.BareName = parts.back();
    for (size_t i = 0; i + 1 < parts.size(); ++i) e.Folder += LowerCase(parts[i]) + "\\";

    std::string dir;
    if (e.Folder.empty()) {
        dir = LocalDir(HomeDir);
    } else if (e.Folder == "data\\") {
        dir = LocalDir(WorkDir);
    } else if (e.Folder == "database\\") {
        dir = LocalDir(DBDir);
        e.CreateDir = dir;
    } else if (e.Folder == "database\\config\\") {
        dir = LocalDir(DBDir).empty() ? std::string() : LocalDir(DBDir) + "config/";
        e.CreateDir = dir;
    } else if (e.Folder == "scripts\\") {
        dir = LocalDir(ScriptDir);
        e.CreateDir = dir;
        e.NeedsRestart = true;
    } else {
        // Any other folder lies below the working directory, in the letter case of the table.
        if (LocalDir(WorkDir).empty()) return refuse("working directory not set");
        dir = LocalDir(WorkDir);
        for (size_t i = 0; i + 1 < parts.size(); ++i) dir += parts[i] + "/";
        e.CreateDir = dir;
    }
    if (dir.empty()) return refuse("directory of the entry not set");
    e.LocalPath = dir + e.BareName;
    e.Safe = true;
    return e;
}

std::string UpdateTarget(std::string_view entry) { return ParseUpdateEntry(entry).LocalPath; }

std::string CrcText(uint32_t crc) { return IntToHex(crc, 8); }

std::string LocalCrcText(std::string_view entry) {
    const TUpdateEntry e = ParseUpdateEntry(entry);
    return CrcText(e.Safe ? FileCrc32(e.LocalPath) : 0);
}

bool ParseUpdateSize(std::string_view text, int64_t& size) {
    const std::string t = Trim(text);
    if (t.empty() || t.size() > 12) return false;
    int64_t v = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') return false;
        v = v * 10 + (ch - '0');
    }
    if (v > kMaxUpdateFileSize) return false;
    size = v;
    return true;
}

bool ParseUpdateCrc(std::string_view text, uint32_t& crc) {
    const std::string t = Trim(text);
    if (t.size() != 8) return false;
    for (char ch : t)
        if (!std::isxdigit(static_cast<unsigned char>(ch))) return false;
    return TryHexToInt(t, crc);
}

bool ParseUpdateSha256(std::string_view text, TSha256& sha, bool& present) {
    present = !Trim(text).empty();
    return !present || ParseSha256Hex(text, sha);
}

bool DownloadMatches(std::string_view bytes, int64_t size, uint32_t crc, const TSha256* sha) {
    return static_cast<int64_t>(bytes.size()) == size && Crc32(bytes) == crc &&
           (!sha || Sha256(bytes) == *sha);
}

bool IsUpdateProgram(const TUpdateEntry& e, std::string_view ownExeName) {
    if (!e.Safe) return false;
    if (e.Folder == "scripts\\") return true;
    if (!e.Folder.empty()) return false;
    // The start-up program, the main executables it launches (startup/mainfrm, which
    // lies above this library) and the copier.
    for (std::string_view program :
         {std::string_view("startvelt"), std::string_view("veltrano_64.exe"),
          std::string_view("veltrano_32.exe"), kUpdateCopier})
        if (SameText(e.BareName, program)) return true;
    return !ownExeName.empty() && SameText(e.BareName, ownExeName);
}

std::string UdCopierParams(std::string_view homeDir, std::string_view ownExeName) {
    const std::string home(homeDir), exe(ownExeName);
    return QuoteArgument(home + "$$$" + exe) + " " + QuoteArgument(home + exe);
}

std::string UpdateShellErrorText(int32_t code) {
    switch (code) {
        case 0:
            return "The operating system is out of memory or resources.";
        case 2:
            return "The specified file was not found.";
        case 3:
            return "The specified path was not found.";
        case 5:
            return "The operating system denied access to the specified file.";
        case 8:
            return "There was not enough memory to complete the operation.";
        case 11:
            return "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
        case 26:
            return "A sharing violation occurred.";
        case 27:
            return "The filename association is incomplete or invalid.";
        case 28:
            return "The DDE transaction could not be completed because the request timed out.";
        case 29:
            return "The DDE transaction failed.";
        case 30:
            return "The DDE transaction could not be completed because other DDE transactions "
                   "were being processed.";
        case 31:
            return "There is no application associated with the given filename extension.";
        case 32:
            return "The specified dynamic-link library was not found.";
        default:
            return "unknown ShellExecute error: " + std::to_string(code);
    }
}

bool SaveUpdateFile(const std::string& path, const std::string& createDir, std::string_view bytes,
                    std::string* error, bool program) {
    std::error_code ec;
    if (!createDir.empty()) {
        fs::create_directories(createDir, ec);
        if (ec) {
            if (error) *error = ec.message();
            return false;
        }
    }
    // A directory in the file's place would make the rename fail anyway; say why.
    if (fs::is_directory(path, ec)) {
        if (error) *error = "a directory of that name exists";
        return false;
    }
    const bool replaced = fs::exists(path, ec);
    if (!WriteFileAtomic(path, bytes, error)) return false;
    // The writer keeps the mode of a replaced file; a new program must be startable.
    if (!replaced && program) {
        fs::permissions(path, fs::perms(0755), ec);
        if (ec) {
            if (error) *error = "cannot make the file executable: " + ec.message();
            return false;
        }
    }
    return true;
}

// --- The dialog --------------------------------------------------------------------------

namespace {

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const char* caption, int x, int y,
                             int w, int h) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setText(caption);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    b->setGeometry(x, y, w, h);
    return b;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const char* caption, int x, int y) {
    auto* l = new QLabel(caption, parent);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->move(x, y);  // never resized: the label takes its text's size when first shown
    return l;
}

void ShowError(const std::string& text) { MessageDialog(text, mtError, MsgDlgButtons({mbOK}), 0); }

void ShowInfo(const std::string& text) {
    MessageDialog(text, mtInformation, MsgDlgButtons({mbOK}), 0);
}

// The action log must never stop the update.
void LogAction(std::string_view text) {
    try {
        WriteActionLog(1, text);
    } catch (const std::exception&) {
    }
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string RunningExeName() {
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? QFileInfo(QCoreApplication::applicationFilePath()).fileName().toStdString()
              : self.filename().string();
}

}  // namespace

TFrmUpdate::TFrmUpdate(QWidget* parent) : QDialog(parent) {
    setObjectName("FrmUpdate");
    setWindowTitle("BF_Automatic Veltrano Update");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    QFont f("Tahoma");
    f.setPixelSize(13);
    setFont(f);
    setFixedSize(368, 567);

    Panel1 = new TGradientPanel(this, QColor(Qt::lightGray), QColor(Qt::white));
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 0, 368, 31);
    SButUpdate = MakeSpeedButton(Panel1, "SButUpdate", "BF_Perform Update", 4, 2, 143, 27);
    SButAbort = MakeSpeedButton(Panel1, "SButAbort", "BF_Abort", 4, 2, 143, 27);
    SButAbort->setEnabled(false);
    SButAbort->hide();
    SButUseCurrentV =
        MakeSpeedButton(Panel1, "SButUseCurrentV", "BF_Use Current Version", 153, 2, 174, 27);
    SBHelp = MakeSpeedButton(Panel1, "SBHelp", "?", 333, 2, 27, 27);
    SBHelp->setToolTip("Help");

    PBarProgress = new TProgBar(this);
    PBarProgress->setObjectName("PBarProgress");
    PBarProgress->setGeometry(8, 40, 353, 25);
    PBarProgress->SetRange(0, 100);
    PBarProgress->OnShowValue = [this](TProgBar*, std::string& t) { PBarProgressShowValue(t); };

    LblUpdate = new QLabel("BF_MSG_UPDATE_REQUIRED", this);
    LblUpdate->setObjectName("LblUpdate");
    LblUpdate->setTextFormat(Qt::PlainText);
    LblUpdate->setGeometry(8, 72, 353, 49);
    LblUpdate->setAlignment(Qt::AlignCenter);
    LblUpdate->setWordWrap(true);
    QFont bold = f;
    bold.setBold(true);
    LblUpdate->setFont(bold);

    UrlLab1 = new QLabel(this);
    UrlLab1->setObjectName("UrlLab1");
    UrlLab1->setTextFormat(Qt::RichText);  // its link is set when the form first appears
    UrlLab1->move(8, 136);
    UrlLab1->setCursor(Qt::PointingHandCursor);
    connect(UrlLab1, &QLabel::linkActivated, this,
            [](const QString& link) { ShellOpenDocument(link.toStdString()); });

    Label1 = MakeLabel(this, "Label1", "BF_Current Veltrano version:", 70, 176);
    LblCurrentVers = MakeLabel(this, "LblCurrentVers", "0.000", 256, 176);
    Label2 = MakeLabel(this, "Label2", "BF_Latest release ready for download:", 23, 192);
    LblUpdtVers = MakeLabel(this, "LblUpdtVers", "(unknown)", 256, 192);
    Label3 = MakeLabel(this, "Label3", "BF_Files to be updated", 8, 215);
    LblTrust = new QLabel(this);
    LblTrust->setObjectName("LblTrust");
    LblTrust->setTextFormat(Qt::PlainText);
    LblTrust->setGeometry(8, 155, 353, 18);
    QFont small = f;
    small.setPixelSize(11);
    LblTrust->setFont(small);

    RL1 = new TReportListView(this);
    RL1->setObjectName("RL1");
    RL1->setGeometry(8, 232, 353, 329);
    RL1->Data().SetNumCols(3);
    RL1->UpdateView();
    RL1->SetColumnWidth(1, 157);
    RL1->SetColumnWidth(2, 74);
    RL1->SetColumnWidth(3, 74);

    Timer1 = new QTimer(this);
    Timer1->setObjectName("Timer1");
    Timer1->setInterval(500);
    Timer1->setSingleShot(false);
    connect(Timer1, &QTimer::timeout, this, &TFrmUpdate::Timer1Timer);

    IdHTTP1 = new THttpClient(this);
    IdHTTP1->setObjectName("IdHTTP1");
    IdHTTP1->AllowCookies = true;
    IdHTTP1->Accept = std::string(kUpdateAcceptHeader);
    IdHTTP1->OnWorkBegin = [this](THttpClient*, int64_t n) { IdHTTP1WorkBegin(n); };
    IdHTTP1->OnWork = [this](THttpClient*, int64_t n) { IdHTTP1Work(n); };

    connect(SButUpdate, &QToolButton::clicked, this, &TFrmUpdate::BButUpdateClick);
    connect(SButAbort, &QToolButton::clicked, this, &TFrmUpdate::BButAbortClick);
    connect(SButUseCurrentV, &QToolButton::clicked, this, &TFrmUpdate::SButUseCurrentVClick);
    connect(SBHelp, &QToolButton::clicked, this, &TFrmUpdate::SBHelpClick);

    OwnExeName = RunningExeName();
    OnTerminate = [] { QCoreApplication::exit(0); };
}

TFrmUpdate* FrmUpdate = nullptr;

TFrmUpdate::~TFrmUpdate() {
    if (FrmUpdate == this) FrmUpdate = nullptr;
    IdHTTP1->Disconnect();
    SetBusyCursor(false);
}

std::string TFrmUpdate::RowEntry(int row) const { return RL1->CellText(1, row); }

void TFrmUpdate::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    if (e->spontaneous()) return;
    if (QWidget* main = MainForm(); main && main != this && main->isVisible())
        move(main->geometry().center() - rect().center());
    FormShow();
}

void TFrmUpdate::FormShow() {
    // Rich text lays out a whole document with the fonts at once, which a form that is
    // created at start-up and seldom shown should not pay for before it appears.
    if (UrlLab1->text().isEmpty()) {
        UrlLab1->setText(
            QString("<a href=\"%1\">What's new?</a>")
                .arg(QString::fromUtf8(kReleaseHistoryURL.data(),
                                       static_cast<qsizetype>(kReleaseHistoryURL.size()))));
        UrlLab1->adjustSize();
    }
    SButUpdate->show();
    SButAbort->hide();
    SButUseCurrentV->setEnabled(true);
    if (Babelfish) {
        Babelfish->TranslateComponent(this);
    } else {
        // Without a language file every marked text shows its English key.
        TBabelfish2000 english("");
        english.TranslateComponent(this);
    }
    Label1->adjustSize();
    Label2->adjustSize();
    Label3->adjustSize();
    if (LblUpdate->text() == "MSG_UPDATE_REQUIRED") {
        LblUpdate->setText(
            "A newer version of Veltrano is ready for download. Click the \"Perform Update\" "
            "button to start the automatic update process.");
    }
    FState = usIdle;
    Timer1->start();
}

bool TFrmUpdate::FormShortCut(int key) {
    if (key != Qt::Key_Escape) return false;
    if (EscClosesDialogs && !EscBlocked) close();
    return true;  // Escape never falls through to the dialog's own handling
}

void TFrmUpdate::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        FormShortCut(e->key());
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFrmUpdate::reject() {
    // Closing the window ends a running transfer first: nothing half-done stays behind.
    if (FRunning && !AbortUpdate) BButAbortClick();
    Timer1->stop();  // a closed window starts no check
    if (FState == usChecking) {
        FCheckCancelled = true;
        IdHTTP1->Disconnect();
    }
    QDialog::reject();
}

void TFrmUpdate::Timer1Timer() {
    Timer1->stop();
    PBarProgress->SetValue(0);
    LblCurrentVers->setText(QString::fromUtf8(kInstalledVersion.data(),
                                              static_cast<qsizetype>(kInstalledVersion.size())));
    LblCurrentVers->adjustSize();
    int32_t r = 0;
    if (!SButUpdate->isHidden()) r = GetUpdateInfo();
    if (FCheckCancelled) return;  // the window was closed while the check waited
    if (r & udErrNotVerified) {
        SButUpdate->setEnabled(false);
        FState = usNotVerified;
        ShowError(TranslateText("MSG_UPDATE_NOTVERIFIED") + " (" + FNotVerifiedReason +
                  ") [errnum=" + IntToHex(static_cast<uint32_t>(r), 8) + "]");
        return;
    }
    if (r != 0) {
        SButUpdate->setEnabled(false);
        FState = usServerError;
        // Nothing is known of a newer version then.
        LblUpdate->setText(QString::fromStdString(TranslateText("MSG_UPDATE_NOUDSERVER")));
        ShowError(TranslateText("MSG_UPDATE_NOUDSERVER") +
                  " [errnum=" + IntToHex(static_cast<uint32_t>(r), 8) + "]");
        return;
    }
    LblUpdtVers->setText(QString::fromStdString(UpdateVersion));
    LblUpdtVers->adjustSize();
    if (RL1->CountChecked(1) == 0) {
        SButUpdate->setEnabled(false);
        FState = usUpToDate;
        ShowInfo(TranslateText("MSG_ALREADY_UPTODATE"));
    } else {
        FState = usReady;
    }
}

int32_t TFrmUpdate::GetUpdateInfo() {
    RL1->ClearAll();
    int32_t result = 0;
    IdHTTP1->UserAgent = "Veltrano";
    IdHTTP1->ConnectTimeout = ConnectTimeoutMs;
    IdHTTP1->MaxBytes = kMaxUpdateDefSize;
    // No second check or update may start while this one waits for the server.
    SButUpdate->setEnabled(false);
    FState = usChecking;
    FCheckCancelled = false;
    LblTrust->clear();

    std::string bytes;
    const std::string base = UpdateBaseURL(RegReadString(RegKeyVeltrano, kRegValUpdateURL));
    if (IdHTTP1->Get(UpdateFileURL(base, BrandingFolder(RebrandInfo.ID), kUpdateDefFile), bytes) !=
        hrOk)
        result |= udErrNoDefinition;
    else
        result = CheckDefinition(base, bytes);
    TRLData& d = RL1->Data();
    if (d.NumCols() < 3) d.SetNumCols(3);
    d.SetColName(1, TranslateText("File"));
    d.SetColName(2, TranslateText("Size"));
    d.SetColName(3, TranslateText("CRC"));
    RL1->UpdateView();
    // Column 4 (SHA-256) and any further ones are for the check, not for the eye.
    for (int c = 4; c <= d.NumCols(); ++c) RL1->hideColumn(c - 1);
    FState = usIdle;
    return result;
}

int32_t TFrmUpdate::CheckDefinition(const std::string& baseURL, std::string_view bytes) {
    const TUpdateKey key = UpdatePublicKey(BrandUpdateKey, BrandIsMaker);
    std::string sig;
    THttpResult got = hrHttpError;
    if (key.Configured) {
        IdHTTP1->MaxBytes = kMaxUpdateSigSize;
        got = IdHTTP1->Get(UpdateFileURL(baseURL, BrandingFolder(RebrandInfo.ID), kUpdateSigFile),
                           sig);
    }
    const uint64_t seen = LastUpdateSequence();
    uint64_t sequence = 0;
    FTrust = VerifyUpdateDefinition(bytes, got == hrOk ? &sig : nullptr, key, &FNotVerifiedReason,
                                    seen, &sequence);
    if (FTrust == utVerified && sequence > seen)
        RegWriteString(RegKeyVeltrano, kRegValUpdateSequence, std::to_string(sequence));
    // Only a server that answers "not there" has no signature; anything else is a failure.
    if (FTrust == utNotVerified && key.Valid && got != hrOk && got != hrHttpError)
        FNotVerifiedReason = "the signature " + std::string(kUpdateSigFile) +
                             " could not be fetched (" + IdHTTP1->ErrorText() + ")";
    ShowTrust(UpdateURLEncrypted(baseURL));
    if (FTrust == utNotVerified) {
        // Nothing of an unverified table is read, so nothing of it can be installed.
        LblUpdate->setText(QString::fromStdString(TranslateText("MSG_UPDATE_NOTVERIFIED")));
        LogAction("[ ] FrmUpdate: the update could not be verified (" + FNotVerifiedReason + ")");
        return udErrNotVerified;
    }
    TUpdateDefinition def;
    const int32_t result = ParseUpdateDefinition(bytes, def);
    UpdateVersion = def.Version;
    if (result != 0) return result;
    if (UpdateVersion == "0.00") {
        LblUpdate->setText("Currently no update is available");
        return 0;
    }
    TRLData& d = RL1->Data();
    d = std::move(def.Table);
    for (int r = 1; r <= d.NumRows(); ++r)
        d.SetCellChecked(1, r, LocalCrcText(RL1->CellText(1, r)) != RL1->CellText(3, r));
    d.SetColName(1, TranslateText("File"));
    d.SetColName(2, TranslateText("Size"));
    d.SetColName(3, TranslateText("CRC"));
    RL1->SortByColumn(1);
    RL1->FitColumnWidth(2);
    RL1->FitColumnWidth(3);
    RL1->FillWidthWithColumn(1);
    SButUpdate->setEnabled(true);
    PBarProgress->SetValue(0);
    return 0;
}

void TFrmUpdate::ShowTrust(bool encrypted) {
    std::string text;
    for (const std::string& key : UpdateTrustNotice(FTrust, encrypted))
        text += (text.empty() ? "" : " ") + TranslateText(key);
    LblTrust->setText(QString::fromStdString(text));
}

void TFrmUpdate::SetBusyCursor(bool busy) {
    if (busy == FBusyCursor || !QApplication::instance()) return;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
    FBusyCursor = busy;
}

void TFrmUpdate::BButUpdateClick() {
    if (FRunning || FTrust == utNotVerified) return;  // an unverified list installs nothing
    LogAction("[ ] FrmUpdate.BButUpdateClick");
    if (!VersionIsNewer(UpdateVersion, kInstalledVersion)) {
        if (MessageDialog(TranslateText("MSG_DOWNGRADE"), mtConfirmation,
                          MsgDlgButtons({mbYes, mbNo}), 0) != mrYes)
            return;
    }
    SButUpdate->hide();
    SButAbort->show();
    SButAbort->setEnabled(true);
    SButUseCurrentV->setEnabled(false);
    CloseAllHelp();
    SetBusyCursor(true);
    AbortUpdate = false;
    FRestartNeeded = false;
    FRunning = true;
    FState = usDownloading;
    // The rows are processed by their number: no re-sorting while that runs.
    RL1->SetSortable(false);

    for (int r = 1; r <= RL1->Data().NumRows() && !AbortUpdate; ++r) {
        QCoreApplication::processEvents();  // Abort may have been pressed meanwhile
        if (AbortUpdate) break;
        if (!RL1->CellChecked(1, r)) continue;
        UpdateOneRow(r);
    }

    FRunning = false;
    RL1->SetSortable(true);
    SetBusyCursor(false);
    PBarProgress->SetValue(0);
    SButAbort->setEnabled(false);
    close();
    QCoreApplication::processEvents();
    SButUseCurrentV->setEnabled(true);
    FinalMessage();
}

void TFrmUpdate::UpdateOneRow(int row) {
    RL1->HighlightRow(row);
    const std::string entry = RowEntry(row);
    const TUpdateEntry e = ParseUpdateEntry(entry);
    if (!e.Safe) {
        ShowError("[KT202612160941] The update list names the file \"" + entry +
                  "\" at a place outside the installation's directories (" + e.Reason +
                  "). The file was not installed.");
        return;
    }
    int64_t size = 0;
    uint32_t crc = 0;
    if (!ParseUpdateSize(RL1->CellText(2, row), size) ||
        !ParseUpdateCrc(RL1->CellText(3, row), crc)) {
        ShowError(
            "[KT202612160942] The update list gives no valid size and CRC-32 for the file \"" +
            entry + "\". The file was not installed.");
        return;
    }
    TSha256 sha{};
    bool hasSha = false;
    if (!ParseUpdateSha256(RL1->CellText(4, row), sha, hasSha)) {
        ShowError("[KT202612160945] The update list gives no valid SHA-256 for the file \"" +
                  entry + "\". The file was not installed.");
        return;
    }
    UDFileLeng = static_cast<double>(size);
    const std::string url =
        UpdateFileURL(UpdateBaseURL(RegReadString(RegKeyVeltrano, kRegValUpdateURL)),
                      BrandingFolder(RebrandInfo.ID), e.BareName);
    // More bytes than the list announces can only be a wrong file; stop receiving it.
    IdHTTP1->MaxBytes = size;
    std::string body;
    const THttpResult res = IdHTTP1->Get(url, body);
    if (res == hrAborted) return;
    if (res == hrNetworkError || res == hrTimeout || res == hrBusy) return;  // stays ticked
    if (res != hrOk && res != hrTooLarge) {
        ShowError("[KT202612160943] The file \"" + entry + "\" could not be downloaded (" +
                  IdHTTP1->ErrorText() + ").");
        return;
    }
    if (res == hrTooLarge || !DownloadMatches(body, size, crc, hasSha ? &sha : nullptr)) {
        ShowError("[KT202612160944] The downloaded file \"" + entry + "\" does not match its " +
                  (hasSha ? "size, CRC-32 and SHA-256" : "size and CRC-32") +
                  " in the update list. The file was not installed; the present file is kept.");
        LogAction("[ ] FrmUpdate: refused the download of " + entry);
        return;
    }

    const bool ownExe = !OwnExeName.empty() && LowerCase(entry) == LowerCase(OwnExeName);
    const std::string path = ownExe ? LocalDir(HomeDir) + "$$$" + OwnExeName : e.LocalPath;
    std::string error;
    if (!SaveUpdateFile(path, ownExe ? std::string() : e.CreateDir, body, &error,
                        IsUpdateProgram(e, OwnExeName))) {
        ShowError(
            TranslateText("MSG_CANNOT_UPDATE_WRITEACCESSREQIRED", {entry, DirectoryOf(path)}));
        return;
    }
    if (ownExe) {
        // The copier moves this file over the program: it must stay a program.
        std::error_code ec;
        const auto perms = fs::status(LocalDir(HomeDir) + OwnExeName, ec).permissions();
        if (!ec) fs::permissions(path, perms, ec);
    }
    LogAction("[ ] FrmUpdate: updated " + entry);
    if (ownExe || e.NeedsRestart) FRestartNeeded = true;
    RL1->SetCellChecked(1, row, false);
}

void TFrmUpdate::FinalMessage() {
    if (AbortUpdate) {
        FState = usAborted;
        ShowInfo(TranslateText("MSG_UPDATE_ABORTED"));
        return;
    }
    if (!FRestartNeeded) {
        FState = usFinished;
        ShowInfo(TranslateText("MSG_UPDATE_COMPLETE"));
        return;
    }
    ShowInfo(TranslateText("MSG_UPDATE_FINISHED_RESTART"));
    const std::string home = LocalDir(HomeDir);
    FCopierResult =
        ShellOpen(home + std::string(kUpdateCopier), UdCopierParams(home, OwnExeName), "");
    if (FCopierResult > 32 || FCopierResult == -1) {
        FState = usRestarting;
        if (OnTerminate) OnTerminate();
        return;
    }
    FState = usFinished;
    ShowError("[KT200211100623] Error when attempting to start the new Veltrano version (" +
              UpdateShellErrorText(FCopierResult) + ").");
}

void TFrmUpdate::BButAbortClick() {
    LogAction("[ ] FrmUpdate.BButAbortClick");
    IdHTTP1->Disconnect();
    AbortUpdate = true;
    SButUpdate->show();
    SButAbort->hide();
    SButAbort->setEnabled(false);
    SButUseCurrentV->setEnabled(true);
    RL1->RemoveHighlight();
    PBarProgress->SetValue(0);
    SetBusyCursor(false);
}

void TFrmUpdate::SButUseCurrentVClick() { close(); }

void TFrmUpdate::SBHelpClick() { ShowHelpTopic("update"); }

void TFrmUpdate::IdHTTP1WorkBegin(int64_t contentLength) {
    UDFileLeng = static_cast<double>(contentLength);
}

void TFrmUpdate::IdHTTP1Work(int64_t received) {
    // The client's own event loop serves the message queue while it waits.
    int32_t percent = 0;
    if (UDFileLeng > 0)
        percent = static_cast<int32_t>(
            std::clamp(static_cast<double>(received) / UDFileLeng * 100.0, 0.0, 100.0));
    else
        percent = static_cast<int32_t>(QRandomGenerator::global()->bounded(100));
    PBarProgress->SetValue(percent);
}

void TFrmUpdate::PBarProgressShowValue(std::string& valueText) { valueText += "%"; }

}  // namespace velt
