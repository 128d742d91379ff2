// Unit commdata_home: the layout of a home directory and the user's home of an installed
// suite.
//
// A home holds the start-up program, the workbench as the 64-bit main executable
// "veltrano_64.exe", the factory files and the samples. The same rule lays out a
// developer's home from a build tree (scripts/layout_home.sh runs tools/velthome) and,
// on the first start of an installed suite, the user's home from the installed files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace velt {

// What a home is laid out from. Empty paths are left out.
struct THomeSources {
    std::filesystem::path StartProgram;  // copied as "startvelt"
    std::filesystem::path MainProgram;   // laid out as "veltrano_64.exe" when it exists
    std::filesystem::path FactoryDir;    // its regular files, and "samples/" beside them
};

// Name of the main executable the layout installs, and of the mark that holds a copy of
// what it installed last time.
inline constexpr const char* kLaidOutMainExe = "veltrano_64.exe";
inline constexpr const char* kLaidOutMainMark = ".veltrano_64.exe.installed";

// Lays out Home (created with its parents when missing):
// - StartProgram becomes Home/startvelt (mode 0755, replaced by renaming, so a copy that is
//   still running is not disturbed);
// - MainProgram becomes Home/veltrano_64.exe, unless the user keeps an executable of their
//   own there: only a file that is byte for byte the copy installed last time (the mark) is
//   replaced; a kept file is named in *Note;
// - every regular file of FactoryDir goes into Home, replacing an older copy, except the
//   working copy of the emission-line database "veltdb_libs.bin", which only a new home
//   gets; build files (*.cmake, *.ninja, Makefile) are skipped;
// - the regular files of FactoryDir/samples go into Home/samples.
// Files whose size and modification time already match their source are not copied again
// (every copy keeps the source's date). False with the file and the reason in Error.
bool LayOutHome(const THomeSources& Src, const std::filesystem::path& Home, std::string& Error,
                std::string* Note = nullptr);

// The user's home of an installed suite: $XDG_DATA_HOME/veltrano/, or
// $HOME/.local/share/veltrano/ when XDG_DATA_HOME is unset or not an absolute path; with
// its trailing separator.
std::string UserHomeDir();

// Where a program in ExeDir keeps its home (with the trailing separator): ExeDir itself,
// or UserHomeDir() when ExeDir is the program directory of an installed suite.
std::string HomeDirFor(const std::string& ExeDir);

// For the start-up program of an installed suite in ExeDir: lays out the user's home from
// the installed files (the workbench and the shared files; the start-up program itself
// stays where it is installed), makes a relative file argument absolute and makes the home
// the current directory, so the program runs there as it does in a home of its own.
// Nothing for a program that is not installed. False with the reason in Error.
bool EnterInstalledHome(const std::string& ExeDir, std::vector<std::string>& Args,
                        std::string& Error);

}  // namespace velt
