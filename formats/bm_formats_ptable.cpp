// Recognition and summary of the particle table, the CSV the particle analysis exports:
// a report head (data identifier, date, classes, filter) and one row per exported particle.
#include <fstream>

#include "formats/formats_items.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt::formats {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kFirstKey = "Data ID:";
// Longest line the reader takes; a longer one is no line of a particle table.
constexpr size_t kMaxTableLine = 65536;

// The separator after "Data ID:" on the first line (',', ';' or tab); 0 for none.
char TableSeparator(std::string_view head) {
    if (head.substr(0, kBom.size()) == kBom) head.remove_prefix(kBom.size());
    if (head.size() <= kFirstKey.size() || head.substr(0, kFirstKey.size()) != kFirstKey) return 0;
    const char s = head[kFirstKey.size()];
    return s == ',' || s == ';' || s == '\t' ? s : 0;
}

// A text of the table in UTF-8: the export writes Windows-1252, a spreadsheet may save UTF-8.
std::string TableText(std::string_view s) {
    return IsValidUtf8(s) ? std::string(s) : Cp1252ToUtf8(s);
}

// A text of the file quoted for a message, its first 40 bytes at most.
std::string Q(std::string_view s) {
    constexpr size_t kShown = 40;
    return "\"" + TableText(s.substr(0, kShown)) + (s.size() > kShown ? "...\"" : "\"");
}

// Fields of a line at Sep; a field that starts with a double quote runs to the next quote
// (the feature values are quoted and may hold the separator).
std::vector<std::string> TableFields(std::string_view l, char sep) {
    std::vector<std::string> f(1);
    bool quoted = false;
    for (const char c : l) {
        if (c == '"' && (quoted || f.back().empty())) quoted = !quoted;
        if (c == sep && !quoted)
            f.emplace_back();
        else
            f.back() += c;
    }
    return f;
}

// The lines of a table file one by one, CR LF or LF, each at most kMaxTableLine bytes.
class TTableLines {
public:
    explicit TTableLines(const std::string& fn) : FIn(fn, std::ios::binary) {}
    // The next line; false at the end of the file or at a line too long (Error then says so).
    bool Next(std::string& line) {
        line.clear();
        std::char_traits<char>::int_type c = 0;
        while ((c = FIn.get()) != std::char_traits<char>::eof() && c != '\n') {
            if (line.size() >= kMaxTableLine) {
                Error = "line " + std::to_string(FNr + 1) + " is longer than " +
                        std::to_string(kMaxTableLine) + " bytes";
                return false;
            }
            line += static_cast<char>(c);
        }
        if (c == std::char_traits<char>::eof() && line.empty()) {
            FEnded = true;
            return false;
        }
        FComplete = c == '\n';
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (FNr == 0 && std::string_view(line).substr(0, kBom.size()) == kBom)
            line.erase(0, kBom.size());
        ++FNr;
        return true;
    }
    int64_t Nr() const { return FNr; }
    bool Ended() const { return FEnded; }        // the last Next found the end of the file
    bool Complete() const { return FComplete; }  // the last line read has its line end
    std::string Error;

private:
    std::ifstream FIn;
    int64_t FNr = 0;
    bool FEnded = false, FComplete = false;
};

// Reads the table's head into the summary and checks it line by line; the first fault ends
// the reading with its line and what was expected there.
class TTableReader {
public:
    TTableReader(const std::string& fn, char sep, TFileSummary& s) : FLines(fn), FSep(sep), FS(s) {}
    bool Head();
    bool Rows();

private:
    bool Fault(const std::string& why) {
        Fail(FS, -1, FLines.Error.empty() ? why : FLines.Error);
        return false;
    }
    bool Expect(const std::string& what) {
        if (FLines.Ended()) return Fault("the file ends before " + what);
        const std::string at = "line " + std::to_string(FLines.Nr()) + ": ";
        if (!FLines.Complete())
            return Fault(at + "the file ends inside the line (expected " + what + ")");
        return Fault(at + "expected " + what);
    }
    // The next line, which must start with Key and the separator; Value gets the rest.
    bool KeyLine(std::string_view key, std::string& value) {
        const std::string want = std::string(key) + FSep;
        if (!FLines.Next(FLine)) return Expect(Q(key));
        if (FLine.compare(0, want.size(), want) != 0) return Expect(Q(key));
        value = FLine.substr(want.size());
        return true;
    }
    bool CountLine(std::string_view key, int32_t& n) {
        std::string v;
        if (!KeyLine(key, v)) return false;
        if (!TryStrToInt(Trim(v), n) || n < 0) return Expect(Q(key) + " with a count, not " + Q(v));
        return true;
    }
    bool Line(std::string_view text) {
        if (!FLines.Next(FLine) || FLine != text)
            return Expect(text.empty() ? std::string("an empty line") : Q(text));
        return true;
    }
    bool ClassRow(int32_t k);
    bool Filter();

    TTableLines FLines;
    const char FSep;
    TFileSummary& FS;
    std::string FLine;
    int32_t FParticles = 0, FExported = 0;
    size_t FColumns = 0;  // fields of the column header line
};

bool TTableReader::ClassRow(int32_t k) {
    if (!FLines.Next(FLine)) return Expect("the row of class " + std::to_string(k));
    // S, k, S, name, S, id, S, count: a name may hold the separator, the others cannot.
    const std::vector<std::string> f = Split(FLine, FSep);
    int32_t nr = 0, count = 0;
    if (f.size() < 5 || !f[0].empty() || !TryStrToInt(f[1], nr) || nr != k ||
        !TryStrToInt(f.back(), count) || count < 0)
        return Expect("the row of class " + std::to_string(k) + " (class, name, id, count)");
    std::string name = f[2];
    for (size_t i = 3; i + 2 < f.size(); ++i) name += FSep + f[i];
    name = TableText(name);
    const std::string id = TableText(f[f.size() - 2]);
    const std::string at = "/classes/" + std::to_string(k - 1);
    AddJsonNum(FS, at + "/class", static_cast<double>(k));
    AddJson(FS, at + "/name", name);
    AddJson(FS, at + "/id", id);
    AddJsonNum(FS, at + "/particles", static_cast<double>(count));
    Add(FS, "class-" + std::to_string(k), name + " [" + id + "] (" + std::to_string(count) + ")",
        "");
    return true;
}

bool TTableReader::Filter() {
    const std::string S(1, FSep);
    if (!Line("") || !Line("Export Filter Parameters:")) return false;
    for (const char* key :
         {"Minimum Size:", "Minimum Relevance:", "Minimum Aux. Parameter:", "Selected Classes:"}) {
        std::string v;
        if (!KeyLine(S + key, v)) return false;
    }
    if (!CountLine(S + "No. Exported Particles:", FExported)) return false;
    if (FExported > FParticles)
        return Fault("line " + std::to_string(FLines.Nr()) + ": " + std::to_string(FExported) +
                     " exported particles of " + std::to_string(FParticles) + " on file");
    AddNum(FS, "exported-particles", static_cast<double>(FExported), "/exported_particles");
    return true;
}

bool TTableReader::Head() {
    std::string id, date;
    int32_t classes = 0;
    if (!KeyLine(kFirstKey, id)) return false;
    Add(FS, "data-id", TableText(id), "/data_id");
    Add(FS, "separator", FSep == '\t' ? "tab" : std::string(1, FSep), "/separator");
    if (!KeyLine("Date of Export:", date)) return false;
    Add(FS, "date-of-export", TableText(date), "/date_of_export");
    if (!CountLine("Classes:", classes) || !CountLine("Particles on File:", FParticles))
        return false;
    AddNum(FS, "classes", static_cast<double>(classes), "");
    AddNum(FS, "particles-on-file", static_cast<double>(FParticles), "/particles");
    const std::string S(1, FSep);
    if (!Line("") || !Line("Particle Classes:") ||
        !Line(S + "Class" + S + "Class Name" + S + "Class ID" + S + "No. of Particles"))
        return false;
    // Rows are read one by one, so a count larger than the file holds costs nothing.
    for (int32_t k = 1; k <= classes; ++k)
        if (!ClassRow(k)) return false;
    if (!Filter() || !Line("") || !Line("Particle Properties:")) return false;
    if (!FLines.Next(FLine) || FLine.compare(0, 9, S + "Particle") != 0)
        return Expect("the column header line");
    FColumns = TableFields(FLine, FSep).size();
    return true;
}

bool TTableReader::Rows() {
    int64_t rows = 0;
    while (FLines.Next(FLine)) {
        if (FLine.empty()) continue;
        const std::vector<std::string> f = TableFields(FLine, FSep);
        int32_t id = 0;
        if (f.size() < FColumns && !FLines.Complete())
            return Fault("line " + std::to_string(FLines.Nr()) +
                         ": the file ends inside the row (" + std::to_string(f.size()) + " of " +
                         std::to_string(FColumns) + " columns)");
        if (f.size() != FColumns)
            return Fault("line " + std::to_string(FLines.Nr()) + ": " + std::to_string(f.size()) +
                         " columns, the header has " + std::to_string(FColumns));
        if (!f[0].empty() || !TryStrToInt(f[1], id))
            return Fault("line " + std::to_string(FLines.Nr()) + ": no particle number");
        ++rows;
    }
    if (!FLines.Error.empty()) return Fault("");
    AddNum(FS, "rows", static_cast<double>(rows), "/particle_rows");
    if (rows != FExported)
        return Fault("the table announces " + std::to_string(FExported) +
                     " exported particles, the file holds " + std::to_string(rows) + " rows");
    return true;
}

}  // namespace

bool LooksLikeParticleTable(std::string_view Head) {
    const char sep = TableSeparator(Head);
    if (sep == 0) return false;
    // The second line, when the head holds it, is the date of export.
    const size_t eol = Head.find('\n');
    if (eol == std::string_view::npos || eol + 1 >= Head.size()) return true;
    const std::string second = std::string("Date of Export:") + sep;
    return Head.substr(eol + 1, second.size()) == second.substr(0, Head.size() - eol - 1);
}

void SummariseParticleTable(const std::string& FName, std::string_view Head, bool Full,
                            TFileSummary& s) {
    TTableReader r(FName, TableSeparator(Head), s);
    if (r.Head() && Full) r.Rows();
}

}  // namespace velt::formats
