// Export of a particle list as a table for spreadsheets.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/bm_metadata.h"
#include "particles/bm_particles.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

namespace {

// Reals with 15 significant digits: fixed notation for 0.1 < |v| < 1E14, otherwise
// scientific with a two-digit exponent (21 asterisks when it needs three).
std::string CsvReal(double v, bool UseComma) {
    std::string s;
    if (v == 0.0) {
        s = "0.00000000000000";
    } else {
        const double e = std::log10(std::fabs(v));
        if (e > -1.0 && e < 14.0)
            s = FormatFixed(v, 14 - static_cast<int>(std::trunc(e)));
        else
            s = FormatExp(v, 15, 2, false, 21);
    }
    s = TrimLeft(s);
    if (UseComma) std::replace(s.begin(), s.end(), '.', ',');
    return s;
}

// The particle identifier as its last five digits.
std::string FiveDigits(int32_t id) {
    const int64_t a = id < 0 ? -static_cast<int64_t>(id) : id;
    std::string d = std::to_string(a % 100000);
    d.insert(0, 5 - d.size(), '0');
    return id < 0 ? "-" + d : d;
}

int64_t Rnd(double v) { return RoundHalfEven(v); }

// Unit of the x axis: the text in brackets of its first label, else the whole label.
std::string UnitText(const TMetaData& md) {
    const std::string lab = md.PropLabels[dimX].Elem(1, 1);
    const size_t a = lab.find('['), b = lab.find(']');
    if (a != std::string::npos && b != std::string::npos && a < b)
        return lab.substr(a + 1, b - a - 1);
    return lab;
}

}  // namespace

int32_t TParticles::FormatCSV(std::string& Out, const std::string& DataID, char Separator,
                              double kx, double dx, double ky, double dy, int32_t MinSize,
                              double MinRelevance, double MinAuxPar, const TIntArray& ClassNums,
                              const TMetaData* MetaData, bool UseComma,
                              TDateTime ExportTime) const {
    if (MetaData == nullptr) return -1;
    const std::string S(1, Separator);
    const int32_t NP = NParticles();
    TIntArray C = ClassNums;
    if (C.empty())
        for (int32_t k = 1; k <= FNClasses; ++k) C.push_back(k);
    const bool scaled = !(kx == 0.0 && dx == 0.0 && ky == 0.0 && dy == 0.0);
    const std::string u = UnitText(*MetaData);
    const std::string cu = scaled ? " [" + u + "]" : std::string(" [px]");
    auto real = [UseComma](double v) { return CsvReal(v, UseComma); };

    std::vector<int32_t> order(static_cast<size_t>(NP));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(), [this](int32_t a, int32_t b) {
        return FPartIDs[static_cast<size_t>(a - 1)] < FPartIDs[static_cast<size_t>(b - 1)];
    });
    std::vector<int32_t> rows;
    for (int32_t i : order) {
        const TPartParams& p = FPartParams[static_cast<size_t>(i - 1)];
        if (!(p[ppSize] >= MinSize && p[ppRelevance] >= MinRelevance &&
              FAuxPar[static_cast<size_t>(i - 1)] >= MinAuxPar))
            continue;
        const int64_t c = Rnd(p[ppClassIx]);
        if (std::find(C.begin(), C.end(), c) == C.end()) continue;
        rows.push_back(i);
    }

    std::string o;
    auto line = [&o](const std::string& s) {
        o += s;
        o += "\r\n";
    };
    line("Data ID:" + S + DataID);
    line("Date of Export:" + S + FormatDateTime("yyyy-mm-dd hh:nn:ss", ExportTime));
    line("Classes:" + S + std::to_string(FNClasses));
    line("Particles on File:" + S + std::to_string(NP));
    line("");
    line("Particle Classes:");
    line(S + "Class" + S + "Class Name" + S + "Class ID" + S + "No. of Particles");
    for (int32_t k = 1; k <= FNClasses; ++k)
        line(S + std::to_string(k) + S + GetClassName(k) + S + GetClassID(k) + S +
             std::to_string(GetNRegions(k)));
    line("");
    line("Export Filter Parameters:");
    line(S + "Minimum Size:" + S + std::to_string(MinSize));
    line(S + "Minimum Relevance:" + S + real(MinRelevance));
    line(S + "Minimum Aux. Parameter:" + S + real(MinAuxPar));
    std::string sel = "[";
    for (size_t k = 0; k < C.size(); ++k) sel += (k ? "," : "") + std::to_string(C[k]);
    line(S + "Selected Classes:" + S + sel + "]");
    line(S + "No. Exported Particles:" + S + std::to_string(rows.size()));
    line("");
    line("Particle Properties:");

    std::string h = S + "Particle" + S + "Size [px]" + S + "Area [" + u + "\u00B2]" + S +
                    "Class Idx" + S + "Class Name";
    for (const char* n : {"XPos", "YPos", "Left Edge", "Right Edge", "Bottom Edge", "Top Edge",
                          "CenterX", "CenterY"})
        h += S + n + cu;
    h += S + "PC1LdX" + S + "PC1LdY" + S + "Length" + cu + S + "Width" + cu + S + "Aspect" + S +
         "Direction [\u00B0]" + S + "Relevance" + S + FNameAuxPar + S + "Done";
    if (FNQuantities > 0) h += S + "Quantity";
    const int32_t nf = PartFeatures.NrOfFeatures();
    for (int32_t f = 1; f <= nf; ++f) h += S + PartFeatures.FeatProps(f).FeatName;
    line(h);

    const double ux = MetaData->UnitSize(dimX, 1), uy = MetaData->UnitSize(dimY, 1);
    for (int32_t i : rows) {
        const size_t ix = static_cast<size_t>(i - 1);
        const TPartParams& p = FPartParams[ix];
        const int64_t cls = Rnd(p[ppClassIx]);
        std::string r = S + FiveDigits(FPartIDs[ix]) + S + std::to_string(Rnd(p[ppSize])) + S +
                        real(ux * p[ppSize] * uy) + S + std::to_string(cls) + S +
                        GetClassName(static_cast<int32_t>(std::clamp<int64_t>(cls, -1, INT32_MAX)));
        auto coord = [&](double val, bool isX) {
            const int64_t px = Rnd(val + 1.0);
            if (!scaled) return std::to_string(px);
            return real(isX ? kx * static_cast<double>(px) + dx
                            : ky * static_cast<double>(px) + dy);
        };
        r += S + coord(p[ppXPos], true) + S + coord(p[ppYPos], false);
        r += S + coord(p[ppLeftEdge], true) + S + coord(p[ppRightEdge], true);
        r += S + coord(p[ppBottomEdge], false) + S + coord(p[ppTopEdge], false);
        r += S + coord(p[ppCenterX], true) + S + coord(p[ppCenterY], false);
        r += S + real(p[ppPC1LdX]) + S + real(p[ppPC1LdY]);
        double len = p[ppLength] + 1.0, wid = p[ppWidth] + 1.0;
        if (scaled) {
            double cx = 0, cy = 0, area = 0, aspect = 0;
            if (CalcScaledPartParams(i, MetaData, cx, cy, len, wid, area, aspect) != 0)
                len = wid = 0.0;
        }
        r += S + real(len) + S + real(wid);
        r += S + real((p[ppLength] + 1.0) / (p[ppWidth] + 1.0)) + S + real(p[ppDirection]) + S +
             real(p[ppRelevance]) + S + real(FAuxPar[ix]);
        r += S + ((FPartFlagsSys[ix] & DoneMark) != 0 ? "OK" : "");
        if (FNQuantities > 0) r += S + real(QuantityRows() == NP ? Quant(i, 1) : 0.0);
        for (int32_t f = 1; f <= nf; ++f) {
            const TFeatKind kind = PartFeatures.FeatProps(f).FeatKind;
            const std::string val = PartFeatures.Value(f, i);
            if (kind == fkUndefined) return -1;
            if (kind == fkTriState) {
                if (SameText(val, "true"))
                    r += S + "true";
                else if (SameText(val, "false"))
                    r += S + "false";
                else if (val.empty())
                    r += S;
                else
                    return -1;
            } else {
                std::string t = val;
                if (UseComma) std::replace(t.begin(), t.end(), '.', ',');
                r += S + "\"" + t + "\"";
            }
        }
        line(r);
    }
    Out = Utf8ToCp1252(o);
    return 0;
}

int32_t TParticles::ExportAsCSV(const std::string& FName, const std::string& DataID, char Separator,
                                double kx, double dx, double ky, double dy, int32_t MinSize,
                                double MinRelevance, double MinAuxPar, const TIntArray& ClassNums,
                                const TMetaData* MetaData, bool UseComma) const {
    std::string out;
    if (FormatCSV(out, DataID, Separator, kx, dx, ky, dy, MinSize, MinRelevance, MinAuxPar,
                  ClassNums, MetaData, UseComma, Now()) != 0)
        return -1;
    if (FName.empty()) return -1;
    return WriteFileAtomic(FName, out) ? 0 : -1;
}

}  // namespace velt
