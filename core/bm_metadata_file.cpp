// TMetaData: the metadata file (".velt"): writer, header reader, full reader and the
// text form of the per-axis properties.
#include <algorithm>
#include <cmath>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/bm_metadata.h"
#include "core/bm_metadata_paths.h"
#include "platform/datetime.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

namespace {

constexpr int kFileVersion = 4;
constexpr const char* kDateFormat = "yyyy-mm-dd hh:nn:ss";
constexpr const char* kDatePattern = "yyyy-MM-dd HH:mm:ss";
constexpr const char* kAxisKeys[4] = {"x", "y", "l", "t"};
constexpr TDims kAllDims[4] = {dimX, dimY, dimL, dimT};
// An overflowing number of the polynomial form; the reader turns it back into a zero.
constexpr std::string_view kAsterisks = "*************";

// A value of a key line or a named entry must stay on its line: a line break inside it
// would end the line early and could smuggle a key line into the file.
std::string OneLine(std::string_view s) {
    std::string r(s);
    std::replace(r.begin(), r.end(), '\r', ' ');
    std::replace(r.begin(), r.end(), '\n', ' ');
    return r;
}

// Lines of a multi-line text, split at CR LF, a lone CR or a lone LF; a text ending in a
// line break has an empty last line, so the count is always the number of breaks + 1.
std::vector<std::string> TextLines(std::string_view s) {
    std::vector<std::string> out = SplitLines(s);
    if (s.empty() || s.back() == '\r' || s.back() == '\n') out.emplace_back();
    return out;
}

[[noreturn]] void Malformed(std::string_view what) {
    throw EConvertError("malformed metadata file: " + std::string(what));
}

int32_t ParseInt(std::string_view s) {
    int32_t v = 0;
    if (!TryStrToInt(Trim(s), v)) Malformed("'" + std::string(s) + "' is not an integer");
    return v;
}

// Next number of a parameter text; characters that cannot start a number (a leftover
// of an asterisk field, a stray letter) are skipped. Either "." or "," separates decimals.
double NextNumber(std::string_view s, size_t& pos) {
    auto digitAt = [&](size_t p) { return p < s.size() && s[p] >= '0' && s[p] <= '9'; };
    while (pos < s.size()) {
        const char c = s[pos];
        if (digitAt(pos)) break;
        if ((c == '-' || c == '+') &&
            (digitAt(pos + 1) || ((pos + 1 < s.size()) &&
                                  (s[pos + 1] == '.' || s[pos + 1] == ',') && digitAt(pos + 2))))
            break;
        if ((c == '.' || c == ',') && digitAt(pos + 1)) break;
        ++pos;
    }
    bool found = false;
    const double v = ScanReal(s, pos, &found, TScanOptions{true, true});
    if (!found) Malformed("missing number in '" + std::string(s) + "'");
    return v;
}

// ---- number texts of the property lines and photo lines ----

// Linear form: the platform's 16-wide scientific text with its exponent cut to two
// digits (8 significant digits, a blank in place of a plus sign).
std::string LinearNumber(double v) { return FormatExp(v, 8, 2, true, 14); }
// Polynomial form: 15 wide, exponent cut likewise, leading blanks removed.
std::string PolyNumber(double v) { return FormatExp(v, 7, 2, false, 13); }

// Five significant digits: fixed point for 0.1 <= |v| < 1e7, else scientific.
std::string PhotoCoord(double v) {
    if (v == 0.0) return "0.0000";
    if (!std::isfinite(v)) return "0.0000";
    const double a = std::abs(v);
    if (a >= 0.1 && a < 1e7) {
        // Digits before the point from the exact decimal exponent (log10 misjudges
        // values just below a power of ten).
        const int g = DecimalExponent(v, 17) + 1;
        return FormatFixed(v, std::max(0, 5 - g));
    }
    const int ex = DecimalExponent(v, 5);
    return FormatExp(v, 5, std::abs(ex) >= 100 ? 3 : 2, false, 0);
}

struct TAxParams {
    double shift = 0.0, factor = 1.0, offset = 0.0;
    double c[7] = {0, 1, 0, 0, 0, 0, 0};  // c[1] .. c[6]
};

std::string ParamText(const TAxParams& p) {
    const bool linear = p.c[2] == 0 && p.c[3] == 0 && p.c[4] == 0 && p.c[5] == 0 && p.c[6] == 0 &&
                        p.shift == 0 && p.factor == 1;
    if (linear) return LinearNumber(p.c[1]) + " " + LinearNumber(p.offset);
    std::string s = "CP";
    for (double v : {p.shift, p.factor, p.offset, p.c[1], p.c[2], p.c[3], p.c[4], p.c[5], p.c[6]})
        s += " " + PolyNumber(v);
    return s;
}

// Reads a parameter text of either form (see ParamText).
TAxParams ParseParamText(std::string_view text) {
    const std::string t = ReplaceAll(text, kAsterisks, "0.00");
    TAxParams p;
    const size_t cp = t.find("CP");
    size_t pos = 0;
    if (cp != std::string::npos) {
        pos = cp + 2;
        p.shift = NextNumber(t, pos);
        p.factor = NextNumber(t, pos);
        p.offset = NextNumber(t, pos);
        for (int k = 1; k <= 6; ++k) p.c[k] = NextNumber(t, pos);
    } else {
        p.c[1] = NextNumber(t, pos);
        p.offset = NextNumber(t, pos);
    }
    return p;
}

// Inverse of a linear forward text without an inverse part.
TAxParams DerivedInverse(const TAxParams& fw) {
    TAxParams inv;
    if (fw.c[1] == 0.0) {
        inv.c[1] = 1.0;
        inv.offset = 0.0;
    } else {
        inv.c[1] = 1.0 / fw.c[1];
        inv.offset = -fw.offset / fw.c[1];
    }
    return inv;
}

// ---- line source of the reader ----

struct TLineSource {
    std::vector<std::string> lines;
    size_t pos = 0;

    bool AtEnd() const { return pos >= lines.size(); }
    // The n content lines of a section; a count beyond the file marks it truncated.
    std::vector<std::string> Section(std::string_view count) {
        const int32_t n = ParseInt(count);
        if (n < 0) Malformed("negative section count");
        if (static_cast<size_t>(n) > lines.size() - pos) Malformed("section beyond the end");
        std::vector<std::string> out(lines.begin() + static_cast<ptrdiff_t>(pos),
                                     lines.begin() + static_cast<ptrdiff_t>(pos) + n);
        pos += static_cast<size_t>(n);
        return out;
    }
};

TLineSource LinesOf(std::string_view bytes) {
    TLineSource src;
    src.lines = SplitLines(Cp1252ToUtf8(bytes));
    return src;
}

// Key word and value of a key line ("\key value").
void SplitKeyLine(const std::string& line, std::string& key, std::string& value) {
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
        key = line.substr(1);
        value.clear();
    } else {
        key = line.substr(1, blank - 1);
        value = line.substr(blank + 1);
    }
}

bool IsSectionKey(std::string_view k) {
    static const char* const kSections[] = {"description", "layertecdat", "propsx", "propsy",
                                            "propsl",      "propst",      "photos", "maskids",
                                            "linkedfiles", "pixattnames"};
    return std::any_of(std::begin(kSections), std::end(kSections),
                       [&](const char* s) { return k == s; });
}

// "k:name" with k an integer; the name with leading blanks removed.
void SplitNumbered(const std::string& line, int32_t& k, std::string& name) {
    const size_t colon = line.find(':');
    if (colon == std::string::npos) Malformed("numbered entry without ':'");
    k = ParseInt(std::string_view(line).substr(0, colon));
    name = TrimLeft(std::string_view(line).substr(colon + 1));
}

}  // namespace

// ---- axis properties ----

void TMetaData::GetAxProps(TDims dd, std::vector<std::string>& SL) const {
    SL.clear();
    const int32_t n = CubeSize(dd);
    const bool layer = dd == dimL;
    auto fwParams = [&](int32_t i) {
        TAxParams p;
        p.offset = SclOffset[dd].Elem(i);
        p.factor = SclFactor[dd].Elem(i);
        p.shift = SclXShift[dd].Elem(i);
        for (int k = 1; k <= 6; ++k) p.c[k] = SclCoeffs[dd].Elem(k, i);
        return p;
    };
    auto invParams = [&](int32_t i) {
        TAxParams p;
        p.offset = SclOffsetInv[dd].Elem(i);
        p.factor = SclFactorInv[dd].Elem(i);
        p.shift = SclXShiftInv[dd].Elem(i);
        for (int k = 1; k <= 6; ++k) p.c[k] = SclCoeffsInv[dd].Elem(k, i);
        return p;
    };
    // Runs are formed on the forward parameters, reversal and label (and on the layer
    // axis the layer's meaning); the inverse parameters ride along with index i.
    auto sameRun = [&](int32_t a, int32_t b) {
        const TAxParams pa = fwParams(a), pb = fwParams(b);
        if (pa.offset != pb.offset || pa.factor != pb.factor || pa.shift != pb.shift) return false;
        for (int k = 1; k <= 6; ++k)
            if (pa.c[k] != pb.c[k]) return false;
        if (ReverseFlag[dd].Bit(a) != ReverseFlag[dd].Bit(b)) return false;
        if (PropLabels[dd].Elem(1, a) != PropLabels[dd].Elem(1, b)) return false;
        if (layer) {
            if (DerivativeAt(a) != DerivativeAt(b)) return false;
            if (LayerTypeAt(a) != LayerTypeAt(b)) return false;
            if (GroupNr.Elem(a) != GroupNr.Elem(b)) return false;
        }
        return true;
    };
    int32_t i = 1;
    while (i <= n) {
        int32_t j = i;
        while (j < n && sameRun(i, j + 1)) ++j;
        std::string line = std::to_string(i);
        if (j > i) line += ";" + std::to_string(j);
        const std::string params = ParamText(fwParams(i)) + ";" + ParamText(invParams(i));
        const std::string rev = ReverseFlag[dd].Bit(i) ? "R" : "N";
        const std::string label = OneLine(PropLabels[dd].Elem(1, i));
        if (layer) {
            const TLayerType ct = LayerTypeAt(i);
            const int32_t deriv = DerivativeAt(i);
            line += ":";
            line += ct < kLayerTypeCount ? LayerTypeKeywords[ct] : LayerTypeKeywords[ctUndefined];
            if (deriv > 0) line += ";" + std::to_string(deriv);
            line += ":" + params + ":" + rev + ":" + std::to_string(GroupNr.Elem(i)) + ":" + label;
        } else {
            line += "::" + params + ":" + rev + "::" + label;
        }
        SL.push_back(std::move(line));
        i = j + 1;
    }
}

// ---- bookkeeping ----

void TMetaData::ExtractAndSetFileInfo(const std::string& FName) {
    DataFPath = DirectoryPart(FName);
    DataFName = NamePart(FName);
}

std::string TMetaData::DFileDateAsString() const { return FormatDateTime(kDateFormat, DFileDate); }

// ---- writer ----

std::string TMetaData::FormatMetaData() const {
    std::vector<std::string> out;
    auto key = [&](std::string_view k, std::string_view v) {
        out.push_back("\\" + std::string(k) + " " + OneLine(v));
    };
    auto section = [&](std::string_view k, const std::vector<std::string>& lines) {
        key(k, std::to_string(lines.size()));
        out.insert(out.end(), lines.begin(), lines.end());
    };

    key("version", std::to_string(kFileVersion));
    key("datetime", DFileDateAsString());
    key("sizex", std::to_string(FSizeX));
    key("sizey", std::to_string(FSizeY));
    key("sizel", std::to_string(FSizeL));
    key("sizet", std::to_string(FSizeT));
    // Every line break of the protocol ends one content line; the file's own breaks are CR LF.
    section("description", TextLines(DFileProtocol));
    key("author", DFileAuthor);
    key("filetype", std::to_string(static_cast<int>(DFileType)));
    key("tilepos", std::to_string(FTilePos.X) + " " + std::to_string(FTilePos.Y));
    {
        std::vector<std::string> td;
        for (int32_t l = 1; l <= FSizeL; ++l) {
            if ((l - 1) % 10 == 0) td.emplace_back();
            td.back() += std::to_string(LayerTechData.Elem(l)) + " ";
        }
        section("layertecdat", td);
    }
    key("sampleid", DFileSampleID);
    for (TDims d : kAllDims) key(std::string("axid") + kAxisKeys[d], DFileAxIds[d]);
    key("datacrc", DataCubeCRC);
    for (TDims d : {dimX, dimY, dimL, dimT}) {
        std::vector<std::string> props;
        GetAxProps(d, props);
        section(std::string("props") + kAxisKeys[d], props);
    }
    // "k:name" for every non-empty name from index 1 on (index 0 is never written).
    auto numbered = [&](std::string_view k, std::span<const std::string> names) {
        std::vector<std::string> lines;
        for (size_t i = 1; i < names.size(); ++i)
            if (!names[i].empty()) lines.push_back(std::to_string(i) + ":" + OneLine(names[i]));
        section(k, lines);
    };
    numbered("maskids", FPixMaskNames);
    numbered("pixattnames", FPixAttNames);
    if (FPixelAttrib.SizeX() >= 1)
        key("pixattribs",
            std::to_string(FPixelAttrib.SizeX()) + " " + std::to_string(FPixelAttrib.SizeY()));
    numbered("linkedfiles", LinkedFiles);
    {
        std::vector<std::string> lines;
        const int32_t np = std::clamp(NumPhotos, 0, kMaxPhotos);
        for (int32_t k = 1; k <= np; ++k) {
            const TPhotoInfo& p = Photos[static_cast<size_t>(k)];
            std::string s = std::to_string(p.TSlot) + ";" + std::to_string(p.Layer) + ";" +
                            OneLine(NamePart(p.FName)) + ";";
            if (p.CalPoints) {
                const TMatrix& cp = *p.CalPoints;
                for (int r = 1; r <= cp.NrOfRows(); ++r) {
                    const double px = cp.Elem(3, r), py = cp.Elem(4, r);
                    s += "[" + PhotoCoord(cp.Elem(1, r)) + "," + PhotoCoord(cp.Elem(2, r)) + "," +
                         std::to_string(std::isfinite(px) ? RoundHalfEven(px) : 0) + "," +
                         std::to_string(std::isfinite(py) ? RoundHalfEven(py) : 0) + "] ";
                }
            }
            lines.push_back(std::move(s));
        }
        section("photos", lines);
    }
    return Utf8ToCp1252(JoinCrLf(out));
}

int32_t TMetaData::SaveMetaData(const std::string& FName) {
    TAtomicFile f(FName);
    f.Write(FormatMetaData());
    std::string err;
    if (!f.Commit(&err)) throw EInOutError("cannot write metadata file " + FName + ": " + err);

    int32_t res = 0;
    if (CountBadPixLayer() > 0) {
        try {
            SavePixMask(ChangeFileExt(FName, ".imsk"));
        } catch (const std::exception&) {
            res = -2;
        }
    }
    if (FPixelAttrib.SizeX() >= 1) {
        try {
            // Its own result code is not passed on; only a failure by exception counts.
            (void)SavePixAttribMap(ChangeFileExt(FName, ".pcmp"), "pixel attribute map");
        } catch (const std::exception&) {
            res = -1;
        }
    }

    // Photos travel with the metadata file: a cached copy wins, otherwise the photo is
    // copied from the old directory. Copy failures are not reported.
    const std::string newDir = DirectoryPart(FName);
    const int32_t np = std::clamp(NumPhotos, 0, kMaxPhotos);
    for (int32_t k = 1; k <= np; ++k) {
        TPhotoInfo& p = Photos[static_cast<size_t>(k)];
        const std::string n = NamePart(p.FName);
        if (n.empty()) continue;
        const std::string cache = IncludeTrailingPathDelimiter(WorkDir) + "$PHCACHE_" + n;
        if (!WorkDir.empty() && FileExists(cache)) {
            (void)CopyFileKeepDate(cache, newDir + n);
            p.FName = n;
            continue;
        }
        const std::string src = DirectoryPart(p.FName).empty()
                                    ? IncludeTrailingPathDelimiter(DataFPath) + p.FName
                                    : p.FName;
        if (!SameText(src, newDir + n)) {
            (void)CopyFileKeepDate(src, newDir + n);
            p.FName = n;
        }
    }
    ExtractAndSetFileInfo(FName);
    return res;
}

// ---- header reader ----

int32_t ParseMetaHeader(std::string_view bytes, int32_t& Version, int32_t& NrOfColumns,
                        int32_t& NrOfRows, int32_t& NrOfLayers, int32_t& NrOfTimeSlots) {
    Version = 1;
    try {
        TLineSource src = LinesOf(bytes);
        std::string key, value;
        while (!src.AtEnd()) {
            const std::string& line = src.lines[src.pos++];
            if (line.empty() || line[0] != '\\') continue;
            SplitKeyLine(line, key, value);
            // Content lines of sections are skipped whole, so a protocol line that begins
            // with a backslash is never taken for a key.
            if (IsSectionKey(key))
                (void)src.Section(value);
            else if (key == "version")
                Version = ParseInt(value);
            else if (key == "sizex")
                NrOfColumns = ParseInt(value);
            else if (key == "sizey")
                NrOfRows = ParseInt(value);
            else if (key == "sizel")
                NrOfLayers = ParseInt(value);
            else if (key == "sizet")
                NrOfTimeSlots = ParseInt(value);
        }
    } catch (const std::exception&) {
        return -1;
    }
    return 0;
}

int32_t TMetaData::ReadMetaHeader(const std::string& FName, int32_t& Version, int32_t& NrOfColumns,
                                  int32_t& NrOfRows, int32_t& NrOfLayers, int32_t& NrOfTimeSlots) {
    Version = 1;
    std::string bytes;
    if (!ReadFileBytes(ChangeFileExt(FName, ".velt"), bytes)) return -1;
    return ParseMetaHeader(bytes, Version, NrOfColumns, NrOfRows, NrOfLayers, NrOfTimeSlots);
}

// ---- full reader ----

int32_t TMetaData::Load(const std::string& FName) {
    NumPhotos = 0;
    DataFName = NamePart(ChangeFileExt(FName, ".velt"));
    DataFPath = DirectoryPart(FName);
    std::string bytes;
    if (!ReadFileBytes(DataFPath + DataFName, bytes)) return -4;
    return LoadFromBytes(bytes, FName);
}

namespace {

bool AxisMatchesSize(const TMetaData& md, TDims d, int32_t n) {
    if (n < 0) return false;
    if (md.PropLabels[d].NrOfRows() != n || md.SclCoeffs[d].NrOfRows() != n ||
        md.SclCoeffsInv[d].NrOfRows() != n || md.ReverseFlag[d].Size() != n)
        return false;
    for (const TVector* v : {&md.SclOffset[d], &md.SclFactor[d], &md.SclXShift[d],
                             &md.SclOffsetInv[d], &md.SclFactorInv[d], &md.SclXShiftInv[d]})
        if (v->NrOfElem() != n) return false;
    if (d == dimL) {
        const auto un = static_cast<size_t>(n);
        if (md.Derivative.size() != un || md.LayerCType.size() != un ||
            md.LayerTechData.NrOfElem() != n || md.GroupNr.NrOfElem() != n)
            return false;
    }
    return true;
}

int32_t ReadAxPropLine(TMetaData& md, TDims d, const std::string& line, int32_t version,
                       int32_t& groupCounter) {
    int32_t status = 0;
    const bool layer = d == dimL;
    const std::vector<std::string> f = Split(line, ':');
    if (f.size() < (version >= 2 ? 6u : 5u)) Malformed("property line with too few fields");

    int32_t first = 0, last = 0;
    const size_t semi = f[0].find(';');
    const bool range = semi != std::string::npos;
    if (range) {
        first = ParseInt(std::string_view(f[0]).substr(0, semi));
        last = ParseInt(std::string_view(f[0]).substr(semi + 1));
    } else {
        first = last = ParseInt(f[0]);
    }

    TLayerType ct = ctUndefined;
    int32_t deriv = 0;
    if (layer) {
        std::string kw = SameText(f[1], "badpixmask") ? std::string("pixmask") : f[1];
        const size_t ds = kw.find(';');
        if (ds != std::string::npos) {
            deriv = ParseInt(std::string_view(kw).substr(ds + 1));
            kw.resize(ds);
        }
        if (!FindLayerTypeKeyword(kw, ct)) {
            status = -1;
            ct = ctUndefined;
        }
    }

    const size_t ps = f[2].find(';');
    const std::string fwText = f[2].substr(0, ps);
    const std::string invText = ps == std::string::npos ? std::string() : f[2].substr(ps + 1);
    const TAxParams fw = ParseParamText(fwText);
    const TAxParams inv = Trim(invText).empty() ? DerivedInverse(fw) : ParseParamText(invText);
    const bool reversed = LowerCase(f[3]) == "r";

    int32_t group = 1;
    std::string label;
    if (version >= 2) {
        if (layer) group = ParseInt(f[4]);
        label = f[5];
    } else {
        label = f[4];
        if (layer) group = range ? ++groupCounter : 1;
    }
    label = CutToChars(label, kMaxLabelChars);

    // Only indices of the axis are written; a run beyond it costs no time.
    const int32_t lo = std::max(first, 1), hi = std::min(last, md.CubeSize(d));
    for (int32_t i = lo; i <= hi; ++i) {
        md.PropLabels[d].SetElem(1, i, label);
        md.ReverseFlag[d].SetBit(i, reversed);
        md.SclOffset[d].SetElem(i, fw.offset);
        md.SclFactor[d].SetElem(i, fw.factor);
        md.SclXShift[d].SetElem(i, fw.shift);
        md.SclOffsetInv[d].SetElem(i, inv.offset);
        md.SclFactorInv[d].SetElem(i, inv.factor);
        md.SclXShiftInv[d].SetElem(i, inv.shift);
        for (int k = 1; k <= 6; ++k) {
            md.SclCoeffs[d].SetElem(k, i, fw.c[k]);
            md.SclCoeffsInv[d].SetElem(k, i, inv.c[k]);
        }
        if (layer) {
            md.GroupNr.SetElem(i, group);
            const auto u = static_cast<size_t>(i - 1);
            if (u < md.LayerCType.size()) md.LayerCType[u] = ct;
            if (u < md.Derivative.size()) md.Derivative[u] = deriv;
        }
    }
    return status;
}

void ReadPhotoLine(TMetaData& md, int32_t k, const std::string& line) {
    const std::vector<std::string> f = Split(line, ';');
    if (f.size() < 3) Malformed("photo line with too few fields");
    TPhotoInfo& p = md.Photos[static_cast<size_t>(k)];
    p = TPhotoInfo{};
    p.TSlot = ParseInt(f[0]);
    p.Layer = ParseInt(f[1]);
    p.FName = f[2];
    // The point list is everything after the third ";" (a name cannot hold one).
    std::string list;
    for (size_t i = 3; i < f.size(); ++i) {
        if (i > 3) list += ";";
        list += f[i];
    }
    // Points are separated by "] ["; each part keeps its outer brackets until trimmed.
    const std::vector<std::string> parts = [&] {
        std::vector<std::string> r;
        const std::string t = Trim(list);
        size_t start = 0;
        while (true) {
            const size_t sep = t.find("] [", start);
            r.push_back(
                t.substr(start, sep == std::string::npos ? std::string::npos : sep - start));
            if (sep == std::string::npos) break;
            start = sep + 3;
        }
        return r;
    }();
    TMatrix cp(4, static_cast<int>(parts.size()));
    for (size_t r = 0; r < parts.size(); ++r) {
        std::string s = Trim(parts[r]);
        const size_t b = s.find_first_not_of('[');
        s = b == std::string::npos ? std::string() : s.substr(b);
        while (!s.empty() && s.back() == ']') s.pop_back();
        if (Trim(s).empty() && parts.size() == 1) break;  // no calibration point: a zero row
        size_t pos = 0;
        for (int c = 1; c <= 4; ++c) {
            bool found = false;
            const double v = ScanReal(s, pos, &found, TScanOptions{false, true});
            if (!found) Malformed("photo point without four numbers");
            cp.SetElem(c, static_cast<int>(r) + 1, v);
            if (pos < s.size()) ++pos;  // the ","
        }
    }
    p.CalPoints = std::move(cp);
    p.PTF = TMatrix(3, 2);
    p.PTFInv = TMatrix(3, 2);
    md.FitPhotoTransforms(k);
}

bool AxisCalibrationAllZero(const TMetaData& md, TDims d) {
    const int32_t n = md.CubeSize(d);
    for (int32_t i = 1; i <= n; ++i) {
        if (md.SclOffset[d].Elem(i) != 0.0 || md.SclOffsetInv[d].Elem(i) != 0.0) return false;
        for (int k = 1; k <= 6; ++k)
            if (md.SclCoeffs[d].Elem(k, i) != 0.0 || md.SclCoeffsInv[d].Elem(k, i) != 0.0)
                return false;
    }
    return true;
}

}  // namespace

// What the reader of the metadata file carries from key to key.
struct TMetaData::TMetaReadState {
    std::function<std::vector<std::string>(std::string_view count)> Section;  // next n lines
    const std::string& FName;
    int32_t Version = 1;
    int32_t GroupCounter = 0;
};

namespace {

// The axis a key names by its last character ("sizex" .. "sizet"), when the key is prefix
// followed by one of x, y, l, t.
bool AxisKey(const std::string& key, std::string_view prefix, TDims& d) {
    if (key.size() != prefix.size() + 1 || !key.starts_with(prefix)) return false;
    const size_t at = std::string_view("xylt").find(key.back());
    if (at == std::string_view::npos) return false;
    d = kAllDims[at];
    return true;
}

// The blank-separated fields of a value; Malformed when there are fewer than n.
std::vector<std::string> ValueFields(const std::string& value, size_t n, const char* what) {
    std::vector<std::string> f;
    for (const std::string& s : Split(Trim(value), ' '))
        if (!s.empty()) f.push_back(s);
    if (f.size() < n) Malformed(what);
    return f;
}

}  // namespace

int32_t TMetaData::ReadAxisSizeKey(TDims d, const std::string& value) {
    const int32_t n = ParseInt(value);
    switch (d) {
        case dimX:
            FSizeX = n;
            break;
        case dimY:
            FSizeY = n;
            break;
        case dimL:
            FSizeL = n;
            break;
        case dimT:
            FSizeT = n;
            break;
    }
    return AxisMatchesSize(*this, d, n) ? 0 : -5;
}

void TMetaData::ReadLayerTechSection(const std::vector<std::string>& lines) {
    LayerTechData.Fill(0);
    std::string joined;
    for (const std::string& l : lines) joined += " " + l;
    int32_t layer = 1;
    for (const std::string& s : Split(joined, ' ')) {
        if (Trim(s).empty()) continue;
        if (layer > FSizeL) break;
        LayerTechData.SetElem(layer++, ParseInt(s));
    }
}

int32_t TMetaData::ReadPropsSection(TDims d, const std::vector<std::string>& lines,
                                    TMetaReadState& st) {
    int32_t status = 0;
    for (const std::string& l : lines) {
        const int32_t s = ReadAxPropLine(*this, d, l, st.Version, st.GroupCounter);
        if (s != 0) status = s;
    }
    RecalcCalibPieces(d);
    if (CubeSize(d) >= 1 && AxisCalibrationAllZero(*this, d)) status = -6;
    return status;
}

void TMetaData::ReadPhotosSection(const std::string& value, TMetaReadState& st) {
    const int32_t n = ParseInt(value);
    if (n < 0) Malformed("negative photo count");
    // Lines beyond the tenth stay in the file and are skipped as non-key lines.
    const std::vector<std::string> lines = st.Section(std::to_string(std::min(n, kMaxPhotos)));
    for (size_t k = 0; k < lines.size(); ++k)
        ReadPhotoLine(*this, static_cast<int32_t>(k) + 1, lines[k]);
    NumPhotos = static_cast<int32_t>(lines.size());
    CleanupPhotoList();
}

void TMetaData::ReadNamesSection(const std::string& key, const std::vector<std::string>& lines) {
    // Entries 1 .. size - 1 come from the file; entry 0 is no mask or slot, and for
    // attribute values it is the fixed name of value 0.
    const std::span<std::string> names = key == "maskids" ? std::span<std::string>(FPixMaskNames)
                                         : key == "linkedfiles"
                                             ? std::span<std::string>(LinkedFiles)
                                             : std::span<std::string>(FPixAttNames);
    for (auto& s : names) s.clear();
    if (key == "pixattnames") names[0] = "(none)";
    for (const std::string& l : lines) {
        int32_t k = 0;
        std::string name;
        SplitNumbered(l, k, name);
        if (k >= 1 && static_cast<size_t>(k) < names.size())
            names[static_cast<size_t>(k)] = std::move(name);
    }
}

int32_t TMetaData::ReadPixAttribsKey(const std::string& value, const std::string& FName) {
    const std::vector<std::string> cr = ValueFields(value, 2, "attribute array without two sizes");
    const int32_t c = ParseInt(cr[0]), r = ParseInt(cr[1]);
    // The attribute array is always SizeX x SizeY; other sizes would break every pixel
    // operation, so the file is taken as not matching the object.
    if (c != FSizeX || r != FSizeY || FPixelAttrib.SizeX() != c || FPixelAttrib.SizeY() != r)
        return -5;
    const std::string map = ChangeFileExt(FName, ".pcmp");
    TInt2DArray a;
    if (FileExists(map) && ReadPixAttribMapFile(map, a) == 0 && a.SizeX() == c && a.SizeY() == r)
        FPixelAttrib = std::move(a);
    return 0;
}

int32_t TMetaData::ReadMetaKey(const std::string& key, const std::string& value,
                               TMetaReadState& st) {
    TDims d = dimX;
    if (key == "datetime") {
        TDateTime t = 0.0;
        if (!TryParseDateTime(Trim(value), kDatePattern, t)) return -3;
        DFileDate = t;
    } else if (key == "version") {
        st.Version = ParseInt(value);
    } else if (AxisKey(key, "size", d)) {
        return ReadAxisSizeKey(d, value);
    } else if (key == "description") {
        std::string text;
        for (const std::string& l : st.Section(value)) text += l;
        DFileProtocol = text.find("<body>") == std::string::npos
                            ? "<html><body>" + text + "</body></html>"
                            : text;
    } else if (key == "author") {
        DFileAuthor = TrimLeft(value);
    } else if (AxisKey(key, "axid", d)) {
        DFileAxIds[d] = value;
    } else if (key == "datacrc") {
        DataCubeCRC = value;
    } else if (key == "certificate") {
        Certificate = value;
    } else if (key == "sampleid") {
        DFileSampleID = value;
    } else if (key == "filetype") {
        const int32_t t = ParseInt(value);
        if (t < iftStandard || t > ifEnviGeneral) Malformed("unknown file type");
        DFileType = static_cast<TVeltFileType>(t);
    } else if (key == "tilepos") {
        const std::vector<std::string> xy =
            ValueFields(value, 2, "tile position without two numbers");
        FTilePos = TPoint{ParseInt(xy[0]), ParseInt(xy[1])};
    } else if (key == "layertecdat") {
        ReadLayerTechSection(st.Section(value));
    } else if (AxisKey(key, "props", d)) {
        return ReadPropsSection(d, st.Section(value), st);
    } else if (key == "photos") {
        ReadPhotosSection(value, st);
    } else if (key == "maskids" || key == "linkedfiles" || key == "pixattnames") {
        ReadNamesSection(key, st.Section(value));
    } else if (key == "pixattribs") {
        return ReadPixAttribsKey(value, st.FName);
    } else {
        return -2;
    }
    return 0;
}

int32_t TMetaData::LoadFromBytes(std::string_view bytes, const std::string& FName) {
    NumPhotos = 0;
    DataFName = NamePart(ChangeFileExt(FName, ".velt"));
    DataFPath = DirectoryPart(FName);
    int32_t status = 0;
    try {
        TLineSource src = LinesOf(bytes);
        TMetaReadState st{[&src](std::string_view n) { return src.Section(n); }, FName};
        std::string key, value;
        // Key lines in file order; the first that fails ends the reading with its code.
        while (!src.AtEnd() && status == 0) {
            const std::string& line = src.lines[src.pos++];
            if (line.empty() || line[0] != '\\') continue;
            SplitKeyLine(line, key, value);
            status = ReadMetaKey(key, value, st);
        }
    } catch (const std::exception&) {
        status = -4;
    }
    IxLUTValid = false;
    for (TDims d : kAllDims) RecalcCalibPieces(d);
    return status;
}

}  // namespace velt
