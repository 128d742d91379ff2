// Variables of a formula, collected by muparser.
#include "platform/formula.h"

#include <muParser.h>

#include <algorithm>
#include <deque>
#include <exception>

#include "platform/text.h"

namespace velt {
namespace {

// muparser asks for storage of every name it has not seen before; handing out slots of
// a local deque lets it parse a formula whose variables nobody declared in advance.
double* CollectVariable(const mu::char_type* /*name*/, void* userData) {
    auto* slots = static_cast<std::deque<double>*>(userData);
    slots->push_back(0.0);
    return &slots->back();
}

}  // namespace

std::vector<std::string> FormulaVariables(std::string_view Formula) {
    std::vector<std::string> names;
    std::deque<double> slots;
    try {
        mu::Parser parser;
        parser.SetVarFactory(CollectVariable, &slots);
        parser.SetExpr(std::string(Formula));
        for (const auto& entry : parser.GetUsedVar()) names.push_back(entry.first);
    } catch (const mu::Parser::exception_type&) {
        return {};
    } catch (const std::exception&) {
        return {};
    }
    // The evaluator's map is ordered by byte value, so equal names in another case stay
    // in a stable order and the first spelling wins.
    std::stable_sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LowerCase(a) < LowerCase(b);
    });
    names.erase(
        std::unique(names.begin(), names.end(),
                    [](const std::string& a, const std::string& b) { return SameText(a, b); }),
        names.end());
    return names;
}

}  // namespace velt
