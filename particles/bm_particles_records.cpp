// Parameter records of a particle list in the width each value needs.
#include <cmath>

#include "particles/bm_particles.h"

namespace velt {

namespace {

// v as a 32-bit integer that reads back as exactly v (not -0, not the side table's mark).
bool AsInt32(double v, int32_t& out) {
    if (!(v > static_cast<double>(INT32_MIN) && v <= static_cast<double>(INT32_MAX))) return false;
    out = static_cast<int32_t>(v);
    return static_cast<double>(out) == v && !(v == 0.0 && std::signbit(v));
}

template <typename T>
int32_t TakeSlot(std::vector<T>& table, std::vector<int32_t>& freeSlots, const T& value) {
    if (freeSlots.empty()) {
        table.push_back(value);
        return static_cast<int32_t>(table.size()) - 1;
    }
    const int32_t s = freeSlots.back();
    freeSlots.pop_back();
    table[static_cast<size_t>(s)] = value;
    return s;
}

}  // namespace

void TPartRecords::Clear() {
    FRecs.clear();
    FOddInts.clear();
    FShapes.clear();
    FFreeInts.clear();
    FFreeShapes.clear();
}

void TPartRecords::Resize(size_t n) {
    for (size_t i = n; i < FRecs.size(); ++i) {
        ReleaseInts(FRecs[i]);
        ReleaseShape(FRecs[i]);
    }
    FRecs.resize(n, TRecord{});
}

void TPartRecords::Erase(size_t i) {
    ReleaseInts(FRecs[i]);
    ReleaseShape(FRecs[i]);
    FRecs.erase(FRecs.begin() + static_cast<ptrdiff_t>(i));
}

void TPartRecords::Move(size_t s, size_t d) {
    if (s == d) return;
    ReleaseInts(FRecs[d]);
    ReleaseShape(FRecs[d]);
    FRecs[d] = FRecs[s];
    FRecs[s] = TRecord{};
}

double TPartRecords::Int(size_t i, int k) const {
    const TRecord& r = FRecs[i];
    if (r.Ints[0] == kOddInts)
        return FOddInts[static_cast<size_t>(r.Ints[1])][static_cast<size_t>(k)];
    return r.Ints[k];
}

TPartRecords::TShapeValues TPartRecords::StoredShape(size_t i) const {
    const int32_t s = FRecs[i].Shape;
    return s > 0 ? FShapes[static_cast<size_t>(s - 1)] : TShapeValues{};
}

bool TPartRecords::PutInts(size_t i, const TPartParams& p) {
    TRecord& r = FRecs[i];
    int32_t v[kInts];
    bool fit = true;
    for (int k = 0; k < kInts && fit; ++k) fit = AsInt32(p[static_cast<size_t>(k)], v[k]);
    if (fit) {
        ReleaseInts(r);
        std::copy(v, v + kInts, r.Ints);
        return true;
    }
    if (r.Shape == kMeasuredShape) return false;
    TIntValues d;
    std::copy(p.begin(), p.begin() + kInts, d.begin());
    if (r.Ints[0] == kOddInts) {
        FOddInts[static_cast<size_t>(r.Ints[1])] = d;
        return true;
    }
    r.Ints[0] = kOddInts;
    r.Ints[1] = TakeSlot(FOddInts, FFreeInts, d);
    return true;
}

void TPartRecords::Put(size_t i, const TPartParams& p) {
    if (FRecs[i].Shape == kMeasuredShape) FRecs[i].Shape = kZeroShape;
    PutInts(i, p);
    TShapeValues s;
    std::copy(p.begin() + kInts, p.end(), s.begin());
    PutShape(FRecs[i], s);
}

bool TPartRecords::SetMeasured(size_t i) {
    TRecord& r = FRecs[i];
    if (r.Ints[0] == kOddInts) return false;
    ReleaseShape(r);
    r.Shape = kMeasuredShape;
    return true;
}

void TPartRecords::ReleaseInts(TRecord& r) {
    if (r.Ints[0] != kOddInts) return;
    FFreeInts.push_back(r.Ints[1]);
    r.Ints[0] = r.Ints[1] = 0;
}

void TPartRecords::ReleaseShape(TRecord& r) {
    if (r.Shape > 0) FFreeShapes.push_back(r.Shape - 1);
    r.Shape = kZeroShape;
}

void TPartRecords::PutShape(TRecord& r, const TShapeValues& s) {
    bool zero = true;
    for (double v : s) zero = zero && v == 0.0 && !std::signbit(v);
    if (zero) {
        ReleaseShape(r);
    } else if (r.Shape > 0) {
        FShapes[static_cast<size_t>(r.Shape - 1)] = s;
    } else {
        r.Shape = TakeSlot(FShapes, FFreeShapes, s) + 1;
    }
}

}  // namespace velt
