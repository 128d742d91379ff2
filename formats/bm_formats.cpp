// Recognition and summary of the suite's data files.
#include "formats/bm_formats.h"

#include <fstream>
#include <set>

#include "core/bm_metadata.h"
#include "descriptors/bm_specdesc.h"
#include "emission/bm_libsdb.h"
#include "formats/formats_items.h"
#include "particles/bm_particles.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"
#include "spectra/bm_speccoll.h"
#include "spectra/bm_speccoll_csv.h"

namespace velt {

const char* const DataFileKindNames[kDataFileKindCount] = {"unknown",
                                                           "metadata",
                                                           "mask",
                                                           "attribute-map",
                                                           "spectra-collection",
                                                           "descriptor-set",
                                                           "particles",
                                                           "particle-companion",
                                                           "feature-config",
                                                           "emission-lines",
                                                           "spectra-csv",
                                                           "raster-cube",
                                                           "envi-spectral-library",
                                                           "particle-table"};

namespace formats {

void Add(TFileSummary& s, std::string key, std::string text, std::string path) {
    s.Items.push_back({std::move(key), std::move(text), false, 0, std::move(path)});
}
void AddNum(TFileSummary& s, std::string key, double v, std::string path) {
    s.Items.push_back({std::move(key), FormatShortest(v), true, v, std::move(path)});
}
void AddJson(TFileSummary& s, std::string path, std::string text) {
    Add(s, "", std::move(text), std::move(path));
}
void AddJsonNum(TFileSummary& s, std::string path, double v) { AddNum(s, "", v, std::move(path)); }
void AddJsonBool(TFileSummary& s, std::string path, bool v) {
    s.Items.push_back({"", v ? "true" : "false", false, v ? 1.0 : 0.0, std::move(path), true});
}
void Fail(TFileSummary& s, int32_t code, std::string why) {
    s.Code = code;
    s.Error = std::move(why);
}
void AddWavelengths(TFileSummary& s, double first, double last) {
    AddNum(s, "first-wavelength", first, "/wavelengths/first");
    AddNum(s, "last-wavelength", last, "/wavelengths/last");
}
std::string ShortFileText(uint64_t need, uint64_t held) {
    return "the header needs " + std::to_string(need) + " bytes, the file holds " +
           std::to_string(held) + " bytes";
}

}  // namespace formats

namespace {

using namespace formats;

uint32_t LE32(std::string_view b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

// Bytes of a mask file of n values: a header record, then whole records of 4-byte values
// (one at least).
uint64_t MaskFileBytes(uint64_t n) {
    constexpr uint64_t kRecord = 4096;
    return kRecord * (1 + std::max<uint64_t>(1, (4 * n + kRecord - 1) / kRecord));
}

// A companion shorter than its header's planes: one header record, then columns x rows x
// classes values of 8 bytes (the three numbers in whichever order the layout has).
std::string CompanionShortText(std::string_view bytes) {
    constexpr uint64_t kRecord = 4096;
    if (bytes.size() < kRecord) return ShortFileText(kRecord, bytes.size()) + " (no header record)";
    const long double need = kRecord + 8.0L * LE32(bytes, 0) * LE32(bytes, 4) * LE32(bytes, 8);
    if (need >= 1.8e19L)
        return "the header needs more bytes than a file can hold, the file holds " +
               std::to_string(bytes.size()) + " bytes";
    return ShortFileText(static_cast<uint64_t>(need), bytes.size());
}

// A descriptor set starts with "<version> <count>" and a line "DC....|".
bool LooksLikeDescriptorSet(std::string_view head) {
    const std::vector<std::string_view> lines = SplitLineViews(head.substr(0, 512));
    if (lines.size() < 2) return false;
    const std::vector<std::string> f = Split(Trim(lines[0]), ' ');
    int32_t v = 0, n = 0;
    return f.size() == 2 && TryStrToInt(f[0], v) && TryStrToInt(f[1], n) &&
           StartsWithText(lines[1], "DC") && lines[1].find('|') != std::string_view::npos;
}

// An attribute map starts with the lines "1", an identifier and "<columns> <rows>".
bool LooksLikeAttribMap(std::string_view head) {
    const std::vector<std::string_view> lines = SplitLineViews(head.substr(0, 1024));
    if (lines.size() < 3 || Trim(lines[0]) != "1") return false;
    const std::vector<std::string> f = Split(Trim(lines[2]), ' ');
    int32_t c = 0, r = 0;
    return f.size() == 2 && TryStrToInt(f[0], c) && TryStrToInt(f[1], r) && c >= 0 && r >= 0;
}

bool LooksLikeLinesDB(std::string_view head, int64_t size) {
    if (size <= 0 || size % static_cast<int64_t>(kOESLineRecordSize) != 0) return false;
    for (size_t at = 0; at + kOESLineRecordSize <= head.size() && at < 10 * kOESLineRecordSize;
         at += kOESLineRecordSize)
        if (!OESLineIsValid(DecodeOESLineRecord(head.data() + at))) return false;
    return head.size() >= kOESLineRecordSize;
}

std::string ReadHead(const std::string& fname, size_t n) {
    std::ifstream f(fname, std::ios::binary);
    std::string s(n, '\0');
    f.read(s.data(), static_cast<std::streamsize>(n));
    s.resize(static_cast<size_t>(f.gcount()));
    return s;
}

// Value of a "#key value" line of a particle or collection head ("" when absent).
std::string HeadValue(std::string_view head, std::string_view key) {
    for (std::string_view l : SplitLineViews(head))
        if (StartsWithText(l, key) && l.size() > key.size() && l[key.size()] == ' ')
            return Trim(l.substr(key.size()));
    return "";
}

void SummariseMetaData(const std::string& fn, bool full, TFileSummary& s) {
    TMetaData md;
    int32_t v = 0, x = 0, y = 0, l = 0, t = 0;
    if (md.ReadMetaHeader(fn, v, x, y, l, t) != 0) return Fail(s, -1, "unreadable header");
    AddNum(s, "version", v, "/version");
    AddNum(s, "columns", x, "/size/columns");
    AddNum(s, "rows", y, "/size/rows");
    AddNum(s, "layers", l, "/size/layers");
    AddNum(s, "timeslots", t, "/size/timeslots");
    if (!full) return;
    std::string reason;
    const int32_t res = LoadMetaDataFile(fn, md, reason);
    if (res != 0) return Fail(s, res, reason);
    AddNum(s, "groups", md.HighestGroupNr(), "/calibration/groups");
    AddNum(s, "calibration-pieces", md.NumCalPieces[dimL], "/calibration/pieces");
    if (md.SizeL() > 0)
        AddWavelengths(s, md.IndexToWorld(dimL, 1), md.IndexToWorld(dimL, md.SizeL()));
}

void SummariseSpecColl(const std::string& fn, bool full, TFileSummary& s) {
    TSpecCollection c;
    int32_t n = 0;
    std::string velt;
    if (c.LoadHeader(fn, n, velt) != 0) return Fail(s, -1, "unreadable");
    AddNum(s, "spectra", n, "/spectra");
    Add(s, "velt-file", velt, "/metadata_file");
    if (!full) return;
    const int32_t res = c.Load(fn);
    if (res < 0) return Fail(s, res, "unreadable");
    AddNum(s, "spectra-read", res, "/spectra_read");
    AddNum(s, "layers", c.NLayers(), "/size/layers");
    int32_t groups = 0;
    for (int32_t l = 1; l <= c.NLayers(); ++l) groups = std::max(groups, c.GetGroupNr(l));
    AddNum(s, "groups", groups, "/calibration/groups");
    AddNum(s, "calibration-pieces", c.NumCalPieces(), "/calibration/pieces");
    if (c.NLayers() > 0) AddWavelengths(s, c.IndexToWL(1), c.IndexToWL(c.NLayers()));
}

void SummariseParticles(const std::string& fn, std::string_view head, bool full, TFileSummary& s) {
    const std::string version = HeadValue(head, "#version");
    const std::vector<std::string> wh = Split(HeadValue(head, "#sizexy"), ' ');
    int32_t w = 0, h = 0, v = 0;
    if (TryStrToInt(version, v)) AddNum(s, "version", v, "/version");
    if (wh.size() == 2 && TryStrToInt(wh[0], w) && TryStrToInt(wh[1], h)) {
        AddNum(s, "columns", w, "/size/columns");
        AddNum(s, "rows", h, "/size/rows");
    }
    Add(s, "data-id", HeadValue(head, "#origdata"), "/data_id");
    const bool companion = FileSize(TParticles::CFRawDataFileName(fn)) >= 0;
    Add(s, "companion", companion ? "present" : "absent", "");
    AddJsonBool(s, "/companion", companion);
    if (!full) return;
    TParticles p;
    std::string id, why;
    if (const int32_t res = LoadParticlesOf(fn, p, id, why); res != 0) return Fail(s, res, why);
    AddNum(s, "classes", p.NClasses(), "");
    AddNum(s, "particles", p.NParticles(), "/particles");
    std::string names;
    for (int32_t k = 1; k <= p.NClasses(); ++k) {
        names += (k > 1 ? ", " : "") + p.GetClassName(k) + " (" +
                 std::to_string(p.NParticlesOfClass(k)) + ")";
        const std::string at = "/classes/" + std::to_string(k - 1);
        AddJson(s, at + "/name", p.GetClassName(k));
        AddJsonNum(s, at + "/particles", p.NParticlesOfClass(k));
    }
    Add(s, "class-names", names, "");
}

void SummariseLinesDB(const std::string& fn, TFileSummary& s) {
    TLibsDB db;
    const int32_t res = db.Load(fn);
    if (res != 0) return Fail(s, res, res == -1 ? "missing" : "a record fails the validity check");
    AddNum(s, "lines", db.NLines(), "/lines");
    std::set<int32_t> elements;
    int32_t common = 0;
    for (const TOESLine& l : db.Lines()) {
        // The record is packed: its fields are copied, never bound to references.
        const int32_t z = l.Element;
        elements.insert(z);
        common += l.IsCommon ? 1 : 0;
    }
    AddNum(s, "common-lines", common, "/common_lines");
    AddNum(s, "elements", static_cast<double>(elements.size()), "/elements");
    if (db.NLines() > 0) {
        AddWavelengths(s, db.Lines().front().WaveLength, db.Lines().back().WaveLength);
        AddJson(s, "/wavelengths/units", "nm");
    }
}

void SummariseBytesKinds(TDataFileKind kind, const std::string& fn, std::string_view head,
                         bool full, TFileSummary& s) {
    std::string bytes;
    if (full && !ReadFileBytes(fn, bytes)) return Fail(s, -1, "cannot be read");
    switch (kind) {
        case dfPixMask: {
            AddNum(s, "columns", static_cast<int32_t>(LE32(head, 0)), "/size/columns");
            AddNum(s, "rows", static_cast<int32_t>(LE32(head, 4)), "/size/rows");
            if (!full) return;
            const auto cols = static_cast<int32_t>(LE32(bytes, 0));
            const auto rows = static_cast<int32_t>(LE32(bytes, 4));
            TMetaData md;
            std::string id;
            // Sized only when the file holds the data, so the sizes cannot be a bluff.
            if (cols < 0 || rows < 0) return Fail(s, -1, "mask file rejected");
            const uint64_t need =
                MaskFileBytes(static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows));
            if (need > bytes.size()) return Fail(s, -1, ShortFileText(need, bytes.size()));
            md.ResizeContainers(cols, rows, 1, 1);
            const int32_t res = md.LoadPixMaskFromBytes(bytes, id);
            if (res != 0) return Fail(s, res, "mask file rejected");
            Add(s, "data-id", id, "/data_id");
            return;
        }
        case dfPixAttrib: {
            const std::vector<std::string_view> lines = SplitLineViews(head.substr(0, 1024));
            Add(s, "data-id", Trim(lines[1]), "/data_id");
            const std::vector<std::string> f = Split(Trim(lines[2]), ' ');
            int32_t cols = 0, rows = 0;
            TryStrToInt(f[0], cols);
            TryStrToInt(f[1], rows);
            AddNum(s, "columns", cols, "/size/columns");
            AddNum(s, "rows", rows, "/size/rows");
            if (!full) return;
            TInt2DArray a;
            if (const int32_t res = ParsePixAttribMap(bytes, a); res != 0)
                return Fail(s, res,
                            res == -2 ? "the size line is not two numbers"
                                      : "malformed or truncated attribute map");
            return;
        }
        case dfParticleCompanion: {
            if (!full) return;
            TDouble3DArray d;
            const int32_t res = TParticles::ParseCFRawDataFile(bytes, d);
            if (res == 1) return Fail(s, res, "header rejected");
            if (res != 0) return Fail(s, res, CompanionShortText(bytes));
            return;
        }
        case dfFeatureConfig: {
            if (!full) return;
            TParticles p;
            if (p.LoadFeatureConfigFromBytes(bytes) != 0)
                return Fail(s, -1, "incomplete or not a feature configuration");
            return;
        }
        case dfSpecDescSet: {
            int32_t version = 0;
            if (TryStrToInt(Split(Trim(SplitLineViews(head.substr(0, 64))[0]), ' ')[0], version))
                AddNum(s, "version", version, "/version");
            if (!full) return;
            TSpdcSet set;
            int32_t n = 0;
            const int32_t res = set.LoadFromBytes(bytes, n);
            if (res != 0) return Fail(s, res, "descriptor set refused");
            AddNum(s, "descriptors", n, "/descriptors");
            return;
        }
        default:
            return;
    }
}

void SummariseCsv(const std::string& fn, TFileSummary& s) {
    TSpectraCsv csv;
    std::string err;
    const int32_t res = LoadSpectraCsv(fn, csv, &err);
    if (res != csvOk) return Fail(s, res, err);
    AddNum(s, "spectra", static_cast<double>(csv.Spectra.size()), "/spectra");
    AddNum(s, "layers", static_cast<double>(csv.Wl.size()), "/size/layers");
    AddWavelengths(s, csv.Wl.front(), csv.Wl.back());
}

// A text whose first line has columns but whose rows then fail the CSV reader is a damaged
// spectra CSV: the reader's reason (with its line) helps more than "unknown".
void SummariseUnknown(const std::string& fn, std::string_view head, TFileSummary& s) {
    if (head.find('\0') != std::string_view::npos) return Fail(s, -1, "not a file of the suite");
    TSpectraCsv csv;
    std::string err;
    const int32_t res = LoadSpectraCsv(fn, csv, &err);
    const bool damagedCsv =
        res == csvNumber || (res == csvColumns && !StartsWithText(err, "line 1:"));
    if (!damagedCsv) return Fail(s, -1, "not a file of the suite");
    s.Kind = dfSpectraCsv;
    Fail(s, res, err);
}

}  // namespace

TDataFileKind RecogniseDataFile(std::string_view Head, int64_t FileSize) {
    if (StartsWithText(Head, "\\version")) return dfMetaData;
    if (const TDataFileKind envi = KindOfEnviHeader(Head); envi != dfUnknown) return envi;
    if (StartsWithText(Head, "#iscVersion")) return dfSpecColl;
    if (StartsWithText(Head, "#version") && FindText(Head, "#sizexy") != std::string_view::npos)
        return dfParticles;
    const std::string_view top = Head.substr(0, 300);
    if (top.find("$VELTMASK:") != std::string_view::npos) return dfPixMask;
    if (top.find("$CFREF:") != std::string_view::npos) return dfParticleCompanion;
    if (FindText(Head.substr(0, 1024), "VELT_DEFPARTCATS") != std::string_view::npos)
        return dfFeatureConfig;
    if (LooksLikeDescriptorSet(Head)) return dfSpecDescSet;
    if (LooksLikeAttribMap(Head)) return dfPixAttrib;
    if (LooksLikeLinesDB(Head, FileSize)) return dfLinesDB;
    if (LooksLikeParticleTable(Head)) return dfParticleTable;
    // A CSV head cut inside a line: judge only the complete lines.
    std::string_view csv = Head;
    if (static_cast<int64_t>(Head.size()) < FileSize) {
        const size_t end = Head.find_last_of("\r\n");
        csv = end == std::string_view::npos ? std::string_view() : Head.substr(0, end);
    }
    TSpectraCsv parsed;
    if (!csv.empty() && ReadSpectraCsv(csv, parsed) == csvOk) return dfSpectraCsv;
    return dfUnknown;
}

int32_t LoadParticlesOf(const std::string& FName, TParticles& P, std::string& DataID,
                        std::string& Error) {
    // The reader checks the image size it is told; the file's head names it.
    const std::vector<std::string> wh =
        Split(HeadValue(ReadHead(FName, kRecogniseBytes), "#sizexy"), ' ');
    int32_t w = 0, h = 0;
    if (wh.size() == 2) {
        TryStrToInt(wh[0], w);
        TryStrToInt(wh[1], h);
    }
    std::string refs;
    const int32_t res = P.Load(FName, DataID, w, h, refs);
    if (res != 0)
        Error = res == -1 ? "no particle list (\"partparams\" section)"
                          : "malformed particle file or companion";
    return res;
}

TDataFileKind RecogniseDataFileQuickly(const std::string& FName) {
    const int64_t size = FileSize(FName);
    if (size < 0) return dfUnknown;
    const TDataFileKind kind = RecogniseDataFile(ReadHead(FName, kRecogniseBytes), size);
    if (kind != dfUnknown) return kind;
    return KindOfEnviHeaderBeside(FName);
}

TDataFileKind RecogniseDataFileAt(const std::string& FName) {
    if (const TDataFileKind kind = RecogniseDataFileQuickly(FName); kind != dfUnknown) return kind;
    return FileSize(FName) >= 0 && OpensAsRasterCube(FName) ? dfRasterCube : dfUnknown;
}

TFileSummary SummariseDataFile(const std::string& FName, bool Full) {
    TFileSummary s;
    const int64_t size = FileSize(FName);
    if (size < 0) {
        Fail(s, -1, "no such file");
        return s;
    }
    const std::string head = ReadHead(FName, kRecogniseBytes);
    s.Kind = RecogniseDataFileAt(FName);
    AddNum(s, "bytes", static_cast<double>(size), "/bytes");
    try {
        switch (s.Kind) {
            case dfMetaData:
                SummariseMetaData(FName, Full, s);
                break;
            case dfSpecColl:
                SummariseSpecColl(FName, Full, s);
                break;
            case dfParticles:
                SummariseParticles(FName, head, Full, s);
                break;
            case dfLinesDB:
                SummariseLinesDB(FName, s);
                break;
            case dfSpectraCsv:
                SummariseCsv(FName, s);
                break;
            case dfRasterCube:
                SummariseRasterCube(FName, Full, s);
                break;
            case dfEnviSpecLib:
                SummariseEnviSpecLib(FName, Full, s);
                break;
            case dfParticleTable:
                SummariseParticleTable(FName, head, Full, s);
                break;
            case dfUnknown:
                SummariseUnknown(FName, head, s);
                break;
            default:
                SummariseBytesKinds(s.Kind, FName, head, Full, s);
                break;
        }
    } catch (const Exception& e) {
        Fail(s, -1, e.what());
    }
    return s;
}

}  // namespace velt
