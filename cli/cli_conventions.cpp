// The conventions every subcommand shares: the names of the JSON shapes, the main output
// option and the older spellings that still work.
#include <iostream>

#include "cli/cli_common.h"

namespace velt::cli {

std::string JsonSchemaName(const std::string& Name) {
    return "veltrano-" + Name + "/" + std::to_string(kJsonSchemaVersion);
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
