// Variables of a formula as the expression evaluator reports them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/formula.h"

namespace velt {
namespace {

using Names = std::vector<std::string>;

TEST(FormulaVariables, NamesComeBackSortedOnceEachIgnoringCase) {
    struct Row {
        const char* name;
        const char* formula;
        Names expected;
    } rows[] = {
        {"two descriptors", "dc2/dc1", {"dc1", "dc2"}},
        {"repeated name", "dc3*dc3+dc3", {"dc3"}},
        {"case variants count once", "DC0003+dc0003", {"DC0003"}},
        {"sorted without regard to case", "b+A+c", {"A", "b", "c"}},
        {"functions and constants are no variables", "sin(x)+_pi*sqrt(y)", {"x", "y"}},
        {"number only", "2*3", {}},
        {"long padded names", "(DC0012-DC0002)/(DC0012+DC0002)", {"DC0002", "DC0012"}},
    };
    for (const Row& r : rows) EXPECT_EQ(FormulaVariables(r.formula), r.expected) << r.name;
}

TEST(FormulaVariables, UnparsableFormulaHasNoVariables) {
    for (const char* f : {"", "dc1+", "(dc1", "dc1 dc2", "dc1+*", "))"})
        EXPECT_TRUE(FormulaVariables(f).empty()) << f;
}

}  // namespace
}  // namespace velt
