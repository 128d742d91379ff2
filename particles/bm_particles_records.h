// Parameter records of a particle list in the width each value needs. The eight whole
// numbers (size, class, seed, box) are 32-bit integers; the eight shape values (centre to
// relevance) are either all zero, measured from the label image when asked (the list
// does the measuring), or kept as doubles in a side table. Whole numbers that do not fit
// 32 bits (or were stored as fractions) move to a side table of doubles of their own.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

#include "platform/containers.h"

namespace velt {

// Parameters of one particle (pixel units, 0-based coordinates); the ordinals are stored
// in particle files.
enum TPartProps : uint8_t {
    ppSize,        // number of pixels
    ppClassIx,     // class index (1-based), a whole number
    ppXPos,        // seed pixel x
    ppYPos,        // seed pixel y
    ppLeftEdge,    // smallest x
    ppRightEdge,   // largest x
    ppBottomEdge,  // smallest y
    ppTopEdge,     // largest y
    ppCenterX,     // centre, moved onto the particle
    ppCenterY,
    ppPC1LdX,  // unit vector of the first principal axis
    ppPC1LdY,
    ppLength,     // extent of the pixel centres along the axis (n - 1 for a row of n)
    ppWidth,      // extent across it
    ppDirection,  // axis direction in degrees, 0 <= d < 180
    ppRelevance   // mean pixel relevance (0 when not requested)
};
constexpr int kPartPropCount = 16;
using TPartParams = std::array<double, kPartPropCount>;

// Allocator of the large per-particle and per-region arrays: their memory comes zero-filled
// from AllocZeroedArray, on huge pages once it is large, so that millions of particles do
// not cost millions of page faults.
template <typename T>
struct TZeroedAllocator {
    using value_type = T;
    TZeroedAllocator() = default;
    template <typename U>
    TZeroedAllocator(const TZeroedAllocator<U>&) {}  // NOLINT: allocators convert implicitly
    T* allocate(size_t n) {
        if (n > SIZE_MAX / sizeof(T)) throw std::bad_alloc();
        return static_cast<T*>(AllocZeroedArray(n * sizeof(T)));
    }
    void deallocate(T* p, size_t n) { FreeZeroedArray(p, n * sizeof(T)); }
    template <typename U>
    bool operator==(const TZeroedAllocator<U>&) const {
        return true;
    }
};
// The parameters of all particles of a list.
using TPartParamsArray = std::vector<TPartParams, TZeroedAllocator<TPartParams>>;

class TPartRecords {
public:
    static constexpr int kInts = 8;  // ppSize .. ppTopEdge
    using TShapeValues = std::array<double, kPartPropCount - kInts>;
    using TIntValues = std::array<double, kInts>;
    struct TRecord {
        int32_t Ints[kInts];  // Ints[0] == kOddInts: the values in the side table, slot Ints[1]
        int32_t Shape;        // kZeroShape, kMeasuredShape or the side table's slot + 1
    };
    static constexpr int32_t kOddInts = INT32_MIN;
    static constexpr int32_t kZeroShape = 0, kMeasuredShape = -1;

    size_t Size() const { return FRecs.size(); }
    void Clear();
    void Resize(size_t n);  // new records are all zero
    void Erase(size_t i);
    // Record s into d; s becomes all zero (it is about to be dropped or overwritten).
    void Move(size_t s, size_t d);

    double Int(size_t i, int k) const;  // k = ppSize .. ppTopEdge
    bool Measured(size_t i) const { return FRecs[i].Shape == kMeasuredShape; }
    // The shape values of a record that is not measured.
    TShapeValues StoredShape(size_t i) const;
    // Whole numbers of p into record i, shape left as it is; false (nothing changed) when
    // the shape is measured and the numbers are no 32-bit integers (see SetMeasured).
    bool PutInts(size_t i, const TPartParams& p);
    // All of p into record i.
    void Put(size_t i, const TPartParams& p);
    // Shape of record i from now on measured when asked; false (nothing changed) when its
    // whole numbers are not 32-bit integers, which the measurement needs.
    bool SetMeasured(size_t i);
    // Direct access for the analysis, which fills the whole numbers of fresh records.
    TRecord* Data() { return FRecs.data(); }

private:
    void ReleaseInts(TRecord& r);
    void ReleaseShape(TRecord& r);
    void PutShape(TRecord& r, const TShapeValues& s);

    std::vector<TRecord, TZeroedAllocator<TRecord>> FRecs;
    std::vector<TIntValues> FOddInts;
    std::vector<TShapeValues> FShapes;
    std::vector<int32_t> FFreeInts, FFreeShapes;  // slots given back
};

}  // namespace velt
