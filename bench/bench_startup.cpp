// velt-bench-libs: Qt6::Widgets
// The whole start-up of the program, up to the moment it starts the main executable, as
// a process, side by side with a minimal Qt Widgets program that shows one window and
// quits (this program itself, run with "--minimal-window").
//
//   bench_startup [STARTVELT [DATA_DIR [RUNS]]]
// STARTVELT defaults to the build's startup/startvelt, DATA_DIR to the build's data/.
#include <fcntl.h>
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

extern char** environ;
namespace fs = std::filesystem;

namespace {

// Wall time of one run of a program until it ends, in milliseconds; -1 on failure.
double RunOnce(const std::vector<std::string>& args, const fs::path& cwd) {
    std::vector<char*> argv;
    std::vector<std::string> copy = args;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    auto t0 = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    auto t1 = std::chrono::steady_clock::now();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return std::chrono::duration<double, std::milli>(t1 - t0).count();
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
    const fs::path startvelt = argc > 1 ? fs::path(argv[1]) : build / "startup" / "startvelt";
    const fs::path data = argc > 2 ? fs::path(argv[2]) : build / "data";
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;

    // A home with the factory files and a main executable that ends at once.
    const fs::path root = fs::temp_directory_path() / ("velt_bench_startup_" + std::to_string(getpid()));
    const fs::path home = root / "home";
    fs::create_directories(home);
    fs::copy_file(startvelt, home / "startvelt");
    for (const auto& e : fs::directory_iterator(data))
        if (e.is_regular_file()) fs::copy_file(e.path(), home / e.path().filename());
    for (const char* exe : {"veltrano_64.exe", "veltrano_32.exe"}) {
        std::ofstream(home / exe) << "#!/bin/sh\nexit 0\n";
        chmod((home / exe).c_str(), 0755);
    }
    setenv("VELTRANO_REGISTRY", (root / "registry.reg").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);

    std::vector<double> ours, minimal;
    RunOnce({(home / "startvelt").string(), "/tmp/sample.velt"}, home);  // first run writes the registry
    for (int i = 0; i < runs; ++i) {
        ours.push_back(RunOnce({(home / "startvelt").string(), "/tmp/sample.velt"}, home));
        minimal.push_back(RunOnce({self.string(), "--minimal-window"}, home));
    }
    fs::remove_all(root);
    if (std::find(ours.begin(), ours.end(), -1.0) != ours.end() ||
        std::find(minimal.begin(), minimal.end(), -1.0) != minimal.end()) {
        std::printf("a run failed\n");
        return 1;
    }
    const double a = Median(ours), b = Median(minimal);
    std::printf("start-up to launch: %.1f ms, minimal Qt window: %.1f ms (median of %d)\n", a, b, runs);
    std::printf("ratio %.2f (target at most 1.50)\n", a / b);
    return 0;
}
