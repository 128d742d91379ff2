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

// The table of one export: its separator, number format and coordinate unit, the
// preamble, the header line and one line per exported particle.
class TParticleCSVWriter {
public:
    TParticleCSVWriter(const TParticles& P, const TParticleCSVOptions& O, const TMetaData& MD)
        : FP(P),
          FO(O),
          FMD(MD),
          FS(1, O.Separator),
          FScaled(!(O.kx == 0.0 && O.dx == 0.0 && O.ky == 0.0 && O.dy == 0.0)),
          FUnit(UnitText(MD)),
          FCoordUnit(FScaled ? " [" + FUnit + "]" : std::string(" [px]")),
          FClasses(SelectedClasses(P, O)),
          FUx(MD.UnitSize(dimX, 1)),
          FUy(MD.UnitSize(dimY, 1)) {}

    // Indices of the particles that pass the filter, in the order of their identifiers.
    std::vector<int32_t> ExportedRows() const;
    // Everything above the header line.
    void Preamble(std::string& o, size_t nRows, TDateTime ExportTime) const;
    void Header(std::string& o) const;
    // The line of particle i; false when a feature value cannot be exported.
    bool Row(std::string& o, int32_t i) const;

private:
    std::string Real(double v) const { return CsvReal(v, FO.UseComma); }
    std::string Coord(double val, bool isX) const;
    bool Features(std::string& r, int32_t i) const;
    static void Line(std::string& o, const std::string& s) {
        o += s;
        o += "\r\n";
    }
    // The classes asked for, or all of them.
    static TIntArray SelectedClasses(const TParticles& P, const TParticleCSVOptions& O);

    const TParticles& FP;
    const TParticleCSVOptions& FO;
    const TMetaData& FMD;
    const std::string FS;  // the separator
    const bool FScaled;    // coordinates in the unit of the x axis
    const std::string FUnit, FCoordUnit;
    const TIntArray FClasses;  // exported classes
    const double FUx, FUy;     // pixel sizes along x and y, for the area
};

TIntArray TParticleCSVWriter::SelectedClasses(const TParticles& P, const TParticleCSVOptions& O) {
    TIntArray C = O.ClassNums;
    if (C.empty())
        for (int32_t k = 1; k <= P.NClasses(); ++k) C.push_back(k);
    return C;
}

std::vector<int32_t> TParticleCSVWriter::ExportedRows() const {
    const int32_t NP = FP.NParticles();
    const TIntArray& C = FClasses;
    std::vector<int32_t> order(static_cast<size_t>(NP));
    std::iota(order.begin(), order.end(), 1);
    std::stable_sort(order.begin(), order.end(),
                     [this](int32_t a, int32_t b) { return FP.GetPartID(a) < FP.GetPartID(b); });
    std::vector<int32_t> rows;
    for (int32_t i : order) {
        if (!(FP.GetPartParam(i, ppSize) >= FO.MinSize &&
              FP.GetPartParam(i, ppRelevance) >= FO.MinRelevance &&
              FP.GetAuxPar(i) >= FO.MinAuxPar))
            continue;
        const int64_t c = Rnd(FP.GetPartParam(i, ppClassIx));
        if (std::find(C.begin(), C.end(), c) == C.end()) continue;
        rows.push_back(i);
    }
    return rows;
}

void TParticleCSVWriter::Preamble(std::string& o, size_t nRows, TDateTime ExportTime) const {
    const std::string& S = FS;
    Line(o, "Data ID:" + S + FO.DataID);
    Line(o, "Date of Export:" + S + FormatDateTime("yyyy-mm-dd hh:nn:ss", ExportTime));
    Line(o, "Classes:" + S + std::to_string(FP.NClasses()));
    Line(o, "Particles on File:" + S + std::to_string(FP.NParticles()));
    Line(o, "");
    Line(o, "Particle Classes:");
    Line(o, S + "Class" + S + "Class Name" + S + "Class ID" + S + "No. of Particles");
    for (int32_t k = 1; k <= FP.NClasses(); ++k)
        Line(o, S + std::to_string(k) + S + FP.GetClassName(k) + S + FP.GetClassID(k) + S +
                    std::to_string(FP.GetNRegions(k)));
    Line(o, "");
    Line(o, "Export Filter Parameters:");
    Line(o, S + "Minimum Size:" + S + std::to_string(FO.MinSize));
    Line(o, S + "Minimum Relevance:" + S + Real(FO.MinRelevance));
    Line(o, S + "Minimum Aux. Parameter:" + S + Real(FO.MinAuxPar));
    const TIntArray& C = FClasses;
    std::string sel = "[";
    for (size_t k = 0; k < C.size(); ++k) sel += (k ? "," : "") + std::to_string(C[k]);
    Line(o, S + "Selected Classes:" + S + sel + "]");
    Line(o, S + "No. Exported Particles:" + S + std::to_string(nRows));
    Line(o, "");
    Line(o, "Particle Properties:");
}

void TParticleCSVWriter::Header(std::string& o) const {
    const std::string& S = FS;
    std::string h = S + "Particle" + S + "Size [px]" + S + "Area [" + FUnit + "\u00B2]" + S +
                    "Class Idx" + S + "Class Name";
    for (const char* n : {"XPos", "YPos", "Left Edge", "Right Edge", "Bottom Edge", "Top Edge",
                          "CenterX", "CenterY"})
        h += S + n + FCoordUnit;
    h += S + "PC1LdX" + S + "PC1LdY" + S + "Length" + FCoordUnit + S + "Width" + FCoordUnit + S +
         "Aspect" + S + "Direction [\u00B0]" + S + "Relevance" + S + FP.NameAuxPar() + S + "Done";
    if (FP.NQuantities() > 0) h += S + "Quantity";
    const int32_t nf = FP.PartFeatures.NrOfFeatures();
    for (int32_t f = 1; f <= nf; ++f) h += S + FP.PartFeatures.FeatProps(f).FeatName;
    Line(o, h);
}

// A position as its 1-based pixel number, or scaled into the unit of the axis.
std::string TParticleCSVWriter::Coord(double val, bool isX) const {
    const int64_t px = Rnd(val + 1.0);
    if (!FScaled) return std::to_string(px);
    return Real(isX ? FO.kx * static_cast<double>(px) + FO.dx
                    : FO.ky * static_cast<double>(px) + FO.dy);
}

bool TParticleCSVWriter::Row(std::string& o, int32_t i) const {
    const std::string& S = FS;
    const TPartParams pp = FP.GetPartParams(i);  // the shape measured once
    auto par = [&pp](TPartProps k) { return pp[k]; };
    const int64_t cls = Rnd(par(ppClassIx));
    std::string r = S + FiveDigits(FP.GetPartID(i)) + S + std::to_string(Rnd(par(ppSize))) + S +
                    Real(FUx * par(ppSize) * FUy) + S + std::to_string(cls) + S +
                    FP.GetClassName(static_cast<int32_t>(std::clamp<int64_t>(cls, -1, INT32_MAX)));
    r += S + Coord(par(ppXPos), true) + S + Coord(par(ppYPos), false);
    r += S + Coord(par(ppLeftEdge), true) + S + Coord(par(ppRightEdge), true);
    r += S + Coord(par(ppBottomEdge), false) + S + Coord(par(ppTopEdge), false);
    r += S + Coord(par(ppCenterX), true) + S + Coord(par(ppCenterY), false);
    r += S + Real(par(ppPC1LdX)) + S + Real(par(ppPC1LdY));
    double len = par(ppLength) + 1.0, wid = par(ppWidth) + 1.0;
    if (FScaled) {
        double cx = 0, cy = 0, area = 0, aspect = 0;
        if (FP.CalcScaledPartParams(i, &FMD, cx, cy, len, wid, area, aspect) != 0) len = wid = 0.0;
    }
    r += S + Real(len) + S + Real(wid);
    r += S + Real((par(ppLength) + 1.0) / (par(ppWidth) + 1.0)) + S + Real(par(ppDirection)) + S +
         Real(par(ppRelevance)) + S + Real(FP.GetAuxPar(i));
    r += S + ((FP.GetSysFlags(i) & DoneMark) != 0 ? "OK" : "");
    if (FP.NQuantities() > 0)
        r += S + Real(FP.QuantityRows() == FP.NParticles() ? FP.GetQuantity(i, 1) : 0.0);
    if (!Features(r, i)) return false;
    Line(o, r);
    return true;
}

// The feature values of particle i: tri-state values as true, false or empty, others
// quoted; an undefined kind or a tri-state value of another text cannot be exported.
bool TParticleCSVWriter::Features(std::string& r, int32_t i) const {
    const TFeatureMatrix& fm = FP.PartFeatures;
    for (int32_t f = 1; f <= fm.NrOfFeatures(); ++f) {
        const TFeatKind kind = fm.FeatProps(f).FeatKind;
        const std::string val = fm.Value(f, i);
        if (kind == fkUndefined) return false;
        if (kind == fkTriState) {
            if (SameText(val, "true"))
                r += FS + "true";
            else if (SameText(val, "false"))
                r += FS + "false";
            else if (val.empty())
                r += FS;
            else
                return false;
        } else {
            std::string t = val;
            if (FO.UseComma) std::replace(t.begin(), t.end(), '.', ',');
            r += FS + "\"" + t + "\"";
        }
    }
    return true;
}

}  // namespace

int32_t TParticles::FormatCSV(std::string& Out, const TParticleCSVOptions& Options,
                              const TMetaData* MetaData, TDateTime ExportTime) const {
    if (MetaData == nullptr) return -1;
    const TParticleCSVWriter w(*this, Options, *MetaData);
    const std::vector<int32_t> rows = w.ExportedRows();
    std::string o;
    w.Preamble(o, rows.size(), ExportTime);
    w.Header(o);
    for (int32_t i : rows)
        if (!w.Row(o, i)) return -1;
    Out = Utf8ToCp1252(o);
    return 0;
}

int32_t TParticles::ExportAsCSV(const std::string& FName, const TParticleCSVOptions& Options,
                                const TMetaData* MetaData) const {
    std::string out;
    if (FormatCSV(out, Options, MetaData, Now()) != 0) return -1;
    if (FName.empty()) return -1;
    return WriteFileAtomic(FName, out) ? 0 : -1;
}

int32_t TParticles::ExportAsCSV(const std::string& FName, const std::string& DataID, char Separator,
                                double kx, double dx, double ky, double dy, int32_t MinSize,
                                double MinRelevance, double MinAuxPar, const TIntArray& ClassNums,
                                const TMetaData* MetaData, bool UseComma) const {
    const TParticleCSVOptions o{DataID,  Separator,    kx,        dx,        ky,      dy,
                                MinSize, MinRelevance, MinAuxPar, ClassNums, UseComma};
    return ExportAsCSV(FName, o, MetaData);
}

}  // namespace velt
