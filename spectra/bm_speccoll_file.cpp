// Spectra collections: the collection file (Save, Load of versions 1 to 3, LoadHeader).

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <future>
#include <system_error>

#include "platform/datetime.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_blocks.h"
#include "spectra/bm_speccoll_numbers.h"

namespace velt {
namespace {

constexpr const char* kTimeStampFmt = "yyyy-mm-dd hh:nn:ss";
constexpr const char* kTimeStampPattern = "yyyy-MM-dd HH:mm:ss";

// Keys of the file; matched without regard to case.
enum TSpCollKey {
    kPosX,
    kPosY,
    kPosT,
    kCItemType,
    kBoundary,
    kClassNr,
    kCaption,
    kColor,
    kRadius,
    kSpectrum,
    kNItems,
    kItemIx,
    kEndOfItem,
    kVersion,
    kVeltFName,
    kClassIds,
    kFlagNames,
    kFlags,
    kTimeStamp,
    kCategs,
    kCatDefs,
    kItemId,
    kCalib,
    kKeyCount
};
const char* const kKeyNames[kKeyCount] = {
    "iscPosX",      "iscPosY",    "iscPosT",      "iscCItemType", "iscBoundary",  "iscClassNr",
    "iscCaption",   "iscColor",   "iscRadius",    "iscSpectrum",  "iscNItems",    "iscItemIx",
    "iscEndOfItem", "iscVersion", "iscVeltFName", "iscClassIds",  "iscFlagNames", "iscFlags",
    "iscTimeStamp", "iscCategs",  "iscCatDefs",   "iscItemId",    "iscCalib"};

int FindKey(std::string_view k) {
    for (int i = 0; i < kKeyCount; ++i)
        if (SameText(k, kKeyNames[i])) return i;
    return -1;
}

// Splits a key line into key and value (value without leading blanks); false for lines
// that are no key line or have no blank.
bool SplitKeyLine(std::string_view line, std::string_view& key, std::string_view& value) {
    if (line.empty() || line[0] != '#') return false;
    size_t b = line.find(' ');
    if (b == std::string_view::npos) return false;
    key = line.substr(1, b - 1);
    value = line.substr(b + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    return true;
}

}  // namespace

// The line source of the collection reader: the platform's windowed line reader, and the
// spectrum lines in the writer's fixed layout read straight from its window.
class TSpCollLineReader : public TWindowedLineReader {
public:
    using TWindowedLineReader::TWindowedLineReader;
    // A spectrum line in the writer's fixed layout: read and passed.
    bool FixedPair(double& a, double& b) {
        const char* p = Peek(kSpecFixedLineLen);
        if (!p || !IsFixedSpecLine(p)) return false;
        a = FixedSpecField(p);
        b = FixedSpecField(p + kSpecRealWidth + 1);
        Skip(kSpecFixedLineLen);
        return true;
    }
    // The first of n spectrum lines when all of them are in the writer's fixed layout; the
    // reader then stands after them. nullptr, with the reader unmoved, otherwise, and for
    // a block larger than a window of a file.
    const char* FixedLines(size_t n) {
        if (n > RemainingBytes() / kSpecFixedLineLen) return nullptr;
        const size_t bytes = n * kSpecFixedLineLen;
        const char* p = Peek(bytes);
        if (!p || !AllFixedSpecLines(p, n)) return nullptr;
        Skip(bytes);
        return p;
    }
};

namespace {

std::string FromFile(std::string_view s) { return Cp1252ToUtf8(s); }

// Spectrum and outline lines reserved ahead of reading; more grow as they arrive.
constexpr size_t kReserveLines = 4096;

void AddKeyLine(std::string& out, const char* key, std::string_view value) {
    out += '#';
    out += key;
    out += ' ';
    out += value;
    out += "\r\n";
}

std::string CalibReal(double v) { return FormatExp(v, 8, 2, false, 14); }

// Strict integer of an item field; EConvertError on anything else.
int32_t StrictInt(std::string_view v) { return StrToInt(TrimRight(v)); }

// Next blank-separated token of a line (blanks before it skipped).
inline std::string_view NextToken(std::string_view& rest) {
    size_t i = 0;
    while (i < rest.size() && rest[i] == ' ') ++i;
    size_t j = i;
    while (j < rest.size() && rest[j] != ' ') ++j;
    std::string_view t = rest.substr(i, j - i);
    rest.remove_prefix(j);
    return t;
}

// A strict real of a spectrum line; a field of asterisks (a value the writer could not
// show in the field) reads as 0.
double SpecReal(std::string_view tok) {
    double v = 0.0;
    if (ParseSpecReal(tok, v)) return v;
    if (!tok.empty() && tok.find_first_not_of('*') == std::string_view::npos) return 0.0;
    throw EConvertError("'" + std::string(tok) + "' is not a valid floating point value");
}

}  // namespace

// ---------------------------------------------------------------- Save

void TSpecCollection::WriteFileHeader(std::string& Out) const {
    const int32_t n = NSpectra();
    AddKeyLine(Out, "iscVersion", "3");
    AddKeyLine(Out, "iscVeltFName", Utf8ToCp1252(FVeltFName));
    AddKeyLine(Out, "iscNItems", std::to_string(n));

    // One calibration line per run of layers with equal forward parameters and properties.
    const int32_t nl = NLayers();
    std::vector<std::pair<int32_t, int32_t>> runs;
    for (int32_t l = 1; l <= nl; ++l) {
        TSpCollLayerCalib c = LayerCalib(l);
        if (!runs.empty()) {
            TSpCollLayerCalib p = LayerCalib(runs.back().second);
            if (p.Offset == c.Offset && p.Factor == c.Factor && p.XShift == c.XShift &&
                p.Coeffs == c.Coeffs && p.Reversed == c.Reversed && p.LayerType == c.LayerType &&
                p.Derivative == c.Derivative && p.GroupNr == c.GroupNr) {
                runs.back().second = l;
                continue;
            }
        }
        runs.emplace_back(l, l);
    }
    AddKeyLine(Out, "iscCalib", std::to_string(runs.size()));
    for (const auto& r : runs) {
        TSpCollLayerCalib c = LayerCalib(r.first);
        std::string line = std::to_string(r.first) + " " + std::to_string(r.second) + " " +
                           std::to_string(c.GroupNr) + " " +
                           LayerTypeKeywords[c.LayerType % kLayerTypeCount] + " " +
                           (c.Reversed ? "R" : "N") + " " + std::to_string(c.Derivative);
        for (double v : {c.XShift, c.Factor, c.Offset}) line += " " + CalibReal(v);
        for (double v : c.Coeffs) line += " " + CalibReal(v);
        for (double v : {c.XShiftInv, c.FactorInv, c.OffsetInv}) line += " " + CalibReal(v);
        for (double v : c.CoeffsInv) line += " " + CalibReal(v);
        Out += line;
        Out += "\r\n";
    }

    AddKeyLine(Out, "iscClassIds", std::to_string(kSpCollNumClasses));
    for (int c = 0; c < kSpCollNumClasses; ++c) {
        Out += std::to_string(c) + " " + Utf8ToCp1252(FClassNames[static_cast<size_t>(c)]) +
               "$CLID:" + Utf8ToCp1252(FClassIds[static_cast<size_t>(c)]) + "\r\n";
    }
    AddKeyLine(Out, "iscFlagNames", std::to_string(kSpCollNumFlags));
    for (int f = 0; f < kSpCollNumFlags; ++f)
        Out += std::to_string(f) + "=" + Utf8ToCp1252(FFlagNames[static_cast<size_t>(f)]) + "\r\n";
    AddKeyLine(Out, "iscCatDefs", std::to_string(SpCollFeats.NrOfFeatures()));
    for (int32_t d = 1; d <= SpCollFeats.NrOfFeatures(); ++d) {
        TFeatMatProps p = SpCollFeats.FeatProps(d);
        Out += std::to_string(p.FeatNum) + "=" + Utf8ToCp1252(p.FeatName) + "|" +
               FeatKindKeywords[p.FeatKind % kFeatKindCount] + "|" + Utf8ToCp1252(p.Comment) + "|" +
               Utf8ToCp1252(p.PresetValues) + "|" + (p.Sorted ? "TRUE" : "FALSE") + "\r\n";
    }
}

void TSpecCollection::WriteFileItem(int32_t i, std::string& Out) const {
    // Block of item i (1-based), led by an empty line.
    const TSpCollItem& it = *FItems[static_cast<size_t>(i - 1)];
    Out += "\r\n";
    AddKeyLine(Out, "iscItemIx", std::to_string(i - 1));
    AddKeyLine(Out, "iscItemId", std::to_string(it.FItemId));
    AddKeyLine(Out, "iscPosX", std::to_string(it.FPosX));
    AddKeyLine(Out, "iscPosY", std::to_string(it.FPosY));
    AddKeyLine(Out, "iscPosT", std::to_string(it.FPosT));
    AddKeyLine(Out, "iscClassNr", std::to_string(it.FClassNr));
    AddKeyLine(Out, "iscCaption", Utf8ToCp1252(it.FCaption));
    AddKeyLine(Out, "iscCategs", Utf8ToCp1252(it.FCategs));
    AddKeyLine(Out, "iscFlags", IntToHex(it.FStatFlg, 8));
    AddKeyLine(Out, "iscTimeStamp", FormatDateTime(kTimeStampFmt, it.FTimeStamp));
    AddKeyLine(Out, "iscCItemType", SpCollItemTypeNames[it.FCItemType % kSpCollItemTypeCount]);
    if (it.FCItemType == ciCircArea || it.FCItemType == ciClustMean) {
        AddKeyLine(Out, "iscRadius", std::to_string(it.FRadMeanSize));
    } else if (it.FCItemType == ciPolygon) {
        AddKeyLine(Out, "iscBoundary", std::to_string(it.FBoundary.size()));
        for (const TPoint& p : it.FBoundary)
            Out += std::to_string(p.X) + " " + std::to_string(p.Y) + "\r\n";
    }
    const size_t len = it.FSpectrum.size();
    AddKeyLine(Out, "iscSpectrum", std::to_string(len));
    const size_t at = Out.size();
    Out.resize(at + len * kSpecFixedLineLen);
    char* line = Out.data() + at;
    for (size_t k = 0; k < len; ++k, line += kSpecFixedLineLen) {
        FormatSpecReal(it.FSpectrum[k], line);
        line[kSpecRealWidth] = ' ';
        FormatSpecReal(k < it.FStdDev.size() ? it.FStdDev[k] : 0.0, line + kSpecRealWidth + 1);
        line[2 * kSpecRealWidth + 1] = '\r';
        line[2 * kSpecRealWidth + 2] = '\n';
    }
    AddKeyLine(Out, "iscEndOfItem", "0");
}

namespace {
// Progress before item i of n: every step-th item, as round(i / step).
void ReportItem(const TOnPercentDoneEvent& FeedBack, int32_t i, int32_t step) {
    if (FeedBack && i % step == 0)
        FeedBack(nullptr, static_cast<int32_t>(RoundHalfEven(static_cast<double>(i) / step)));
}

// About what an item takes in the file.
size_t ItemBytesEstimate(const TSpCollItem& it) {
    return 512 + it.Boundary().size() * 24 +
           static_cast<size_t>(it.SpecLength()) * kSpecFixedLineLen;
}

// Items From .. To - 1 (1-based) of one piece of the file; the first piece also holds the
// header.
struct TFilePiece {
    int32_t From, To;
};

// The file in pieces of about a megabyte: a collection of many long spectra never needs
// a buffer of the whole file.
std::vector<TFilePiece> FilePieces(const std::vector<std::unique_ptr<TSpCollItem>>& items) {
    constexpr size_t kPieceBytes = size_t{1} << 20;
    const auto n = static_cast<int32_t>(items.size());
    std::vector<TFilePiece> pieces;
    int32_t from = 1;
    size_t bytes = 16384;  // the header
    for (int32_t i = 1; i <= n; ++i) {
        bytes += ItemBytesEstimate(*items[static_cast<size_t>(i - 1)]);
        if (bytes >= kPieceBytes) {
            pieces.push_back({from, i + 1});
            from = i + 1;
            bytes = 0;
        }
    }
    if (pieces.empty() || from <= n) pieces.push_back({from, n + 1});
    return pieces;
}
}  // namespace

bool TSpecCollection::SaveToBytes(std::string& Out, const TOnPercentDoneEvent& FeedBack) const {
    Out.clear();
    if (!FCalibWasInit) return false;
    const int32_t n = NSpectra();
    size_t estimate = 16384;
    for (const auto& it : FItems) estimate += ItemBytesEstimate(*it);
    Out.reserve(estimate);
    WriteFileHeader(Out);
    const int32_t step = std::max(1, n / 100);
    for (int32_t i = 1; i <= n; ++i) {
        ReportItem(FeedBack, i, step);
        WriteFileItem(i, Out);
    }
    return true;
}

int32_t TSpecCollection::Save(const std::string& FName, const TOnPercentDoneEvent& FeedBack) const {
    if (!FCalibWasInit) return -1;
    const std::vector<TFilePiece> pieces = FilePieces(FItems);
    const int32_t step = std::max(1, NSpectra() / 100);
    // With several pieces a second thread formats every other piece (into spare) while
    // this thread formats and writes the others; the file is still written in order and
    // from this thread only, and two buffers serve the whole file.
    // What the second thread uses is declared before the future, which waits for it when
    // an exception leaves Save early.
    auto format = [this, &pieces](size_t p, std::string& out) {
        if (p == 0) WriteFileHeader(out);
        for (int32_t i = pieces[p].From; i < pieces[p].To; ++i) WriteFileItem(i, out);
    };
    std::string spare;
    std::future<void> ahead;  // the next piece, formatted by the second thread
    bool twoThreads = pieces.size() >= 4;
    size_t k = 0;
    auto nextPiece = [&](std::string& chunk) {
        if (k == pieces.size()) return false;
        for (int32_t i = pieces[k].From; i < pieces[k].To; ++i) ReportItem(FeedBack, i, step);
        if (ahead.valid()) {
            ahead.get();  // rethrows what stopped the second thread
            chunk.swap(spare);
        } else {
            if (twoThreads && k + 1 < pieces.size()) {
                try {
                    ahead = std::async(std::launch::async, [&format, &spare, p = k + 1] {
                        spare.clear();
                        format(p, spare);
                    });
                } catch (const std::system_error&) {
                    twoThreads = false;  // no thread to be had: this one formats them all
                }
            }
            format(k, chunk);
        }
        ++k;
        return true;
    };
    std::string err;
    if (!WriteFileAtomicChunked(FName, nextPiece, &err))
        throw EInOutError("cannot write " + FName + (err.empty() ? "" : ": " + err));
    return 0;
}

// ---------------------------------------------------------------- Load

void TSpecCollection::ReadCalibLines(const std::vector<std::string_view>& lines) {
    struct TCalLine {
        int32_t first, last;
        TSpCollLayerCalib c;
    };
    std::vector<TCalLine> parsed;
    int32_t nl = 0;
    for (std::string_view line : lines) {
        std::string_view rest = line;
        TCalLine cl{};
        cl.first = StrToInt(NextToken(rest));
        cl.last = StrToInt(NextToken(rest));
        cl.c.GroupNr = StrToInt(NextToken(rest));
        std::string_view kw = NextToken(rest);
        TLayerType t = ctUndefined;
        if (!FindLayerTypeKeyword(kw, t)) {
            // A keyword with a blank in it ("invalid ct") spans two tokens.
            std::string_view probe = rest;
            std::string_view more = NextToken(probe);
            std::string joined = std::string(kw) + " " + std::string(more);
            if (!more.empty() && FindLayerTypeKeyword(joined, t))
                rest = probe;
            else
                t = ctUndefined;
        }
        cl.c.LayerType = t;
        std::string_view rv = NextToken(rest);
        cl.c.Reversed = !rv.empty() && rv[0] == 'R';
        cl.c.Derivative = StrToInt(NextToken(rest));
        double r[18];
        for (double& v : r) {
            std::string_view tok = NextToken(rest);
            v = tok.empty() ? 0.0 : ScanReal(tok, TScanOptions{false, true});
        }
        cl.c.XShift = r[0];
        cl.c.Factor = r[1];
        cl.c.Offset = r[2];
        for (int k = 0; k < 6; ++k) cl.c.Coeffs[static_cast<size_t>(k)] = r[3 + k];
        cl.c.XShiftInv = r[9];
        cl.c.FactorInv = r[10];
        cl.c.OffsetInv = r[11];
        for (int k = 0; k < 6; ++k) cl.c.CoeffsInv[static_cast<size_t>(k)] = r[12 + k];
        if (cl.last > kSpCollMaxLayers)
            throw EConvertError("calibration line for layer " + std::to_string(cl.last) +
                                " exceeds the supported number of layers");
        if (cl.first < 1 || cl.last < cl.first) continue;  // names no layer
        nl = std::max(nl, cl.last);
        parsed.push_back(cl);
    }
    if (parsed.empty()) return;
    SetNLayers(nl);
    // Later lines win where runs overlap. Walking the lines backwards and skipping the
    // layers already written keeps the work linear in the number of layers.
    std::vector<int32_t> nextFree(static_cast<size_t>(nl) + 2);
    for (size_t i = 0; i < nextFree.size(); ++i) nextFree[i] = static_cast<int32_t>(i);
    auto find = [&nextFree](int32_t x) {
        while (nextFree[static_cast<size_t>(x)] != x) {
            int32_t& p = nextFree[static_cast<size_t>(x)];
            p = nextFree[static_cast<size_t>(p)];
            x = p;
        }
        return x;
    };
    for (auto it = parsed.rbegin(); it != parsed.rend(); ++it)
        for (int32_t l = find(it->first); l <= it->last; l = find(l)) {
            SetLayerCalib(l, it->c);
            nextFree[static_cast<size_t>(l)] = l + 1;
        }
}

int32_t TSpecCollection::Load(const std::string& FName, const TOnPercentDoneEvent& FeedBack) {
    return LoadInWindows(FName, kSpCollLoadWindow, FeedBack);
}

int32_t TSpecCollection::LoadInWindows(const std::string& FName, size_t WindowBytes,
                                       const TOnPercentDoneEvent& FeedBack) {
    if (FileSize(FName) < 0) {
        Clear();
        return -1;
    }
    TSpCollLineReader rd(WindowBytes);
    if (!rd.Open(FName)) throw EInOutError("cannot read " + FName);
    return LoadLines(rd, FeedBack);
}

int32_t TSpecCollection::LoadFromBytes(std::string_view Bytes,
                                       const TOnPercentDoneEvent& FeedBack) {
    TSpCollLineReader rd(Bytes);
    return LoadLines(rd, FeedBack);
}

// What the reader of a collection carries from line to line: the file's version, the
// scratch item the item keys fill, and the spectrum blocks read on the side.
struct TSpecCollection::TCollReadState {
    int32_t Version = 1;
    int32_t Step = 1;        // progress every step-th item
    int32_t Announced = -1;  // items the header announces, -1 without "iscNItems"
    int32_t ItemCount = 0;
    TSpCollItem Item;
    int32_t MovedTo = -1;  // item that took the scratch item's values, -1 when none
    // The scratch item's values when they are a block in the fixed layout, read on the
    // side; the items that take them, in order.
    TFixedValues* FixedValues = nullptr;
    std::deque<TFixedValues> AllFixedValues;  // stays in place as it grows
    std::vector<std::pair<TSpCollItem*, TFixedValues*>> FixedTakers;
    TFixedBlockReader FixedBlocks;

    // Reads the blocks not yet read and hands the values to the items that took them.
    void FinishFixed() {
        FixedBlocks.Finish();
        for (auto& [it, v] : FixedTakers) {
            if (--v->Uses == 0) {  // the last taker gets the vectors themselves
                it->SetSpectrumAsArray(std::move(v->Spec));
                it->SetStdDevAsArray(std::move(v->SDev));
            } else {
                it->SetSpectrumAsArray(v->Spec);
                it->SetStdDevAsArray(v->SDev);
            }
        }
    }
};

void TSpecCollection::ReadClassIdLines(int32_t n, TSpCollLineReader& rd) {
    FClassNames.fill(std::string());
    FClassIds.fill(std::string());
    for (int32_t c = 0; c < std::min(n, kSpCollNumClasses) && !rd.AtEnd(); ++c) {
        const std::string_view l = rd.NextOrEmpty();
        const size_t b = l.find(' ');
        const std::string_view rest = b == std::string_view::npos ? "" : l.substr(b + 1);
        const size_t m = rest.find("$CLID:");
        FClassNames[static_cast<size_t>(c)] = FromFile(rest.substr(0, m));
        if (m != std::string_view::npos)
            FClassIds[static_cast<size_t>(c)] = FromFile(rest.substr(m + 6, 255));
    }
}

void TSpecCollection::ReadFlagNameLines(int32_t n, TSpCollLineReader& rd) {
    for (int32_t i = 0; i < n && !rd.AtEnd(); ++i) {
        const std::string_view l = rd.NextOrEmpty();
        const size_t eq = l.find('=');
        int32_t f = i;
        std::string_view name = l;
        if (eq != std::string_view::npos) {
            f = StrToInt(Trim(l.substr(0, eq)));
            name = l.substr(eq + 1);
            name = name.substr(0, name.find('='));
        }
        if (f >= 0 && f < kSpCollNumFlags) FFlagNames[static_cast<size_t>(f)] = FromFile(name);
    }
}

void TSpecCollection::ReadCatDefLines(int32_t m, TSpCollLineReader& rd) {
    m = std::max(m, 0);
    if (static_cast<size_t>(m) > rd.MaxLinesLeft())
        throw EConvertError("category definitions exceed the file");
    SpCollFeats.Resize(m, SpCollFeats.NrOfObjects());
    for (int32_t d = 1; d <= m; ++d) {
        const std::string_view l = rd.NextOrEmpty();
        const size_t eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        TFeatMatProps p;
        p.FeatNum = StrToInt(Trim(l.substr(0, eq)));
        const std::vector<std::string> f = Split(l.substr(eq + 1), '|');
        p.FeatName = FromFile(f[0]);
        if (f.size() > 1 && !FindFeatKindKeyword(f[1], p.FeatKind, false)) p.FeatKind = fkUndefined;
        if (f.size() > 2) p.Comment = FromFile(f[2]);
        if (f.size() > 3) p.PresetValues = FromFile(f[3]);
        if (f.size() > 4) p.Sorted = SameText(f[4], "true");
        SpCollFeats.SetFeatProps(d, p);
    }
}

// The keys of the collection as a whole; false for a key of an item.
bool TSpecCollection::ReadCollKey(int key, std::string_view value, TSpCollLineReader& rd,
                                  TCollReadState& st) {
    int32_t n = 0;
    switch (key) {
        case kVersion:
            if (TryStrToInt(TrimRight(value), n)) st.Version = n;
            return true;
        case kVeltFName:
            FVeltFName = FromFile(value);
            return true;
        case kNItems:
            if (TryStrToInt(TrimRight(value), n)) {
                st.Step = std::max(1, n / 100);
                st.Announced = n;
            }
            return true;
        case kCalib: {
            if (!TryStrToInt(TrimRight(value), n)) return true;
            std::vector<std::string> text;  // a window may move under the lines
            for (int32_t i = 0; i < n && !rd.AtEnd(); ++i) text.emplace_back(rd.NextOrEmpty());
            ReadCalibLines(std::vector<std::string_view>(text.begin(), text.end()));
            return true;
        }
        case kClassIds:
            TryStrToInt(TrimRight(value), n);
            ReadClassIdLines(n, rd);
            return true;
        case kFlagNames:
            TryStrToInt(TrimRight(value), n);
            ReadFlagNameLines(n, rd);
            return true;
        case kCatDefs:
            TryStrToInt(TrimRight(value), n);
            ReadCatDefLines(n, rd);
            return true;
        default:
            return false;
    }
}

// The outline of the scratch item; grown as the lines arrive: a point costs more than
// its shortest line.
void TSpecCollection::ReadBoundaryLines(std::string_view value, TSpCollLineReader& rd,
                                        TCollReadState& st) {
    const int32_t b = StrictInt(value);
    if (b < 0 || static_cast<size_t>(b) > rd.MaxLinesLeft())
        throw EConvertError("outline of " + std::to_string(b) + " steps exceeds the file");
    std::vector<TPoint>& outline = st.Item.FBoundary;
    outline.clear();
    outline.reserve(std::min<size_t>(static_cast<size_t>(b), kReserveLines));
    for (int32_t k = 0; k < b; ++k) {
        std::string_view rest = rd.NextOrEmpty();
        TPoint p;
        p.X = StrToInt(NextToken(rest));
        p.Y = StrToInt(NextToken(rest));
        outline.push_back(p);
    }
}

// The spectrum of the scratch item: a block in the writer's fixed layout is handed to the
// block reader; other lines are read here, grown as they arrive (two values cost far more
// than the two bytes of the shortest line, so a claimed length is never reserved).
void TSpecCollection::ReadSpectrumLines(std::string_view value, TSpCollLineReader& rd,
                                        TCollReadState& st) {
    const int32_t len = StrictInt(value);
    if (len < 0 || static_cast<size_t>(len) > rd.MaxLinesLeft())
        throw EConvertError("spectrum of " + std::to_string(len) + " layers exceeds the file");
    st.MovedTo = -1;
    st.FixedValues = nullptr;
    TSpCollItem& item = st.Item;
    const char* first =
        st.Version >= 2 && len > 0 ? rd.FixedLines(static_cast<size_t>(len)) : nullptr;
    item.FSpectrum.clear();
    item.FStdDev.clear();
    if (first) {
        st.FixedValues = &st.AllFixedValues.emplace_back();
        st.FixedBlocks.Add({st.FixedValues, first, static_cast<size_t>(len)});
        return;
    }
    const size_t reserve = std::min<size_t>(static_cast<size_t>(len), kReserveLines);
    item.FSpectrum.reserve(reserve);
    item.FStdDev.reserve(reserve);
    for (int32_t k = 0; k < len; ++k) {
        double sp = 0.0, sd = 0.0;
        // Lines as the writer lays them out take the short road.
        if (st.Version < 2 || !rd.FixedPair(sp, sd)) {
            std::string_view rest = rd.NextOrEmpty();
            sp = SpecReal(NextToken(rest));
            if (st.Version >= 2) sd = SpecReal(NextToken(rest));
        }
        item.FSpectrum.push_back(sp);
        item.FStdDev.push_back(sd);
    }
}

// An end line appends the scratch item. Its values move into the new item instead of
// being copied; a second end line for the same block appends the same values again.
void TSpecCollection::EndItem(TCollReadState& st) {
    TSpCollItem& item = st.Item;
    if (st.FixedValues) {
        st.MovedTo = AddItem(item);
        st.FixedTakers.emplace_back(FItems.back().get(), st.FixedValues);
        ++st.FixedValues->Uses;
        return;
    }
    if (st.MovedTo >= 0) {
        item.FSpectrum = FItems[static_cast<size_t>(st.MovedTo)]->FSpectrum;
        item.FStdDev = FItems[static_cast<size_t>(st.MovedTo)]->FStdDev;
    }
    TDoubleArray spec = std::move(item.FSpectrum), sdev = std::move(item.FStdDev);
    item.FSpectrum.clear();
    item.FStdDev.clear();
    st.MovedTo = AddItem(item);
    TSpCollItem& added = *FItems.back();
    added.FSpectrum = std::move(spec);
    added.FStdDev = std::move(sdev);
    added.FStdDev.resize(added.FSpectrum.size(), 0.0);
}

// The keys of an item; unknown keys and "iscColor" are passed over.
void TSpecCollection::ReadItemKey(int key, std::string_view value, TSpCollLineReader& rd,
                                  TCollReadState& st, const TOnPercentDoneEvent& FeedBack) {
    TSpCollItem& item = st.Item;
    switch (key) {
        case kItemIx:
            item.Clear();
            st.MovedTo = -1;
            st.FixedValues = nullptr;
            ++st.ItemCount;
            if (FeedBack && st.ItemCount % st.Step == 0)
                FeedBack(nullptr, static_cast<int32_t>(
                                      RoundHalfEven(static_cast<double>(st.ItemCount) / st.Step)));
            break;
        case kItemId:
            item.FItemId = StrictInt(value);
            break;
        case kPosX:
            item.FPosX = StrictInt(value);
            break;
        case kPosY:
            item.FPosY = StrictInt(value);
            break;
        case kPosT:
            item.FPosT = StrictInt(value);
            break;
        case kClassNr:
            item.FClassNr = StrictInt(value);
            break;
        case kRadius:
            item.FRadMeanSize = StrictInt(value);
            break;
        case kCaption:
            item.FCaption = FromFile(value);
            break;
        case kCategs:
            item.FCategs = FromFile(value);
            break;
        case kFlags: {
            uint32_t f = 0;
            item.FStatFlg = TryHexToInt(value, f) ? f : 0;
            break;
        }
        case kTimeStamp: {
            TDateTime t = 0.0;
            item.FTimeStamp = TryParseDateTime(TrimRight(value), kTimeStampPattern, t) ? t : Now();
            break;
        }
        case kCItemType: {
            const std::string v = TrimRight(value);
            for (int t = 0; t < kSpCollItemTypeCount; ++t)
                if (SameText(v, SpCollItemTypeNames[t]))
                    item.FCItemType = static_cast<TSpCollItemType>(t);
            break;
        }
        case kBoundary:
            ReadBoundaryLines(value, rd, st);
            break;
        case kSpectrum:
            ReadSpectrumLines(value, rd, st);
            break;
        case kEndOfItem:
            EndItem(st);
            break;
        default:
            break;
    }
}

int32_t TSpecCollection::LoadLines(TSpCollLineReader& rd, const TOnPercentDoneEvent& FeedBack) {
    Clear();
    TCollReadState st;
    rd.OnRefill([&st] { st.FixedBlocks.Drain(); });
    struct TFinish {  // pieces are recomputed however the reading ends
        TSpecCollection* c;
        ~TFinish() { c->RecalcCalibPieces(); }
    } finish{this};

    // Whichever way the scan ends, the items it appended get their values.
    try {
        std::string_view line, key, value;
        while (rd.Next(line)) {
            if (!SplitKeyLine(line, key, value)) continue;
            const int k = FindKey(key);
            if (!ReadCollKey(k, value, rd, st)) ReadItemKey(k, value, rd, st, FeedBack);
        }
    } catch (...) {
        st.FinishFixed();
        throw;
    }
    st.FinishFixed();
    if (st.Version <= 2)
        for (size_t i = 0; i < FItems.size(); ++i) FItems[i]->FItemId = static_cast<int32_t>(i + 1);
    CheckAnnouncedItems(st.Announced);
    return NSpectra();
}

// A file cut short ends before the items its header announces; older files carry no count.
void TSpecCollection::CheckAnnouncedItems(int32_t Announced) const {
    const int32_t n = NSpectra();
    if (Announced < 0 || n >= Announced) return;
    const std::string missing = n + 1 == Announced ? "spectrum " + std::to_string(Announced)
                                                   : "spectra " + std::to_string(n + 1) + " to " +
                                                         std::to_string(Announced);
    throw EInOutError("the file ends after " + std::to_string(n) + " of the " +
                      std::to_string(Announced) + " spectra its header announces (" + missing +
                      " missing or cut short)");
}

// ---------------------------------------------------------------- LoadHeader

namespace {
// The values of the first key lines "iscNItems" and "iscVeltFName" (0 and empty when
// absent); true when both were found.
bool ReadHeaderKeys(std::string_view Bytes, int32_t& NSpectra, std::string& VeltFName) {
    NSpectra = 0;
    VeltFName.clear();
    bool haveN = false, haveName = false;
    TSpCollLineReader rd(Bytes);
    std::string_view line, key, value;
    while (!(haveN && haveName) && rd.Next(line)) {
        if (!SplitKeyLine(line, key, value)) continue;
        if (!haveN && SameText(key, "iscNItems")) {
            haveN = true;
            int32_t v = 0;
            if (TryStrToInt(TrimRight(value), v)) NSpectra = v;
        } else if (!haveName && SameText(key, "iscVeltFName")) {
            haveName = true;
            VeltFName = FromFile(value);
        }
    }
    return haveN && haveName;
}
}  // namespace

int32_t TSpecCollection::LoadHeaderFromBytes(std::string_view Bytes, int32_t& NSpectra,
                                             std::string& VeltFName) {
    ReadHeaderKeys(Bytes, NSpectra, VeltFName);
    return 0;
}

int32_t TSpecCollection::LoadHeader(const std::string& FName, int32_t& NSpectra,
                                    std::string& VeltFName) const {
    NSpectra = 0;
    VeltFName.clear();
    if (FileSize(FName) < 0) return -1;
    // The two keys stand at the top; read growing prefixes of complete lines rather than
    // a whole file of spectra.
    std::ifstream f(FName, std::ios::binary);
    if (!f) throw EInOutError("cannot read " + FName);
    std::string buf;
    size_t chunk = 65536;
    for (;;) {
        size_t old = buf.size();
        buf.resize(old + chunk);
        f.read(buf.data() + old, static_cast<std::streamsize>(chunk));
        buf.resize(old + static_cast<size_t>(f.gcount()));
        if (f.bad()) throw EInOutError("cannot read " + FName);
        bool atEnd = f.eof();
        std::string_view part(buf);
        if (!atEnd) part = part.substr(0, part.find_last_of("\r\n") + 1);
        if (ReadHeaderKeys(part, NSpectra, VeltFName) || atEnd) return 0;
        chunk *= 2;
    }
}

}  // namespace velt
