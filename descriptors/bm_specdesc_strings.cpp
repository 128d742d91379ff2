// Descriptor strings: the one-line text form of a descriptor in the current and the
// older layouts, and the short labels.
#include <array>
#include <cstdlib>

#include "descriptors/bm_specdesc.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

constexpr std::array<const char*, kSpdcModeCount> kModeKeywords = {
    "smUndefined", "smPeak",        "smArea",       "smCorrTempl",
    "smPkRatio",   "smCentroid",    "smAreaRatio",  "smCorrInvTempl",
    "smVirtSpdc",  "smIntGridFilt", "smGCorrTempl", "smGCorrInvTempl",
    "smVarDiff",   "smDeriv1",      "smLogARatio",  "smTriCorrOnly"};
constexpr std::array<const char*, 3> kBLKeywords = {"blNone", "blLinear", "blP1Level"};

// Every real of a descriptor string: sign position, ten significant digits, two-digit
// exponent, 16 characters.
std::string LongReal(double v) { return FormatExp(v, 10, 2, true, 16); }

// Four significant digits, chosen by the number of digits g before the decimal point
// (taken before rounding).
std::string ShortReal(double v) {
    if (v == 0.0) return "0.000";
    // With 17 digits the shortest text of a double never rounds up, so this is the
    // exponent of the value itself.
    int g = DecimalExponent(v, 17) + 1;
    if (g >= -1 && g <= 4) return FormatFixed(v, 4 - g);
    if (g >= 5 && g <= 7) return FormatFixed(v, 0);
    return FormatExp(v, 4, 2, false, 10);
}

// BLNeighb / 2 with one significant digit: 1 gives 0.5, larger widths a whole number
// rounded half away from zero.
std::string HalfWidth(int32_t n) {
    int64_t a = std::llabs(static_cast<int64_t>(n));
    std::string sign = n < 0 ? "-" : "";
    if (a == 1) return sign + "0.5";
    if (a == 0) return "0";
    return sign + std::to_string((a + 1) / 2);
}

const char* BaselineCode(TBLMode m) {
    switch (m) {
        case blNone:
            return "RW";
        case blLinear:
            return "BL";
        case blP1Level:
            return "LV";
        default:
            return "";
    }
}

const char* ContentKeyword(TLayerType t) {
    return t < kLayerTypeCount ? LayerTypeKeywords[t] : LayerTypeKeywords[ctUndefined];
}

// Splits at "|" at most maxSplits times; the rest of the line stays in the last field.
std::vector<std::string> SplitFields(std::string_view s, size_t maxSplits) {
    std::vector<std::string> out;
    size_t start = 0;
    while (out.size() < maxSplits) {
        size_t p = s.find('|', start);
        if (p == std::string_view::npos) break;
        out.emplace_back(s.substr(start, p - start));
        start = p + 1;
    }
    out.emplace_back(s.substr(start));
    return out;
}

}  // namespace

// Reads the fields of a line in order and never past the last one: a missing field
// leaves the target untouched and marks the line as short.
class TFieldCursor {
public:
    TFieldCursor(const std::vector<std::string>& fields, size_t first) : F(fields), I(first) {}
    bool Complete() const { return Ok; }
    const std::string* Next() {
        if (I >= F.size()) {
            Ok = false;
            return nullptr;
        }
        return &F[I++];
    }
    void Real(double& dst) {
        if (const std::string* f = Next()) dst = ScanReal(*f);
    }
    void Int(int32_t& dst) {
        if (const std::string* f = Next()) dst = StrToInt(*f);
    }
    void Text(std::string& dst) {
        if (const std::string* f = Next()) dst = *f;
    }

private:
    const std::vector<std::string>& F;
    size_t I;
    bool Ok = true;
};

namespace {

// One grid filter of a block: "lo;hi;bl1;bl2;group;nneighb;i1;...;]" without its "[".
bool ReadGridFilter(std::string_view piece, TGridFilter& g) {
    size_t end = piece.find(";]");
    if (end != std::string_view::npos) piece = piece.substr(0, end);
    std::vector<std::string> v = Split(piece, ';');
    TFieldCursor c(v, 0);
    double r = 0;
    c.Real(r), g.SetRangeLow(r);
    r = 0, c.Real(r), g.SetRangeHigh(r);
    r = 0, c.Real(r), g.SetBaseLP1(r);
    r = 0, c.Real(r), g.SetBaseLP2(r);
    int32_t n = 0;
    c.Int(n), g.SetGroup(n);
    n = 0, c.Int(n), g.SetNNeighb(n);
    if (v.size() > 6) {
        TIntArray intens;
        intens.reserve(v.size() - 6);
        for (size_t k = 6; k < v.size(); ++k) intens.push_back(StrToInt(v[k]));
        g.SetSize(static_cast<int32_t>(intens.size()));
        for (size_t k = 0; k < intens.size(); ++k)
            g.SetIntens(static_cast<int32_t>(k + 1), intens[k]);
    }
    return c.Complete();
}

std::string GridFilterBlock(const TSpdc& d) {
    std::string s = std::to_string(d.NumGridFilt());
    for (int32_t i = 1; i <= d.NumGridFilt(); ++i) {
        const TGridFilter& g = *d.GetGridFilt(i);
        s += '[';
        for (double r : {g.RangeLow(), g.RangeHigh(), g.BaseLP1(), g.BaseLP2()})
            s += LongReal(r) + ';';
        s += std::to_string(g.Group()) + ';' + std::to_string(g.NNeighb()) + ';';
        for (int32_t v : g.Intensities()) s += std::to_string(v) + ';';
        s += ']';
    }
    return s;
}

}  // namespace

const char* SpdcModeKeyword(TSpdcMode m) {
    return m < kSpdcModeCount ? kModeKeywords[m] : kModeKeywords[smUndefined];
}

const char* BLModeKeyword(TBLMode m) {
    return m <= blP1Level ? kBLKeywords[m] : kBLKeywords[blNone];
}

bool FindSpdcModeKeyword(std::string_view kw, TSpdcMode& m) {
    for (size_t i = 0; i < kModeKeywords.size(); ++i)
        if (kw == kModeKeywords[i]) {
            m = static_cast<TSpdcMode>(i);
            return true;
        }
    return false;
}

bool FindBLModeKeyword(std::string_view kw, TBLMode& m) {
    for (size_t i = 0; i < kBLKeywords.size(); ++i)
        if (kw == kBLKeywords[i]) {
            m = static_cast<TBLMode>(i);
            return true;
        }
    return false;
}

std::string TSpdc::AsString() const {
    std::vector<std::string> f = {CutToChars(FName, 20), std::to_string(kSpdcVersion),
                                  SpdcModeKeyword(FMode), BLModeKeyword(FBLMode)};
    auto real = [&f](double v) { f.push_back(LongReal(v)); };
    auto neighb = [&f, this] { f.push_back(std::to_string(FBLNeighb)); };
    auto basePoints = [&] {
        if (FBLMode == blLinear)
            real(FParB1), real(FParB2);
        else if (FBLMode == blP1Level)
            real(FParB1);
    };
    switch (FMode) {
        case smPeak:
            real(FParA1), basePoints(), neighb();
            break;
        case smArea:
        case smGCorrTempl:
        case smGCorrInvTempl:
            real(FParB1), real(FParB2), neighb();
            break;
        case smCorrTempl:
        case smCorrInvTempl:
            real(FParA1), real(FParB1), real(FParB2), neighb();
            break;
        case smPkRatio:
            real(FParA1), real(FParA2), basePoints(), neighb();
            break;
        case smCentroid:
        case smVarDiff:
            real(FParB1), real(FParB2);
            break;
        case smArRatio:
            real(FParA1), real(FParA2), real(FParB1), real(FParB2), neighb();
            break;
        case smVirtSpdc:
            f.push_back(FVirtSpdc);
            break;
        case smIntGridFilt:
            f.push_back(GridFilterBlock(*this)), neighb();
            break;
        case smLogARatio:
            real(FParB1), real(FParB2), real(FParA1);
            break;
        case smTriCorrOnly:
            real(FParA1), real(FParB1), real(FParB2);
            break;
        default:
            real(FParA1), neighb();
            break;  // smUndefined, smDeriv1
    }
    f.push_back(std::to_string(FGroup));
    f.push_back(std::string(ContentKeyword(FContentType)) + ';' + std::to_string(FDerivOrder));
    f.push_back(FCaption);
    f.push_back(FColorMap);
    std::string out;
    for (size_t i = 0; i < f.size(); ++i) {
        if (i > 0) out += '|';
        out += f[i];
    }
    return out;
}

namespace {

// Only the number counts: dc12, DC0012 and XY12 all name descriptor DC0012.
std::string DescNameOfField(std::string_view field) {
    while (!field.empty() && field.front() == ' ') field.remove_prefix(1);
    const int64_t n = StrToInt(field.size() > 2 ? field.substr(2) : std::string_view());
    const std::string digits = std::to_string(std::llabs(n) % 10000);
    return std::string("DC") + (n < 0 ? "-" : "") + std::string(4 - digits.size(), '0') + digits;
}

}  // namespace

// The oldest layout, before lines carried a version: mode, three reals, baseline,
// neighbourhood, group, and optionally content type, caption and colour map.
bool TSpdc::ReadOldestDescFields(const std::vector<std::string>& f) {
    TSpdcMode mode = smUndefined;
    TBLMode bl = blNone;
    if (!FindSpdcModeKeyword(f[1], mode)) return false;
    const double a1 = ScanReal(f[2]), b1 = ScanReal(f[3]), b2 = ScanReal(f[4]);
    if (!FindBLModeKeyword(f[5], bl)) return false;
    FMode = mode;
    FBLMode = bl;
    FParA1 = a1;
    FParB1 = b1;
    FParB2 = b2;
    FBLNeighb = StrToInt(f[6]);
    FGroup = StrToInt(f[7]);
    if (f.size() >= 9) {
        TLayerType t = ctUndefined;
        if (!FindLayerTypeKeyword(f[8], t) || t == ctInvalid) return false;
        FContentType = t;
    }
    if (f.size() >= 10) FCaption = f[9];
    if (f.size() >= 11) FColorMap = f[10];
    return true;
}

// The grid filters of a block "k[filter[filter..."; false when a filter is malformed or
// the block announces more than it holds (only real pieces count).
bool TSpdc::ReadGridFilterBlock(const std::string& block) {
    const std::vector<std::string> pieces = Split(block, '[');
    const int32_t k = StrToInt(pieces[0]);
    bool ok = true;
    for (int32_t i = 1; i <= k; ++i) {
        if (static_cast<size_t>(i) >= pieces.size()) return false;
        auto g = std::make_unique<TGridFilter>();
        ok = ReadGridFilter(pieces[static_cast<size_t>(i)], *g) && ok;
        FGridFilter.push_back(std::move(g));
    }
    return ok;
}

// The parameters of the mode in the fields of a versioned line; false when a grid filter
// block is malformed.
bool TSpdc::ReadModeParams(TFieldCursor& c, int32_t version) {
    auto basePoints = [&] {
        if (FBLMode == blLinear)
            c.Real(FParB1), c.Real(FParB2);
        else if (FBLMode == blP1Level)
            c.Real(FParB1);
    };
    switch (FMode) {
        case smPeak:
            c.Real(FParA1), basePoints(), c.Int(FBLNeighb);
            break;
        case smArea:
        case smGCorrTempl:
        case smGCorrInvTempl:
            c.Real(FParB1), c.Real(FParB2), c.Int(FBLNeighb);
            break;
        case smCorrTempl:
        case smCorrInvTempl:
            c.Real(FParA1), c.Real(FParB1), c.Real(FParB2);
            // Layout 13 and older had no neighbourhood for template correlation and
            // always used 5.
            if (version <= 13)
                FBLNeighb = 5;
            else
                c.Int(FBLNeighb);
            break;
        case smPkRatio:
            c.Real(FParA1), c.Real(FParA2), basePoints(), c.Int(FBLNeighb);
            break;
        case smCentroid:
        case smVarDiff:
            c.Real(FParB1), c.Real(FParB2);
            break;
        case smArRatio:
            c.Real(FParA1), c.Real(FParA2), c.Real(FParB1), c.Real(FParB2), c.Int(FBLNeighb);
            break;
        case smVirtSpdc:
            c.Text(FVirtSpdc);
            break;
        case smIntGridFilt: {
            bool ok = true;
            if (const std::string* block = c.Next()) ok = ReadGridFilterBlock(*block);
            c.Int(FBLNeighb);
            return ok;
        }
        case smDeriv1:
            c.Real(FParA1), c.Int(FBLNeighb);
            break;
        case smLogARatio:
            c.Real(FParB1), c.Real(FParB2), c.Real(FParA1);
            break;
        case smTriCorrOnly:
            c.Real(FParA1), c.Real(FParB1), c.Real(FParB2), FBLNeighb = 0;
            break;
        default:
            break;
    }
    return true;
}

// The fields after the parameters: group, content type (with ";" and the derivative
// order), caption and colour map.
void TSpdc::ReadTrailingDescFields(TFieldCursor& c) {
    c.Int(FGroup);
    if (const std::string* ct = c.Next()) {
        std::string_view kw = *ct;
        const size_t semi = kw.find(';');
        if (semi != std::string_view::npos) {
            FDerivOrder = StrToInt(kw.substr(semi + 1));
            kw = kw.substr(0, semi);
        }
        TLayerType t = ctUndefined;
        FContentType = FindLayerTypeKeyword(kw, t) && t != ctInvalid ? t : ctUndefined;
    }
    c.Text(FCaption);
    c.Text(FColorMap);
}

bool TSpdc::ReadDescString(std::string_view InString) {
    const std::vector<std::string> f = SplitFields(InString, 999);
    Clear();
    if (f.size() < 8) return false;
    FName = DescNameOfField(f[0]);
    if (f[1].rfind("sm", 0) == 0) return ReadOldestDescFields(f);

    const int32_t version = StrToInt(f[1]);
    TSpdcMode mode = smUndefined;
    TBLMode bl = blNone;
    if (!FindSpdcModeKeyword(f[2], mode) || !FindBLModeKeyword(f[3], bl)) return false;
    FMode = mode;
    FBLMode = bl;
    if (mode == smUndefined) return true;
    TFieldCursor c(f, 4);
    const bool filtersOk = ReadModeParams(c, version);
    ReadTrailingDescFields(c);
    return c.Complete() && filtersOk;
}

std::string TSpdc::ShortestID() const {
    std::string bl = BaselineCode(FBLMode);
    switch (FMode) {
        case smPeak:
            return "P" + bl;
        case smArea:
            return "A" + bl;
        case smPkRatio:
            return "R" + bl;
        case smArRatio:
            return "B" + bl;
        case smCorrTempl:
            return "TC";
        case smCentroid:
            return "CEN";
        case smCorrInvTempl:
            return "TCI";
        case smVirtSpdc:
            return "VD";
        case smIntGridFilt:
            return "IGF";
        case smGCorrTempl:
            return "GC";
        case smGCorrInvTempl:
            return "GCI";
        case smVarDiff:
            return "VAR";
        case smDeriv1:
            return "DV1";
        case smLogARatio:
            return "LAR";
        case smTriCorrOnly:
            return "COO";
        default:
            return "unknown";
    }
}

std::string TSpdc::ShortID(bool IncludeCaption) const {
    const std::string code = ShortestID();
    auto range = [this] { return ShortReal(FParB1) + "..." + ShortReal(FParB2); };
    std::string s;
    switch (FMode) {
        case smPeak:
            s = code + " [" + ShortReal(FParA1) + "]";
            break;
        case smArea:
        case smCentroid:
        case smVarDiff:
        case smLogARatio:
            s = code + " [" + range() + "]";
            break;
        case smCorrTempl:
        case smCorrInvTempl:
        case smTriCorrOnly:
            s = code + " [" + ShortReal(FParA1) + "," + range() + "]";
            break;
        case smPkRatio:
            s = code + " [" + ShortReal(FParA1) + "/" + ShortReal(FParA2) + "]";
            break;
        case smArRatio:
            s = code + " [" + ShortReal(FParB1) + "/" + ShortReal(FParA1) + "]";
            break;
        case smVirtSpdc: {
            std::string formula = FVirtSpdc;
            if (Utf8Length(formula) > 20) formula = CutToChars(formula, 18) + "..";
            s = code + " [" + formula + "]";
            break;
        }
        case smIntGridFilt:
            if (NumGridFilt() == 1)
                s = code + " [" + ShortReal(FGridFilter[0]->RangeLow()) + "..." +
                    ShortReal(FGridFilter[0]->RangeHigh()) + "]";
            else
                s = code + " [" + std::to_string(NumGridFilt()) + "x]";
            break;
        case smGCorrTempl:
        case smGCorrInvTempl:
            s = code + " [" + range() + "," + HalfWidth(FBLNeighb) + "]";
            break;
        case smDeriv1:
            s = code + " [" + ShortReal(FParA1) + "," + std::to_string(FBLNeighb) + "]";
            break;
        default:
            s = code;
            break;
    }
    if (IncludeCaption) s += ": " + FCaption;
    return s;
}

}  // namespace velt
