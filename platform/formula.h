// Variables of an arithmetic formula, as the expression evaluator sees them.
#pragma once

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
