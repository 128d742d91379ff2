// The peer side of the file benchmarks: runs a peer script with Debian's python3 (which
// has python3-numpy, whatever python3 comes first in PATH) and reads its result lines
// ("numpy <version> save <s> load <s> cpu <s> <s>").
#pragma once

#include <time.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

using BenchClock = std::chrono::steady_clock;

inline double Seconds(BenchClock::time_point a, BenchClock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// CPU time of this process: on a shared machine it is steadier than the wall clock.
inline double CpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct TNumpyTimes {
    char Version[64] = {0};
    double Save = 0, Load = 0, SaveCpu = 0, LoadCpu = 0;
};

// Runs a peer script (args: its path and its arguments) and hands each line it prints to
// take, which says whether the line held a result; the count of such lines, -1 when the
// script failed.
inline int RunPeerLines(const std::string& args, const std::function<bool(const char*)>& take) {
    FILE* p = ::popen(("/usr/bin/python3 " + args).c_str(), "r");
    char line[512] = {0};
    int found = 0;
    while (p && std::fgets(line, sizeof line, p))
        if (take(line)) ++found;
    return (p ? ::pclose(p) : -1) == 0 ? found : -1;
}

// Runs a peer script that prints the line "<name> <version> save <s> load <s> cpu <s> <s>".
// False (with a message) when it fails.
inline bool RunPeer(const std::string& name, const std::string& args, TNumpyTimes& t) {
    const std::string pattern = name + " %63s save %lf load %lf cpu %lf %lf";
    const int found = RunPeerLines(args, [&](const char* line) {
        return std::sscanf(line, pattern.c_str(), t.Version, &t.Save, &t.Load, &t.SaveCpu,
                           &t.LoadCpu) == 5;
    });
    if (found < 1) std::fprintf(stderr, "%s peer failed\n", name.c_str());
    return found >= 1;
}

// Prints a peer's times and the ratios peer / ours (above 1: we are faster).
inline void PrintPeerComparison(const char* name, const TNumpyTimes& np, double save,
                                double saveCpu, double load, double loadCpu) {
    std::printf("%s %-6s save %8.3f s (cpu %7.3f s)  load %8.3f s (cpu %7.3f s)\n", name,
                np.Version, np.Save, np.SaveCpu, np.Load, np.LoadCpu);
    std::printf("ratio save (%s / velt): %.1fx wall, %.1fx cpu\n", name, np.Save / save,
                np.SaveCpu / saveCpu);
    std::printf("ratio load (%s / velt): %.1fx wall, %.1fx cpu\n", name, np.Load / load,
                np.LoadCpu / loadCpu);
}
