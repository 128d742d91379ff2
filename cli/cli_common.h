// Shared parts of the velt subcommands: options every command has, messages, exit
// status, output files and the parallel loop over inputs.
#pragma once

#include <CLI/CLI.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "formats/bm_formats.h"

namespace velt::cli {

// Exit status: 0 success, 1 an input failed, 2 usage error or any other failure.
constexpr int kExitOk = 0, kExitFailed = 1, kExitUsage = 2;

// Options of the whole program.
struct TGlobal {
    bool Quiet = false;
    int Threads = 0;  // 0: all cores
};

// "velt: FILE: reason" on standard error.
void Complain(const std::string& file, const std::string& reason);

// True when every file of an output may be written: none exists, or Force. Otherwise
// false after naming the first that exists. Empty names are skipped.
bool MayWrite(const std::vector<std::string>& Files, bool Force);

// Writes Bytes to Path atomically; refuses an existing file without Force. False (after a
// message) on failure.
bool WriteOutput(const std::string& Path, const std::string& Bytes, bool Force);

// A progress bar on standard error for work of Total steps: drawn only when standard error
// is a terminal, without --quiet, and once the work has taken longer than a second;
// redrawn at most ten times a second and cleared at the end. Step may be called from any
// thread.
class TProgress {
public:
    TProgress(const TGlobal& g, size_t Total, std::string What);
    ~TProgress();
    TProgress(const TProgress&) = delete;
    TProgress& operator=(const TProgress&) = delete;
    void Step();
    // Clears the bar before output to standard output when that is a terminal too; the next
    // step draws it again.
    void Hide();

private:
    const size_t FTotal;
    const std::string FWhat;
    const std::chrono::steady_clock::time_point FStart;
    const bool FShow;
    std::atomic<size_t> FDone{0};
    std::atomic<std::chrono::steady_clock::duration> FLast{};
    std::mutex FDraw;
    bool FDrawn = false;
};

// Runs Work(i) for i in 0 .. n-1 on the configured threads with a progress bar (What names
// the steps); the results are kept by the caller per index, so output order equals input
// order.
void ParallelFor(const TGlobal& g, size_t n, const std::function<void(size_t)>& Work,
                 const std::string& What = "files");

// Runs Work(i) for i in 0 .. n-1 on the configured threads, in batches of Batch steps, and
// Done(first, end) for the steps first .. end-1 as soon as they and all before them are
// finished: in order, one call at a time, while later batches run. At most a few batches a
// thread are under way, so results kept per step can be released in Done. Progress as
// ParallelFor; exceptions of Work or Done end the run and reach the caller.
void ParallelInOrder(const TGlobal& g, size_t n, size_t Batch,
                     const std::function<void(size_t)>& Work,
                     const std::function<void(size_t, size_t)>& Done,
                     const std::string& What = "files");

// Checks of whole numbers with short messages ("0 is not 1 or more"); CLI11's own number
// checks print their bounds with hundreds of digits.
extern const CLI::Validator kAtLeastOne, kAtLeastZero;

// Adds "--at X,Y", a 0-based pixel position of a cube, into At (two values, none when absent).
CLI::Option* AddPixelOption(CLI::App& sub, std::vector<int32_t>& At, const std::string& help);

// Recognises a start-up file by its content (branding definition with its digest and
// pictures checked, language file, registry file, palette, LIBS line descriptor file) and
// summarises it into s with its kind's name; false for any other file.
bool SummariseStartupFile(const std::string& file, TFileSummary& s, std::string& kind);

// One line of JSON text for j: non-finite numbers are written as the strings "NaN",
// "Infinity" and "-Infinity" (JSON has no such numbers), bytes that are not UTF-8 as U+FFFD,
// everything else as dump() does.
std::string JsonText(const nlohmann::json& j);

// ---- Conventions of every subcommand (cli_conventions.cpp) ----
//
// Standard output: text for people by default; --json prints one JSON object a line (a
// file, a spectrum or a run), each with its shape's name in "schema" ("veltrano-info/1")
// and described by cli/schema/veltrano-NAME.schema.json; --csv prints CSV rows. Files a
// subcommand writes are named by options: -o/--output for the main one, --table for a
// particle table. Pixel positions (--at X,Y) count from 0, numbers of bands, layers,
// ranges, classes, masks and components from 1.

// Puts these conventions into the program's help.
void DescribeConventions(CLI::App& app);

// Help of the --json flags.
constexpr const char* kJsonHelp = "print JSON, one object";
// Version of the JSON shapes: it grows when a key changes its meaning or goes away.
constexpr int kJsonSchemaVersion = 1;

// "veltrano-NAME/1": the name of the JSON shape of a subcommand.
std::string JsonSchemaName(const std::string& Name);

// Prints j as one line of JSON text (JsonText) with "schema" set to JsonSchemaName(Name).
void PrintJson(const std::string& Name, nlohmann::json j);

// "velt: SUBCOMMAND: OLD is deprecated; use NEW" on standard error: an old spelling that
// still works.
void Deprecated(const std::string& Subcommand, const std::string& Old, const std::string& New);

// Adds the main output "-o,--output FILE" into Out.
CLI::Option* AddOutputOption(CLI::App& sub, std::string& Out, const std::string& help);

// The main output once the command line is read: -o FILE in Out, else the older spelling as
// an argument in Old (which then works with a deprecation note). False after a usage
// message when neither or both name it.
bool ResolveOutput(const std::string& Subcommand, std::string& Out, const std::string& Old);

// The subcommands; each registers itself on the app and returns its runner.
using TRunner = std::function<int()>;
TRunner AddInfo(CLI::App& app, const TGlobal& g);
TRunner AddCheck(CLI::App& app, const TGlobal& g);
TRunner AddDetect(CLI::App& app, const TGlobal& g);
TRunner AddLines(CLI::App& app, const TGlobal& g);
TRunner AddConvert(CLI::App& app, const TGlobal& g);
TRunner AddSpectrum(CLI::App& app, const TGlobal& g);
TRunner AddParticles(CLI::App& app, const TGlobal& g);
TRunner AddClassify(CLI::App& app, const TGlobal& g);
TRunner AddPca(CLI::App& app, const TGlobal& g);
TRunner AddBrand(CLI::App& app, const TGlobal& g);
TRunner AddKeyGen(CLI::App& app, const TGlobal& g);
TRunner AddSign(CLI::App& app, const TGlobal& g);
TRunner AddMap(CLI::App& app, const TGlobal& g);

}  // namespace velt::cli
