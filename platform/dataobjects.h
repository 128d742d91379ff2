// Working objects of the suite's main application that the start-up creates once and
// hands over empty: a stack of 2-D arrays, a data table and a line object.
#pragma once

#include <string>
#include <vector>

#include "platform/component.h"
#include "platform/containers.h"

namespace velt {

// A stack of 2-D arrays (images of intermediate results).
class T2DArrayStack : public TComponent {
public:
    using TComponent::TComponent;
    int Count() const { return static_cast<int>(FItems.size()); }
    void Push(TDouble2DArray a) { FItems.push_back(std::move(a)); }
    // Removes and returns the top array; an empty array when the stack is empty.
    TDouble2DArray Pop();
    // Array i (0 = bottom); nullptr outside.
    const TDouble2DArray* Item(int i) const;
    void Clear() { FItems.clear(); }

private:
    std::vector<TDouble2DArray> FItems;
};

// A table of reals with named columns and rows (1-based, as TMatrix).
class TDataTable : public TComponent {
public:
    using TComponent::TComponent;
    int NrOfColumns() const { return FData.NrOfColumns(); }
    int NrOfRows() const { return FData.NrOfRows(); }
    void Resize(int cols, int rows);
    double Elem(int col, int row) const { return FData.Elem(col, row); }
    void SetElem(int col, int row, double v) { FData.SetElem(col, row, v); }
    std::string ColName(int col) const;
    void SetColName(int col, const std::string& s);
    std::string RowName(int row) const;
    void SetRowName(int row, const std::string& s);

private:
    TMatrix FData;
    std::vector<std::string> FColNames, FRowNames;
};

// A polyline in world coordinates.
class TSLine : public TComponent {
public:
    struct TPt {
        double X = 0, Y = 0;
    };
    using TComponent::TComponent;
    int Count() const { return static_cast<int>(FPoints.size()); }
    void Add(double x, double y) { FPoints.push_back({x, y}); }
    TPt Point(int i) const;  // 0-based; (0, 0) outside
    void Clear() { FPoints.clear(); }

private:
    std::vector<TPt> FPoints;
};

}  // namespace velt
