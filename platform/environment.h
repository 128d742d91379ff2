// Process-wide environment values that the data units read; the start-up fills them.
// Directories end with the path separator once set.
#pragma once

#include <filesystem>
#include <string>

namespace velt {

extern std::string HomeDir;     // directory of the running executable
extern std::string WorkDir;     // the user's working directory
extern std::string DBDir;       // databases
extern std::string ScratchDir;  // temporary files
extern std::string ScriptDir;   // scripts
extern std::string OESLinesDB;  // file name of the emission-line database

// The running program's own file, symbolic links resolved; empty when the system cannot
// tell.
std::filesystem::path OwnExecutable();

// An installed suite keeps its programs in <prefix>/bin, its shared files (factory data,
// samples) in <prefix>/share/veltrano, the workbench in <prefix>/libexec/veltrano and the
// modules its programs load on first need in <prefix>/lib/veltrano (the install directories
// chosen at configure time, as paths relative to the programs; the build tree keeps its
// modules at the same place relative to its programs).
// The shared files for a program in BinDir; empty when BinDir is not the program
// directory of an installed suite (no such directory beside it).
std::filesystem::path InstalledDataDir(const std::filesystem::path& BinDir);
// The installed workbench for a program in BinDir (whether it exists or not).
std::filesystem::path InstalledMainProgram(const std::filesystem::path& BinDir);
// The directory of the modules for a program in BinDir (whether it exists or not).
std::filesystem::path InstalledModuleDir(const std::filesystem::path& BinDir);

}  // namespace velt
