// TMetaData: photos of the sample, their calibration points and affine transforms.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "platform/numbers.h"
#include "platform/numeric.h"
#include "platform/text.h"

namespace velt {

namespace {

// Photo pixels are integers; a transform result outside 32 bits (or undefined) saturates.
int32_t RoundToPixel(double v) {
    if (std::isnan(v)) return 0;
    v = std::clamp(v, -2147483648.0, 2147483647.0);
    return static_cast<int32_t>(RoundHalfEven(v));
}

// One row (1 or 2) of a 3 x 2 transform: coef of the first and second input, constant.
void SetTransformRow(TMatrix& m, int row, const TMultiRegResult& r) {
    m.SetElem(1, row, r.Coeffs[0]);
    m.SetElem(2, row, r.Coeffs[1]);
    m.SetElem(3, row, r.Constant);
}

}  // namespace

int32_t TMetaData::AddPhoto(const std::string& FName) {
    if (!SameText(DirectoryPart(FName), DataFPath)) return -3;
    if (!SameText(std::filesystem::path(FName).extension().string(), ".jpg")) return -2;
    if (!FileExists(FName)) return -1;
    // There is no eleventh slot.
    if (NumPhotos >= kMaxPhotos) return -4;
    ++NumPhotos;
    TPhotoInfo& p = Photos[static_cast<size_t>(NumPhotos)];
    p = TPhotoInfo{};
    p.FName = NamePart(FName);
    p.CalPoints = TMatrix(4, 1);
    p.PTF = TMatrix(3, 2);
    p.PTFInv = TMatrix(3, 2);
    return NumPhotos;
}

void TMetaData::CleanupPhotoList() {
    const int32_t n = std::clamp(NumPhotos, 0, kMaxPhotos);
    int32_t kept = 0;
    for (int32_t k = 1; k <= n; ++k) {
        TPhotoInfo& p = Photos[static_cast<size_t>(k)];
        if (!FileExists(DataFPath + p.FName)) continue;
        ++kept;
        if (kept != k) Photos[static_cast<size_t>(kept)] = std::move(p);
    }
    // Slots that fell free go back to their empty state, matrices included.
    for (int32_t k = kept + 1; k <= kMaxPhotos; ++k) Photos[static_cast<size_t>(k)] = TPhotoInfo{};
    NumPhotos = kept;
}

void TMetaData::ClonePhotoInfo(const TMetaData& Src) {
    if (&Src == this) return;
    ResetPhotoRecords();
    CopyPhotoRecords(Src);
}

void TMetaData::ConvertPhotoToHSICoords(int32_t PhotIx, int32_t PhotX, int32_t PhotY, double& hsiX,
                                        double& hsiY) const {
    hsiX = hsiY = 0.0;
    if (PhotIx < 1 || PhotIx > NumPhotos || PhotIx > kMaxPhotos) return;
    const auto& ptf = Photos[static_cast<size_t>(PhotIx)].PTF;
    if (!ptf) return;
    hsiX = ptf->Elem(1, 1) * PhotX + ptf->Elem(2, 1) * PhotY + ptf->Elem(3, 1);
    hsiY = ptf->Elem(1, 2) * PhotX + ptf->Elem(2, 2) * PhotY + ptf->Elem(3, 2);
}

void TMetaData::ConvertHSItoPhotoCoords(int32_t PhotIx, double hsiX, double hsiY, int32_t& PhotX,
                                        int32_t& PhotY) const {
    PhotX = PhotY = 0;
    if (PhotIx < 1 || PhotIx > NumPhotos || PhotIx > kMaxPhotos) return;
    const auto& inv = Photos[static_cast<size_t>(PhotIx)].PTFInv;
    if (!inv) return;
    PhotX = RoundToPixel(inv->Elem(1, 1) * hsiX + inv->Elem(2, 1) * hsiY + inv->Elem(3, 1));
    PhotY = RoundToPixel(inv->Elem(1, 2) * hsiX + inv->Elem(2, 2) * hsiY + inv->Elem(3, 2));
}

void TMetaData::FitPhotoTransforms(int32_t PhotIx) {
    if (PhotIx < 1 || PhotIx > kMaxPhotos) return;
    TPhotoInfo& p = Photos[static_cast<size_t>(PhotIx)];
    if (!p.PTF) p.PTF = TMatrix();
    if (!p.PTFInv) p.PTFInv = TMatrix();
    p.PTF->Resize(3, 2);
    p.PTFInv->Resize(3, 2);
    p.RsqrX = 0.0;
    p.RsqrY = 0.0;
    if (!p.CalPoints) return;
    const TMatrix& cp = *p.CalPoints;
    std::vector<double> col[5];  // 1 cube X, 2 cube Y, 3 photo X, 4 photo Y
    for (int c = 1; c <= 4; ++c)
        for (int r = 1; r <= cp.NrOfRows(); ++r) col[c].push_back(cp.Elem(c, r));
    const std::vector<std::vector<double>> photo = {col[3], col[4]};
    const std::vector<std::vector<double>> cube = {col[1], col[2]};

    // Photo -> cube, with the squared correlation of each cube axis as its fit quality.
    for (int row = 1; row <= 2; ++row) {
        const std::vector<double>& target = col[row];
        const TMultiRegResult r = MultipleLinearRegression(photo, target);
        if (!r.Success) continue;  // the row and its quality stay as they were
        SetTransformRow(*p.PTF, row, r);
        std::vector<double> pred;
        for (size_t i = 0; i < target.size(); ++i)
            pred.push_back(r.Coeffs[0] * col[3][i] + r.Coeffs[1] * col[4][i] + r.Constant);
        const double cr = Correlation(target, pred);
        (row == 1 ? p.RsqrX : p.RsqrY) = cr * cr;
    }
    // Cube -> photo; no quality is kept for this direction.
    for (int row = 1; row <= 2; ++row) {
        const TMultiRegResult r = MultipleLinearRegression(cube, col[row + 2]);
        if (r.Success) SetTransformRow(*p.PTFInv, row, r);
    }
}

}  // namespace velt
