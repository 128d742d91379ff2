// velt-bench-libs: velt_particles
// Particle analysis against OpenCV: AnalyseAndAppend (band test, labelling and the full
// measurement of every particle) beside inRange + connectedComponentsWithStats
// (4-connectivity, 32-bit labels), both on one thread, on 4096 x 4096 images. Every
// timed run happens in a forked child so that its peak memory can be read on its own.
// Also times DeleteMarkedParticles and PruneParticles on 100 000 particles.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

#include "particles/bm_particles.h"

using namespace velt;

namespace {

constexpr int kSize = 4096;
constexpr int kRepeats = 3;

// CPU time of the calling thread: the machine may be shared, and wall-clock time would
// count the waits for the processor.
double Now() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct TRun {
    double Seconds = 0;
    double PeakMB = 0;  // peak resident memory above what the child held when it started
};

double CurrentRssMB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

// Runs fn in a child process; returns its CPU time and its peak resident memory beyond
// the memory it inherited (written back through a pipe).
TRun InChild(const std::function<double()>& fn) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        double msg[2];
        msg[1] = CurrentRssMB();
        msg[0] = fn();
        ssize_t w = write(fds[1], msg, sizeof msg);
        _exit(w == sizeof msg ? 0 : 1);
    }
    close(fds[1]);
    TRun r;
    double msg[2] = {0, 0};
    if (read(fds[0], msg, sizeof msg) == sizeof msg) r.Seconds = msg[0];
    close(fds[0]);
    int status = 0;
    struct rusage ru {};
    wait4(pid, &status, 0, &ru);
    r.PeakMB = static_cast<double>(ru.ru_maxrss) / 1024.0 - msg[1];
    return r;
}

TRun Best(const std::function<double()>& fn) {
    TRun best{1e30, 0};
    for (int k = 0; k < kRepeats; ++k) {
        TRun r = InChild(fn);
        best.Seconds = std::min(best.Seconds, r.Seconds);
        best.PeakMB = std::max(best.PeakMB, r.PeakMB);
    }
    return best;
}

// Values are multiples of 1/1024 and the band ends lie between them, so that the band
// test on doubles (OpenCV) and on scaled integers (ours) select the same pixels.
struct TCase {
    std::string Name;
    TDouble2DArray Img;
    double Lo = 0, Hi = 0;
};

TCase Noise(double density, unsigned seed) {
    TCase c{"noise " + std::to_string(static_cast<int>(density * 100)) + " %",
            TDouble2DArray(kSize, kSize)};
    std::mt19937 rng(seed);
    double* p = c.Img.Data();
    for (size_t i = 0; i < c.Img.Count(); ++i) p[i] = static_cast<double>(rng() & 1023u) / 1024.0;
    c.Lo = (1024.0 * (1.0 - density) - 0.5) / 1024.0;
    c.Hi = 2.0;
    return c;
}

TCase Blobs() {
    TCase c{"large blobs", TDouble2DArray(kSize, kSize)};
    std::mt19937 rng(7);
    c.Img.Fill(0.125);
    for (int b = 0; b < 12; ++b) {
        const int cx = static_cast<int>(rng() % kSize), cy = static_cast<int>(rng() % kSize);
        const int r = 150 + static_cast<int>(rng() % 450);
        for (int x = std::max(0, cx - r); x < std::min(kSize, cx + r); ++x)
            for (int y = std::max(0, cy - r); y < std::min(kSize, cy + r); ++y)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) c.Img[x][y] = 0.875;
    }
    c.Lo = 0.5;
    c.Hi = 1.0;
    return c;
}

// A one-pixel-wide serpentine covering the image: lines along y (whole columns) or along
// x (one pixel in every column per line), joined alternately at their ends.
TCase Serpentine(bool alongY) {
    TCase c{alongY ? "serpentine along y" : "serpentine along x", TDouble2DArray(kSize, kSize)};
    for (int a = 0; a < kSize; a += 2) {
        for (int b = 0; b < kSize; ++b) (alongY ? c.Img[a][b] : c.Img[b][a]) = 1.0;
        if (a + 1 < kSize) {
            const int end = (a / 2) % 2 == 0 ? kSize - 1 : 0;
            (alongY ? c.Img[a + 1][end] : c.Img[end][a + 1]) = 1.0;
        }
    }
    c.Lo = 0.5;
    c.Hi = 1.5;
    return c;
}

double RunOurs(const TCase& c, std::vector<int64_t>* sizes) {
    TParticles p;
    int32_t cls = 0;
    const double t0 = Now();
    const int32_t n = p.AnalyseAndAppend(c.Img, TBool2DArray(), c.Lo, c.Hi, 1, cls, "C", "c");
    const double t = Now() - t0;
    if (sizes) {
        sizes->clear();
        for (int32_t i = 1; i <= n; ++i)
            sizes->push_back(static_cast<int64_t>(p.GetPartParam(i, ppSize)));
    }
    return t;
}

double RunOpenCV(const TCase& c, std::vector<int64_t>* sizes, cv::Mat* labelsOut = nullptr) {
    // Rows of the Mat are our columns (x), so OpenCV's raster order is our scan order.
    const cv::Mat src(kSize, kSize, CV_64F, const_cast<double*>(c.Img.Data()));
    const double t0 = Now();
    cv::Mat mask, labels, stats, centroids;
    cv::inRange(src, cv::Scalar(c.Lo), cv::Scalar(c.Hi), mask);
    const int n = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 4, CV_32S);
    const double t = Now() - t0;
    if (sizes) {
        sizes->clear();
        for (int k = 1; k < n; ++k) sizes->push_back(stats.at<int>(k, cv::CC_STAT_AREA));
    }
    if (labelsOut) *labelsOut = labels;
    return t;
}

void CompareCase(const TCase& c) {
    std::vector<int64_t> ours, theirs;
    RunOurs(c, &ours);
    cv::Mat cvLabels;
    RunOpenCV(c, &theirs, &cvLabels);
    const bool sameOrder = ours == theirs;
    std::vector<int64_t> a = ours, b = theirs;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    const bool sameSizes = a == b;
    const TRun o = Best([&] { return RunOurs(c, nullptr); });
    const TRun v = Best([&] { return RunOpenCV(c, nullptr); });
    std::printf("%-20s %9zu %9zu %-14s %9.1f %9.1f %6.2f %9.0f %9.0f\n", c.Name.c_str(),
                ours.size(), theirs.size(), sameSizes ? (sameOrder ? "yes (order)" : "yes") : "NO",
                o.Seconds * 1e3, v.Seconds * 1e3, o.Seconds / v.Seconds, o.PeakMB, v.PeakMB);
    std::fflush(stdout);
}

void BulkDeletion() {
    // 100 000 particles of 4 pixels on a 1000 x 1000 image; half of them go.
    const int W = 1000, H = 1000;
    TDouble2DArray img(W, H);
    int n = 0;
    for (int x = 0; x + 1 < W && n < 100000; x += 3)
        for (int y = 0; y + 1 < H && n < 100000; y += 3, ++n)
            img[x][y] = img[x + 1][y] = img[x][y + 1] = img[x + 1][y + 1] = 1.0;
    TParticles p;
    int32_t cls;
    const int32_t got = p.AnalyseAndAppend(img, TBool2DArray(), 0.5, 1.5, 1, cls, "A", "a");
    TParticles q;
    q.Assign(p);
    for (int32_t i = 1; i <= got; i += 2) p.MarkForDeletion(i, true);
    double t0 = Now();
    const int32_t left = p.DeleteMarkedParticles();
    const double tDel = Now() - t0;
    t0 = Now();
    const int32_t left2 = q.PruneParticles(pmCenterX, 0, W / 2.0);
    const double tPrune = Now() - t0;
    // One DeleteParticle is one pass over the image: the yardstick for "proportional to
    // the image size".
    TParticles one;
    one.Assign(q);
    t0 = Now();
    one.DeleteParticle(1);
    const double tOne = Now() - t0;
    std::printf("\nbulk deletion on %d particles (%d x %d image):\n", got, W, H);
    std::printf("  one DeleteParticle (a single image pass): %.1f ms\n", tOne * 1e3);
    std::printf("  DeleteMarkedParticles: %d left in %.1f ms\n", left, tDel * 1e3);
    std::printf("  PruneParticles:        %d left in %.1f ms\n", left2, tPrune * 1e3);
}

}  // namespace

// An argument that does not start with "-" selects the images whose name contains it
// (for example "noise"); other arguments are ignored.
int main(int argc, char** argv) {
    std::string filter;
    for (int i = 1; i < argc; ++i)
        if (argv[i][0] != '-') filter = argv[i];
    auto Compare = [&](TCase c) {
        if (filter.empty() || c.Name.find(filter) != std::string::npos) CompareCase(c);
    };
    cv::setNumThreads(1);
    std::printf(
        "AnalyseAndAppend vs OpenCV %s inRange + connectedComponentsWithStats "
        "(4-connected, CV_32S), %d x %d doubles, one thread, best CPU time of %d\n",
        CV_VERSION, kSize, kSize, kRepeats);
    std::printf("%-20s %9s %9s %-14s %9s %9s %6s %9s %9s\n", "image", "ours", "opencv",
                "sizes agree", "ours ms", "cv ms", "ratio", "ours MB", "cv MB");
    Compare(Noise(0.10, 1));
    Compare(Noise(0.50, 2));
    Compare(Noise(0.90, 3));
    Compare(Blobs());
    Compare(Serpentine(true));
    Compare(Serpentine(false));
    std::printf(
        "(ms: CPU time of the run; MB: peak resident memory of the run beyond the "
        "%d MB input image; ratio: ours / OpenCV)\n",
        static_cast<int>(static_cast<double>(kSize) * kSize * 8 / (1 << 20)));
    if (filter.empty() || filter == "bulk") BulkDeletion();
    return 0;
}
