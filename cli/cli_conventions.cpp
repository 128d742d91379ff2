// The conventions every subcommand shares: the names of the JSON shapes, the main output
// option and the older spellings that still work.
#include <iostream>

#include "cli/cli_common.h"

namespace velt::cli {

std::string JsonSchemaName(const std::string& Name) {
    return "veltrano-" + Name + "/" + std::to_string(kJsonSchemaVersion);
}

void DescribeConventions(CLI::App& app) {
    app.footer(
        "Conventions of every subcommand:\n"
        "  --json       print one JSON object a line; its \"schema\" names its shape "
        "(veltrano-info/1, ...),\n"
        "               described by the JSON Schemas in share/veltrano/schema\n"
        "  --csv        print CSV rows (detect, spectrum)\n"
        "  -o FILE      the main file a subcommand writes; --table FILE a particle table\n"
        "  --force      replace existing output files\n"
        "  --at X,Y     pixel positions count from 0; bands, layers, ranges, classes, masks "
        "and\n"
        "               components count from 1\n"
        "Older spellings still work with a note on standard error: convert IN OUT, brand "
        "SETTINGS OUTPUT,\nparticles --csv FILE.");
}

void PrintJson(const std::string& Name, nlohmann::json j) {
    j["schema"] = JsonSchemaName(Name);
    std::cout << JsonText(j) << "\n";
}

void Deprecated(const std::string& Subcommand, const std::string& Old, const std::string& New) {
    std::cerr << "velt: " << Subcommand << ": " << Old << " is deprecated; use " << New << "\n";
}

CLI::Option* AddOutputOption(CLI::App& sub, std::string& Out, const std::string& help) {
    return sub.add_option("-o,--output", Out, help);
}

bool ResolveOutput(const std::string& Subcommand, std::string& Out, const std::string& Old) {
    if (!Out.empty() && !Old.empty()) {
        std::cerr << "velt: " << Subcommand << ": the output is named twice ('" << Old
                  << "' and -o '" << Out << "'); give -o FILE alone\n";
        return false;
    }
    if (Out.empty() && Old.empty()) {
        std::cerr << "velt: " << Subcommand << ": name the output with -o FILE\n";
        return false;
    }
    if (!Old.empty()) {
        Deprecated(Subcommand, "the output as an argument ('" + Old + "')", "-o " + Old);
        Out = Old;
    }
    return true;
}

}  // namespace velt::cli
