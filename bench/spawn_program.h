// Starting a program without a shell, for the benchmarks that time whole programs.
#pragma once

#include <spawn.h>

#include <string>
#include <vector>

extern char** environ;

// Starts args[0] with the arguments args and the file actions fa (may be null); the child's
// process id, or -1 when it could not be started.
inline pid_t SpawnProgram(const std::vector<std::string>& args,
                          const posix_spawn_file_actions_t* fa) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    return posix_spawn(&pid, argv[0], fa, nullptr, argv.data(), environ) == 0 ? pid : -1;
}
