// The suite's action log (what the user did, bounded in size), its error log (a table
// file bounded in entries) and the display of help topics.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/containers.h"
#include "platform/rltable.h"

namespace velt {

inline constexpr std::string_view kActionLogFile = "velt_actionlog.txt";  // in WorkDir
inline constexpr std::string_view kActionLogTemp = "$$ACTLOGTEMP.TXT";    // in ScratchDir
inline constexpr std::string_view kErrorLogFile = "velt_errlog.xml";      // in WorkDir
inline constexpr std::string_view kErrorLogID = "VELTERRLOG";
// The help: the suite's README, a factory file laid out in HomeDir.
inline constexpr std::string_view kHelpFile = "README.md";

// Appends "yyyy-MM-dd HH:mm:ss: " + text to WorkDir + "velt_actionlog.txt" while
// ActionLogLevel is above 0 (level itself is not used). A log larger than ActionLogMaxKB
// kilobytes first loses the older half of its lines (the kept lines also go to
// ScratchDir + "$$ACTLOGTEMP.TXT"). Raises EInOutError when the log cannot be written.
void WriteActionLog(int32_t level, std::string_view text);

// The error log: columns "Date/Time", "Error ID", "Error Description", "Parameters".
extern TRLData ErrorLog;

// Loads WorkDir + "velt_errlog.xml" (identifier "VELTERRLOG") into ErrorLog, or sets up
// the empty table when the file does not exist. A damaged or foreign file leaves the
// table as far as it could be read, with the four columns; the next entry rewrites it.
void LoadErrorLog();

// Adds an entry (time as "YYYYMMDDhhmmss", id, the message key in lower case without a
// leading "msg_", the parameter text), drops the oldest entries beyond ErrLogMaxEntries
// and saves the log. Unless quiet, shows the translated message (parameter 1: Params) in
// an error dialog with OK. Returns false when the file could not be written.
bool LogError(std::string_view ID, std::string_view MsgKey, std::string_view Params, bool Quiet,
              TDateTime Time);

// Translation of a message key with its parameters, for LogError's dialog. The start-up
// installs the translation engine here once it exists; without one the key itself is
// shown, followed by the parameter text.
using TMessageTranslator =
    std::function<std::string(const std::string& key, const std::vector<std::string>& params)>;
void SetMessageTranslator(TMessageTranslator t);

// Opens the help file HomeDir + "README.md" through the shell start with the desktop's
// viewer (the topic names what was asked for in the messages). A missing help file or viewer is
// reported in an error dialog. Returns the shell's result (above 32 on success), 0 when the help
// file does not exist.
int32_t ShowHelpTopic(std::string_view topic);
// The help reference of a topic: HomeDir + "README.md#" + topic.
std::string HelpTopicReference(std::string_view topic);
// The help viewer is a separate desktop program started through the shell; its windows
// belong to it and are closed by the user, so there is nothing to close from here.
void CloseAllHelp();
// Makes the Help buttons of the message dialogs open their topics through ShowHelpTopic.
void InstallHelpKeywordHandler();

}  // namespace velt
