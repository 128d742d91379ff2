// Numeric containers: dense 2-D/3-D arrays addressed [x][y] and the 1-based vectors and
// matrices. The 1-based containers read 0 (or "") outside their range and ignore writes
// there; a resize keeps the values that still fit and fills new entries with 0.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace velt {

using TIntArray = std::vector<int32_t>;
using TDoubleArray = std::vector<double>;
using TColor = int32_t;    // red in the lowest byte, then green, then blue
using TDateTime = double;  // days since 1899-12-30, local time

// Zero-filled memory for the dense arrays. Blocks of kHugeArrayBytes or more come straight
// from the kernel, aligned for transparent huge pages: fresh pages are zeros already, and
// on large images the faults of 4 KB pages would cost more than the work done with the
// data. Smaller blocks come from the heap. Both throw std::bad_alloc on failure.
inline constexpr size_t kHugeArrayBytes = size_t{2} << 20;
void* AllocZeroedArray(size_t bytes);
void FreeZeroedArray(void* p, size_t bytes);

// The elements of a dense array: n zero-initialised values of an arithmetic type, owned.
template <typename T>
class TArrayStore {
    static_assert(std::is_arithmetic_v<T>, "zero bits must be the value T{}");

public:
    TArrayStore() = default;
    // count = a * b * c; bad_alloc when that does not fit in memory's address range.
    TArrayStore(size_t a, size_t b, size_t c = 1) {
        size_t n = 0, bytes = 0;
        if (__builtin_mul_overflow(a, b, &n) || __builtin_mul_overflow(n, c, &n) ||
            __builtin_mul_overflow(n, sizeof(T), &bytes))
            throw std::bad_alloc();
        FP = static_cast<T*>(AllocZeroedArray(bytes));
        FN = n;
    }
    TArrayStore(const TArrayStore& o) : TArrayStore(o.FN, 1) {
        if (FN > 0) std::memcpy(FP, o.FP, FN * sizeof(T));
    }
    TArrayStore(TArrayStore&& o) noexcept
        : FP(std::exchange(o.FP, nullptr)), FN(std::exchange(o.FN, 0)) {}
    TArrayStore& operator=(TArrayStore o) noexcept {
        std::swap(FP, o.FP);
        std::swap(FN, o.FN);
        return *this;
    }
    ~TArrayStore() { FreeZeroedArray(FP, FN * sizeof(T)); }

    T* data() { return FP; }
    const T* data() const { return FP; }
    size_t size() const { return FN; }
    T& operator[](size_t i) { return FP[i]; }
    const T& operator[](size_t i) const { return FP[i]; }
    bool operator==(const TArrayStore& o) const {
        return FN == o.FN && std::equal(FP, FP + FN, o.FP);
    }

private:
    T* FP = nullptr;
    size_t FN = 0;
};

// Dense 2-D array addressed a[x][y]; storage is x-major (contiguous in y), because the
// scans of the system run x outer, y inner. Sizes are 0 or more.
template <typename T>
class TArray2D {
public:
    TArray2D() = default;
    TArray2D(int w, int h) { Resize(w, h); }

    int SizeX() const { return FW; }
    int SizeY() const { return FH; }
    bool Empty() const { return FW == 0 || FH == 0; }

    // Column x as a pointer, so that a[x][y] reads like the original arrays (no range check).
    T* operator[](int x) { return FData.data() + static_cast<size_t>(x) * FH; }
    const T* operator[](int x) const { return FData.data() + static_cast<size_t>(x) * FH; }

    bool InRange(int x, int y) const { return x >= 0 && y >= 0 && x < FW && y < FH; }
    // Checked access: T{} outside; writes outside are ignored.
    T Get(int x, int y) const { return InRange(x, y) ? (*this)[x][y] : T{}; }
    void Set(int x, int y, T v) {
        if (InRange(x, y)) (*this)[x][y] = v;
    }

    // Keeps the values that still fit; new entries are T{}.
    void Resize(int w, int h) {
        w = std::max(w, 0);
        h = std::max(h, 0);
        if (w == FW && h == FH) return;
        TArrayStore<T> n(static_cast<size_t>(w), static_cast<size_t>(h));
        int cw = std::min(w, FW), ch = std::min(h, FH);
        for (int x = 0; x < cw; ++x)
            std::copy_n(FData.data() + static_cast<size_t>(x) * FH, ch,
                        n.data() + static_cast<size_t>(x) * h);
        FData = std::move(n);
        FW = w;
        FH = h;
    }
    void Clear() {
        FData = TArrayStore<T>();
        FW = FH = 0;
    }
    void Fill(T v) { std::fill(FData.data(), FData.data() + FData.size(), v); }

    T* Data() { return FData.data(); }
    const T* Data() const { return FData.data(); }
    size_t Count() const { return FData.size(); }

    bool operator==(const TArray2D& o) const {
        return FW == o.FW && FH == o.FH && FData == o.FData;
    }

    // A moved-from array is empty (0 x 0).
    TArray2D(const TArray2D&) = default;
    TArray2D& operator=(const TArray2D& o) {
        if (this != &o) *this = TArray2D(o);  // all or nothing when the copy fails
        return *this;
    }
    TArray2D(TArray2D&& o) noexcept
        : FW(std::exchange(o.FW, 0)), FH(std::exchange(o.FH, 0)), FData(std::move(o.FData)) {}
    TArray2D& operator=(TArray2D&& o) noexcept {
        FW = std::exchange(o.FW, 0);
        FH = std::exchange(o.FH, 0);
        FData = std::move(o.FData);
        return *this;
    }

private:
    int FW = 0, FH = 0;
    TArrayStore<T> FData;
};

// Dense 3-D array addressed a[x][y][k] (k innermost).
template <typename T>
class TArray3D {
public:
    class Column {
    public:
        Column(T* p, int d) : FP(p), FD(d) {}
        T* operator[](int y) const { return FP + static_cast<size_t>(y) * FD; }

    private:
        T* FP;
        int FD;
    };
    class ConstColumn {
    public:
        ConstColumn(const T* p, int d) : FP(p), FD(d) {}
        const T* operator[](int y) const { return FP + static_cast<size_t>(y) * FD; }

    private:
        const T* FP;
        int FD;
    };

    TArray3D() = default;
    TArray3D(int w, int h, int d) { Resize(w, h, d); }

    int SizeX() const { return FW; }
    int SizeY() const { return FH; }
    int SizeZ() const { return FD; }

    Column operator[](int x) { return Column(FData.data() + Offset(x, 0, 0), FD); }
    ConstColumn operator[](int x) const { return ConstColumn(FData.data() + Offset(x, 0, 0), FD); }

    bool InRange(int x, int y, int k) const {
        return x >= 0 && y >= 0 && k >= 0 && x < FW && y < FH && k < FD;
    }
    T Get(int x, int y, int k) const { return InRange(x, y, k) ? FData[Offset(x, y, k)] : T{}; }
    void Set(int x, int y, int k, T v) {
        if (InRange(x, y, k)) FData[Offset(x, y, k)] = v;
    }

    void Resize(int w, int h, int d) {
        w = std::max(w, 0);
        h = std::max(h, 0);
        d = std::max(d, 0);
        if (w == FW && h == FH && d == FD) return;
        TArray3D n;
        n.FData =
            TArrayStore<T>(static_cast<size_t>(w), static_cast<size_t>(h), static_cast<size_t>(d));
        n.FW = w;
        n.FH = h;
        n.FD = d;
        for (int x = 0; x < std::min(w, FW); ++x)
            for (int y = 0; y < std::min(h, FH); ++y)
                for (int k = 0; k < std::min(d, FD); ++k) n.FData[n.Offset(x, y, k)] = Get(x, y, k);
        *this = std::move(n);
    }
    void Clear() {
        FData = TArrayStore<T>();
        FW = FH = FD = 0;
    }
    bool operator==(const TArray3D& o) const {
        return FW == o.FW && FH == o.FH && FD == o.FD && FData == o.FData;
    }

    // A moved-from array is empty (0 x 0 x 0).
    TArray3D(const TArray3D&) = default;
    TArray3D& operator=(const TArray3D& o) {
        if (this != &o) *this = TArray3D(o);  // all or nothing when the copy fails
        return *this;
    }
    TArray3D(TArray3D&& o) noexcept
        : FW(std::exchange(o.FW, 0)),
          FH(std::exchange(o.FH, 0)),
          FD(std::exchange(o.FD, 0)),
          FData(std::move(o.FData)) {}
    TArray3D& operator=(TArray3D&& o) noexcept {
        FW = std::exchange(o.FW, 0);
        FH = std::exchange(o.FH, 0);
        FD = std::exchange(o.FD, 0);
        FData = std::move(o.FData);
        return *this;
    }

private:
    size_t Offset(int x, int y, int k) const {
        return (static_cast<size_t>(x) * FH + static_cast<size_t>(y)) * FD + static_cast<size_t>(k);
    }
    int FW = 0, FH = 0, FD = 0;
    TArrayStore<T> FData;
};

using TInt2DArray = TArray2D<int32_t>;
using TDouble2DArray = TArray2D<double>;
using TBool2DArray = TArray2D<uint8_t>;  // 0 = false, 1 = true (std::vector<bool> has no data())
using TDouble3DArray = TArray3D<double>;

// 1-based vector: elements 1 .. NrOfElem().
template <typename T>
class TVec1 {
public:
    TVec1() = default;
    explicit TVec1(int n) { Resize(n); }
    int NrOfElem() const { return static_cast<int>(FData.size()); }
    T Elem(int i) const {
        return (i >= 1 && i <= NrOfElem()) ? FData[static_cast<size_t>(i - 1)] : T{};
    }
    void SetElem(int i, T v) {
        if (i >= 1 && i <= NrOfElem()) FData[static_cast<size_t>(i - 1)] = v;
    }
    // Keeps the values that still fit, new elements are 0; a size below 1 changes nothing.
    void Resize(int n) {
        if (n >= 1) FData.resize(static_cast<size_t>(n), T{});
    }
    void Fill(T v) { std::fill(FData.begin(), FData.end(), v); }
    // 0-based storage for numeric routines.
    std::vector<T>& Data() { return FData; }
    const std::vector<T>& Data() const { return FData; }
    bool operator==(const TVec1& o) const { return FData == o.FData; }

private:
    std::vector<T> FData;
};

using TVector = TVec1<double>;
using TIntVector = TVec1<int32_t>;

// 1-based matrix addressed (column, row).
template <typename T>
class TMat1 {
public:
    TMat1() = default;
    TMat1(int cols, int rows) { Resize(cols, rows); }
    int NrOfColumns() const { return FCols; }
    int NrOfRows() const { return FRows; }
    bool InRange(int c, int r) const { return c >= 1 && r >= 1 && c <= FCols && r <= FRows; }
    T Elem(int c, int r) const { return InRange(c, r) ? FData[Offset(c, r)] : T{}; }
    void SetElem(int c, int r, T v) {
        if (InRange(c, r)) FData[Offset(c, r)] = v;
    }
    // Keeps the values that still fit, new elements are 0; a size below 1 changes nothing.
    void Resize(int cols, int rows) {
        if (cols < 1 || rows < 1 || (cols == FCols && rows == FRows)) return;
        TMat1 n;
        n.FCols = cols;
        n.FRows = rows;
        n.FData.assign(static_cast<size_t>(cols) * rows, T{});
        for (int c = 1; c <= std::min(cols, FCols); ++c)
            for (int r = 1; r <= std::min(rows, FRows); ++r) n.FData[n.Offset(c, r)] = Elem(c, r);
        *this = std::move(n);
    }
    void Fill(T v) { std::fill(FData.begin(), FData.end(), v); }
    bool operator==(const TMat1& o) const {
        return FCols == o.FCols && FRows == o.FRows && FData == o.FData;
    }

private:
    size_t Offset(int c, int r) const {
        return static_cast<size_t>(c - 1) * FRows + static_cast<size_t>(r - 1);
    }
    int FCols = 0, FRows = 0;
    std::vector<T> FData;
};

using TMatrix = TMat1<double>;
using TIntMatrix = TMat1<int32_t>;
using TStringArray = TMat1<std::string>;

// Bit field: bits 1 .. Size().
class TBitFld {
public:
    TBitFld() = default;
    explicit TBitFld(int n) { Resize(n); }
    int Size() const { return static_cast<int>(FBits.size()); }
    bool Bit(int i) const { return i >= 1 && i <= Size() && FBits[static_cast<size_t>(i - 1)]; }
    void SetBit(int i, bool v) {
        if (i >= 1 && i <= Size()) FBits[static_cast<size_t>(i - 1)] = v;
    }
    void Resize(int n) { FBits.resize(static_cast<size_t>(std::max(n, 0)), false); }
    void Clear() { std::fill(FBits.begin(), FBits.end(), false); }
    bool operator==(const TBitFld& o) const { return FBits == o.FBits; }

private:
    std::vector<bool> FBits;
};

// Four-dimensional data cube: X columns, Y rows, L layers, T time slots, each 1-based.
class TMat4D {
public:
    int SizeX() const { return FS[0]; }
    int SizeY() const { return FS[1]; }
    int SizeL() const { return FS[2]; }
    int SizeT() const { return FS[3]; }
    bool InRange(int x, int y, int l, int t) const {
        return x >= 1 && y >= 1 && l >= 1 && t >= 1 && x <= FS[0] && y <= FS[1] && l <= FS[2] &&
               t <= FS[3];
    }
    double Elem(int x, int y, int l, int t) const {
        return InRange(x, y, l, t) ? FData[Offset(x, y, l, t)] : 0.0;
    }
    void SetElem(int x, int y, int l, int t, double v) {
        if (InRange(x, y, l, t)) FData[Offset(x, y, l, t)] = v;
    }
    void Resize(int x, int y, int l, int t);
    // 0-based storage, x fastest, then y, l, t: bulk readers fill whole rows and planes.
    double* Data() { return FData.data(); }
    const double* Data() const { return FData.data(); }

private:
    size_t Offset(int x, int y, int l, int t) const {
        return ((static_cast<size_t>(t - 1) * FS[2] + static_cast<size_t>(l - 1)) * FS[1] +
                static_cast<size_t>(y - 1)) *
                   FS[0] +
               static_cast<size_t>(x - 1);
    }
    int FS[4] = {0, 0, 0, 0};
    TArrayStore<double> FData;  // large cubes on huge pages, like the 2-D and 3-D arrays
};

inline void TMat4D::Resize(int x, int y, int l, int t) {
    x = std::max(x, 0);
    y = std::max(y, 0);
    l = std::max(l, 0);
    t = std::max(t, 0);
    if (x == FS[0] && y == FS[1] && l == FS[2] && t == FS[3]) return;  // every value stays
    TMat4D n;
    n.FS[0] = x;
    n.FS[1] = y;
    n.FS[2] = l;
    n.FS[3] = t;
    n.FData = TArrayStore<double>(static_cast<size_t>(x) * static_cast<size_t>(y),
                                  static_cast<size_t>(l), static_cast<size_t>(t));
    for (int tt = 1; tt <= std::min(n.FS[3], FS[3]); ++tt)
        for (int ll = 1; ll <= std::min(n.FS[2], FS[2]); ++ll)
            for (int yy = 1; yy <= std::min(n.FS[1], FS[1]); ++yy)
                for (int xx = 1; xx <= std::min(n.FS[0], FS[0]); ++xx)
                    n.FData[n.Offset(xx, yy, ll, tt)] = FData[Offset(xx, yy, ll, tt)];
    *this = std::move(n);
}

// Axis of a data cube; the ordinals are stored in files.
enum TDims : uint8_t { dimX, dimY, dimL, dimT };

enum TTriState : uint8_t { tsFalse, tsTrue, tsUndefined };

// Comparison of the thresholding operations.
enum TCompareMode : uint8_t { cmLT, cmGT, cmLE, cmGE, cmEQ, cmNE, cmInRange, cmOutOfRange };

struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
};

struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
};

}  // namespace velt
