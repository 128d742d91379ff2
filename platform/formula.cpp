// Variables of a formula, collected by muparser.
#include "platform/formula.h"

#include <muParser.h>

#include <algorithm>
#include <deque>
#include <exception>
#include <limits>

#include "platform/exceptions.h"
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

namespace velt {

struct TFormula::TImpl {
    mu::Parser Parser;
    std::deque<double> Storage;          // one per variable spelling the formula uses
    std::vector<int32_t> SlotOfStorage;  // Storage[i] receives values[SlotOfStorage[i]]
    const std::function<int32_t(const std::string&)>* Resolve = nullptr;
    std::string Unknown;
};

namespace {

double* BindVariable(const mu::char_type* name, void* userData) {
    auto* d = static_cast<TFormula::TImpl*>(userData);
    const int32_t slot = (*d->Resolve)(name);
    if (slot < 0 && d->Unknown.empty()) d->Unknown = name;
    d->Storage.push_back(0.0);
    d->SlotOfStorage.push_back(slot);
    return &d->Storage.back();
}

}  // namespace

TFormula::TFormula(std::string_view Formula,
                   const std::function<int32_t(const std::string&)>& Resolve)
    : FImpl(std::make_unique<TImpl>()) {
    const std::string text(Formula);
    FImpl->Resolve = &Resolve;
    try {
        FImpl->Parser.SetVarFactory(BindVariable, FImpl.get());
        FImpl->Parser.SetExpr(text);
        FImpl->Parser.GetUsedVar();  // parses and binds every variable now
    } catch (const mu::Parser::exception_type& e) {
        throw EConvertError("formula \"" + text + "\": " + e.GetMsg());
    }
    FImpl->Resolve = nullptr;
    if (!FImpl->Unknown.empty())
        throw EConvertError("formula \"" + text + "\": unknown name " + FImpl->Unknown);
    FUsed = FImpl->SlotOfStorage;
    std::sort(FUsed.begin(), FUsed.end());
    FUsed.erase(std::unique(FUsed.begin(), FUsed.end()), FUsed.end());
}

TFormula::~TFormula() = default;

double TFormula::Eval(const double* values) {
    for (size_t i = 0; i < FImpl->Storage.size(); ++i)
        FImpl->Storage[i] = values[FImpl->SlotOfStorage[i]];
    try {
        return FImpl->Parser.Eval();
    } catch (const mu::Parser::exception_type&) {
        return std::numeric_limits<double>::quiet_NaN();
    }
}

}  // namespace velt
