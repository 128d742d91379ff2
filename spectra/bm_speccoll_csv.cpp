// Spectra as CSV text: reader, conversion into a collection, writer.
#include "spectra/bm_speccoll_csv.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "core/bm_metadata.h"
#include "core/bm_wavecalib.h"
#include "platform/datetime.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "spectra/bm_speccoll.h"

namespace velt {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The text as UTF-8: UTF-16 with its byte-order mark and Windows-1252 are converted.
std::string_view AsUtf8(std::string_view bytes, std::string& store) {
    if (bytes.substr(0, 3) == kUtf8Bom) return bytes.substr(3);
    const bool utf16 = bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') ||
                                             (bytes[0] == '\xFE' && bytes[1] == '\xFF'));
    if (!utf16 && IsValidUtf8(bytes)) return bytes;
    store = utf16 ? DecodeTextFileBytes(bytes) : Cp1252ToUtf8(bytes);
    return store;
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Splits a line at Sep; a field in double quotes may hold the separator and "" for a
// quote (the quotes are removed, its text kept in store, whose elements never move). A
// separator at the end of the line gives no extra empty field. The fields in quotes are
// those whose text lies in store.
void SplitFields(std::string_view line, char sep, std::vector<std::string_view>& fields,
                 std::deque<std::string>& store) {
    fields.clear();
    store.clear();
    size_t i = 0;
    while (i <= line.size()) {
        size_t j = i;
        while (j < line.size() && (line[j] == ' ' || (line[j] == '\t' && sep != '\t'))) ++j;
        if (j < line.size() && line[j] == '"') {
            std::string text;
            size_t k = j + 1;
            for (; k < line.size(); ++k) {
                if (line[k] != '"') {
                    text += line[k];
                } else if (k + 1 < line.size() && line[k + 1] == '"') {
                    text += '"';
                    ++k;
                } else {
                    break;
                }
            }
            store.push_back(std::move(text));
            size_t end = line.find(sep, k);
            if (end == std::string_view::npos) end = line.size();
            fields.push_back(store.back());
            i = end + 1;
            continue;
        }
        size_t end = line.find(sep, i);
        if (end == std::string_view::npos) end = line.size();
        fields.push_back(TrimBlanks(line.substr(i, end - i)));
        i = end + 1;
    }
    if (fields.size() > 1 && fields.back().empty() && !line.empty() && line.back() == sep)
        fields.pop_back();
}

bool ParseNumber(std::string_view f, bool comma, double& v) {
    size_t pos = 0;
    bool found = false;
    const double r = ScanReal(f, pos, &found, TScanOptions{comma, true});
    while (pos < f.size() && (f[pos] == ' ' || f[pos] == '\t')) ++pos;
    if (!found || pos != f.size()) return false;
    v = r;
    return true;
}

// The first of tab, ";" and "," that occurs outside double quotes.
char DetectSeparator(std::string_view line) {
    bool tab = false, semicolon = false, quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (quoted) continue;
        tab = tab || c == '\t';
        semicolon = semicolon || c == ';';
    }
    return tab ? '\t' : semicolon ? ';' : ',';
}

// Source of the lines of a text with their 1-based numbers; empty and "#" lines skipped.
class TCsvLines {
public:
    explicit TCsvLines(std::string_view text) : FText(text) {}
    bool Next(std::string_view& line, int64_t& number) {
        while (FPos < FText.size()) {
            size_t end = FText.find_first_of("\r\n", FPos);
            if (end == std::string_view::npos) end = FText.size();
            std::string_view l = FText.substr(FPos, end - FPos);
            FPos = end;
            if (FPos < FText.size()) {
                const bool cr = FText[FPos] == '\r';
                ++FPos;
                if (cr && FPos < FText.size() && FText[FPos] == '\n') ++FPos;
            }
            ++FLine;
            std::string_view t = TrimBlanks(l);
            if (t.empty() || t.front() == '#') continue;
            line = l;
            number = FLine;
            return true;
        }
        return false;
    }

private:
    std::string_view FText;
    size_t FPos = 0;
    int64_t FLine = 0;
};

std::string Quoted(std::string_view s) {
    // Control bytes mean a binary file was taken for a table: it is not echoed.
    if (std::any_of(s.begin(), s.end(), [](char c) {
            return (static_cast<unsigned char>(c) < 0x20 && c != '\t') || c == 0x7f;
        }))
        return "(binary data)";
    std::string q = "'";
    q += s.size() > 40 ? std::string(s.substr(0, 40)) + "..." : std::string(s);
    return q + "'";
}

int32_t Fail(int32_t code, std::string msg, TSpectraCsv& out, std::string* error) {
    out = TSpectraCsv{};
    if (error) *error = std::move(msg);
    return code;
}

// A name with any of the three separators is quoted, so that the reader's separator
// detection never sees one; so is one the reader would trim or take for a comment, and
// one that reads as a number, which would make the header a row of data.
void AppendCsvName(std::string& out, std::string_view name) {
    double v = 0;
    const bool plain =
        name.find_first_of(",;\t\"\r\n") == std::string_view::npos &&
        (name.empty() || (name.front() != '#' && name.front() != ' ' && name.back() != ' ')) &&
        !ParseNumber(name, true, v);
    if (plain) {
        out += name;
        return;
    }
    out += '"';
    for (char c : name) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

}  // namespace

int32_t ReadSpectraCsv(std::string_view Bytes, TSpectraCsv& Out, std::string* Error) {
    Out = TSpectraCsv{};
    std::string store;
    TCsvLines lines(AsUtf8(Bytes, store));
    std::string_view line;
    int64_t no = 0;
    if (!lines.Next(line, no)) return Fail(csvNoData, "no data", Out, Error);

    const char sep = DetectSeparator(line);
    const bool comma = sep != ',';
    std::vector<std::string_view> f;
    std::deque<std::string> quoted;  // stable storage of unquoted fields
    SplitFields(line, sep, f, quoted);
    const size_t ncol = f.size();
    if (ncol < 2)
        return Fail(csvColumns,
                    "line " + std::to_string(no) +
                        ": one column; a wavelength column and spectrum columns are needed",
                    Out, Error);
    if (static_cast<int64_t>(ncol) > kSpectraCsvMaxCells)
        return Fail(csvTooLarge, "line " + std::to_string(no) + ": too many columns", Out, Error);

    // Quotes mark text: the names our writer quotes because they read as numbers.
    bool header = !quoted.empty();
    for (std::string_view s : f) {
        double v = 0;
        if (!ParseNumber(s, comma, v)) header = true;
    }
    Out.Names.resize(ncol - 1);
    Out.Spectra.resize(ncol - 1);
    for (size_t c = 1; c < ncol; ++c) {
        std::string name = header ? std::string(f[c]) : std::string();
        Out.Names[c - 1] = name.empty() ? "spectrum " + std::to_string(c) : std::move(name);
    }
    if (header) Out.WlName = std::string(f[0]);

    bool have = !header || lines.Next(line, no);
    int64_t cells = 0;
    while (have) {
        SplitFields(line, sep, f, quoted);
        if (f.size() != ncol)
            return Fail(csvColumns,
                        "line " + std::to_string(no) + ": " + std::to_string(f.size()) +
                            " columns instead of " + std::to_string(ncol),
                        Out, Error);
        cells += static_cast<int64_t>(ncol);
        if (cells > kSpectraCsvMaxCells)
            return Fail(csvTooLarge, "line " + std::to_string(no) + ": too many values", Out,
                        Error);
        for (size_t c = 0; c < ncol; ++c) {
            double v = 0;
            if (!ParseNumber(f[c], comma, v))
                return Fail(csvNumber,
                            "line " + std::to_string(no) + ", column " + std::to_string(c + 1) +
                                ": " + Quoted(f[c]) + " is not a number",
                            Out, Error);
            (c == 0 ? Out.Wl : Out.Spectra[c - 1]).push_back(v);
        }
        have = lines.Next(line, no);
    }
    if (Out.Wl.empty()) return Fail(csvNoData, "a header but no data rows", Out, Error);
    return csvOk;
}

int32_t LoadSpectraCsv(const std::string& FName, TSpectraCsv& Out, std::string* Error) {
    std::string bytes;
    if (!ReadFileBytes(FName, bytes)) {
        Out = TSpectraCsv{};
        if (Error) *Error = "cannot be read";
        return csvNoFile;
    }
    return ReadSpectraCsv(bytes, Out, Error);
}

int32_t SpectraCsvToCollection(const TSpectraCsv& Csv, TSpecCollection& Coll,
                               TWaveCalibReport* Report) {
    Coll.Clear();
    const auto n = static_cast<int32_t>(Csv.Wl.size());
    TMetaData md;
    md.ResizeContainers(1, 1, n, 1);
    md.Clear();
    const int32_t res = CalibrateLayerAxis(md, Csv.Wl, Report);
    if (res != 0) return res;
    Coll.InitCalib(md);
    TSpCollItem item;
    item.SetCItemType(ciReference);
    item.SetTimeStamp(Now());
    for (size_t c = 0; c < Csv.Spectra.size(); ++c) {
        item.SetCaption(c < Csv.Names.size() ? Csv.Names[c] : std::string());
        item.SetSpectrumAsArray(Csv.Spectra[c]);
        item.SetStdDevAsArray(TDoubleArray(Csv.Spectra[c].size(), 0.0));
        Coll.AddItem(item);
    }
    return 0;
}

TSpectraCsv CollectionToSpectraCsv(const TSpecCollection& Coll) {
    TSpectraCsv csv;
    csv.WlName = "wavelength";
    const int32_t n = Coll.NLayers();
    for (int32_t l = 1; l <= n; ++l) csv.Wl.push_back(Coll.IndexToWL(l));
    for (int32_t i = 0; i < Coll.NSpectra(); ++i) {
        const TSpCollItem* it = Coll.GetItem(i);
        csv.Names.push_back(it->Caption().empty() ? "spectrum " + std::to_string(it->ItemId())
                                                  : it->Caption());
        TDoubleArray v(static_cast<size_t>(n));
        for (int32_t l = 0; l < n; ++l) v[static_cast<size_t>(l)] = it->GetSpecVal(l);
        csv.Spectra.push_back(std::move(v));
    }
    return csv;
}

std::string WriteSpectraCsv(const TSpecCollection& Coll, char Sep) {
    return WriteSpectraCsv(CollectionToSpectraCsv(Coll), Sep);
}

std::string WriteSpectraCsv(const TSpectraCsv& Csv, char Sep) {
    std::string out;
    AppendCsvName(out, Csv.WlName.empty() ? "wavelength" : Csv.WlName);
    for (const std::string& name : Csv.Names) {
        out += Sep;
        AppendCsvName(out, name);
    }
    out += "\r\n";
    for (size_t r = 0; r < Csv.Wl.size(); ++r) {
        out += FormatShortest(Csv.Wl[r]);
        for (const TDoubleArray& s : Csv.Spectra) {
            out += Sep;
            if (r < s.size()) out += FormatShortest(s[r]);
        }
        out += "\r\n";
    }
    return out;
}

}  // namespace velt
