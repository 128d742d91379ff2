// velt: the suite's command line.
#include <tbb/global_control.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_pipeline.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <map>

#include "cli/cli_common.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace velt::cli {

void Complain(const std::string& file, const std::string& reason) {
    // Readers' messages often begin with the file they name already: the input itself, or
    // the file that failed (the data file beside a header, a set file the input needs),
    // which exists or reads like a file name (no spaces; a dot or a slash).
    const size_t colon = reason.find(": ");
    const std::string first = reason.substr(0, colon == std::string::npos ? 0 : colon);
    std::error_code ec;
    const bool fileLike = !first.empty() && first.find_first_of(" \t") == std::string::npos &&
                          first.find_first_of("./") != std::string::npos;
    const bool named = first == file || fileLike || std::filesystem::exists(first, ec);
    std::cerr << "velt: " << (named ? reason : file + ": " + reason) << "\n";
}

bool MayWrite(const std::vector<std::string>& Files, bool Force) {
    std::error_code ec;
    for (const std::string& f : Files) {
        if (f.empty()) continue;
        if (!Force && std::filesystem::exists(f, ec)) {
            Complain(f, "exists; use --force to replace it");
            return false;
        }
        // Checked before any work, so that no output is written when another cannot be.
        const std::filesystem::path dir = std::filesystem::path(f).parent_path();
        if (!dir.empty() && !std::filesystem::is_directory(dir, ec)) {
            Complain(f, "no such directory: " + dir.string());
            return false;
        }
    }
    return true;
}

bool WriteOutput(const std::string& Path, const std::string& Bytes, bool Force) {
    if (!MayWrite({Path}, Force)) return false;
    std::string err;
    if (!WriteFileAtomic(Path, Bytes, &err)) {
        Complain(Path, "cannot be written: " + err);
        return false;
    }
    return true;
}

TProgress::TProgress(const TGlobal& g, size_t total, std::string what)
    : FTotal(total),
      FWhat(std::move(what)),
      FStart(std::chrono::steady_clock::now()),
      FShow(!g.Quiet && total > 0 && isatty(STDERR_FILENO) != 0) {}

TProgress::~TProgress() {
    // The bar leaves no trace: the line it used is cleared.
    if (FDrawn) std::fputs("\r\033[K", stderr);
}

void TProgress::Step() {
    const size_t done = ++FDone;
    if (!FShow) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - FStart < std::chrono::seconds(1) ||
        now - std::chrono::steady_clock::time_point(FLast.load()) < std::chrono::milliseconds(100))
        return;
    std::unique_lock lock(FDraw, std::try_to_lock);
    if (!lock.owns_lock()) return;
    FLast = now.time_since_epoch();
    const size_t width = 30, filled = width * done / FTotal;
    std::fprintf(stderr, "\r%s %zu/%zu [%s%s] %3zu%%", FWhat.c_str(), done, FTotal,
                 std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                 100 * done / FTotal);
    std::fflush(stderr);
    FDrawn = true;
}

void TProgress::Hide() {
    if (!FShow || isatty(STDOUT_FILENO) == 0) return;  // output elsewhere leaves the bar be
    std::lock_guard lock(FDraw);
    if (FDrawn) std::fputs("\r\033[K", stderr);
    FDrawn = false;
}

namespace {

size_t Threads(const TGlobal& g) {
    return static_cast<size_t>(g.Threads > 0 ? g.Threads : tbb::this_task_arena::max_concurrency());
}

}  // namespace

void ParallelFor(const TGlobal& g, size_t n, const std::function<void(size_t)>& Work,
                 const std::string& What) {
    TProgress progress(g, n, What);
    const auto step = [&](size_t i) {
        Work(i);
        progress.Step();
    };
    if (n <= 1 || g.Threads == 1) {
        // On the calling thread: no pool of worker threads is started for a single input.
        for (size_t i = 0; i < n; ++i) step(i);
        return;
    }
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, Threads(g));
    tbb::parallel_for(size_t{0}, n, step);
}

void ParallelInOrder(const TGlobal& g, size_t n, size_t Batch,
                     const std::function<void(size_t)>& Work,
                     const std::function<void(size_t, size_t)>& Done, const std::string& What) {
    const size_t threads = Threads(g);
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, threads);
    TProgress progress(g, n, What);
    const size_t batch = std::max<size_t>(Batch, 1);
    size_t next = 0;
    using TRange = std::pair<size_t, size_t>;
    tbb::parallel_pipeline(
        4 * threads,
        tbb::make_filter<void, TRange>(tbb::filter_mode::serial_in_order,
                                       [&](tbb::flow_control& fc) {
                                           if (next >= n) {
                                               fc.stop();
                                               return TRange{};
                                           }
                                           const TRange r{next, std::min(n, next + batch)};
                                           next = r.second;
                                           return r;
                                       }) &
            tbb::make_filter<TRange, TRange>(tbb::filter_mode::parallel,
                                             [&](TRange r) {
                                                 for (size_t i = r.first; i < r.second; ++i) {
                                                     Work(i);
                                                     progress.Step();
                                                 }
                                                 return r;
                                             }) &
            tbb::make_filter<TRange, void>(tbb::filter_mode::serial_in_order, [&](TRange r) {
                progress.Hide();
                Done(r.first, r.second);
            }));
}

namespace {

CLI::Validator AtLeast(int64_t least) {
    const std::string bound = std::to_string(least);
    return CLI::Validator(
        [least, bound](std::string& v) -> std::string {
            int64_t n = 0;
            const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
            if (ec == std::errc() && end == v.data() + v.size() && n >= least) return "";
            return "'" + v + "' is not a whole number of " + bound + " or more";
        },
        "N>=" + bound);
}

}  // namespace

const CLI::Validator kAtLeastOne = AtLeast(1), kAtLeastZero = AtLeast(0);

CLI::Option* AddPixelOption(CLI::App& sub, std::vector<int32_t>& At, const std::string& help) {
    return sub.add_option("--at", At, help + " (X,Y: column and row from 0)")
        ->delimiter(',')
        ->expected(2)
        ->check(kAtLeastZero);
}

namespace {

// j with every non-finite number replaced by its name as a string.
nlohmann::json NamedNonFinite(const nlohmann::json& j) {
    if (j.is_number_float()) {
        const double v = j.get<double>();
        if (std::isnan(v)) return "NaN";
        if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
        return j;
    }
    if (!j.is_structured()) return j;
    nlohmann::json out = j.is_array() ? nlohmann::json::array() : nlohmann::json::object();
    for (auto it = j.begin(); it != j.end(); ++it) {
        if (j.is_array())
            out.push_back(NamedNonFinite(*it));
        else
            out[it.key()] = NamedNonFinite(*it);
    }
    return out;
}

}  // namespace

std::string JsonText(const nlohmann::json& j) {
    // File names and texts from files need not be UTF-8: a bad byte becomes U+FFFD.
    return NamedNonFinite(j).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// The first word of the command line that is no option of the program (nor the value of
// --threads): the subcommand's name; "" when there is none.
std::string FirstWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--threads") {
            ++i;
            continue;
        }
        if (!a.empty() && a[0] != '-') return a;
    }
    return "";
}

// The first word when it names no subcommand; "" otherwise.
std::string UnknownSubcommand(CLI::App& app, int argc, char** argv) {
    const std::string a = FirstWord(argc, argv);
    for (const CLI::App* sub : app.get_subcommands({}))
        if (sub->check_name(a)) return "";
    return a;
}

bool AsksForHelp(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (const std::string a = argv[i]; a == "-h" || a.rfind("--help", 0) == 0) return true;
    return false;
}

// The subcommands in the order of the help, each with the name it registers under.
struct TSubcommand {
    const char* Name;
    TRunner (*Add)(CLI::App&, const TGlobal&);
};
constexpr TSubcommand kSubcommands[] = {{"info", AddInfo},
                                        {"check", AddCheck},
                                        {"detect", AddDetect},
                                        {"lines", AddLines},
                                        {"convert", AddConvert},
                                        {"spectrum", AddSpectrum},
                                        {"particles", AddParticles},
                                        {"classify", AddClassify},
                                        {"pca", AddPca},
                                        {"brand", AddBrand},
                                        {"keygen", AddKeyGen},
                                        {"sign", AddSign},
                                        {"map", AddMap}};

size_t EditDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        size_t diag = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t up = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diag + (a[i - 1] != b[j - 1] ? 1 : 0)});
            diag = up;
        }
    }
    return row[b.size()];
}

// "; did you mean 'info'?" for a subcommand at most two edits away.
std::string Suggestion(CLI::App& app, const std::string& word) {
    std::string best;
    size_t bestDist = 3;
    for (const CLI::App* sub : app.get_subcommands({}))
        if (const size_t d = EditDistance(word, sub->get_name()); d < bestDist) {
            bestDist = d;
            best = sub->get_name();
        }
    return best.empty() ? "" : "; did you mean '" + best + "'?";
}

}  // namespace

}  // namespace velt::cli

namespace {

// Runs a subcommand so that no exception ends the program: the system's own exceptions name
// their file and count as a failed input (status 1); anything else is reported under the
// subcommand's name with status 2.
int RunGuarded(const std::string& Name, const velt::cli::TRunner& Run) {
    using namespace velt::cli;
    try {
        return Run();
    } catch (const velt::Exception& e) {
        std::cout.flush();
        std::cerr << "velt: " << e.what() << "\n";
        return kExitFailed;
    } catch (const std::exception& e) {
        std::cout.flush();
        Complain(Name, std::string("unexpected error: ") + e.what());
    } catch (...) {
        std::cout.flush();
        Complain(Name, "unexpected error of an unknown kind");
    }
    return kExitUsage;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace velt::cli;
    CLI::App app{
        "velt: look at, check, convert and analyse the files of the Veltrano suite.\n"
        "Example: velt info cube.velt spectra.scl --json"};
    app.set_version_flag("--version", std::string("velt ") + VELT_VERSION);
    app.require_subcommand(1);
    DescribeConventions(app);
    app.fallthrough();  // --threads and --quiet also after the subcommand
    TGlobal g;
    app.add_flag("-q,--quiet", g.Quiet, "no progress display");
    app.add_option("--threads", g.Threads, "worker threads (default: all cores)")
        ->check(CLI::Range(1, 1024));
    // Only the subcommands the command line can need, as building their options is most of
    // the program's own start: the one it names; else all, for the help and for the
    // suggestion to an unknown word; none for --version or a usage error of the program.
    const std::string word = FirstWord(argc, argv);
    const bool named = std::any_of(std::begin(kSubcommands), std::end(kSubcommands),
                                   [&](const TSubcommand& s) { return word == s.Name; });
    const bool all = !named && (!word.empty() || AsksForHelp(argc, argv));
    std::map<CLI::App*, TRunner> runners;
    for (const TSubcommand& s : kSubcommands) {
        if (!all && word != s.Name) continue;
        const size_t before = app.get_subcommands({}).size();
        TRunner r = s.Add(app, g);
        runners[app.get_subcommands({})[before]] = std::move(r);
    }
    if (const std::string unknown = UnknownSubcommand(app, argc, argv); !unknown.empty()) {
        std::cerr << "velt: '" << unknown << "' is not a subcommand" << Suggestion(app, unknown)
                  << " (velt --help lists them)\n";
        return kExitUsage;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        const int rc = app.exit(e);
        return rc == 0 ? kExitOk : kExitUsage;
    }
    for (auto& [sub, run] : runners)
        if (sub->parsed()) return RunGuarded(sub->get_name(), run);
    return kExitUsage;
}
