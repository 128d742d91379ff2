// Spectra collections: the copy of the cube's spectral calibration, layer groups and the
// import of items from another collection.
#include <algorithm>
#include <cmath>

#include "core/bm_metadata.h"
#include "spectra/bm_speccoll.h"

namespace velt {

void TSpecCollection::SetNLayers(int32_t n) {
    n = std::max(n, 0);
    if (n == 0) {
        // A resize to no elements leaves a vector or matrix as it is: no layers start afresh.
        FCalib.ClearParams();
        FGroupNr = TIntVector();
    }
    FCalib.Resize(n);
    FReverseFlag.Resize(n);
    FLayerCType.resize(static_cast<size_t>(n), ctUndefined);
    FDerivative.resize(static_cast<size_t>(n), 0);
    FGroupNr.Resize(n);
}

TSpCollLayerCalib TSpecCollection::LayerCalib(int32_t Layer) const {
    TSpCollLayerCalib c;
    if (Layer < 1 || Layer > NLayers()) return c;
    static_cast<TCalibParams&>(c) = FCalib.Params(Layer);
    c.Reversed = FReverseFlag.Bit(Layer);
    c.LayerType = FLayerCType[static_cast<size_t>(Layer - 1)];
    c.Derivative = FDerivative[static_cast<size_t>(Layer - 1)];
    c.GroupNr = FGroupNr.Elem(Layer);
    return c;
}

void TSpecCollection::SetLayerCalib(int32_t Layer, const TSpCollLayerCalib& c) {
    if (Layer < 1 || Layer > NLayers()) return;
    FCalib.SetParams(Layer, c);
    FReverseFlag.SetBit(Layer, c.Reversed);
    FLayerCType[static_cast<size_t>(Layer - 1)] = c.LayerType;
    FDerivative[static_cast<size_t>(Layer - 1)] = c.Derivative;
    FGroupNr.SetElem(Layer, c.GroupNr);
}

void TSpecCollection::CopyCalibFrom(const TSpecCollection& Src) {
    FCalib = Src.FCalib;
    FReverseFlag = Src.FReverseFlag;
    if (!Src.FDerivative.empty()) FDerivative = Src.FDerivative;
    FGroupNr = Src.FGroupNr;
    FLayerCType = Src.FLayerCType;
}

void TSpecCollection::InitCalib(const TMetaData& SourceMData) {
    const int32_t n = std::max(SourceMData.SizeL(), 0);
    SetNLayers(n);
    for (int32_t l = 1; l <= n; ++l) {
        TSpCollLayerCalib c;
        static_cast<TCalibParams&>(c) = SourceMData.Calib[dimL].Params(l);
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
    TargetMData.Calib[dimL] = FCalib;
    TargetMData.ReverseFlag[dimL] = FReverseFlag;
    TargetMData.LayerCType = FLayerCType;
    TargetMData.Derivative = FDerivative;
    TargetMData.GroupNr = FGroupNr;
    TargetMData.IxLUTValid = false;
}

int32_t TSpecCollection::RecalcCalibPieces() { return FCalib.RecalcPieces(NLayers(), &FGroupNr); }

double TSpecCollection::IndexToWL(int32_t index) const {
    const int32_t i = std::clamp(index, 1, std::max(NLayers(), 1));
    return FCalib.Forward(i, static_cast<double>(i));
}

// Unlike the cube, which picks a piece by the coordinate, a collection always takes the
// inverse parameters of the group's first layer: its groups are the spectrometer ranges
// it maps spectra of other collections onto, each with one inverse over its whole range.
// An undefined coordinate gives -1 (no layer), as for an unknown group.
int32_t TSpecCollection::WLToIndex(double wl, int32_t grp, double& resid) const {
    resid = 0.0;
    if (grp <= 0) return -1;
    const int32_t f = FirstIndexOfGroup(grp);
    if (f == 0) return -1;
    const double h = FCalib.InverseAt(f, wl);
    if (std::isnan(h)) return -1;
    return TAxisCalib::IndexFromInverse(f, h, resid);
}

int32_t TSpecCollection::WLToIndexRounded(double wl, int32_t grp) const {
    double resid = 0.0;
    const int32_t ix = WLToIndex(wl, grp, resid);
    return TAxisCalib::RoundedIndex(ix, resid);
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
