// Unit commdata_home: the layout of a home directory and the user's home of an installed
// suite.
#include "startup/commdata_home.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <system_error>

#include "platform/environment.h"
#include "platform/files.h"

namespace velt {
namespace fs = std::filesystem;

namespace {

// True when both files exist with the same size and modification time: the layout's
// copies keep their source's date, so such a file is the copy made from that source.
bool SameSizeAndDate(const fs::path& a, const fs::path& b) {
    struct stat sa {};
    struct stat sb {};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) return false;
    return sa.st_size == sb.st_size && sa.st_mtim.tv_sec == sb.st_mtim.tv_sec &&
           sa.st_mtim.tv_nsec == sb.st_mtim.tv_nsec;
}

// True when both files can be read and hold the same bytes.
bool SameBytes(const fs::path& a, const fs::path& b) {
    if (FileSize(a) != FileSize(b)) return false;
    std::string x, y;
    return ReadFileBytes(a, x) && ReadFileBytes(b, y) && x == y;
}

bool Fail(std::string& Error, const fs::path& file, const std::string& reason) {
    Error = file.string() + ": " + reason;
    return false;
}

// Copies from into to (keeping the date) unless to already is that copy.
bool CopyIfChanged(const fs::path& from, const fs::path& to, std::string& Error) {
    if (SameSizeAndDate(from, to)) return true;
    return CopyFileKeepDate(from, to) || Fail(Error, to, "cannot be written");
}

// A temporary name beside a program's place, of this process alone: two starts laying out
// one home at the same time never rename each other's copy.
fs::path StagingName(const fs::path& to) {
    return to.parent_path() / ("." + to.filename().string() + ".new." + std::to_string(::getpid()));
}

// Copies a program to the temporary name tmp beside its place, executable.
bool StageProgram(const fs::path& from, const fs::path& tmp, std::string& Error) {
    if (!CopyFileKeepDate(from, tmp)) return Fail(Error, tmp, "cannot be written");
    std::error_code ec;
    fs::permissions(tmp,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec,
                    ec);
    return !ec || Fail(Error, tmp, ec.message());
}

// Renames a staged copy over its target; a copy that cannot take its place goes.
bool RenameStaged(const fs::path& tmp, const fs::path& to, std::string& Error) {
    std::error_code ec;
    fs::rename(tmp, to, ec);
    if (!ec) return true;
    const std::string reason = ec.message();
    fs::remove(tmp, ec);
    return Fail(Error, to, "cannot be replaced: " + reason);
}

// Installs a program under its name by renaming a staged copy over it.
bool InstallProgram(const fs::path& from, const fs::path& to, std::string& Error) {
    if (SameSizeAndDate(from, to)) return true;
    const fs::path tmp = StagingName(to);
    return StageProgram(from, tmp, Error) && RenameStaged(tmp, to, Error);
}

// The workbench as the 64-bit main executable, unless the user keeps one of their own.
bool LayOutMainProgram(const fs::path& from, const fs::path& Home, std::string& Error,
                       std::string* Note) {
    const fs::path main = Home / kLaidOutMainExe;
    const fs::path mark = Home / kLaidOutMainMark;
    std::error_code ec;
    if (SameSizeAndDate(from, main)) return true;
    if (fs::exists(main, ec) && !(fs::is_regular_file(mark, ec) && SameBytes(main, mark))) {
        if (Note) *Note = "keeping your own " + main.string();
        return true;
    }
    const fs::path tmp = StagingName(main);
    if (!StageProgram(from, tmp, Error)) return false;
    if (!CopyFileKeepDate(tmp, mark)) {
        fs::remove(tmp, ec);
        return Fail(Error, mark, "cannot be written");
    }
    return RenameStaged(tmp, main, Error);
}

bool IsBuildFile(const std::string& name) {
    auto endsWith = [&name](const std::string& tail) {
        return name.size() >= tail.size() &&
               name.compare(name.size() - tail.size(), tail.size(), tail) == 0;
    };
    return name == "Makefile" || endsWith(".cmake") || endsWith(".ninja");
}

// The regular files of dir, sorted by name.
std::vector<fs::path> RegularFiles(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file(ec)) files.push_back(it->path());
    std::sort(files.begin(), files.end());
    return files;
}

bool LayOutFactoryFiles(const fs::path& factory, const fs::path& Home, std::string& Error) {
    std::error_code ec;
    if (fs::equivalent(factory, Home, ec)) return true;  // the home is the factory itself
    for (const fs::path& f : RegularFiles(factory)) {
        const std::string name = f.filename().string();
        if (IsBuildFile(name)) continue;
        const fs::path to = Home / name;
        // The working copy of the line database is the user's: only a new home gets it.
        if (name == "veltdb_libs.bin" && fs::exists(to, ec)) continue;
        if (!CopyIfChanged(f, to, Error)) return false;
    }
    const fs::path samples = factory / "samples";
    if (!fs::is_directory(samples, ec)) return true;
    fs::create_directories(Home / "samples", ec);
    if (ec) return Fail(Error, Home / "samples", ec.message());
    for (const fs::path& f : RegularFiles(samples))
        if (!CopyIfChanged(f, Home / "samples" / f.filename(), Error)) return false;
    return true;
}

}  // namespace

bool LayOutHome(const THomeSources& Src, const fs::path& Home, std::string& Error,
                std::string* Note) {
    std::error_code ec;
    fs::create_directories(Home, ec);
    if (!fs::is_directory(Home, ec)) return Fail(Error, Home, "cannot be created");
    if (!Src.StartProgram.empty() && !InstallProgram(Src.StartProgram, Home / "startvelt", Error))
        return false;
    if (!Src.MainProgram.empty() && fs::is_regular_file(Src.MainProgram, ec) &&
        !LayOutMainProgram(Src.MainProgram, Home, Error, Note))
        return false;
    return Src.FactoryDir.empty() || LayOutFactoryFiles(Src.FactoryDir, Home, Error);
}

std::string UserHomeDir() {
    fs::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && fs::path(xdg).is_absolute()) {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw ? pw->pw_dir : "/";
        }
        base = fs::path(home) / ".local" / "share";
    }
    return IncludeTrailingPathDelimiter((base / "veltrano").string());
}

std::string HomeDirFor(const std::string& ExeDir) {
    return InstalledDataDir(ExeDir).empty() ? ExeDir : UserHomeDir();
}

bool EnterInstalledHome(const std::string& ExeDir, std::vector<std::string>& Args,
                        std::string& Error) {
    const fs::path shared = InstalledDataDir(ExeDir);
    if (shared.empty()) return true;
    const std::string home = UserHomeDir();
    std::string note;
    if (!LayOutHome({{}, InstalledMainProgram(ExeDir), shared}, home, Error, &note)) return false;
    if (!note.empty()) std::cerr << "startvelt: " << note << "\n";
    // A file named relative to where the user started the program still names that file.
    std::error_code ec;
    if (!Args.empty() && fs::path(Args[0]).is_relative() && fs::exists(Args[0], ec))
        Args[0] = fs::absolute(Args[0], ec).string();
    fs::current_path(home, ec);
    return !ec || Fail(Error, home, ec.message());
}

}  // namespace velt
