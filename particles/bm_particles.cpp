// Particle list model: classes, accessors, identifiers, marks, deletion and copies.
#include "particles/bm_particles.h"

#include <algorithm>
#include <cmath>

#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

const std::array<TColor, 32> DefaultClassColors = {
    0x00000000, 0x00FF0000, 0x000000FF, 0x00228B22, 0x0000A5FF, 0x00808080, 0x0013458B, 0x00FF00FF,
    0x00FF7084, 0x0000FF00, 0x00CCD148, 0x00808000, 0x00E16941, 0x0000EEEE, 0x00800080, 0x008912EE,
    0x000000C0, 0x000060FF, 0x0000BFFF, 0x0000FFDF, 0x0000FF80, 0x00C0C0C0, 0x00F0F0F0, 0x009FFF00,
    0x00FF9F00, 0x00FF4000, 0x00FF0020, 0x00FF0080, 0x00FF00DF, 0x00BF00FF, 0x006000FF, 0x008080FF};

TParticles::TParticles(TComponent* AOwner) : TComponent(AOwner) { Clear(); }

TParticles::~TParticles() = default;

void TParticles::Clear() {
    FNClasses = 0;
    FNQuantities = 0;
    FClassNames.clear();
    FClassIDs.clear();
    FClassColors.assign(1, DefaultClassColors[0]);
    FNRegions.clear();
    FPartImgData.clear();
    FCFRawData.Clear();
    FPartParams.Clear();
    FPartIDs.clear();
    FPartFlags.clear();
    FPartFlagsSys.clear();
    FAuxPar.clear();
    FQuantity.clear();
    FQuantNames.clear();
    PartFeatures.Resize(0, 0);
    FNameAuxPar = "Aux.Par.";
}

void TParticles::Assign(const TComponent& Source) {
    const auto* src = dynamic_cast<const TParticles*>(&Source);
    if (src == nullptr) {
        TComponent::Assign(Source);
        return;
    }
    if (src == this) return;
    FNClasses = src->FNClasses;
    FNQuantities = src->FNQuantities;
    FNameAuxPar = src->FNameAuxPar;
    FClassNames = src->FClassNames;
    FClassIDs = src->FClassIDs;
    FNRegions = src->FNRegions;
    FClassColors = src->FClassColors;
    FPartParams = src->FPartParams;
    FPartIDs = src->FPartIDs;
    FPartFlags = src->FPartFlags;
    FPartFlagsSys = src->FPartFlagsSys;
    FAuxPar = src->FAuxPar;
    FQuantNames = src->FQuantNames;
    FQuantity = src->FQuantity;
    FPartImgData = src->FPartImgData;
    FCFRawData = src->FCFRawData;
    PartFeatures.Assign(src->PartFeatures);
    FOnRelvRequ = src->FOnRelvRequ;
    FOnProgress = src->FOnProgress;
}

int32_t TParticles::PartImgSizeX() const {
    return FPartImgData.empty() ? 0 : FPartImgData[0].SizeX();
}

int32_t TParticles::PartImgSizeY() const {
    return (FPartImgData.empty() || FPartImgData[0].SizeX() == 0) ? 0 : FPartImgData[0].SizeY();
}

int32_t TParticles::CFRawDataClasses() const { return FCFRawData.SizeZ(); }

int32_t TParticles::ClassOf(int32_t i) const {
    return static_cast<int32_t>(
        RoundHalfEven(FPartParams.Int(static_cast<size_t>(i - 1), ppClassIx)));
}

TPartParams TParticles::IntParams(int32_t i) const {
    TPartParams p{};
    for (int k = ppSize; k <= ppTopEdge; ++k)
        p[static_cast<size_t>(k)] = FPartParams.Int(static_cast<size_t>(i - 1), k);
    return p;
}

TPartParams TParticles::Params(int32_t i) const {
    TPartParams p = IntParams(i);
    const size_t ix = static_cast<size_t>(i - 1);
    if (!FPartParams.Measured(ix)) {
        const TPartRecords::TShapeValues s = FPartParams.StoredShape(ix);
        std::copy(s.begin(), s.end(), p.begin() + TPartRecords::kInts);
        return p;
    }
    const int32_t c = ClassOf(i);
    if (!ValidClass(c)) return p;
    auto at = [&p](TPartProps k) { return static_cast<int32_t>(p[k]); };
    StoreShape(
        p, MeasureParticleShape(i, at(ppLeftEdge), at(ppBottomEdge), at(ppRightEdge), at(ppTopEdge),
                                FPartImgData[static_cast<size_t>(c - 1)], nullptr));
    return p;
}

void TParticles::PutInts(int32_t i, const TPartParams& p) {
    const size_t ix = static_cast<size_t>(i - 1);
    if (FPartParams.PutInts(ix, p)) return;
    // Numbers the measurement cannot use: the shape is kept as measured until now.
    TPartParams full = Params(i);
    std::copy(p.begin(), p.begin() + TPartRecords::kInts, full.begin());
    FPartParams.Put(ix, full);
}

void TParticles::Report(int32_t Percent) {
    if (FOnProgress) FOnProgress(this, Percent);
}

// ---------------------------------------------------------------- properties

void TParticles::SetNQuantities(int32_t Value) {
    if (Value < 0 || Value > kMaxQuantities) return;
    const size_t np = FPartParams.Size();
    std::vector<double> q(np * static_cast<size_t>(Value), 0.0);
    const int32_t keep = std::min(Value, FNQuantities);
    for (size_t i = 0; i < np; ++i)
        for (int32_t k = 0; k < keep; ++k)
            q[i * static_cast<size_t>(Value) + static_cast<size_t>(k)] =
                FQuantity[i * static_cast<size_t>(FNQuantities) + static_cast<size_t>(k)];
    FQuantity.swap(q);
    FQuantNames.resize(static_cast<size_t>(Value));
    FNQuantities = Value;
}

std::string TParticles::GetClassName(int32_t ClsIx) const {
    return ValidClass(ClsIx) ? FClassNames[static_cast<size_t>(ClsIx - 1)] : std::string();
}
void TParticles::SetClassName(int32_t ClsIx, const std::string& Value) {
    if (ValidClass(ClsIx)) FClassNames[static_cast<size_t>(ClsIx - 1)] = Value;
}
std::string TParticles::GetClassID(int32_t ClsIx) const {
    return ValidClass(ClsIx) ? FClassIDs[static_cast<size_t>(ClsIx - 1)] : std::string();
}
void TParticles::SetClassID(int32_t ClsIx, const std::string& Value) {
    if (ValidClass(ClsIx)) FClassIDs[static_cast<size_t>(ClsIx - 1)] = Value;
}
TColor TParticles::GetClassColor(int32_t ClsIx) const {
    return (ClsIx >= 0 && ClsIx <= FNClasses) ? FClassColors[static_cast<size_t>(ClsIx)] : 0;
}
void TParticles::SetClassColor(int32_t ClsIx, TColor Value) {
    if (ClsIx >= 0 && ClsIx <= FNClasses) FClassColors[static_cast<size_t>(ClsIx)] = Value;
}
int32_t TParticles::GetNRegions(int32_t ClsIx) const {
    return ValidClass(ClsIx) ? FNRegions[static_cast<size_t>(ClsIx - 1)] : 0;
}

TInt2DArray& TParticles::GetPartImgData(int32_t ClsIx) {
    if (ValidClass(ClsIx)) return FPartImgData[static_cast<size_t>(ClsIx - 1)];
    FNoImage.Clear();
    FNoImage.Resize(PartImgSizeX(), PartImgSizeY());
    return FNoImage;
}
const TInt2DArray& TParticles::GetPartImgData(int32_t ClsIx) const {
    if (ValidClass(ClsIx)) return FPartImgData[static_cast<size_t>(ClsIx - 1)];
    FNoImage.Clear();
    FNoImage.Resize(PartImgSizeX(), PartImgSizeY());
    return FNoImage;
}

double TParticles::GetPartParam(int32_t PartIx, TPartProps Prop) const {
    if (!ValidPart(PartIx) || Prop >= kPartPropCount) return 0.0;
    const size_t ix = static_cast<size_t>(PartIx - 1);
    if (Prop < TPartRecords::kInts) return FPartParams.Int(ix, Prop);
    if (Prop == ppRelevance && FPartParams.Measured(ix)) return 0.0;  // measured without it
    return Params(PartIx)[Prop];
}

TPartParams TParticles::GetPartParams(int32_t PartIx) const {
    return ValidPart(PartIx) ? Params(PartIx) : TPartParams{};
}

void TParticles::SetPartParam(int32_t PartIx, TPartProps Prop, double Value) {
    if (!ValidPart(PartIx) || Prop >= kPartPropCount) return;
    if (Prop != ppClassIx) {
        TPartParams p = Params(PartIx);
        p[Prop] = Value;
        FPartParams.Put(static_cast<size_t>(PartIx - 1), p);
        return;
    }
    // A class change moves the pixels into the target class's image, where they may touch
    // particles of that class; going through the region keeps the class invariants.
    if (!std::isfinite(Value)) return;
    const int64_t target = RoundHalfEven(Value);
    if (target < 1 || target > FNClasses) return;
    TInt2DArray region;
    CopyParticleToRegion(PartIx, region);
    DeleteParticle(PartIx);
    AddContigRegionAsParticle(static_cast<int32_t>(target), region);
}

int32_t TParticles::GetPartID(int32_t PartIx) const {
    return ValidPart(PartIx) ? FPartIDs[static_cast<size_t>(PartIx - 1)] : 0;
}
void TParticles::SetPartID(int32_t PartIx, int32_t Value) {
    if (ValidPart(PartIx)) FPartIDs[static_cast<size_t>(PartIx - 1)] = Value;
}
int32_t TParticles::GetFlag(int32_t PartIx) const {
    return ValidPart(PartIx) ? FPartFlags[static_cast<size_t>(PartIx - 1)] : 0;
}
void TParticles::SetFlag(int32_t PartIx, int32_t Value) {
    if (ValidPart(PartIx)) FPartFlags[static_cast<size_t>(PartIx - 1)] = Value;
}
uint32_t TParticles::GetSysFlags(int32_t PartIx) const {
    return ValidPart(PartIx) ? FPartFlagsSys[static_cast<size_t>(PartIx - 1)] : 0u;
}
void TParticles::SetSysFlags(int32_t PartIx, uint32_t Value) {
    if (ValidPart(PartIx)) FPartFlagsSys[static_cast<size_t>(PartIx - 1)] = Value;
}
bool TParticles::GetMarkedDone(int32_t PartIx) const {
    return (GetSysFlags(PartIx) & DoneMark) != 0;
}
void TParticles::SetMarkedDone(int32_t PartIx, bool Value) {
    if (!ValidPart(PartIx)) return;
    uint32_t& f = FPartFlagsSys[static_cast<size_t>(PartIx - 1)];
    f = Value ? (f | DoneMark) : (f & ~DoneMark);
}
bool TParticles::GetMarkedSelected(int32_t PartIx) const {
    return (GetSysFlags(PartIx) & SelectedMark) != 0;
}
void TParticles::SetMarkedSelected(int32_t PartIx, bool Value) {
    if (!ValidPart(PartIx)) return;
    uint32_t& f = FPartFlagsSys[static_cast<size_t>(PartIx - 1)];
    f = Value ? (f | SelectedMark) : (f & ~SelectedMark);
}
double TParticles::GetAuxPar(int32_t PartIx) const {
    return ValidPart(PartIx) ? FAuxPar[static_cast<size_t>(PartIx - 1)] : 0.0;
}
void TParticles::SetAuxPar(int32_t PartIx, double Value) {
    if (ValidPart(PartIx)) FAuxPar[static_cast<size_t>(PartIx - 1)] = Value;
}
double TParticles::GetQuantity(int32_t PartIx, int32_t QIx) const {
    if (!ValidPart(PartIx) || QIx < 1 || QIx > FNQuantities) return 0.0;
    return Quant(PartIx, QIx);
}
void TParticles::SetQuantity(int32_t PartIx, int32_t QIx, double Value) {
    if (ValidPart(PartIx) && QIx >= 1 && QIx <= FNQuantities) Quant(PartIx, QIx) = Value;
}
std::string TParticles::GetQuantityName(int32_t QIx) const {
    return (QIx >= 1 && QIx <= FNQuantities) ? FQuantNames[static_cast<size_t>(QIx - 1)]
                                             : std::string();
}
void TParticles::SetQuantityName(int32_t QIx, const std::string& Value) {
    if (QIx >= 1 && QIx <= FNQuantities) FQuantNames[static_cast<size_t>(QIx - 1)] = Value;
}
double TParticles::GetCFRawData(int32_t ix, int32_t iy, int32_t clix) const {
    return FCFRawData.Get(ix - 1, iy - 1, clix - 1);
}
void TParticles::SetCFRawData(int32_t ix, int32_t iy, int32_t clix, double Value) {
    if (clix < 1 || clix > FNClasses) return;
    FCFRawData.Set(ix - 1, iy - 1, clix - 1, Value);
}

// ---------------------------------------------------------------- classes

void TParticles::AppendClass(const std::string& ClassName, const std::string& ClassID, int32_t W,
                             int32_t H) {
    if (FNClasses == 0) {
        W = std::max(W, 0);
        H = std::max(H, 0);
        FCFRawData.Clear();
        FCFRawData.Resize(W, H, 1);
    } else {
        W = PartImgSizeX();
        H = FPartImgData[0].SizeY();
        FCFRawData.Resize(W, H, FCFRawData.SizeZ() + 1);
    }
    ++FNClasses;
    FClassNames.push_back(ClassName);
    FClassIDs.push_back(ClassID);
    FNRegions.push_back(0);
    FClassColors.resize(static_cast<size_t>(FNClasses) + 1, 0);
    FClassColors[static_cast<size_t>(FNClasses)] = DefaultClassColors[FNClasses % 32];
    FPartImgData.emplace_back(W, H);
}

int32_t TParticles::AddNewClass(const std::string& ClassName, const std::string& UniqueClassID,
                                int32_t ImgSzX, int32_t ImgSzY) {
    if (ClassName.empty() || UniqueClassID.empty()) return -2;
    if (FindClassID(UniqueClassID) >= 1) return -1;
    AppendClass(ClassName, UniqueClassID, ImgSzX, ImgSzY);
    return FNClasses;
}

int32_t TParticles::FindClassID(const std::string& ClassID) const {
    if (ClassID.empty()) return -2;
    for (int32_t k = 0; k < FNClasses; ++k)
        if (SameText(FClassIDs[static_cast<size_t>(k)], ClassID)) return k + 1;
    return -1;
}

int32_t TParticles::DeleteClass(int32_t ClsIx) {
    if (!ValidClass(ClsIx)) return -1;
    const size_t c = static_cast<size_t>(ClsIx - 1);
    FClassNames.erase(FClassNames.begin() + static_cast<ptrdiff_t>(c));
    FClassIDs.erase(FClassIDs.begin() + static_cast<ptrdiff_t>(c));
    FNRegions.erase(FNRegions.begin() + static_cast<ptrdiff_t>(c));
    FClassColors.erase(FClassColors.begin() + static_cast<ptrdiff_t>(c) + 1);

    // Compaction in index order; the survivors' pixels are relabelled in one pass over the
    // images of the classes that stay.
    const int32_t n = NParticles();
    std::vector<int32_t> map(static_cast<size_t>(n) + 1, 0);
    int32_t t = 1;
    for (int32_t s = 1; s <= n; ++s) {
        const int32_t cls = ClassOf(s);
        if (cls == ClsIx) continue;
        if (s != t) MoveParticle(s, t);
        if (cls > ClsIx) {
            TPartParams p = IntParams(t);
            p[ppClassIx] -= 1.0;
            PutInts(t, p);
        }
        map[static_cast<size_t>(s)] = t;
        ++t;
    }
    TruncateParticles(t - 1);
    FPartImgData.erase(FPartImgData.begin() + static_cast<ptrdiff_t>(c));
    --FNClasses;
    std::vector<bool> all(static_cast<size_t>(FNClasses), true);
    RelabelImages(map, all);

    // Classifier planes after the dropped class move down; the data keeps one plane per
    // class left (none at all without classes).
    const int32_t W = FCFRawData.SizeX(), H = FCFRawData.SizeY(), D = FCFRawData.SizeZ();
    if (FNClasses == 0) {
        FCFRawData.Clear();
    } else if (FCFRawData.AllZero()) {
        FCFRawData.Resize(W, H, FNClasses);
    } else {
        TDouble3DArray cf(W, H, FNClasses);
        for (int32_t x = 0; x < W; ++x)
            for (int32_t y = 0; y < H; ++y)
                for (int32_t k = 0; k < FNClasses; ++k) {
                    const int32_t from = k < ClsIx - 1 ? k : k + 1;
                    if (from < D) cf[x][y][k] = FCFRawData[x][y][from];
                }
        FCFRawData = std::move(cf);
    }
    return 0;
}

// ---------------------------------------------------------------- identifiers and marks

int32_t TParticles::FindPartID(int32_t PartID) const {
    for (size_t i = 0; i < FPartIDs.size(); ++i)
        if (FPartIDs[i] == PartID) return static_cast<int32_t>(i) + 1;
    return 0;
}

int32_t TParticles::GetNextEmptyPartID() const {
    // The answer lies in 1 .. n + 1, so identifiers beyond n + 1 need no slot.
    const size_t n = FPartIDs.size();
    std::vector<bool> used(n + 2, false);
    for (int32_t id : FPartIDs)
        if (id >= 1 && static_cast<size_t>(id) <= n + 1) used[static_cast<size_t>(id)] = true;
    for (size_t k = 1; k <= n + 1; ++k)
        if (!used[k]) return static_cast<int32_t>(k);
    return static_cast<int32_t>(n + 1);
}

int32_t TParticles::MarkForDeletion(int32_t Partix, bool DelMark) {
    if (!ValidPart(Partix)) return -1;
    uint32_t& f = FPartFlagsSys[static_cast<size_t>(Partix - 1)];
    f = DelMark ? (f | DeleteMark) : (f & ~DeleteMark);
    return 0;
}

void TParticles::SetAllDelMarks(bool DelMark) {
    for (uint32_t& f : FPartFlagsSys) f = DelMark ? (f | DeleteMark) : (f & ~DeleteMark);
}

void TParticles::SetAllDoneMarks(bool DoneMarkValue) {
    for (uint32_t& f : FPartFlagsSys) f = DoneMarkValue ? (f | DoneMark) : (f & ~DoneMark);
}

int32_t TParticles::CountMarkedParticles(uint32_t mask) const {
    int32_t n = 0;
    for (uint32_t f : FPartFlagsSys)
        if ((f & mask) != 0) ++n;
    return n;
}

// ---------------------------------------------------------------- records

int32_t TParticles::AppendParticle(int32_t ClassIdx, int32_t PartID) {
    TPartParams p{};
    p[ppClassIx] = ClassIdx;
    FPartParams.Resize(FPartParams.Size() + 1);
    FPartParams.Put(FPartParams.Size() - 1, p);
    FPartIDs.push_back(PartID);
    FPartFlags.push_back(0);
    FPartFlagsSys.push_back(0);
    FAuxPar.push_back(0.0);
    FQuantity.resize(FQuantity.size() + static_cast<size_t>(FNQuantities), 0.0);
    PartFeatures.AddObject();
    if (PartFeatures.NrOfObjects() != NParticles())
        PartFeatures.Resize(PartFeatures.NrOfFeatures(), NParticles());
    PartFeatures.ClearObject(NParticles());
    if (ValidClass(ClassIdx)) ++FNRegions[static_cast<size_t>(ClassIdx - 1)];
    return NParticles();
}

void TParticles::MoveParticle(int32_t Src, int32_t Dst) {
    const size_t s = static_cast<size_t>(Src - 1), d = static_cast<size_t>(Dst - 1);
    FPartParams.Move(s, d);
    FPartIDs[d] = FPartIDs[s];
    FPartFlags[d] = FPartFlags[s];
    FPartFlagsSys[d] = FPartFlagsSys[s];
    FAuxPar[d] = FAuxPar[s];
    const size_t nq = static_cast<size_t>(FNQuantities);
    std::copy_n(FQuantity.begin() + static_cast<ptrdiff_t>(s * nq), nq,
                FQuantity.begin() + static_cast<ptrdiff_t>(d * nq));
    PartFeatures.CopyObject(Src, Dst);
}

void TParticles::TruncateParticles(int32_t N) {
    const size_t n = static_cast<size_t>(std::max(N, 0));
    FPartParams.Resize(n);
    FPartIDs.resize(n);
    FPartFlags.resize(n);
    FPartFlagsSys.resize(n);
    FAuxPar.resize(n);
    FQuantity.resize(n * static_cast<size_t>(FNQuantities));
    PartFeatures.Resize(PartFeatures.NrOfFeatures(), static_cast<int32_t>(n));
}

void TParticles::RelabelImages(const std::vector<int32_t>& Map, const std::vector<bool>& Classes) {
    const int32_t maxLabel = static_cast<int32_t>(Map.size()) - 1;
    for (size_t k = 0; k < FPartImgData.size(); ++k) {
        if (!Classes.empty() && (k >= Classes.size() || !Classes[k])) continue;
        TInt2DArray& img = FPartImgData[k];
        int32_t* p = img.Data();
        const size_t cnt = img.Count();
        for (size_t j = 0; j < cnt; ++j) {
            const int32_t v = p[j];
            if (v != 0) p[j] = (v > 0 && v <= maxLabel) ? Map[static_cast<size_t>(v)] : 0;
        }
    }
}

void TParticles::DeleteParticlesKeepOrder(const std::vector<bool>& Remove) {
    const int32_t n = NParticles();
    std::vector<int32_t> map(static_cast<size_t>(n) + 1, 0);
    std::vector<bool> touched(static_cast<size_t>(FNClasses), false);
    int32_t t = 1;
    for (int32_t s = 1; s <= n; ++s) {
        const int32_t cls = ClassOf(s);
        if (Remove[static_cast<size_t>(s)]) {
            if (ValidClass(cls)) {
                --FNRegions[static_cast<size_t>(cls - 1)];
                touched[static_cast<size_t>(cls - 1)] = true;
            }
            continue;
        }
        if (s != t) {
            MoveParticle(s, t);
            if (ValidClass(cls)) touched[static_cast<size_t>(cls - 1)] = true;
        }
        map[static_cast<size_t>(s)] = t;
        ++t;
    }
    if (t - 1 == n) return;
    TruncateParticles(t - 1);
    RelabelImages(map, touched);
}

// ---------------------------------------------------------------- deletion

int32_t TParticles::DeleteParticle(int32_t partix) {
    if (!ValidPart(partix)) return -1;
    const int32_t cls = ClassOf(partix);
    if (ValidClass(cls)) --FNRegions[static_cast<size_t>(cls - 1)];
    for (TInt2DArray& img : FPartImgData) {
        int32_t* p = img.Data();
        const size_t cnt = img.Count();
        for (size_t j = 0; j < cnt; ++j) {
            const int32_t v = p[j];
            if (v == partix)
                p[j] = 0;
            else if (v > partix)
                p[j] = v - 1;
        }
    }
    const size_t i = static_cast<size_t>(partix - 1);
    FPartParams.Erase(i);
    FPartIDs.erase(FPartIDs.begin() + static_cast<ptrdiff_t>(i));
    FPartFlags.erase(FPartFlags.begin() + static_cast<ptrdiff_t>(i));
    FPartFlagsSys.erase(FPartFlagsSys.begin() + static_cast<ptrdiff_t>(i));
    FAuxPar.erase(FAuxPar.begin() + static_cast<ptrdiff_t>(i));
    const size_t nq = static_cast<size_t>(FNQuantities);
    FQuantity.erase(FQuantity.begin() + static_cast<ptrdiff_t>(i * nq),
                    FQuantity.begin() + static_cast<ptrdiff_t>((i + 1) * nq));
    PartFeatures.RemoveObject(partix);
    return 0;
}

int32_t TParticles::DeleteMarkedParticles() {
    const int32_t n = NParticles();
    // Which positions are emptied is decided first; the records move as the gaps are
    // filled from the end, and the images are relabelled once at the end, so the cost is
    // one pass over the affected images however many particles go.
    std::vector<bool> gone(static_cast<size_t>(n), false);
    std::vector<bool> touched(static_cast<size_t>(FNClasses), false);
    const int32_t s1 = std::max(1, n / 80);
    int32_t removed = 0;
    for (int32_t i = 1; i <= n; ++i) {
        if (FOnProgress && i % s1 == 0) Report(static_cast<int32_t>(RoundHalfEven(double(i) / s1)));
        if ((FPartFlagsSys[static_cast<size_t>(i - 1)] & DeleteMark) == 0) continue;
        ++removed;
        gone[static_cast<size_t>(i - 1)] = true;
        const int32_t cls = ClassOf(i);
        if (ValidClass(cls)) {
            --FNRegions[static_cast<size_t>(cls - 1)];
            touched[static_cast<size_t>(cls - 1)] = true;
        }
    }
    if (removed == 0) return n;
    std::vector<int32_t> map(static_cast<size_t>(n) + 1, 0);
    int32_t newCount = 0;
    if (removed < n) {
        const int32_t s2 = std::max(1, n / 20);
        int32_t L = 0;
        while (L < n && !gone[static_cast<size_t>(L)]) ++L;
        int32_t R = n - 1;
        while (R > L && gone[static_cast<size_t>(R)]) --R;
        // origin[i]: the position whose particle now sits at position i.
        std::vector<int32_t> origin(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) origin[static_cast<size_t>(i)] = i;
        while (L < R) {
            if (FOnProgress && R % s2 == 0)
                Report(80 + static_cast<int32_t>(RoundHalfEven(double(R) / s2)));
            if (gone[static_cast<size_t>(L)]) {
                const int32_t cls = ClassOf(R + 1);
                if (ValidClass(cls)) touched[static_cast<size_t>(cls - 1)] = true;
                MoveParticle(R + 1, L + 1);
                origin[static_cast<size_t>(L)] = origin[static_cast<size_t>(R)];
                gone[static_cast<size_t>(L)] = false;
                gone[static_cast<size_t>(R)] = true;
                --R;
                while (R > L && gone[static_cast<size_t>(R)]) --R;
            }
            ++L;
        }
        // When the search for R stopped at a gap in L, that gap is not a particle.
        newCount = gone[static_cast<size_t>(R)] ? R : R + 1;
        for (int32_t i = 0; i < newCount; ++i)
            map[static_cast<size_t>(origin[static_cast<size_t>(i)]) + 1] = i + 1;
    }
    TruncateParticles(newCount);
    RelabelImages(map, touched);
    return newCount;
}

// ---------------------------------------------------------------- copies

int32_t TParticles::CopyParticleToRegion(int32_t partix, TInt2DArray& Region) const {
    if (!ValidPart(partix)) return -1;
    Region.Clear();
    Region.Resize(PartImgSizeX(), PartImgSizeY());
    const int32_t cls = ClassOf(partix);
    if (!ValidClass(cls)) return 0;
    const TInt2DArray& img = FPartImgData[static_cast<size_t>(cls - 1)];
    const int32_t* p = img.Data();
    int32_t* r = Region.Data();
    const size_t cnt = std::min(img.Count(), Region.Count());
    for (size_t j = 0; j < cnt; ++j)
        if (p[j] == partix) r[j] = 1;
    return 0;
}

int32_t TParticles::CopyParticleToMask(const TIntArray& PartList, TBool2DArray& Mask) const {
    if (PartList.empty()) return -1;
    Mask.Clear();
    Mask.Resize(PartImgSizeX(), PartImgSizeY());
    // The wanted labels are collected first so that each class image is read once.
    const int32_t n = NParticles();
    std::vector<uint8_t> want(static_cast<size_t>(n) + 1, 0);
    std::vector<bool> classes(static_cast<size_t>(FNClasses), false);
    int32_t status = 0;
    for (int32_t p : PartList) {
        if (!ValidPart(p)) {
            status = -2;
            continue;
        }
        status = 0;
        want[static_cast<size_t>(p)] = 1;
        const int32_t cls = ClassOf(p);
        if (ValidClass(cls)) classes[static_cast<size_t>(cls - 1)] = true;
    }
    for (int32_t k = 0; k < FNClasses; ++k) {
        if (!classes[static_cast<size_t>(k)]) continue;
        const TInt2DArray& img = FPartImgData[static_cast<size_t>(k)];
        const int32_t* p = img.Data();
        uint8_t* m = Mask.Data();
        const size_t cnt = std::min(img.Count(), Mask.Count());
        for (size_t j = 0; j < cnt; ++j) {
            const int32_t v = p[j];
            if (v > 0 && v <= n && want[static_cast<size_t>(v)]) m[j] = 1;
        }
    }
    return status;
}

}  // namespace velt
