// TMetaData: pixel attributes (four 7-bit values packed into the bytes of one word).
#include <algorithm>

#include "core/bm_metadata.h"

namespace velt {

namespace {
inline uint32_t* Words(TInt2DArray& a) { return reinterpret_cast<uint32_t*>(a.Data()); }
inline const uint32_t* Words(const TInt2DArray& a) {
    return reinterpret_cast<const uint32_t*>(a.Data());
}
inline uint32_t LayerShift(int32_t layer) { return static_cast<uint32_t>(8 * (layer - 1)); }
constexpr uint32_t kAttribWordMask = 0x7F7F7F7Fu;  // bit 7 of every byte stays clear
}  // namespace

int32_t TMetaData::PixAttrib(int32_t AttribLayer, int32_t PosX, int32_t PosY) const {
    if (AttribLayer < 1 || AttribLayer > kNumAttribLayers) return 0;
    if (PosX < 1 || PosY < 1 || PosX > FSizeX || PosY > FSizeY) return 0;
    const uint32_t w = static_cast<uint32_t>(FPixelAttrib.Get(PosX - 1, PosY - 1));
    return static_cast<int32_t>((w >> LayerShift(AttribLayer)) & 0xFFu);
}

void TMetaData::SetPixAttrib(int32_t AttribLayer, int32_t PosX, int32_t PosY, int32_t v) {
    if (AttribLayer < 1 || AttribLayer > kNumAttribLayers) return;
    if (PosX < 1 || PosY < 1 || PosX > FSizeX || PosY > FSizeY) return;
    if (!FPixelAttrib.InRange(PosX - 1, PosY - 1)) return;
    const uint32_t sh = LayerShift(AttribLayer);
    uint32_t w = static_cast<uint32_t>(FPixelAttrib[PosX - 1][PosY - 1]);
    w = (w & ~(0xFFu << sh)) | ((static_cast<uint32_t>(v) & 0xFFu) << sh);
    FPixelAttrib[PosX - 1][PosY - 1] = static_cast<int32_t>(w);
}

int32_t TMetaData::PixAttribRaw(int32_t PosX, int32_t PosY) const {
    if (PosX < 1 || PosY < 1 || PosX > FSizeX || PosY > FSizeY) return 0;
    return FPixelAttrib.Get(PosX - 1, PosY - 1);
}

void TMetaData::SetPixAttribRaw(int32_t PosX, int32_t PosY, int32_t v) {
    if (PosX < 1 || PosY < 1 || PosX > FSizeX || PosY > FSizeY) return;
    FPixelAttrib.Set(PosX - 1, PosY - 1,
                     static_cast<int32_t>(static_cast<uint32_t>(v) & kAttribWordMask));
}

std::string TMetaData::PixAttribNames(int32_t Attrib) const {
    if (Attrib < 0 || Attrib >= kNumPixAttribs) return std::string();
    return FPixAttNames[static_cast<size_t>(Attrib)];
}

void TMetaData::SetPixAttribNames(int32_t Attrib, const std::string& v) {
    if (Attrib >= 0 && Attrib < kNumPixAttribs) FPixAttNames[static_cast<size_t>(Attrib)] = v;
}

int32_t TMetaData::FillPixAttrib(int32_t AttribLayer, int32_t AttVal) {
    if (AttribLayer < 1 || AttribLayer > kNumAttribLayers) return -2;
    if (AttVal < 0 || AttVal > 127) return -1;
    const uint32_t sh = LayerShift(AttribLayer);
    const uint32_t keep = ~(0xFFu << sh);
    const uint32_t val = static_cast<uint32_t>(AttVal) << sh;
    uint32_t* w = Words(FPixelAttrib);
    for (size_t i = 0, n = FPixelAttrib.Count(); i < n; ++i) w[i] = (w[i] & keep) | val;
    return 0;
}

void TMetaData::ResetPixAttrib() {
    for (auto& s : FPixAttNames) s.clear();
    FPixelAttrib.Fill(0);
}

void TMetaData::ShiftPixAttrib(int32_t AttribLayer, int32_t Delta, bool ShiftNames) {
    Delta = std::clamp(Delta, -127, 127);
    if (AttribLayer < 0 || AttribLayer > kNumAttribLayers || Delta == 0) return;
    // One table for the byte values 0 .. 255 (bytes above 127 can only come from raw
    // array copies; they clamp like any other value).
    std::array<uint32_t, 256> map{};
    for (int v = 0; v < 256; ++v)
        map[static_cast<size_t>(v)] = static_cast<uint32_t>(std::clamp(v + Delta, 0, 127));
    const int lo = AttribLayer == 0 ? 1 : AttribLayer;
    const int hi = AttribLayer == 0 ? kNumAttribLayers : AttribLayer;
    uint32_t* w = Words(FPixelAttrib);
    for (size_t i = 0, n = FPixelAttrib.Count(); i < n; ++i) {
        uint32_t word = w[i];
        for (int l = lo; l <= hi; ++l) {
            const uint32_t sh = LayerShift(l);
            word = (word & ~(0xFFu << sh)) | (map[(word >> sh) & 0xFFu] << sh);
        }
        w[i] = word;
    }
    if (!ShiftNames) return;
    auto& nm = FPixAttNames;
    if (Delta < 0) {
        const int D = -Delta;
        for (int i = 1; i <= D; ++i) nm[0] += "|" + nm[static_cast<size_t>(i)];
        for (int i = D + 1; i <= 127; ++i)
            nm[static_cast<size_t>(i - D)] = nm[static_cast<size_t>(i)];
        for (int i = 128 - D; i <= 127; ++i) nm[static_cast<size_t>(i)].clear();
    } else {
        const int D = Delta;
        std::string joined;
        for (int i = 127 - D; i <= 127; ++i) joined += "|" + nm[static_cast<size_t>(i)];
        nm[127] = joined;
        for (int i = 126 - D; i >= 0; --i)
            nm[static_cast<size_t>(i + D)] = nm[static_cast<size_t>(i)];
        for (int i = 0; i <= D - 1; ++i) nm[static_cast<size_t>(i)].clear();
    }
}

void TMetaData::PurifyPixAttrib() {
    std::array<int64_t, kNumPixAttribs> count{};
    const uint32_t* cw = Words(FPixelAttrib);
    for (size_t i = 0, n = FPixelAttrib.Count(); i < n; ++i)
        for (int l = 1; l <= kNumAttribLayers; ++l) {
            const uint32_t v = (cw[i] >> LayerShift(l)) & 0xFFu;
            if (v < kNumPixAttribs) ++count[v];
        }
    // Build the renumbering first: a value that receives another never moves again, so
    // one pass over the pixels with the final table gives the same result as moving the
    // values one after another.
    std::array<uint32_t, 256> map{};
    for (int v = 0; v < 256; ++v) map[static_cast<size_t>(v)] = static_cast<uint32_t>(v);
    auto nextZero = [&](int from) {
        for (int v = from; v < kNumPixAttribs; ++v)
            if (count[static_cast<size_t>(v)] == 0) return v;
        return -1;
    };
    auto nextUsed = [&](int from) {
        for (int v = from; v < kNumPixAttribs; ++v)
            if (count[static_cast<size_t>(v)] > 0) return v;
        return -1;
    };
    bool changed = false;
    int f = nextZero(0);
    int u = f < 0 ? -1 : nextUsed(f + 1);
    while (u >= 0) {
        FPixAttNames[static_cast<size_t>(f)] = FPixAttNames[static_cast<size_t>(u)];
        FPixAttNames[static_cast<size_t>(u)].clear();
        map[static_cast<size_t>(u)] = static_cast<uint32_t>(f);
        count[static_cast<size_t>(f)] = count[static_cast<size_t>(u)];
        count[static_cast<size_t>(u)] = 0;
        changed = true;
        f = nextZero(f);
        u = f < 0 ? -1 : nextUsed(f + 1);
    }
    if (!changed) return;
    uint32_t* w = Words(FPixelAttrib);
    for (size_t i = 0, n = FPixelAttrib.Count(); i < n; ++i) {
        uint32_t word = w[i];
        uint32_t out = 0;
        for (int l = 1; l <= kNumAttribLayers; ++l) {
            const uint32_t sh = LayerShift(l);
            out |= map[(word >> sh) & 0xFFu] << sh;
        }
        w[i] = out;
    }
}

int32_t TMetaData::CopyPixAttribToArray(int32_t AttribLayer, TInt2DArray& Dest) const {
    if (AttribLayer < 0 || AttribLayer > kNumAttribLayers) return -1;
    if (AttribLayer == 0) {
        Dest = FPixelAttrib;
        return 0;
    }
    Dest.Resize(0, 0);
    Dest.Resize(FPixelAttrib.SizeX(), FPixelAttrib.SizeY());
    const uint32_t sh = LayerShift(AttribLayer);
    const uint32_t* w = Words(FPixelAttrib);
    int32_t* d = Dest.Data();
    for (size_t i = 0, n = FPixelAttrib.Count(); i < n; ++i)
        d[i] = static_cast<int32_t>((w[i] >> sh) & 0xFFu);
    return 0;
}

int32_t TMetaData::CopyPixAttribFromArray(int32_t AttribLayer, const TInt2DArray& Src) {
    int32_t res = 0;
    if (AttribLayer < 0 || AttribLayer > kNumAttribLayers) res = -2;
    if (Src.SizeX() != FPixelAttrib.SizeX() || Src.SizeY() != FPixelAttrib.SizeY()) res = -1;
    if (res != 0) return res;
    if (AttribLayer == 0) {
        FPixelAttrib = Src;
        return 0;
    }
    const uint32_t sh = LayerShift(AttribLayer);
    uint32_t* w = Words(FPixelAttrib);
    const uint32_t* s = Words(Src);
    for (size_t i = 0, n = FPixelAttrib.Count(); i < n; ++i)
        w[i] = (w[i] & ~(0xFFu << sh)) | ((s[i] & 0xFFu) << sh);
    return 0;
}

bool TMetaData::PixMaskAttribTranspose() {
    auto transpose = [](TInt2DArray& a) {
        TInt2DArray t(a.SizeY(), a.SizeX());
        for (int x = 0; x < a.SizeX(); ++x)
            for (int y = 0; y < a.SizeY(); ++y) t[y][x] = a[x][y];
        a = std::move(t);
    };
    transpose(FPixMask);
    transpose(FPixelAttrib);
    return true;
}

}  // namespace velt
