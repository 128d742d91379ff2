// TMetaData: the 32 pixel masks (bit k-1 of every mask word is mask k).
#include <algorithm>

#include "core/bm_metadata.h"
#include "platform/text.h"

namespace velt {

namespace {
inline uint32_t MaskBit(int32_t k) { return uint32_t{1} << (k - 1); }
inline bool ValidMaskIx(int32_t k) { return k >= 1 && k <= kNumPixMasks; }

// Mask words are stored as signed 32-bit integers; the operations work on their bits.
inline uint32_t* Words(TInt2DArray& a) { return reinterpret_cast<uint32_t*>(a.Data()); }
inline const uint32_t* Words(const TInt2DArray& a) {
    return reinterpret_cast<const uint32_t*>(a.Data());
}

// One pass of the threshold operation; comparison and merge are fixed at compile time so
// that the loop stays a plain stream over both arrays.
template <TMaskOp Op, typename Cmp>
int32_t ThresholdPass(uint32_t* __restrict w, const double* __restrict v, size_t n, uint32_t sh,
                      Cmp cmp) {
    const uint32_t bit = uint32_t{1} << sh;
    uint64_t hits = 0;
    for (size_t i = 0; i < n; ++i) {
        const uint32_t hit = cmp(v[i]) ? 1u : 0u;
        hits += hit;
        const uint32_t hb = hit << sh;
        if constexpr (Op == moCopy)
            w[i] = (w[i] & ~bit) | hb;
        else if constexpr (Op == moAdd)
            w[i] |= hb;
        else if constexpr (Op == moRemove)
            w[i] &= ~hb;
        else
            w[i] ^= hb;
    }
    return static_cast<int32_t>(hits);
}

template <typename Cmp>
int32_t ThresholdByOp(TMaskOp op, uint32_t* w, const double* v, size_t n, uint32_t sh, Cmp cmp) {
    switch (op) {
        case moCopy:
            return ThresholdPass<moCopy>(w, v, n, sh, cmp);
        case moAdd:
            return ThresholdPass<moAdd>(w, v, n, sh, cmp);
        case moRemove:
            return ThresholdPass<moRemove>(w, v, n, sh, cmp);
        case moInvert:
            return ThresholdPass<moInvert>(w, v, n, sh, cmp);
    }
    return 0;
}
}  // namespace

// ---- Element access ----

uint32_t TMetaData::PixMask(int32_t PosX, int32_t PosY) const {
    if (PosX < 1 || PosY < 1 || PosX > FSizeX || PosY > FSizeY) return 0;
    return static_cast<uint32_t>(FPixMask.Get(PosX - 1, PosY - 1));
}

void TMetaData::SetPixMask(int32_t PosX, int32_t PosY, uint32_t v) {
    if (PosX < 1 || PosY < 1 || PosX > FSizeX || PosY > FSizeY) return;
    FPixMask.Set(PosX - 1, PosY - 1, static_cast<int32_t>(v));
}

std::string TMetaData::PixMaskNames(int32_t mskix) const {
    return ValidMaskIx(mskix) ? FPixMaskNames[static_cast<size_t>(mskix)] : std::string();
}

void TMetaData::SetPixMaskNames(int32_t mskix, const std::string& v) {
    if (ValidMaskIx(mskix)) FPixMaskNames[static_cast<size_t>(mskix)] = v;
}

// ---- Operations ----

int32_t TMetaData::AddPixMask(const std::string& MaskName) {
    for (int32_t k = 1; k <= kNumPixMasks; ++k) {
        if (!FPixMaskNames[static_cast<size_t>(k)].empty()) continue;
        ClearPixMask(k);
        FPixMaskNames[static_cast<size_t>(k)] = MaskName.empty() ? "Pixel Mask" : MaskName;
        return k;
    }
    return 0;
}

bool TMetaData::DeletePixMask(int32_t ixMask) {
    if (!ValidMaskIx(ixMask)) return false;
    FPixMaskNames[static_cast<size_t>(ixMask)].clear();
    ClearPixMask(ixMask);
    return true;
}

int32_t TMetaData::ClearPixMask(int32_t ixMask) {
    if (!ValidMaskIx(ixMask)) return -1;
    const uint32_t keep = ~MaskBit(ixMask);
    uint32_t* w = Words(FPixMask);
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i) w[i] &= keep;
    return 0;
}

void TMetaData::FillPixMask(uint32_t MaskValue) { FPixMask.Fill(static_cast<int32_t>(MaskValue)); }

void TMetaData::ResetPixMask() {
    for (auto& s : FPixMaskNames) s.clear();
    FPixMask.Fill(0);
}

int32_t TMetaData::InvertPixMask(int32_t ixMask) {
    if (!ValidMaskIx(ixMask) || FPixMaskNames[static_cast<size_t>(ixMask)].empty()) return -1;
    const uint32_t bit = MaskBit(ixMask);
    uint32_t* w = Words(FPixMask);
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i) w[i] ^= bit;
    return 0;
}

int32_t TMetaData::CopyPixMask(int32_t Source, int32_t Destination) {
    if (!ValidMaskIx(Source) || FPixMaskNames[static_cast<size_t>(Source)].empty()) return -1;
    if (!ValidMaskIx(Destination)) return -2;
    if (Source == Destination) return 0;
    FPixMaskNames[static_cast<size_t>(Destination)] = FPixMaskNames[static_cast<size_t>(Source)];
    const int sh = Source - 1;
    const int dh = Destination - 1;
    const uint32_t dbit = MaskBit(Destination);
    uint32_t* w = Words(FPixMask);
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i)
        w[i] = (w[i] & ~dbit) | (((w[i] >> sh) & 1u) << dh);
    return 0;
}

int32_t TMetaData::CombinePixMasks(const TIntArray& SourceMasks, int32_t Destination,
                                   TMaskCombination Combination) {
    if (SourceMasks.empty()) return -1;  // nothing to combine
    int32_t res = 0;
    for (int32_t e : SourceMasks) {
        const int64_t a = e < 0 ? -static_cast<int64_t>(e) : e;
        if (a < 1 || a > kNumPixMasks || FPixMaskNames[static_cast<size_t>(a)].empty()) res = -1;
        if (a == Destination) res = -3;
    }
    if (res != 0) return res;
    if (!ValidMaskIx(Destination) || FPixMaskNames[static_cast<size_t>(Destination)].empty())
        return -2;

    const size_t m = SourceMasks.size();
    std::vector<uint32_t> shift(m), neg(m);
    for (size_t k = 0; k < m; ++k) {
        const int32_t e = SourceMasks[k];
        shift[k] = static_cast<uint32_t>((e < 0 ? -e : e) - 1);
        neg[k] = e < 0 ? 1u : 0u;
    }
    const uint32_t dbit = MaskBit(Destination);
    const uint32_t dsh = static_cast<uint32_t>(Destination - 1);
    const bool isAnd = Combination == mcAND;
    uint32_t* w = Words(FPixMask);
    // When every mask occurs once, the whole list reduces to two word masks: flip the
    // complemented bits, then AND needs all listed bits set and OR any of them.
    uint32_t srcBits = 0, negBits = 0;
    bool distinct = true;
    for (size_t k = 0; k < m; ++k) {
        const uint32_t b = uint32_t{1} << shift[k];
        if (srcBits & b) distinct = false;
        srcBits |= b;
        if (neg[k]) negBits |= b;
    }
    if (distinct) {
        const size_t n = FPixMask.Count();
        if (isAnd) {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t g = ((w[i] ^ negBits) & srcBits) == srcBits ? 1u : 0u;
                w[i] = (w[i] & ~dbit) | (g << dsh);
            }
        } else {
            for (size_t i = 0; i < n; ++i) {
                const uint32_t g = ((w[i] ^ negBits) & srcBits) != 0 ? 1u : 0u;
                w[i] = (w[i] & ~dbit) | (g << dsh);
            }
        }
        return 0;
    }
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i) {
        const uint32_t word = w[i];
        uint32_t g = ((word >> shift[0]) & 1u) ^ neg[0];
        for (size_t k = 1; k < m; ++k) {
            const uint32_t b = ((word >> shift[k]) & 1u) ^ neg[k];
            g = isAnd ? (g & b) : (g | b);
        }
        w[i] = (word & ~dbit) | (g << dsh);
    }
    return 0;
}

int32_t TMetaData::PixMaskByThreshold(int32_t Mask, const TDouble2DArray& DataArray,
                                      double Threshold, TCompareMode CompareMode, TMaskOp MaskOp,
                                      int32_t& NumPixels) {
    int32_t res = 0;
    if (!ValidMaskIx(Mask))
        res = -1;
    else if (!MatchesPixelArray(DataArray, FPixMask))
        res = -2;
    if (CompareMode == cmInRange || CompareMode == cmOutOfRange || CompareMode > cmOutOfRange)
        res = -3;
    if (res != 0) return res;

    const uint32_t bit = static_cast<uint32_t>(Mask - 1);  // the shift of the mask's bit
    uint32_t* w = Words(FPixMask);
    const double* v = DataArray.Data();
    const size_t n = FPixMask.Count();
    const double t = Threshold;
    switch (CompareMode) {
        case cmLT:
            NumPixels = ThresholdByOp(MaskOp, w, v, n, bit, [t](double x) { return x < t; });
            break;
        case cmGT:
            NumPixels = ThresholdByOp(MaskOp, w, v, n, bit, [t](double x) { return x > t; });
            break;
        case cmLE:
            NumPixels = ThresholdByOp(MaskOp, w, v, n, bit, [t](double x) { return x <= t; });
            break;
        case cmGE:
            NumPixels = ThresholdByOp(MaskOp, w, v, n, bit, [t](double x) { return x >= t; });
            break;
        case cmEQ:
            NumPixels = ThresholdByOp(MaskOp, w, v, n, bit, [t](double x) { return x == t; });
            break;
        case cmNE:
            NumPixels = ThresholdByOp(MaskOp, w, v, n, bit, [t](double x) { return x != t; });
            break;
        default:
            break;
    }
    return 0;
}

int32_t TMetaData::GetMaskArray(int32_t ixMask, TBool2DArray& MaskArray) const {
    MaskArray.Resize(0, 0);
    MaskArray.Resize(std::max(FSizeX, 0), std::max(FSizeY, 0));
    if (!ValidMaskIx(ixMask) || FPixMaskNames[static_cast<size_t>(ixMask)].empty()) return -1;
    const int sh = ixMask - 1;
    const int w = std::min(FSizeX, FPixMask.SizeX()), h = std::min(FSizeY, FPixMask.SizeY());
    for (int x = 0; x < w; ++x)
        for (int y = 0; y < h; ++y)
            MaskArray[x][y] =
                static_cast<uint8_t>((static_cast<uint32_t>(FPixMask[x][y]) >> sh) & 1u);
    return 0;
}

int32_t TMetaData::SetMaskArray(int32_t ixMask, const TBool2DArray& MaskArray) {
    if (!ValidMaskIx(ixMask) || FPixMaskNames[static_cast<size_t>(ixMask)].empty()) return -1;
    if (!MatchesPixelArray(MaskArray, FPixMask)) return -2;
    const uint32_t bit = MaskBit(ixMask);
    uint32_t* w = Words(FPixMask);
    const uint8_t* b = MaskArray.Data();
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i) w[i] = b[i] ? (w[i] | bit) : (w[i] & ~bit);
    return 0;
}

int32_t TMetaData::CopyBitPlaneToPixMask(const TInt2DArray& PixArray, int32_t BitPlane,
                                         int32_t MaskIx) {
    if (!ValidMaskIx(BitPlane) || !ValidMaskIx(MaskIx)) return -2;
    if (!MatchesPixelArray(PixArray, FPixMask)) return -1;
    const uint32_t sh = static_cast<uint32_t>(BitPlane - 1);
    const uint32_t dsh = static_cast<uint32_t>(MaskIx - 1);
    const uint32_t dbit = MaskBit(MaskIx);
    uint32_t* w = Words(FPixMask);
    const uint32_t* p = Words(PixArray);
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i)
        w[i] = (w[i] & ~dbit) | (((p[i] >> sh) & 1u) << dsh);
    return 0;
}

int32_t TMetaData::CopyArrayToPixMask(const TInt2DArray& PixArray, uint32_t TransferMask) {
    if (PixArray.SizeX() != FPixMask.SizeX() || PixArray.SizeY() != FPixMask.SizeY()) return -1;
    uint32_t* w = Words(FPixMask);
    const uint32_t* p = Words(PixArray);
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i)
        w[i] = (w[i] & ~TransferMask) | (p[i] & TransferMask);
    return 0;
}

int32_t TMetaData::CopyPixMaskToArray(TInt2DArray& PixArray, uint32_t TransferMask) const {
    if (PixArray.SizeX() != FPixMask.SizeX() || PixArray.SizeY() != FPixMask.SizeY()) return -1;
    const uint32_t* w = Words(FPixMask);
    uint32_t* p = Words(PixArray);
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i)
        p[i] = (p[i] & ~TransferMask) | (w[i] & TransferMask);
    return 0;
}

int32_t TMetaData::CountPixMaskZeros(uint32_t Bitmask) const {
    const uint32_t* w = Words(FPixMask);
    int64_t cnt = 0;
    for (size_t i = 0, n = FPixMask.Count(); i < n; ++i) cnt += (w[i] & Bitmask) == 0 ? 1 : 0;
    return static_cast<int32_t>(cnt);
}

int32_t TMetaData::PixMaskExtents(int32_t Mask, TRect& Extents) const {
    Extents.Left = FSizeX;
    Extents.Right = 1;
    Extents.Bottom = FSizeY;
    Extents.Top = 1;
    if (!ValidMaskIx(Mask) || FPixMaskNames[static_cast<size_t>(Mask)].empty()) return -1;
    const uint32_t bit = MaskBit(Mask);
    for (int x = 0; x < FPixMask.SizeX(); ++x)
        for (int y = 0; y < FPixMask.SizeY(); ++y) {
            if ((static_cast<uint32_t>(FPixMask[x][y]) & bit) == 0) continue;
            Extents.Left = std::min(Extents.Left, x + 1);
            Extents.Right = std::max(Extents.Right, x + 1);
            Extents.Bottom = std::min(Extents.Bottom, y + 1);
            Extents.Top = std::max(Extents.Top, y + 1);
        }
    return 0;
}

int32_t TMetaData::FindPixMaskByName(const std::string& MaskName) const {
    for (int32_t k = 1; k <= kNumPixMasks; ++k)
        if (SameText(FPixMaskNames[static_cast<size_t>(k)], MaskName)) return k;
    return 0;
}

int32_t TMetaData::FindFirstPixMask() const { return FindNextMaskLayer(0); }

int32_t TMetaData::FindNextMaskLayer(int32_t StartIx) const {
    if (StartIx >= kNumPixMasks) return 0;
    for (int32_t k = std::max(StartIx + 1, 1); k <= kNumPixMasks; ++k)
        if (!FPixMaskNames[static_cast<size_t>(k)].empty()) return k;
    return 0;
}

int32_t TMetaData::CountBadPixLayer() const {
    int32_t c = 0;
    for (int32_t k = 1; k <= kNumPixMasks; ++k)
        if (!FPixMaskNames[static_cast<size_t>(k)].empty()) ++c;
    return c;
}

void TMetaData::RetrieveBadPixelMasks(std::vector<std::string>& SLBadPixMasks) const {
    SLBadPixMasks.clear();
    for (int32_t k = 1; k <= kNumPixMasks; ++k)
        if (!FPixMaskNames[static_cast<size_t>(k)].empty())
            SLBadPixMasks.push_back("[" + std::to_string(k) + "] " +
                                    FPixMaskNames[static_cast<size_t>(k)]);
}

}  // namespace velt
