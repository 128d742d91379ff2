// Builds the factory emission-line database and the LIBS line list from the NIST strong-line
// table: veltlinesdb TABLE.csv OUT_DB.bin OUT_SPDC.txt
// velt-tool-libs: velt_emission velt_core velt_platform
//
// The table's columns map onto the records as follows: wavelength_nm -> WaveLength (lines
// outside 1 .. 1500 nm are left out), line_char -> LineMode (none, diffuse, complex,
// perturbed), rel_intensity -> Intensity, Z -> Element, ion_charge -> Charge, persistent
// -> IsCommon; AtWeight is the standard atomic weight rounded to an integer (the mass
// number of the longest-lived isotope for elements without a stable one). Records are
// sorted by ascending wavelength; lines of equal wavelength keep the table's order.
// The LIBS line list holds the persistent lines as "Symbol: wavelength intensity".
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/bm_defs.h"
#include "emission/bm_libsdb.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

using namespace velt;

namespace {

// Atomic weights of elements 1 .. 103 as integers.
constexpr std::array<int32_t, kElementCount> kAtWeights = {
    1,   4,   7,   9,   11,  12,  14,  16,  19,  20,  23,  24,  27,  28,  31,  32,  35,  40,
    39,  40,  45,  48,  51,  52,  55,  56,  59,  59,  64,  65,  70,  73,  75,  79,  80,  84,
    85,  88,  89,  91,  93,  96,  98,  101, 103, 106, 108, 112, 115, 119, 122, 128, 127, 131,
    133, 137, 139, 140, 141, 144, 145, 150, 152, 157, 159, 163, 165, 167, 169, 173, 175, 178,
    181, 184, 186, 190, 192, 195, 197, 201, 204, 207, 209, 209, 210, 222, 223, 226, 227, 232,
    231, 238, 237, 244, 243, 247, 247, 251, 252, 257, 258, 259, 266};

const std::array<const char*, 11> kColumns = {
    "symbol",        "Z",     "ion_charge", "spectrum",  "wavelength_nm", "medium",
    "rel_intensity", "flags", "persistent", "line_char", "reference"};

struct TRow {
    TOESLine Line{};
    std::string Symbol, WaveText, IntText;
};

[[noreturn]] void Fail(const std::string& msg) {
    std::fprintf(stderr, "veltlinesdb: %s\n", msg.c_str());
    std::exit(1);
}

bool LineModeOf(const std::string& s, TLineMode& m) {
    static const std::array<const char*, 4> names = {"none", "diffuse", "complex", "perturbed"};
    for (size_t i = 0; i < names.size(); ++i)
        if (s == names[i]) {
            m = static_cast<TLineMode>(i);
            return true;
        }
    return false;
}

TRow ParseRow(const std::string& text, size_t lineNo) {
    auto fail = [lineNo](const std::string& what) {
        Fail("line " + std::to_string(lineNo) + ": " + what);
    };
    std::vector<std::string> f = Split(text, ',');
    if (f.size() != kColumns.size()) fail("expected 11 fields");
    TRow r;
    r.Symbol = f[0];
    int32_t z = 0, charge = 0, inten = 0, pers = 0;
    double wl = 0;
    if (!TryStrToInt(f[1], z) || z < 1 || z > kElementCount) fail("bad Z");
    if (ElementIndex(r.Symbol) != z) fail("symbol does not match Z");
    if (!TryStrToInt(f[2], charge) || charge < 0 || charge > 75) fail("bad ion_charge");
    if (f[4].find_first_not_of("0123456789.") != std::string::npos || !TryStrToFloat(f[4], wl) ||
        !(wl > 0))
        fail("bad wavelength_nm");
    if (!TryStrToInt(f[6], inten) || inten < 0) fail("bad rel_intensity");
    if (!TryStrToInt(f[8], pers) || (pers != 0 && pers != 1)) fail("bad persistent");
    TLineMode mode = lmNone;
    if (!LineModeOf(f[9], mode)) fail("bad line_char");
    r.Line.WaveLength = wl;
    r.Line.LineMode = mode;
    r.Line.Intensity = inten;
    r.Line.Element = z;
    r.Line.AtWeight = kAtWeights[static_cast<size_t>(z - 1)];
    r.Line.Charge = charge;
    r.Line.IsCommon = pers == 1;
    r.WaveText = f[4];
    r.IntText = f[6];
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) Fail("usage: veltlinesdb TABLE.csv OUT_DB.bin OUT_SPDC.txt");
    std::string text;
    if (!ReadFileBytes(argv[1], text)) Fail(std::string("cannot read ") + argv[1]);
    std::vector<std::string> lines = SplitLines(text);
    if (lines.empty()) Fail("empty table");
    std::vector<std::string> head = Split(lines[0], ',');
    if (head.size() != kColumns.size() || !std::equal(head.begin(), head.end(), kColumns.begin()))
        Fail("unexpected header: " + lines[0]);

    std::vector<TRow> rows;
    for (size_t i = 1; i < lines.size(); ++i) {
        if (Trim(lines[i]).empty()) continue;
        TRow r = ParseRow(lines[i], i + 1);
        if (r.Line.WaveLength < 1.0 || r.Line.WaveLength > 1500.0) continue;
        rows.push_back(std::move(r));
    }
    std::stable_sort(rows.begin(), rows.end(), [](const TRow& a, const TRow& b) {
        return a.Line.WaveLength < b.Line.WaveLength;
    });

    std::string db, spdc;
    size_t common = 0;
    for (const TRow& r : rows) {
        AppendOESLineRecord(db, r.Line);
        if (!r.Line.IsCommon) continue;
        ++common;
        // The wavelength is copied as the table writes it: plain decimals, which the
        // reader of the list takes without an exponent.
        spdc += r.Symbol + ": " + r.WaveText + " " + r.IntText + "\r\n";
    }
    // The database reader must accept what was written, record for record.
    TLibsDB check;
    if (check.LoadFromBytes(db) != 0 || check.NLines() != static_cast<int32_t>(rows.size()))
        Fail("generated database does not load back");
    std::string err;
    if (!WriteFileAtomic(argv[2], db, &err)) Fail(std::string(argv[2]) + ": " + err);
    if (!WriteFileAtomic(argv[3], Utf8ToCp1252(spdc), &err))
        Fail(std::string(argv[3]) + ": " + err);
    std::printf("veltlinesdb: %zu lines (%zu persistent)\n", rows.size(), common);
    return 0;
}
