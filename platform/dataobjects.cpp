// Working objects handed to the main application.
#include "platform/dataobjects.h"

namespace velt {

TDouble2DArray T2DArrayStack::Pop() {
    if (FItems.empty()) return {};
    TDouble2DArray top = std::move(FItems.back());
    FItems.pop_back();
    return top;
}

const TDouble2DArray* T2DArrayStack::Item(int i) const {
    return (i >= 0 && i < Count()) ? &FItems[static_cast<size_t>(i)] : nullptr;
}

void TDataTable::Resize(int cols, int rows) {
    FData.Resize(cols, rows);
    FColNames.resize(static_cast<size_t>(FData.NrOfColumns()));
    FRowNames.resize(static_cast<size_t>(FData.NrOfRows()));
}

std::string TDataTable::ColName(int col) const {
    return (col >= 1 && col <= NrOfColumns()) ? FColNames[static_cast<size_t>(col - 1)] : "";
}

void TDataTable::SetColName(int col, const std::string& s) {
    if (col >= 1 && col <= NrOfColumns()) FColNames[static_cast<size_t>(col - 1)] = s;
}

std::string TDataTable::RowName(int row) const {
    return (row >= 1 && row <= NrOfRows()) ? FRowNames[static_cast<size_t>(row - 1)] : "";
}

void TDataTable::SetRowName(int row, const std::string& s) {
    if (row >= 1 && row <= NrOfRows()) FRowNames[static_cast<size_t>(row - 1)] = s;
}

TSLine::TPt TSLine::Point(int i) const {
    return (i >= 0 && i < Count()) ? FPoints[static_cast<size_t>(i)] : TPt{};
}

}  // namespace velt
