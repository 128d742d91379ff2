// velt-bench-libs: Qt6::Widgets
// The whole start-up of the program, up to the moment it starts the main executable, as
// a process, side by side with a minimal Qt Widgets program that shows one window and
// quits (this program itself, run with "--minimal-window"). The main executable is a
// stand-in that announces its start through a FIFO; the time to the program's own end
// (after the launch) is printed too.
//
//   bench_startup [STARTVELT [DATA_DIR [RUNS]]]
// STARTVELT defaults to the build's startup/startvelt, DATA_DIR to the build's data/
// (also when given as "").
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/spawn_program.h"

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

struct TRunTimes {
    double Launch = -1;  // until the stand-in main executable started (-1: never)
    double End = -1;     // until the program ended (-1: failed)
};

// One run of a program. announce: the reading end of the stand-in's FIFO, or -1.
TRunTimes RunOnce(const std::vector<std::string>& args, const fs::path& cwd, int announce) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    TRunTimes t;
    const auto t0 = Clock::now();
    const pid_t pid = SpawnProgram(args, &fa);
    posix_spawn_file_actions_destroy(&fa);
    if (pid < 0) return t;
    if (announce >= 0) {
        pollfd p{announce, POLLIN, 0};
        if (poll(&p, 1, 10000) == 1) {
            t.Launch = Ms(t0, Clock::now());
            char c = 0;
            while (read(announce, &c, 1) == 1) {
            }
        }
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) t.End = Ms(t0, Clock::now());
    return t;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--minimal-window") {
        QApplication app(argc, argv);
        QWidget w;
        w.setWindowTitle("minimal");
        w.show();
        QTimer::singleShot(0, &app, &QApplication::quit);
        return app.exec();
    }
    const fs::path self = fs::canonical("/proc/self/exe");
    const fs::path build = self.parent_path().parent_path();
    // An empty argument takes the default.
    const fs::path startvelt =
        argc > 1 && *argv[1] ? fs::path(argv[1]) : build / "startup" / "startvelt";
    const fs::path data = argc > 2 && *argv[2] ? fs::path(argv[2]) : build / "data";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;

    // A home with the factory files and a main executable that announces its start and
    // ends at once.
    const fs::path root =
        fs::temp_directory_path() / ("velt_bench_startup_" + std::to_string(getpid()));
    const fs::path home = root / "home";
    const fs::path fifo = root / "launched.fifo";
    fs::create_directories(home);
    fs::copy_file(startvelt, home / "startvelt");
    for (const auto& e : fs::directory_iterator(data))
        if (e.is_regular_file()) fs::copy_file(e.path(), home / e.path().filename());
    for (const char* exe : {"veltrano_64.exe", "veltrano_32.exe"}) {
        std::ofstream(home / exe) << "#!/bin/sh\nprintf x > '" << fifo.string() << "'\n";
        chmod((home / exe).c_str(), 0755);
    }
    // Our own writer keeps the FIFO from reporting a hang-up between the runs.
    if (mkfifo(fifo.c_str(), 0600) != 0) return 1;
    const int announce = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    const int keepOpen = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (announce < 0 || keepOpen < 0) return 1;
    setenv("VELTRANO_REGISTRY", (root / "registry.reg").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<double> launch, end, minimal;
    const std::vector<std::string> ours = {(home / "startvelt").string(), "/tmp/sample.velt"};
    RunOnce(ours, home, announce);  // the first run writes the registry
    bool ok = true;
    for (int i = 0; i < runs; ++i) {
        const TRunTimes a = RunOnce(ours, home, announce);
        const TRunTimes b = RunOnce({self.string(), "--minimal-window"}, home, -1);
        ok = ok && a.Launch >= 0 && a.End >= 0 && b.End >= 0;
        launch.push_back(a.Launch);
        end.push_back(a.End);
        minimal.push_back(b.End);
    }
    close(announce);
    close(keepOpen);
    fs::remove_all(root);
    if (!ok) {
        std::printf("a run failed\n");
        return 1;
    }
    const double a = Median(launch), e = Median(end), b = Median(minimal);
    std::printf(
        "start-up to launch: %.1f ms (to its end %.1f ms), minimal Qt window: %.1f ms "
        "(median of %d)\n",
        a, e, b, runs);
    std::printf("ratio %.2f (target at most 1.50); to the end %.2f\n", a / b, e / b);
    return 0;
}
