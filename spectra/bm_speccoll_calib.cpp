// Spectra collections: the copy of the cube's spectral calibration, layer groups and the
// import of items from another collection.
#include <cmath>

#include "core/bm_metadata.h"
#include "platform/numbers.h"
#include "spectra/bm_speccoll.h"

namespace velt {

void TSpecCollection::SetNLayers(int32_t n) {
    n = std::max(n, 0);
    std::initializer_list<TVector*> vectors = {&FSclOffset,    &FSclFactor,    &FSclXShift,
                                               &FSclOffsetInv, &FSclFactorInv, &FSclXShiftInv};
    if (n == 0) {
        // A resize to no elements leaves a vector or matrix as it is: no layers start afresh.
        for (TVector* v : vectors) *v = TVector();
        FSclCoeffs = TMatrix();
        FSclCoeffsInv = TMatrix();
        FGroupNr = TIntVector();
    }
    for (TVector* v : vectors) v->Resize(n);
    FSclCoeffs.Resize(6, n);
    FSclCoeffsInv.Resize(6, n);
    FReverseFlag.Resize(n);
    FLayerCType.resize(static_cast<size_t>(n), ctUndefined);
    FDerivative.resize(static_cast<size_t>(n), 0);
    FGroupNr.Resize(n);
}

TSpCollLayerCalib TSpecCollection::LayerCalib(int32_t Layer) const {
    TSpCollLayerCalib c;
    if (Layer < 1 || Layer > NLayers()) return c;
    c.Offset = FSclOffset.Elem(Layer);
    c.Factor = FSclFactor.Elem(Layer);
    c.XShift = FSclXShift.Elem(Layer);
    c.OffsetInv = FSclOffsetInv.Elem(Layer);
    c.FactorInv = FSclFactorInv.Elem(Layer);
    c.XShiftInv = FSclXShiftInv.Elem(Layer);
    for (int k = 0; k < 6; ++k) {
        c.Coeffs[static_cast<size_t>(k)] = FSclCoeffs.Elem(k + 1, Layer);
        c.CoeffsInv[static_cast<size_t>(k)] = FSclCoeffsInv.Elem(k + 1, Layer);
    }
    c.Reversed = FReverseFlag.Bit(Layer);
    c.LayerType = FLayerCType[static_cast<size_t>(Layer - 1)];
    c.Derivative = FDerivative[static_cast<size_t>(Layer - 1)];
    c.GroupNr = FGroupNr.Elem(Layer);
    return c;
}

void TSpecCollection::SetLayerCalib(int32_t Layer, const TSpCollLayerCalib& c) {
    if (Layer < 1 || Layer > NLayers()) return;
    FSclOffset.SetElem(Layer, c.Offset);
    FSclFactor.SetElem(Layer, c.Factor);
    FSclXShift.SetElem(Layer, c.XShift);
    FSclOffsetInv.SetElem(Layer, c.OffsetInv);
    FSclFactorInv.SetElem(Layer, c.FactorInv);
    FSclXShiftInv.SetElem(Layer, c.XShiftInv);
    for (int k = 0; k < 6; ++k) {
        FSclCoeffs.SetElem(k + 1, Layer, c.Coeffs[static_cast<size_t>(k)]);
        FSclCoeffsInv.SetElem(k + 1, Layer, c.CoeffsInv[static_cast<size_t>(k)]);
    }
    FReverseFlag.SetBit(Layer, c.Reversed);
    FLayerCType[static_cast<size_t>(Layer - 1)] = c.LayerType;
    FDerivative[static_cast<size_t>(Layer - 1)] = c.Derivative;
    FGroupNr.SetElem(Layer, c.GroupNr);
}

void TSpecCollection::CopyCalibFrom(const TSpecCollection& Src) {
    FSclOffset = Src.FSclOffset;
    FSclFactor = Src.FSclFactor;
    FSclXShift = Src.FSclXShift;
    FSclCoeffs = Src.FSclCoeffs;
    FSclOffsetInv = Src.FSclOffsetInv;
    FSclFactorInv = Src.FSclFactorInv;
    FSclXShiftInv = Src.FSclXShiftInv;
    FSclCoeffsInv = Src.FSclCoeffsInv;
    FReverseFlag = Src.FReverseFlag;
    FNumCalPieces = Src.FNumCalPieces;
    FCalPcsLimits = Src.FCalPcsLimits;
    if (!Src.FDerivative.empty()) FDerivative = Src.FDerivative;
    FGroupNr = Src.FGroupNr;
    FLayerCType = Src.FLayerCType;
}

void TSpecCollection::InitCalib(const TMetaData& SourceMData) {
    const int32_t n = std::max(SourceMData.SizeL(), 0);
    SetNLayers(n);
    for (int32_t l = 1; l <= n; ++l) {
        TSpCollLayerCalib c;
        c.Offset = SourceMData.SclOffset[dimL].Elem(l);
        c.Factor = SourceMData.SclFactor[dimL].Elem(l);
        c.XShift = SourceMData.SclXShift[dimL].Elem(l);
        c.OffsetInv = SourceMData.SclOffsetInv[dimL].Elem(l);
        c.FactorInv = SourceMData.SclFactorInv[dimL].Elem(l);
        c.XShiftInv = SourceMData.SclXShiftInv[dimL].Elem(l);
        for (int k = 0; k < 6; ++k) {
            c.Coeffs[static_cast<size_t>(k)] = SourceMData.SclCoeffs[dimL].Elem(k + 1, l);
            c.CoeffsInv[static_cast<size_t>(k)] = SourceMData.SclCoeffsInv[dimL].Elem(k + 1, l);
        }
        c.Reversed = SourceMData.ReverseFlag[dimL].Bit(l);
        size_t i = static_cast<size_t>(l - 1);
        c.LayerType = i < SourceMData.LayerCType.size() ? SourceMData.LayerCType[i] : ctUndefined;
        c.Derivative = i < SourceMData.Derivative.size() ? SourceMData.Derivative[i] : 0;
        c.GroupNr = SourceMData.GroupNr.Elem(l);
        SetLayerCalib(l, c);
    }
    RecalcCalibPieces();
    FCalibWasInit = true;
}

void TSpecCollection::CopyWLSclParsToMetaData(TMetaData& TargetMData) const {
    TargetMData.SclOffset[dimL] = FSclOffset;
    TargetMData.SclFactor[dimL] = FSclFactor;
    TargetMData.SclXShift[dimL] = FSclXShift;
    TargetMData.SclCoeffs[dimL] = FSclCoeffs;
    TargetMData.SclOffsetInv[dimL] = FSclOffsetInv;
    TargetMData.SclFactorInv[dimL] = FSclFactorInv;
    TargetMData.SclXShiftInv[dimL] = FSclXShiftInv;
    TargetMData.SclCoeffsInv[dimL] = FSclCoeffsInv;
    TargetMData.ReverseFlag[dimL] = FReverseFlag;
    TargetMData.LayerCType = FLayerCType;
    TargetMData.Derivative = FDerivative;
    TargetMData.GroupNr = FGroupNr;
    TargetMData.NumCalPieces[dimL] = FNumCalPieces;
    TargetMData.CalPcsLimits[dimL] = FCalPcsLimits;
    TargetMData.IxLUTValid = false;
}

int32_t TSpecCollection::RecalcCalibPieces() {
    const int32_t n = NLayers();
    auto same = [this](int32_t a, int32_t b) {
        if (FSclOffset.Elem(a) != FSclOffset.Elem(b) || FSclFactor.Elem(a) != FSclFactor.Elem(b) ||
            FSclXShift.Elem(a) != FSclXShift.Elem(b) ||
            FSclOffsetInv.Elem(a) != FSclOffsetInv.Elem(b) ||
            FSclFactorInv.Elem(a) != FSclFactorInv.Elem(b) ||
            FSclXShiftInv.Elem(a) != FSclXShiftInv.Elem(b) || FGroupNr.Elem(a) != FGroupNr.Elem(b))
            return false;
        for (int k = 1; k <= 6; ++k)
            if (FSclCoeffs.Elem(k, a) != FSclCoeffs.Elem(k, b) ||
                FSclCoeffsInv.Elem(k, a) != FSclCoeffsInv.Elem(k, b))
                return false;
        return true;
    };
    std::vector<std::pair<int32_t, int32_t>> pieces;
    int32_t start = 1;
    for (int32_t i = 2; i <= n; ++i)
        if (!same(i - 1, i)) {
            pieces.emplace_back(start, i - 1);
            start = i;
        }
    pieces.emplace_back(start, n);
    FNumCalPieces = static_cast<int32_t>(pieces.size());
    FCalPcsLimits = TMatrix(4, FNumCalPieces);
    for (int32_t p = 1; p <= FNumCalPieces; ++p) {
        FCalPcsLimits.SetElem(1, p, pieces[static_cast<size_t>(p - 1)].first);
        FCalPcsLimits.SetElem(3, p, pieces[static_cast<size_t>(p - 1)].second);
    }
    for (int32_t p = 1; p <= FNumCalPieces; ++p) {
        double lo = IndexToWL(pieces[static_cast<size_t>(p - 1)].first);
        double hi = IndexToWL(pieces[static_cast<size_t>(p - 1)].second);
        if (hi < lo) std::swap(lo, hi);
        FCalPcsLimits.SetElem(2, p, lo);
        FCalPcsLimits.SetElem(4, p, hi);
    }
    return FNumCalPieces;
}

double TSpecCollection::IndexToWL(int32_t index) const {
    const int32_t n = NLayers();
    int32_t i = std::clamp(index, 1, std::max(n, 1));
    int32_t p = FNumCalPieces;
    while (p > 1 && FCalPcsLimits.Elem(1, p) > i) --p;
    double first = static_cast<double>(RoundHalfEven(FCalPcsLimits.Elem(1, p)));
    double u = FSclFactor.Elem(i) * (static_cast<double>(i) - first + 1.0) - FSclXShift.Elem(i);
    return CalibPolynomial(FSclOffset.Elem(i), FSclCoeffs, i, u);
}

int32_t TSpecCollection::WLToIndex(double wl, int32_t grp, double& resid) const {
    resid = 0.0;
    if (grp <= 0) return -1;
    int32_t f = FirstIndexOfGroup(grp);
    if (f == 0) return -1;
    double u = FSclFactorInv.Elem(f) * wl - FSclXShiftInv.Elem(f);
    double h = CalibPolynomial(FSclOffsetInv.Elem(f), FSclCoeffsInv, f, u);
    if (std::isnan(h)) return -1;
    if (h < -2147483647.0) return -2147483647;
    if (h > 2147483647.0) return 2147483647;
    double t = std::trunc(h);
    resid = h - t;
    // f + trunc(h) - 1 taken in 64 bits: a large h must not overflow the addition.
    int64_t r = int64_t{f} + static_cast<int64_t>(t) - 1;
    return static_cast<int32_t>(std::clamp<int64_t>(r, -2147483647, 2147483647));
}

int32_t TSpecCollection::WLToIndexRounded(double wl, int32_t grp) const {
    double resid = 0.0;
    int32_t ix = WLToIndex(wl, grp, resid);
    int64_t r = int64_t{ix} + RoundHalfEven(resid);
    return static_cast<int32_t>(std::clamp<int64_t>(r, -2147483647, 2147483647));
}

int32_t TSpecCollection::FirstIndexOfGroup(int32_t grp) const {
    for (int32_t l = 1; l <= NLayers(); ++l)
        if (FGroupNr.Elem(l) == grp) return l;
    return 0;
}

int32_t TSpecCollection::RunEnd(int32_t f) const {
    const int32_t g = FGroupNr.Elem(f);
    int32_t e = f;
    while (e < NLayers() && FGroupNr.Elem(e + 1) == g) ++e;
    return e;
}

bool TSpecCollection::ObtainGroupLayerLimits(int32_t Group, int32_t& FirstLayer,
                                             int32_t& LastLayer) const {
    FirstLayer = 1;
    LastLayer = NLayers();
    int32_t f = FirstIndexOfGroup(Group);
    if (f == 0) return false;
    FirstLayer = f;
    LastLayer = RunEnd(f);
    return true;
}

int32_t TSpecCollection::FindGroupByType(TLayerType Spectype, int32_t DerivOrder,
                                         int32_t& FirstLayer, int32_t& LastLayer) const {
    for (int32_t l = 1; l <= NLayers(); ++l) {
        size_t i = static_cast<size_t>(l - 1);
        if (FLayerCType[i] == Spectype && FDerivative[i] == DerivOrder) {
            FirstLayer = l;
            LastLayer = RunEnd(l);
            return FGroupNr.Elem(l);
        }
    }
    return -1;
}

bool TSpecCollection::ReversedScale(int32_t group) const {
    int32_t f = FirstIndexOfGroup(group);
    return f != 0 && FReverseFlag.Bit(f);
}

TLayerType TSpecCollection::GetLayerType(int32_t Layer) const {
    return Layer >= 1 && Layer <= NLayers() ? FLayerCType[static_cast<size_t>(Layer - 1)]
                                            : ctUndefined;
}

void TSpecCollection::SetLayerType(int32_t Layer, TLayerType v) {
    if (Layer >= 1 && Layer <= NLayers()) FLayerCType[static_cast<size_t>(Layer - 1)] = v;
}

int32_t TSpecCollection::GetGroupNr(int32_t Layer) const { return FGroupNr.Elem(Layer); }

void TSpecCollection::SetGroupNr(int32_t Layer, int32_t v) { FGroupNr.SetElem(Layer, v); }

int32_t TSpecCollection::ImportFromAnotherSpColl(const TSpecCollection& Source,
                                                 const TIntArray& SpecList) {
    int32_t imported = 0;
    const int32_t n = NLayers();
    for (int32_t id : SpecList) {
        int32_t six = Source.IndexOfSpec(id);
        if (six < 0) continue;
        const TSpCollItem& src = *Source.FItems[static_cast<size_t>(six)];
        TSpCollItem item;
        item.SetSpecLength(n);
        bool matched = false;
        for (int32_t g = 1; g <= 4; ++g) {
            int32_t f = 0, l = 0;
            if (!ObtainGroupLayerLimits(g, f, l)) continue;
            int32_t sf = 0, sl = 0;
            if (Source.FindGroupByType(GetLayerType(f), FDerivative[static_cast<size_t>(f - 1)], sf,
                                       sl) == -1)
                continue;
            matched = true;
            // Every matching group maps the whole source spectrum the same way, so once
            // is enough.
        }
        if (!matched) continue;
        for (int32_t i = 1; i <= src.SpecLength(); ++i) {
            double w = Source.IndexToWL(i);
            int32_t t = WLToIndexRounded(w, Source.GetGroupNr(i));
            if (t >= 1 && t <= n) {
                item.SetSpecVal(t - 1, src.GetSpecVal(i - 1));
                item.SetStdDevVal(t - 1, src.GetStdDevVal(i - 1));
            }
        }
        item.FPosX = src.FPosX;
        item.FPosY = src.FPosY;
        item.FPosT = src.FPosT;
        item.FTimeStamp = src.FTimeStamp;
        item.FCItemType = src.FCItemType;
        item.FRadMeanSize = src.FRadMeanSize;
        item.FBoundary = src.FBoundary;
        item.FClassNr = src.FClassNr;
        item.FCaption = src.FCaption;
        item.FCategs = src.FCategs;
        item.FStatFlg = src.FStatFlg | kSpCollImported;
        AddItem(item);
        ++imported;
    }
    return imported;
}

}  // namespace velt
