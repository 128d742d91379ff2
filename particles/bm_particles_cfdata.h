// Classifier raw data of a particle list: a W x H x classes array of doubles whose values
// stay implicit zeros until something reads the array as a whole or writes a value.
#pragma once

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/containers.h"

namespace velt {

// Every new class appends a plane of zeros; on a large image that plane alone is as big
// as the image of doubles the class came from. Keeping the zeros implicit until the data
// is really used spares that memory for lists whose classifier data is never set.
// Reading single values never materialises the array; any access to the array itself
// (operator[], Data(), the conversions) does, with the logical sizes.
class TLazyDouble3DArray {
public:
    TLazyDouble3DArray() = default;
    TLazyDouble3DArray(const TDouble3DArray& a) { *this = a; }  // NOLINT: implicit by design

    // Once materialised, the array itself holds the sizes (a writer may have replaced it
    // through a reference).
    int SizeX() const { return FMaterialised ? FData.SizeX() : FW; }
    int SizeY() const { return FMaterialised ? FData.SizeY() : FH; }
    int SizeZ() const { return FMaterialised ? FData.SizeZ() : FD; }
    bool InRange(int x, int y, int k) const {
        return x >= 0 && y >= 0 && k >= 0 && x < SizeX() && y < SizeY() && k < SizeZ();
    }
    // True while no value has been stored: every value reads 0.
    bool AllZero() const { return !FMaterialised; }

    double Get(int x, int y, int k) const { return FMaterialised ? FData.Get(x, y, k) : 0.0; }
    void Set(int x, int y, int k, double v) {
        if (!InRange(x, y, k)) return;
        if (!FMaterialised && v == 0.0 && !std::signbit(v)) return;  // already a zero
        Data()[x][y][k] = v;
    }

    // Keeps the values that still fit; new entries are 0.
    void Resize(int w, int h, int d) {
        if (FMaterialised) {
            FData.Resize(w, h, d);
            return;
        }
        FW = std::max(w, 0);
        FH = std::max(h, 0);
        FD = std::max(d, 0);
    }
    void Clear() {
        FData.Clear();
        FW = FH = FD = 0;
        FMaterialised = false;
    }

    TLazyDouble3DArray& operator=(const TDouble3DArray& a) {
        FData = a;
        Adopt();
        return *this;
    }
    TLazyDouble3DArray& operator=(TDouble3DArray&& a) {
        FData = std::move(a);
        Adopt();
        return *this;
    }

    TDouble3DArray& Data() {
        Materialise();
        return FData;
    }
    const TDouble3DArray& Data() const {
        Materialise();
        return FData;
    }
    operator TDouble3DArray&() { return Data(); }              // NOLINT: implicit by design
    operator const TDouble3DArray&() const { return Data(); }  // NOLINT: implicit by design
    auto operator[](int x) { return Data()[x]; }
    auto operator[](int x) const { return Data()[x]; }

private:
    void Adopt() { FMaterialised = true; }
    void Materialise() const {
        if (FMaterialised) return;
        FData.Clear();
        FData.Resize(FW, FH, FD);
        FMaterialised = true;
    }

    int FW = 0, FH = 0, FD = 0;
    mutable bool FMaterialised = false;
    mutable TDouble3DArray FData;
};

}  // namespace velt
