// Action log, error log and help topics.
#include "startup/commdata_logs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/shell.h"
#include "platform/text.h"
#include "startup/commdata_env.h"
#include "uitext/msgdialogs.h"

namespace fs = std::filesystem;

namespace velt {

TRLData ErrorLog;

namespace {

TMessageTranslator gTranslator;

const char* const kErrorLogColumns[4] = {"Date/Time", "Error ID", "Error Description",
                                         "Parameters"};

// The four columns with their names; a foreign table keeps its own names and extra columns.
void EnsureErrorLogColumns() {
    if (ErrorLog.NumCols() < 4) ErrorLog.SetNumCols(4);
    for (int c = 1; c <= 4; ++c)
        if (ErrorLog.ColName(c).empty()) ErrorLog.SetColName(c, kErrorLogColumns[c - 1]);
}

// Keeps the newer half of the lines of an action log that grew past its limit.
void ShortenActionLog(const fs::path& log) {
    std::string bytes;
    if (!ReadFileBytes(log, bytes)) throw EInOutError("Cannot read the action log " + log.string());
    std::vector<std::string> lines = SplitLines(bytes);
    lines.erase(lines.begin(), lines.begin() + static_cast<ptrdiff_t>(lines.size() / 2));
    const std::string kept = JoinCrLf(lines);
    // The copy in the scratch directory is only a trace of the last shortening; the log
    // itself is replaced atomically so that a failure never loses it.
    WriteFileAtomic(fs::path(ScratchDir) / std::string(kActionLogTemp), kept);
    std::string error;
    if (!WriteFileAtomic(log, kept, &error))
        throw EInOutError("Cannot shorten the action log " + log.string() + ": " + error);
}

void ShowError(const std::string& text) { MessageDialog(text, mtError, MsgDlgButtons({mbOK}), 0); }

// Opens a help file (the topic reference only names what was asked for: the desktop's
// viewers take the file, not a topic inside it).
int32_t OpenHelp(const std::string& helpFile, const std::string& reference) {
    std::error_code ec;
    if (!fs::is_regular_file(helpFile, ec)) {
        ShowError("The help file \"" + helpFile + "\" cannot be found, so the help topic \"" +
                  reference + "\" cannot be shown.");
        return 0;
    }
    int32_t r = ShellOpenDocument(helpFile);
    if (r <= 32) {
        ShowError(
            "The help topic \"" + reference + "\" cannot be shown: " +
            (r == ShellErrNoAssociation
                 ? std::string("no viewer for the help file is installed.")
                 : "the help viewer could not be started (error " + std::to_string(r) + ")."));
    }
    return r;
}

}  // namespace

void WriteActionLog(int32_t /*level*/, std::string_view text) {
    if (ActionLogLevel <= 0) return;
    const fs::path log = fs::path(WorkDir) / std::string(kActionLogFile);
    if (FileSize(log) > int64_t{ActionLogMaxKB} * 1024) ShortenActionLog(log);
    std::ofstream out(log, std::ios::binary | std::ios::app);
    out << Utf8ToCp1252(FormatDateTime("yyyy-mm-dd hh:nn:ss", Now()) + ": " + std::string(text))
        << "\r\n";
    out.flush();
    if (!out) throw EInOutError("Cannot write the action log " + log.string());
}

void LoadErrorLog() {
    const fs::path file = fs::path(WorkDir) / std::string(kErrorLogFile);
    std::error_code ec;
    ErrorLog.Clear();
    if (fs::exists(file, ec)) ErrorLog.ReadFromXMLFile(file, kErrorLogID);
    EnsureErrorLogColumns();
}

bool LogError(std::string_view ID, std::string_view MsgKey, std::string_view Params, bool Quiet,
              TDateTime Time) {
    EnsureErrorLogColumns();
    std::string key = LowerCase(MsgKey);
    if (key.rfind("msg_", 0) == 0) key.erase(0, 4);
    int row = ErrorLog.AddRow();
    ErrorLog.SetElem(1, row, FormatDateTime("yyyymmddhhnnss", Time));
    ErrorLog.SetElem(2, row, ID);
    ErrorLog.SetElem(3, row, key);
    ErrorLog.SetElem(4, row, Params);
    // A log read from a damaged file may hold more than the limit: drop all extra rows.
    while (ErrorLog.NumRows() > std::max(ErrLogMaxEntries, 0)) ErrorLog.RemoveRow(1);
    bool saved =
        ErrorLog.SaveAsXMLFile(fs::path(WorkDir) / std::string(kErrorLogFile), kErrorLogID);
    if (!Quiet) {
        std::string msg = gTranslator ? gTranslator(std::string(MsgKey), {std::string(Params)})
                                      : std::string(MsgKey) + " " + std::string(Params);
        ShowError(msg);
    }
    return saved;
}

void SetMessageTranslator(TMessageTranslator t) { gTranslator = std::move(t); }

std::string HelpTopicReference(std::string_view topic) {
    return HomeDir + std::string(kHelpFile) + "#" + std::string(topic);
}

int32_t ShowHelpTopic(std::string_view topic) {
    return OpenHelp(HomeDir + std::string(kHelpFile), HelpTopicReference(topic));
}

void CloseAllHelp() {}

void InstallHelpKeywordHandler() {
    SetHelpKeywordHandler([](const std::string& helpFile, const std::string& keyword) {
        std::string file = helpFile.empty() ? HomeDir + std::string(kHelpFile) : helpFile;
        OpenHelp(file, file + "#" + keyword);
    });
}

}  // namespace velt
