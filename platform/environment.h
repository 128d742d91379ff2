// Process-wide environment values that the data units read; the start-up fills them.
// Directories end with the path separator once set.
#pragma once

#include <string>

namespace velt {

extern std::string HomeDir;     // directory of the running executable
extern std::string WorkDir;     // the user's working directory
extern std::string DBDir;       // databases
extern std::string ScratchDir;  // temporary files
extern std::string ScriptDir;   // scripts
extern std::string OESLinesDB;  // file name of the emission-line database

}  // namespace velt
