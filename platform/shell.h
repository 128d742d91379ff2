// Shell start: the "open" of a file as a new, detached process with an argument vector.
//
// Nothing ever goes through a command interpreter: the parameter string is split into
// arguments by the Windows command-line rules (so a quoted path with blanks stays one
// argument) and handed to the program directly. Results follow the shell's codes: a
// value above 32 is success, otherwise one of the ShellErr* codes below.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// Show commands of the shell; a desktop process here chooses its own window state, so
// they are accepted for the callers' sake and do not change the start.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;

// Result of a successful start (any value above 32 means success).
inline constexpr int32_t ShellOk = 42;
inline constexpr int32_t ShellErrOutOfResources = 0;
inline constexpr int32_t ShellErrFileNotFound = 2;
inline constexpr int32_t ShellErrPathNotFound = 3;
inline constexpr int32_t ShellErrAccessDenied = 5;
inline constexpr int32_t ShellErrOutOfMemory = 8;
inline constexpr int32_t ShellErrNoAssociation = 31;

// Splits a parameter string as a Windows program's start-up code does for the arguments
// after the program name: blanks and tabs separate arguments outside double quotes; 2n
// backslashes before a quote give n backslashes and the quote opens or closes a quoted
// part, 2n+1 backslashes before a quote give n backslashes and a literal quote;
// backslashes elsewhere are literal; "" inside a quoted part is a literal quote.
std::vector<std::string> SplitCommandLine(std::string_view params);

// The argument enclosed in double quotes so that SplitCommandLine gives it back unchanged
// as one argument, whatever it contains. For a text without double quotes and without
// a trailing backslash this is just '"' + arg + '"'.
std::string QuoteArgument(std::string_view arg);

// Starts file as a detached process (it outlives the caller; no zombie is left) with the
// arguments of params. directory, when not empty, becomes its working directory. Returns
// ShellOk, or 2 when the file does not exist, 3 when a directory of its path does not
// exist, 5 when access is denied, 31 when it is not an executable program (for example
// a document or a directory), 8 or 0 when the system lacks memory or resources.
int32_t ShellOpen(const std::string& file, const std::string& params,
                  const std::string& directory = "");

// Opens a document (help file, web page, folder) with the desktop's viewer for its type
// ("xdg-open"); ShellErrNoAssociation when no viewer program is installed, else the
// codes of ShellOpen for the file itself.
int32_t ShellOpenDocument(const std::string& document);

}  // namespace velt
