// Variables of an arithmetic formula, as the expression evaluator sees them.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// Names of the variables the formula refers to, each once (names that differ only in
// ASCII letter case count as one; the spelling lowest in byte order is kept), sorted
// ignoring case.
// A formula that does not parse yields no names.
std::vector<std::string> FormulaVariables(std::string_view Formula);

}  // namespace velt

namespace velt {

// An arithmetic formula parsed once and evaluated many times with numbered variables.
// One instance is not safe to share between threads: give each thread its own.
class TFormula {
public:
    // Parses Formula; Resolve maps each variable name the formula uses to a slot number
    // (0-based) or -1 for a name it does not know. EConvertError naming the formula and
    // the reason when it does not parse or names an unknown variable.
    TFormula(std::string_view Formula, const std::function<int32_t(const std::string&)>& Resolve);
    ~TFormula();
    TFormula(const TFormula&) = delete;
    TFormula& operator=(const TFormula&) = delete;

    // Slots the formula reads, each once, ascending.
    const std::vector<int32_t>& Slots() const { return FUsed; }
    // The value with slot i holding values[i]; NaN when the evaluation fails.
    double Eval(const double* values);

    struct TImpl;  // the parser and its variables' storage (formula.cpp)

private:
    std::unique_ptr<TImpl> FImpl;
    std::vector<int32_t> FUsed;
};

}  // namespace velt
