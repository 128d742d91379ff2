// Shell start of a detached process with an argument vector and the shell's result codes.
#include "platform/shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <vector>

extern char** environ;

namespace velt {
namespace fs = std::filesystem;

std::vector<std::string> SplitCommandLine(std::string_view s) {
    std::vector<std::string> args;
    std::string cur;
    bool inQuote = false;
    bool haveArg = false;
    size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if ((c == ' ' || c == '\t') && !inQuote) {
            if (haveArg) args.push_back(std::move(cur));
            cur.clear();
            haveArg = false;
            ++i;
        } else if (c == '\\') {
            size_t j = i;
            while (j < s.size() && s[j] == '\\') ++j;
            size_t nb = j - i;
            haveArg = true;
            if (j < s.size() && s[j] == '"') {
                cur.append(nb / 2, '\\');
                if (nb % 2 == 1) {
                    cur += '"';
                    ++j;
                }
            } else {
                cur.append(nb, '\\');
            }
            i = j;
        } else if (c == '"') {
            haveArg = true;
            if (inQuote && i + 1 < s.size() && s[i + 1] == '"') {
                cur += '"';
                i += 2;
            } else {
                inQuote = !inQuote;
                ++i;
            }
        } else {
            cur += c;
            haveArg = true;
            ++i;
        }
    }
    if (haveArg) args.push_back(std::move(cur));
    return args;
}

std::string QuoteArgument(std::string_view arg) {
    std::string out = "\"";
    size_t nb = 0;
    for (char c : arg) {
        if (c == '\\') {
            ++nb;
            continue;
        }
        // Backslashes count only before a quote: double them there, and escape the quote.
        if (c == '"') {
            out.append(2 * nb + 1, '\\');
        } else {
            out.append(nb, '\\');
        }
        nb = 0;
        out += c;
    }
    out.append(2 * nb, '\\');  // they stand before the closing quote
    out += '"';
    return out;
}

namespace {

int32_t CodeOfErrno(int err) {
    switch (err) {
        case ENOENT:
            return ShellErrFileNotFound;
        case ENOTDIR:
        case ELOOP:
        case ENAMETOOLONG:
            return ShellErrPathNotFound;
        case EACCES:
        case EPERM:
        case ETXTBSY:
            return ShellErrAccessDenied;
        case ENOEXEC:
        case EISDIR:
            return ShellErrNoAssociation;
        case ENOMEM:
        case E2BIG:
            return ShellErrOutOfMemory;
        default:
            return ShellErrOutOfResources;
    }
}

// What the shell would answer before starting anything.
int32_t CheckFile(const std::string& file) {
    if (file.empty()) return ShellErrFileNotFound;
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) {
        int err = errno;
        if (err != ENOENT) return CodeOfErrno(err);
        std::error_code ec;
        fs::path dir = fs::path(file).parent_path();
        if (!dir.empty() && !fs::is_directory(dir, ec)) return ShellErrPathNotFound;
        return ShellErrFileNotFound;
    }
    if (!S_ISREG(st.st_mode)) return ShellErrNoAssociation;
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return ShellErrNoAssociation;
    if (::access(file.c_str(), X_OK) != 0) return ShellErrAccessDenied;
    return ShellOk;
}

std::string FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        size_t colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        if (!dir.empty()) {
            std::string candidate = dir + "/" + name;
            if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return {};
}

}  // namespace

int32_t ShellOpen(const std::string& file, const std::string& params,
                  const std::string& directory) {
    int32_t check = CheckFile(file);
    if (check <= 32) return check;
    std::error_code ec;
    if (!directory.empty() && !fs::is_directory(directory, ec)) return ShellErrPathNotFound;

    std::vector<std::string> args = SplitCommandLine(params);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(file.c_str()));
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    // The program gets its own session, no input, default signal handling; posix_spawn
    // shares our memory until the exec instead of copying it (as fork would), and reports
    // a failed exec as its result.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr,
                             POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    int err = ::posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (err != 0) return CodeOfErrno(err);
    // Nobody waits for the program; this thread collects its exit so it never stays a
    // zombie of a long-running caller. The program runs already: a thread that cannot be
    // had only leaves the zombie until this process ends, and the start still succeeded.
    try {
        std::thread([pid] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (const std::system_error&) {
    }
    return ShellOk;
}

int32_t ShellOpenDocument(const std::string& document) {
    std::error_code ec;
    if (!fs::exists(document, ec)) {
        fs::path dir = fs::path(document).parent_path();
        return (!dir.empty() && !fs::is_directory(dir, ec)) ? ShellErrPathNotFound
                                                            : ShellErrFileNotFound;
    }
    std::string viewer = FindInPath("xdg-open");
    if (viewer.empty()) return ShellErrNoAssociation;
    return ShellOpen(viewer, QuoteArgument(document));
}

}  // namespace velt
