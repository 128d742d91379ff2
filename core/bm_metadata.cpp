// TMetaData: lifecycle, sizes, layer properties and layer groups.
#include "core/bm_metadata.h"

#include <algorithm>
#include <set>

#include "platform/datetime.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

namespace {
constexpr TDims kAllDims[4] = {dimX, dimY, dimL, dimT};
const char* const kDefaultAxIds[4] = {"East-West", "North-South", "Layers", "Time Slots"};
}  // namespace

TMetaData::TMetaData(TComponent* AOwner) : TComponent(AOwner) {
    // Containers exist from the start with size 0; ResizeContainers gives them their sizes.
    DataFName = "noname.velt";
    IxLUTValid = false;
}

TMetaData::~TMetaData() = default;

void TMetaData::ResizeContainers(int32_t NrOfColumns, int32_t NrOfRows, int32_t NrOfLayers,
                                 int32_t NrOfTimeSlots) {
    FSizeX = NrOfColumns;
    FSizeY = NrOfRows;
    FSizeL = NrOfLayers;
    FSizeT = NrOfTimeSlots;
    for (TDims d : kAllDims) {
        int n = std::max(CubeSize(d), 0);
        PropLabels[d].Resize(1, n);
        Calib[d].Resize(n);
        ReverseFlag[d].Resize(n);
    }
    FPixMask.Resize(FSizeX, FSizeY);
    FPixelAttrib.Resize(FSizeX, FSizeY);
    const size_t nl = static_cast<size_t>(std::max(FSizeL, 0));
    Derivative.resize(nl, 0);
    LayerCType.resize(nl, ctUndefined);
    LayerTechData.Resize(FSizeL);
    GroupNr.Resize(FSizeL);
    IxLUTValid = false;
}

void TMetaData::Clear() {
    for (TDims d : kAllDims) {
        PropLabels[d].Fill(std::string());
        ClearSclParams(d);
        ReverseFlag[d].Clear();
        DFileAxIds[d] = kDefaultAxIds[d];
    }
    std::fill(Derivative.begin(), Derivative.end(), 0);
    std::fill(LayerCType.begin(), LayerCType.end(), ctUndefined);
    LayerTechData.Fill(0);
    GroupNr.Fill(1);
    ResetPhotoRecords();
    ResetPixMask();
    ResetPixAttrib();
    for (auto& f : LinkedFiles) f.clear();
    NumPhotos = 0;
    DataCubeCRC.clear();
    DFileProtocol.clear();
    Certificate.clear();
    DFileAuthor.clear();
    DFileSampleID.clear();
    DataFName.clear();
    DataFPath.clear();
    DFileType = iftStandard;
    DFileDate = Now();
    FTilePos = TPoint{-1, -1};
    IxLUTValid = false;
}

void TMetaData::ResetPhotoRecords() {
    for (auto& p : Photos) p = TPhotoInfo{};
}

void TMetaData::CopyPhotoRecords(const TMetaData& Src) {
    if (&Src == this) return;
    Photos = Src.Photos;  // std::optional copies make the matrices independent
    NumPhotos = std::clamp(Src.NumPhotos, 0, kMaxPhotos);
}

void TMetaData::CopyFrom(const TMetaData& Src, bool WithLinkedFiles) {
    if (&Src == this) return;
    DataFName = Src.DataFName;
    DataFPath = Src.DataFPath;
    DFileDate = Src.DFileDate;
    DFileAuthor = Src.DFileAuthor;
    DFileType = Src.DFileType;
    DFileSampleID = Src.DFileSampleID;
    DFileProtocol = Src.DFileProtocol;
    DataCubeCRC = Src.DataCubeCRC;
    Certificate = Src.Certificate;
    FSizeX = Src.FSizeX;
    FSizeY = Src.FSizeY;
    FSizeL = Src.FSizeL;
    FSizeT = Src.FSizeT;
    DFileAxIds = Src.DFileAxIds;
    Calib = Src.Calib;
    ReverseFlag = Src.ReverseFlag;
    PropLabels = Src.PropLabels;
    Derivative = Src.Derivative;
    LayerCType = Src.LayerCType;
    LayerTechData = Src.LayerTechData;
    GroupNr = Src.GroupNr;
    CopyPhotoRecords(Src);
    FPixMaskNames = Src.FPixMaskNames;
    FPixAttNames = Src.FPixAttNames;
    FPixelAttrib = Src.FPixelAttrib;
    FPixMask = Src.FPixMask;
    if (WithLinkedFiles) LinkedFiles = Src.LinkedFiles;
    IxLUTValid = false;
}

void TMetaData::Assign(const TComponent& Source) {
    if (const auto* src = dynamic_cast<const TMetaData*>(&Source)) {
        CopyFrom(*src, true);
        return;
    }
    TComponent::Assign(Source);
}

void TMetaData::Clone(const TMetaData& SrcMetaData) {
    if (&SrcMetaData == this) return;
    ResizeContainers(SrcMetaData.FSizeX, SrcMetaData.FSizeY, SrcMetaData.FSizeL,
                     SrcMetaData.FSizeT);
    CopyFrom(SrcMetaData, false);
}

int32_t TMetaData::CheckMetaDataCubeCompatibility(const TMat4D& Cube) const {
    int32_t r = 0;
    if (Cube.SizeX() != FSizeX) r = -1;
    if (Cube.SizeY() != FSizeY) r = -2;
    if (Cube.SizeL() != FSizeL) r = -3;
    if (Cube.SizeT() != FSizeT) r = -4;
    return r;
}

int32_t TMetaData::CubeSize(TDims dim) const {
    switch (dim) {
        case dimX:
            return FSizeX;
        case dimY:
            return FSizeY;
        case dimL:
            return FSizeL;
        case dimT:
            return FSizeT;
    }
    return 0;
}

// ---- Layer properties ----

TLayerType TMetaData::LayerTypeAt(int32_t layer) const {
    if (layer < 1 || static_cast<size_t>(layer) > LayerCType.size()) return ctUndefined;
    return LayerCType[static_cast<size_t>(layer - 1)];
}

int32_t TMetaData::DerivativeAt(int32_t layer) const {
    if (layer < 1 || static_cast<size_t>(layer) > Derivative.size()) return 0;
    return Derivative[static_cast<size_t>(layer - 1)];
}

std::string TMetaData::LayerName(int32_t LayerIdx) const {
    if (LayerIdx < 1 || LayerIdx > FSizeL) return std::string();
    const TLayerType t = LayerTypeAt(LayerIdx);
    const int ti = std::min<int>(t, kLayerTypeCount - 1);
    return std::string(LayerTypeKeywords[static_cast<size_t>(ti)]) + " [" +
           FormatFixed(IndexToWorld(dimL, LayerIdx), 2) + " " + PropLabels[dimL].Elem(1, LayerIdx) +
           "]";
}

std::string TMetaData::LayerTypeCaption(int32_t LayerIdx) const {
    if (LayerIdx < 1 || LayerIdx > FSizeL) return "undefined";
    const int ti = std::min<int>(LayerTypeAt(LayerIdx), kLayerTypeCount - 1);
    std::string s = LayerTypeCaptions[static_cast<size_t>(ti)];
    const int32_t n = DerivativeAt(LayerIdx);
    if (n > 0) s += "/" + std::to_string(n) + ".dv";
    return s;
}

bool TMetaData::LayerRequiresLineSpec(int32_t Layer) const {
    if (LayerCType.empty()) return false;
    if (Layer < 1 || Layer > FSizeL) Layer = 1;
    return IsLineSpecType(LayerTypeAt(Layer));
}

int32_t TMetaData::FindBwImageLayer() const {
    for (int32_t i = 1; i <= FSizeL; ++i)
        if (LayerTypeAt(i) == ctBwImg) return i;
    return 0;
}

// ---- Layer groups ----

bool TMetaData::GroupIsUsed(int32_t grp) const {
    if (grp < 1 || grp > 4) return false;
    return FirstIndexOfGroup(grp) > 0;
}

int32_t TMetaData::HighestGroupNr() const {
    int32_t h = 0;
    for (int32_t i = 1; i <= FSizeL; ++i) h = std::max(h, GroupNr.Elem(i));
    return h;
}

int32_t TMetaData::FirstAvailableGroup() const {
    // Numbers outside 0 .. 4 cannot block one of the four groups and are not counted.
    std::array<int32_t, 5> cnt{};
    for (int32_t i = 1; i <= FSizeL; ++i) {
        const int32_t g = GroupNr.Elem(i);
        if (g >= 0 && g <= 4) ++cnt[static_cast<size_t>(g)];
    }
    for (int32_t g = 1; g <= 4; ++g)
        if (cnt[static_cast<size_t>(g)] == 0) return g;
    return 0;
}

void TMetaData::ReassignGroupNumbers() {
    int32_t counter = 0, prev = 0;
    bool seen = false;
    for (int32_t i = 1; i <= FSizeL; ++i) {
        const int32_t g = GroupNr.Elem(i);
        if (g <= 0) continue;
        if (!seen || g != prev) ++counter;
        seen = true;
        prev = g;
        GroupNr.SetElem(i, counter);
    }
    IxLUTValid = false;  // group numbers take part in the layer pieces
}

int32_t TMetaData::FirstIndexOfGroup(int32_t grp) const {
    for (int32_t i = 1; i <= FSizeL; ++i)
        if (GroupNr.Elem(i) == grp) return i;
    return 0;
}

TLayerType TMetaData::ContentTypeOfGroup(int32_t grp) const {
    const int32_t f = FirstIndexOfGroup(grp);
    return f > 0 ? LayerTypeAt(f) : ctUndefined;
}

int32_t TMetaData::GroupNrOfContentType(TLayerType ct, int32_t DerivOrder) const {
    for (int32_t i = 1; i <= FSizeL; ++i)
        if (LayerTypeAt(i) == ct && DerivativeAt(i) == DerivOrder) return GroupNr.Elem(i);
    return -1;
}

int32_t TMetaData::ObtainGroupLayerLimits(int32_t Group, int32_t& FirstLayer,
                                          int32_t& LastLayer) const {
    const int32_t f = FirstIndexOfGroup(Group);
    if (f == 0) {
        FirstLayer = 1;
        LastLayer = FSizeL;
        return -1;
    }
    FirstLayer = f;
    int32_t e = FSizeL;
    while (e > f && GroupNr.Elem(e) != Group) --e;
    LastLayer = e;
    return 0;
}

int32_t TMetaData::ObtainGroupSpectralLimits(int32_t Group, double& RangeLow,
                                             double& RangeHigh) const {
    const int32_t f = FirstIndexOfGroup(Group);
    if (f == 0) return -1;
    int32_t e = f;
    while (e < FSizeL && GroupNr.Elem(e + 1) == Group) ++e;
    RangeLow = IndexToWorld(dimL, f);
    RangeHigh = IndexToWorld(dimL, e);
    return 0;
}

bool TMetaData::ReversedLayers(int32_t grp) const {
    int32_t f = 0, l = 0;
    if (ObtainGroupLayerLimits(grp, f, l) != 0) return false;
    return IndexToWorld(dimL, l) < IndexToWorld(dimL, f);
}

int32_t TMetaData::CountSpectralGroups(int32_t FirstLayer, int32_t LastLayer) const {
    const int32_t n = FSizeL;
    if (FirstLayer <= 0) FirstLayer = 1;
    if (LastLayer <= 0 || LastLayer > n) LastLayer = n;
    std::array<bool, 256> seen{};
    int32_t count = 0;
    for (int32_t i = FirstLayer; i <= LastLayer; ++i) {
        const int32_t g = GroupNr.Elem(i);
        if (g < 0 || g > 255) throw EVeltrano("invalid group number at layer " + std::to_string(i));
        if (!seen[static_cast<size_t>(g)]) {
            seen[static_cast<size_t>(g)] = true;
            ++count;
        }
    }
    return count;
}

int32_t TMetaData::SetLayerPropsOfGroup(int32_t grp, TLayerType LType, int32_t DerivOrder,
                                        const std::string& LCaption, bool ReverseAxis) {
    if (grp < 0 || grp > 4) return -1;
    if (grp > 0 && !GroupIsUsed(grp)) return -2;
    int32_t first = 1, last = FSizeL;
    if (grp > 0) ObtainGroupLayerLimits(grp, first, last);
    const std::string label = CutToChars(LCaption, kMaxLabelChars);
    for (int32_t i = first; i <= last; ++i) {
        if (static_cast<size_t>(i) <= LayerCType.size()) {
            LayerCType[static_cast<size_t>(i - 1)] = LType;
        }
        if (static_cast<size_t>(i) <= Derivative.size()) {
            Derivative[static_cast<size_t>(i - 1)] = DerivOrder;
        }
        PropLabels[dimL].SetElem(1, i, label);
        ReverseFlag[dimL].SetBit(i, ReverseAxis);
    }
    return 0;
}

}  // namespace velt
