// Particle file (text, versions 1 .. 5) and its classifier data companion ".ptcf".
#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <system_error>

#include "particles/bm_particles.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

namespace {

constexpr size_t kRecord = 4096;  // companion record size
constexpr size_t kValuesPerRecord = kRecord / 8;
constexpr int kBlock = 8;          // transposition block (x by y): a cache line of doubles
constexpr int kRowsPerPiece = 64;  // companion rows written at a time
constexpr size_t kEarlyCFBytes = size_t{8} << 20;       // companions read on a thread of their own
constexpr int64_t kLabelsPerThread = int64_t{1} << 20;  // label images read by two threads

// Malformed content of a particle file; turned into -3 by the reader.
struct TBadParticleFile {};

[[noreturn]] void Bad() { throw TBadParticleFile{}; }

// ---------------------------------------------------------------- writing helpers

void PutInt(std::string& out, int64_t v) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    out.append(buf, r.ptr);
}

int64_t RoundedParam(double v) { return RoundHalfEven(v); }

// The 23-character real of the particle file: sign slot, 15 digits, four exponent digits.
void PutReal(std::string& out, double v) { out += FormatExp(v, 15, 4, true, 23); }

// A text value of one line: Windows-1252, line breaks would split the line and are blanked.
std::string LineText(const std::string& utf8) {
    std::string s = Utf8ToCp1252(utf8);
    std::replace(s.begin(), s.end(), '\r', ' ');
    std::replace(s.begin(), s.end(), '\n', ' ');
    return s;
}

void PutLine(std::string& out, std::string_view s) {
    out.append(s);
    out.append("\r\n");
}

void PutLE32(std::string& out, size_t at, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b)
        out[at + static_cast<size_t>(b)] = static_cast<char>((u >> (8 * b)) & 0xFF);
}

int32_t GetLE32(std::string_view s, size_t at) {
    uint32_t u = 0;
    for (int b = 3; b >= 0; --b)
        u = (u << 8) | static_cast<uint8_t>(s[at + static_cast<size_t>(b)]);
    return static_cast<int32_t>(u);
}

void StoreDouble(char* p, double v) {
    uint64_t u = std::bit_cast<uint64_t>(v);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap64(u);
    std::memcpy(p, &u, 8);
}

double LoadDouble(const char* p) {
    uint64_t u = 0;
    std::memcpy(&u, p, 8);
    if constexpr (std::endian::native == std::endian::big) u = __builtin_bswap64(u);
    return std::bit_cast<double>(u);
}

// The companion stores value (x, y, k) at ((k * H) + y) * W + x, memory holds it at
// [x][y][k]: a transposition. Done in blocks of kBlock x kBlock values, so that every
// cache line read or written is used whole while it is in the cache (rows of a large
// image lie a power of two apart and would otherwise evict each other).

// Rows y0 .. y1 - 1 of plane k into file order at dst (row y0 first).
void PlaneRowsToFile(const TDouble3DArray& a, int32_t k, int32_t y0, int32_t y1, char* dst) {
    const size_t W = static_cast<size_t>(a.SizeX()), N = static_cast<size_t>(a.SizeZ());
    for (int32_t yb = y0; yb < y1; yb += kBlock)
        for (int32_t xb = 0; xb < a.SizeX(); xb += kBlock) {
            const int32_t ye = std::min(y1, yb + kBlock), xe = std::min(a.SizeX(), xb + kBlock);
            for (int32_t x = xb; x < xe; ++x) {
                const double* col = a[x][0] + k;
                for (int32_t y = yb; y < ye; ++y)
                    StoreDouble(
                        dst + (static_cast<size_t>(y - y0) * W + static_cast<size_t>(x)) * 8,
                        col[static_cast<size_t>(y) * N]);
            }
        }
}

// The reverse: plane k of a from the file-ordered values of the whole plane at src.
void FileToPlane(const char* src, TDouble3DArray& a, int32_t k) {
    const size_t W = static_cast<size_t>(a.SizeX()), N = static_cast<size_t>(a.SizeZ());
    for (int32_t yb = 0; yb < a.SizeY(); yb += kBlock)
        for (int32_t xb = 0; xb < a.SizeX(); xb += kBlock) {
            const int32_t ye = std::min(a.SizeY(), yb + kBlock),
                          xe = std::min(a.SizeX(), xb + kBlock);
            for (int32_t x = xb; x < xe; ++x) {
                double* col = a[x][0] + k;
                for (int32_t y = yb; y < ye; ++y)
                    col[static_cast<size_t>(y) * N] =
                        LoadDouble(src + (static_cast<size_t>(y) * W + static_cast<size_t>(x)) * 8);
            }
        }
}

// ---------------------------------------------------------------- reading helpers

// Blank-separated fields of one line.
class TFields {
public:
    explicit TFields(std::string_view s) : FS(s) {}
    bool Next(std::string_view& tok) {
        while (FP < FS.size() && (FS[FP] == ' ' || FS[FP] == '\t')) ++FP;
        if (FP >= FS.size()) return false;
        size_t b = FP;
        while (FP < FS.size() && FS[FP] != ' ' && FS[FP] != '\t') ++FP;
        tok = FS.substr(b, FP - b);
        return true;
    }
    int32_t Int() {
        std::string_view t;
        int32_t v = 0;
        if (!Next(t) || !TryStrToInt(t, v)) Bad();
        return v;
    }
    double Real() {
        std::string_view t;
        if (!Next(t)) Bad();
        double v = 0.0;
        if (TryStrToFloat(t, v)) return v;
        // Non-finite values were written as the formatter spells them; keep them readable.
        if (SameText(t, "NAN")) return std::numeric_limits<double>::quiet_NaN();
        if (SameText(t, "INF") || SameText(t, "+INF"))
            return std::numeric_limits<double>::infinity();
        if (SameText(t, "-INF")) return -std::numeric_limits<double>::infinity();
        Bad();
    }

private:
    std::string_view FS;
    size_t FP = 0;
};

// The first n blank-separated integers of a label line, as TFields::Int reads them. The
// lines hold millions of labels, nearly all short runs of digits; those are converted
// here, every other field goes through the general conversion.
void ReadLabels(std::string_view line, int32_t* out, int32_t n) {
    const char* p = line.data();
    const char* const e = p + line.size();
    auto blank = [](char c) { return c == ' ' || c == '\t'; };
    for (int32_t y = 0; y < n; ++y) {
        if (e - p >= 2 && p[0] == '0' && p[1] == ' ') {  // the background
            out[y] = 0;
            p += 2;
            continue;
        }
        while (p < e && blank(*p)) ++p;
        if (p == e) Bad();
        const char* const b = p;
        uint32_t v = 0;
        for (int d = 0; d < 9 && p < e && static_cast<unsigned char>(*p - '0') < 10; ++d, ++p)
            v = v * 10 + static_cast<uint32_t>(*p - '0');
        if (p == b || (p < e && !blank(*p))) {
            while (p < e && !blank(*p)) ++p;
            int32_t w = 0;
            if (!TryStrToInt(std::string_view(b, static_cast<size_t>(p - b)), w)) Bad();
            out[y] = w;
        } else {
            out[y] = static_cast<int32_t>(v);
        }
    }
}

int32_t ToInt(std::string_view s) {
    int32_t v = 0;
    if (!TryStrToInt(Trim(s), v)) Bad();
    return v;
}

// The text after the first blank of a line ("" without a blank).
std::string_view AfterFirstBlank(std::string_view line) {
    size_t b = line.find(' ');
    return b == std::string_view::npos ? std::string_view() : line.substr(b + 1);
}

// Key of a section line ("#" first): the text from the second character to the first
// blank, as the feature matrix reads it too. Value, when given, receives the rest after
// that blank with leading blanks removed.
std::string_view SectionKey(std::string_view line, std::string_view* Value = nullptr) {
    std::string_view rest = line.substr(1);
    const size_t b = rest.find(' ');
    if (Value != nullptr) {
        *Value = b == std::string_view::npos ? std::string_view() : rest.substr(b + 1);
        while (!Value->empty() && (Value->front() == ' ' || Value->front() == '\t'))
            Value->remove_prefix(1);
    }
    return rest.substr(0, b);
}

// Two blank-separated integers of a section value.
void TwoInts(std::string_view value, int32_t& a, int32_t& b) {
    TFields f(value);
    a = f.Int();
    b = f.Int();
}

bool MulFits(int64_t a, int64_t b, int64_t limit) {
    return a >= 0 && b >= 0 && (a == 0 || b <= limit / a);
}

}  // namespace

// ---------------------------------------------------------------- companion file

std::string TParticles::CFRawDataFileName(const std::string& FName) {
    size_t slash = FName.find_last_of('/');
    size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = FName.rfind('.');
    if (dot == std::string::npos || dot < nameStart) return FName + ".ptcf";
    return FName.substr(0, dot) + ".ptcf";
}

std::string TParticles::FormatCFRawDataHeader(int32_t W, int32_t H, int32_t N,
                                              const std::string& Ident) {
    std::string out(kRecord, '\0');
    PutLE32(out, 0, W);
    PutLE32(out, 4, H);
    PutLE32(out, 8, N);
    PutLE32(out, 12, 0);
    std::string id = Utf8ToCp1252(Ident).substr(0, 255);
    out[16] = static_cast<char>(id.size());
    std::memcpy(out.data() + 17, id.data(), id.size());
    PutLE32(out, 272, 1);
    return out;
}

std::string TParticles::FormatCFRawDataFile(const std::string& Ident) const {
    const TDouble3DArray& cf = FCFRawData;
    const int32_t W = cf.SizeX(), H = cf.SizeY(), N = cf.SizeZ();
    const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H) * static_cast<size_t>(N);
    const size_t records = std::max<size_t>(1, (n + kValuesPerRecord - 1) / kValuesPerRecord);
    std::string out = FormatCFRawDataHeader(W, H, N, Ident);
    out.resize(kRecord + records * kRecord, '\0');
    const size_t plane = static_cast<size_t>(W) * static_cast<size_t>(H) * 8;
    for (int32_t k = 0; k < N; ++k)
        PlaneRowsToFile(cf, k, 0, H, out.data() + kRecord + static_cast<size_t>(k) * plane);
    return out;
}

namespace {

// Whether a companion header (at least one record) stands for the older layout, which
// stores (classes, W, H). Its rule (first dimension smaller than both others) also fits
// current files with a narrow image and many classes; the sizes the particle file expects
// settle those.
bool CFOlderLayout(std::string_view Bytes, int32_t ExpW, int32_t ExpH, int32_t ExpClasses) {
    const int32_t d1 = GetLE32(Bytes, 0), d2 = GetLE32(Bytes, 4), d3 = GetLE32(Bytes, 8);
    if (ExpW >= 0 && ExpH >= 0 && ExpClasses >= 0) {
        if (d1 == ExpW && d2 == ExpH && d3 == ExpClasses) return false;
        if (d1 == ExpClasses && d2 == ExpW && d3 == ExpH) return true;
    }
    return d1 < d2 && d1 < d3;
}

}  // namespace

int32_t TParticles::ParseCFRawDataFile(std::string_view Bytes, TDouble3DArray& Data, int32_t ExpW,
                                       int32_t ExpH, int32_t ExpClasses) {
    if (Bytes.size() < kRecord) return -3;
    const int32_t d1 = GetLE32(Bytes, 0), d2 = GetLE32(Bytes, 4), d3 = GetLE32(Bytes, 8);
    if (GetLE32(Bytes, 12) != 0 || GetLE32(Bytes, 272) != 1) return 1;
    if (d1 < 0 || d2 < 0 || d3 < 0) return 1;
    const bool older = CFOlderLayout(Bytes, ExpW, ExpH, ExpClasses);
    const int32_t W = older ? d2 : d1, H = older ? d3 : d2, N = older ? d1 : d3;
    // Planes without pixels hold no values: such a header is rejected like one without
    // classes, rather than walking up to 2^31 empty planes.
    if (N == 0 || W == 0 || H == 0) return 1;
    const int64_t avail = static_cast<int64_t>((Bytes.size() - kRecord) / 8);
    if (!MulFits(W, H, avail)) return -3;
    if (!MulFits(int64_t{W} * H, N, avail)) return -3;
    TDouble3DArray d(W, H, N);
    const char* src = Bytes.data() + kRecord;
    if (!older) {
        const size_t plane = static_cast<size_t>(W) * static_cast<size_t>(H) * 8;
        for (int32_t k = 0; k < N; ++k) FileToPlane(src + static_cast<size_t>(k) * plane, d, k);
    } else {
        // y outer, x, class inner.
        size_t pos = 0;
        for (int32_t y = 0; y < H; ++y)
            for (int32_t x = 0; x < W; ++x) {
                double* cell = d[x][y];
                for (int32_t k = 0; k < N; ++k, pos += 8) cell[k] = LoadDouble(src + pos);
            }
    }
    Data = std::move(d);
    return 0;
}

namespace {

// The companion of cf into an open writer (not committed), in pieces of kRowsPerPiece
// image rows, so that the file never needs a buffer of its size.
bool WriteCFRawData(const TDouble3DArray& cf, const std::string& Ident, TAtomicFileWriter& file) {
    const int32_t W = cf.SizeX(), H = cf.SizeY(), N = cf.SizeZ();
    const size_t n = static_cast<size_t>(W) * static_cast<size_t>(H) * static_cast<size_t>(N);
    const size_t records = std::max<size_t>(1, (n + kValuesPerRecord - 1) / kValuesPerRecord);
    if (!file.Write(TParticles::FormatCFRawDataHeader(W, H, N, Ident))) return false;
    std::string piece;
    for (int32_t k = 0; k < N; ++k)
        for (int32_t y0 = 0; y0 < H; y0 += kRowsPerPiece) {
            const int32_t y1 = std::min(H, y0 + kRowsPerPiece);
            piece.resize(static_cast<size_t>(y1 - y0) * static_cast<size_t>(W) * 8);
            PlaneRowsToFile(cf, k, y0, y1, piece.data());
            if (!file.Write(piece)) return false;
        }
    piece.assign(records * kRecord - n * 8, '\0');  // the last record in full
    return file.Write(piece);
}

}  // namespace

bool TParticles::WriteCFRawDataFile(const std::string& Path, const std::string& Ident) const {
    TAtomicFileWriter file(Path);
    return file.Open() && WriteCFRawData(FCFRawData, Ident, file) && file.Commit();
}

// ---------------------------------------------------------------- writing

std::string TParticles::FormatParticleFile(const std::string& DataID, const std::string& RefSpectra,
                                           bool ReportProgress) const {
    std::string out;
    FormatParticleText(DataID, RefSpectra, ReportProgress, out, nullptr);
    return out;
}

void TParticles::FormatParticleText(const std::string& DataID, const std::string& RefSpectra,
                                    bool ReportProgress, std::string& out,
                                    const std::function<void(std::string&)>& Drain) const {
    auto report = [&](int32_t pc) {
        if (ReportProgress && FOnProgress) FOnProgress(const_cast<TParticles*>(this), pc);
    };
    const int32_t W = PartImgSizeX(), H = PartImgSizeY(), N = FNClasses, NP = NParticles();
    constexpr size_t kPiece = size_t{1} << 20;
    auto drain = [&out, &Drain] {
        if (Drain && out.size() >= kPiece) {
            Drain(out);
            out.clear();
        }
    };
    // Whole: room for one-digit labels (the usual background) and the particle lines.
    out.reserve(
        Drain
            ? 2 * kPiece
            : static_cast<size_t>(N) * static_cast<size_t>(W) * (static_cast<size_t>(H) * 2 + 2) +
                  static_cast<size_t>(NP) * (480 + 24 * static_cast<size_t>(FNQuantities)) + 4096);
    auto section = [&out](std::string_view key, std::string_view value) {
        out += '#';
        out.append(key);
        out += ' ';
        PutLine(out, value);
    };
    auto numbered = [&out](int64_t k, std::string_view text) {
        PutInt(out, k);
        out += ' ';
        PutLine(out, text);
    };
    const std::string sN = std::to_string(N);
    section("version", "5");
    section("origdata", LineText(DataID));
    section("refspectra", LineText(RefSpectra));
    section("sizexy", std::to_string(W) + " " + std::to_string(H));
    section("nclasses", sN);
    section("classnames", sN);
    for (int32_t k = 1; k <= N; ++k) numbered(k, LineText(FClassNames[static_cast<size_t>(k - 1)]));
    section("classids", sN);
    for (int32_t k = 1; k <= N; ++k) numbered(k, LineText(FClassIDs[static_cast<size_t>(k - 1)]));
    section("nregions", sN);
    for (int32_t k = 1; k <= N; ++k)
        numbered(k, std::to_string(FNRegions[static_cast<size_t>(k - 1)]));
    section("classcolors", sN);
    for (int32_t k = 0; k <= N; ++k)
        numbered(k, IntToHex(static_cast<uint32_t>(GetClassColor(k)), 8));
    report(5);

    const int32_t NQ = FNQuantities;
    section("quantities", std::to_string(NQ) + " " + std::to_string(NP));
    if (NQ > 0) {
        for (int32_t q = 1; q <= NQ; ++q) numbered(q, LineText(GetQuantityName(q)));
        const bool rowsOk = FQuantity.size() == static_cast<size_t>(NP) * static_cast<size_t>(NQ);
        for (int32_t i = 1; i <= NP; ++i) {
            PutInt(out, i);
            for (int32_t q = 1; q <= NQ; ++q) {
                out += ' ';
                PutReal(out, rowsOk ? Quant(i, q) : 0.0);
            }
            out.append("\r\n");
            drain();
        }
    }
    report(10);

    std::vector<std::string> feat;
    PartFeatures.WriteSection(feat);
    for (const std::string& l : feat) PutLine(out, LineText(l));

    section("nameauxpar", LineText(FNameAuxPar));
    section("partparams", std::to_string(NP));
    for (int32_t i = 1; i <= NP; ++i) {
        const size_t ix = static_cast<size_t>(i - 1);
        const TPartParams& p = FPartParams[ix];
        PutInt(out, i);
        out += ' ';
        PutInt(out, FPartIDs[ix]);
        out += ' ';
        PutInt(out, FPartFlags[ix]);
        out += ' ';
        out += (FPartFlagsSys[ix] & DoneMark) != 0 ? '1' : '0';
        out += ' ';
        for (int k = ppSize; k <= ppTopEdge; ++k) {
            PutInt(out, RoundedParam(p[static_cast<size_t>(k)]));
            out += ' ';
        }
        for (int k = ppCenterX; k <= ppRelevance; ++k) {
            PutReal(out, p[static_cast<size_t>(k)]);
            out += ' ';
        }
        PutReal(out, FAuxPar[ix]);
        out.append(" \r\n");
        drain();
    }

    section("partimgdata", sN);
    // One column's line at a time in a buffer of its own: most labels are the single
    // digit 0 of the background, which this writes without a conversion call.
    std::vector<char> line(static_cast<size_t>(H) * 12 + 2);
    for (int32_t k = 0; k < N; ++k) {
        const TInt2DArray& img = FPartImgData[static_cast<size_t>(k)];
        for (int32_t x = 0; x < W; ++x) {
            const int32_t* col = img[x];
            char* p = line.data();
            for (int32_t y = 0; y < H; ++y) {
                const int32_t v = col[y];
                if (v >= 0 && v <= 9)
                    *p++ = static_cast<char>('0' + v);
                else
                    p = std::to_chars(p, p + 11, v).ptr;
                *p++ = ' ';
            }
            *p++ = '\r';
            *p++ = '\n';
            out.append(line.data(), p);
            drain();
        }
    }
}

int32_t TParticles::Save(const std::string& FName, const std::string& DataID,
                         const std::string& RefSpectra) {
    if (FNClasses == 0 || FName.empty()) return -1;
    try {
        std::string fn = FName;
        size_t slash = fn.find_last_of('/');
        if (slash != std::string::npos) fn = fn.substr(slash + 1);
        // Both files are streamed (tens and hundreds of megabytes), the companion on a
        // second thread while the text is formatted. Neither replaces its old file before
        // both are written and flushed whole, so a failure leaves the old pair. The
        // companion is renamed first: a rename that fails then still leaves the old text,
        // which is what the reader looks at first.
        const TDouble3DArray& cf = FCFRawData;
        TAtomicFileWriter text(FName), companion(CFRawDataFileName(FName));
        if (!text.Open() || !companion.Open()) return -1;
        auto writeCF = [&cf, &companion, ident = "$CFREF:" + fn] {
            return WriteCFRawData(cf, ident, companion) && companion.Finish();
        };
        std::future<bool> cfWritten;
        try {
            cfWritten = std::async(std::launch::async, writeCF);
        } catch (const std::system_error&) {
            cfWritten = std::async(std::launch::deferred, writeCF);  // no thread: afterwards
        }
        std::string piece;
        bool ok = true;
        FormatParticleText(DataID, RefSpectra, true, piece,
                           [&](std::string& p) { ok = ok && text.Write(p); });
        ok = ok && text.Write(piece) && text.Finish();
        const bool cfOk = cfWritten.get();  // waited for in any case: it uses this list
        if (!ok || !cfOk) return -1;
        Report(15);
        if (!companion.Commit() || !text.Commit()) return -1;
    } catch (const std::bad_alloc&) {
        return -1;
    }
    return 0;
}

// ---------------------------------------------------------------- reading

int32_t TParticles::Load(const std::string& FName, std::string& DataID, int32_t& SizeX,
                         int32_t& SizeY, std::string& RefSpectra) {
    // Mapped rather than copied: label images and classifier data run to hundreds of
    // megabytes, and a copy would touch all of that memory once more.
    TMappedFile text, cf;
    const std::string cfName = CFRawDataFileName(FName);
    const bool haveCF = FileSize(cfName) >= 0;
    if (!text.Open(FName) || (haveCF && !cf.Open(cfName))) {
        Clear();
        RefSpectra.clear();
        return -3;
    }
    const std::string_view cfView = cf.View();
    return LoadFromBytes(text.View(), haveCF ? &cfView : nullptr, DataID, SizeX, SizeY, RefSpectra);
}

int32_t TParticles::LoadFromBytes(std::string_view Bytes, const std::string_view* CFBytes,
                                  std::string& DataID, int32_t& SizeX, int32_t& SizeY,
                                  std::string& RefSpectra) {
    Clear();
    RefSpectra.clear();
    const std::vector<std::string_view> lines = SplitLineViews(Bytes);
    const size_t nLines = lines.size();
    const int64_t nBytes = static_cast<int64_t>(Bytes.size());
    int32_t v = 0;         // file version
    int32_t W = 0, H = 0;  // from "sizexy"
    bool haveParams = false, failed = false;
    auto linesLeft = [&](size_t i) { return static_cast<int64_t>(nLines - i); };
    auto need = [&](size_t i, int64_t count) {
        if (count < 0 || count > linesLeft(i)) Bad();
    };
    // The companion needs nothing from the text but the sizes that settle an ambiguous
    // header, so a large one is read on a second thread meanwhile; its result stands
    // unless the sizes of the text decide the layout otherwise.
    struct TEarlyCF {
        TDouble3DArray Data;
        int32_t Result = 1;
    };
    std::future<TEarlyCF> early;
    if (CFBytes != nullptr && CFBytes->size() >= kEarlyCFBytes) {
        try {
            early = std::async(std::launch::async, [cf = *CFBytes] {
                TEarlyCF e;
                e.Result = ParseCFRawDataFile(cf, e.Data);
                return e;
            });
        } catch (const std::system_error&) {
            // No thread to be had: read it at the end.
        }
    }
    int32_t result = 0;
    try {
        size_t i = 0;
        while (i < nLines && !failed) {
            std::string_view line = lines[i++];
            if (line.empty() || line[0] != '#') continue;
            std::string_view value;
            const std::string key = LowerCase(SectionKey(line, &value));
            if (key == "version") {
                v = ToInt(value);
            } else if (key == "origdata") {
                DataID = Cp1252ToUtf8(value);
            } else if (key == "refspectra") {
                RefSpectra = Cp1252ToUtf8(value);
            } else if (key == "sizexy") {
                TwoInts(value, W, H);
                if (W != SizeX || H != SizeY) {
                    SizeX = W;
                    SizeY = H;
                    failed = true;
                    break;
                }
                // Every pixel of a class image costs bytes in the file.
                if (W < 0 || H < 0 || !MulFits(W, H, nBytes)) Bad();
            } else if (key == "nclasses") {
                const int32_t n = ToInt(value);
                need(i, n);
                FNClasses = n;
                FClassNames.assign(static_cast<size_t>(n), std::string());
                FClassIDs.assign(static_cast<size_t>(n), std::string());
                FNRegions.assign(static_cast<size_t>(n), 0);
                FClassColors.resize(static_cast<size_t>(n) + 1);
                for (int32_t k = 0; k <= n; ++k)
                    FClassColors[static_cast<size_t>(k)] =
                        DefaultClassColors[static_cast<size_t>(k % 32)];
                FPartImgData.clear();
            } else if (key == "classnames" || key == "classids" || key == "nregions") {
                const int32_t n = ToInt(value);
                need(i, n);
                for (int32_t k = 0; k < n; ++k) {
                    std::string_view t = AfterFirstBlank(lines[i++]);
                    if (k >= FNClasses) continue;
                    if (key == "classnames")
                        FClassNames[static_cast<size_t>(k)] = Cp1252ToUtf8(t);
                    else if (key == "classids")
                        FClassIDs[static_cast<size_t>(k)] = Cp1252ToUtf8(t);
                    else
                        FNRegions[static_cast<size_t>(k)] = ToInt(t);
                }
            } else if (key == "classcolors") {
                const int32_t n = ToInt(value);
                need(i, int64_t{n} + 1);
                for (int32_t k = 0; k <= n; ++k) {
                    std::string_view t = AfterFirstBlank(lines[i++]);
                    uint32_t c = 0;
                    if (!TryHexToInt(t, c)) Bad();
                    if (k <= FNClasses)
                        FClassColors[static_cast<size_t>(k)] = static_cast<TColor>(c);
                }
            } else if (key == "quantities") {
                int32_t nq = 0, np = 0;
                TwoInts(value, nq, np);
                if (nq < 0 || nq > kMaxQuantities || np < 0) Bad();
                FQuantNames.clear();
                FQuantity.clear();
                FNQuantities = 0;
                if (nq > 0) {
                    need(i, int64_t{nq} + np);
                    FNQuantities = nq;
                    FQuantNames.resize(static_cast<size_t>(nq));
                    FQuantity.assign(static_cast<size_t>(np) * static_cast<size_t>(nq), 0.0);
                    for (int32_t q = 0; q < nq; ++q) {
                        std::string_view t = lines[i++];
                        size_t p = 0;
                        while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
                        while (p < t.size() && t[p] != ' ' && t[p] != '\t') ++p;
                        FQuantNames[static_cast<size_t>(q)] = Cp1252ToUtf8(TrimLeft(t.substr(p)));
                    }
                    for (int32_t r = 0; r < np; ++r) {
                        TFields f(lines[i++]);
                        f.Int();
                        for (int32_t q = 0; q < nq; ++q)
                            FQuantity[static_cast<size_t>(r) * static_cast<size_t>(nq) +
                                      static_cast<size_t>(q)] = f.Real();
                    }
                }
            } else if (key == "partparams") {
                const int32_t np = ToInt(value);
                need(i, np);
                const size_t n = static_cast<size_t>(np);
                FPartParams.assign(n, TPartParams{});
                FPartIDs.assign(n, 0);
                FPartFlags.assign(n, 0);
                FPartFlagsSys.assign(n, 0);
                FAuxPar.assign(n, 0.0);
                if (v == 1) {
                    FNQuantities = 1;
                    FQuantNames.assign(1, std::string());
                    FQuantity.assign(n, 0.0);
                }
                for (size_t p = 0; p < n; ++p) {
                    TFields f(lines[i++]);
                    f.Int();  // the index
                    if (v <= 2) {
                        FPartIDs[p] = static_cast<int32_t>(p + 1);
                        FPartFlags[p] = f.Int();
                    } else {
                        FPartIDs[p] = f.Int();
                        FPartFlags[p] = f.Int();
                        if (v >= 4 && f.Int() != 0) FPartFlagsSys[p] = DoneMark;
                    }
                    for (int k = 0; k < kPartPropCount; ++k)
                        FPartParams[p][static_cast<size_t>(k)] = f.Real();
                    FAuxPar[p] = f.Real();
                    if (v == 1) FQuantity[p] = f.Real();
                    if (FOnProgress)
                        Report(static_cast<int32_t>(RoundHalfEven(static_cast<double>(p + 1) *
                                                                  33.0 / static_cast<double>(n))));
                }
                haveParams = true;
            } else if (key == "nameauxpar") {
                FNameAuxPar = Cp1252ToUtf8(value);
            } else if (key == "partimgdata") {
                const int32_t N = FNClasses;
                if (!MulFits(int64_t{N} * W, H, nBytes / 2 + 1)) Bad();
                need(i, int64_t{N} * W);
                // Sized in place: a copy of a large zero image would touch its memory twice.
                FPartImgData.clear();
                FPartImgData.resize(static_cast<size_t>(N));
                for (TInt2DArray& img : FPartImgData) img.Resize(W, H);
                for (int32_t k = 0; k < N; ++k) {
                    TInt2DArray& img = FPartImgData[static_cast<size_t>(k)];
                    // Columns are lines of their own: a large image is read in two halves
                    // at once.
                    auto readColumns = [&img, &lines, first = i, H](int32_t x0, int32_t x1) {
                        for (int32_t x = x0; x < x1; ++x)
                            ReadLabels(lines[first + static_cast<size_t>(x)], img[x], H);
                    };
                    int32_t split = W;
                    std::future<void> upper;
                    if (int64_t{W} * H >= kLabelsPerThread) {
                        try {
                            upper = std::async(std::launch::async, readColumns, W / 2, W);
                            split = W / 2;
                        } catch (const std::system_error&) {
                            // No thread to be had: all on this one.
                        }
                    }
                    readColumns(0, split);
                    if (upper.valid()) upper.get();
                    i += static_cast<size_t>(W);
                    if (FOnProgress)
                        Report(33 +
                               static_cast<int32_t>(RoundHalfEven(static_cast<double>(k + 1) *
                                                                  66.0 / static_cast<double>(N))));
                }
            } else if (key == "featdef") {
                // The section runs to its "#featend" line; only those lines are handed to
                // the feature matrix. Reading starts at this line rather than at the top
                // of the file, so that a stray "#featvals" before it cannot send the
                // reader back to an earlier line for ever.
                size_t end = i;
                while (end < nLines) {
                    std::string_view l = lines[end++];
                    if (!l.empty() && l[0] == '#' && SameText(SectionKey(l), "featend")) break;
                }
                std::vector<std::string> sec;
                sec.reserve(end - (i - 1));
                for (size_t k = i - 1; k < end; ++k) sec.push_back(Cp1252ToUtf8(lines[k]));
                // A feature has six definition lines and an object one particle line, so
                // neither count can exceed what the lines of the file hold.
                for (const std::string& l : sec) {
                    std::string_view counts;
                    if (l.empty() || l[0] != '#' || !SameText(SectionKey(l, &counts), "featvals"))
                        continue;
                    int32_t nf = 0, no = 0;
                    TwoInts(counts, nf, no);
                    if (nf < 0 || no < 0 || int64_t{nf} * 6 > static_cast<int64_t>(nLines) ||
                        no > static_cast<int64_t>(nLines))
                        Bad();
                }
                i = (i - 1) + PartFeatures.ReadSection(sec, 0);
            } else if (key == "categdef") {
                const int32_t nf = ToInt(value);
                need(i, nf);
                PartFeatures.Resize(nf, PartFeatures.NrOfObjects());
                for (int32_t f = 1; f <= nf; ++f) {
                    std::vector<std::string> fl = Split(Cp1252ToUtf8(lines[i++]), '|');
                    if (fl.size() != 4) continue;
                    TFeatMatProps p;
                    p.FeatNum = ToInt(fl[0]);
                    p.FeatName = fl[1];
                    p.PresetValues = fl[2];
                    if (fl[3] == "TRUE" && fl[2].empty()) {
                        p.FeatKind = fkTriState;
                    } else {
                        p.FeatKind = fkString;
                        p.Sorted = true;
                    }
                    PartFeatures.SetFeatProps(f, p);
                }
            } else if (key == "categvals") {
                int32_t no = 0, nf = 0;
                TwoInts(value, no, nf);
                need(i, no);
                // Every value is an integer of its own in the file.
                if (!MulFits(nf, no, nBytes / 2)) Bad();
                PartFeatures.Resize(nf, no);
                std::vector<std::vector<std::string>> presets(static_cast<size_t>(nf));
                for (int32_t f = 1; f <= nf; ++f) {
                    const TFeatMatProps p = PartFeatures.FeatProps(f);
                    if (p.FeatKind == fkTriState) continue;
                    std::vector<std::string> e = Split(TrimLeft(p.PresetValues), ';');
                    if (!e.empty() && !e[0].empty())
                        presets[static_cast<size_t>(f - 1)] = std::move(e);
                }
                for (int32_t o = 1; o <= no; ++o) {
                    TFields fl(lines[i++]);
                    fl.Int();  // the object number
                    for (int32_t f = 1; f <= nf; ++f) {
                        const int32_t n = fl.Int();
                        if (PartFeatures.FeatProps(f).FeatKind == fkTriState) {
                            PartFeatures.SetTriStateValue(f, o, n != 0 ? tsTrue : tsFalse);
                            continue;
                        }
                        const auto& e = presets[static_cast<size_t>(f - 1)];
                        if (e.empty())
                            PartFeatures.SetValue(f, o, std::to_string(n));
                        else if (n >= 1 && static_cast<size_t>(n) <= e.size())
                            PartFeatures.SetValue(f, o, e[static_cast<size_t>(n - 1)]);
                        else
                            PartFeatures.SetValue(f, o, "");
                    }
                }
            }
        }
        if (failed || !haveParams) {
            result = -1;
        } else {
            // What the rest of the list relies on: images and quantity rows that fit the
            // particles, and particles and labels that name classes and particles that exist.
            const int32_t N = FNClasses, NP = NParticles();
            if (FPartImgData.size() != static_cast<size_t>(N)) {
                // No label images (or images of another class count): empty ones.
                if (!MulFits(int64_t{N} * W, H, nBytes)) Bad();
                FPartImgData.assign(static_cast<size_t>(N), TInt2DArray(W, H));
            }
            for (const TInt2DArray& img : FPartImgData)
                if (img.SizeX() != W || img.SizeY() != H) Bad();  // "sizexy" after the images
            FQuantity.resize(static_cast<size_t>(NP) * static_cast<size_t>(FNQuantities), 0.0);
            PartFeatures.Resize(PartFeatures.NrOfFeatures(), NP);
            for (int32_t p = 1; p <= NP; ++p) {
                const TPartParams& pp = FPartParams[static_cast<size_t>(p - 1)];
                const int64_t c = RoundHalfEven(pp[ppClassIx]);
                if (c < 1 || c > N) Bad();
                const int64_t l = RoundHalfEven(pp[ppLeftEdge]), r = RoundHalfEven(pp[ppRightEdge]);
                const int64_t bo = RoundHalfEven(pp[ppBottomEdge]),
                              t = RoundHalfEven(pp[ppTopEdge]);
                if (l < 0 || l > r || r >= W || bo < 0 || bo > t || t >= H) Bad();
            }
            // Labels are 0 (background) .. NP. Compared as unsigned numbers, a negative
            // label lies beyond NP too, so the scan over millions of them needs no branch.
            const uint32_t maxLabel = static_cast<uint32_t>(NP);
            for (const TInt2DArray& img : FPartImgData) {
                const int32_t* d = img.Data();
                bool beyond = false;
                for (size_t k = 0, cnt = img.Count(); k < cnt; ++k)
                    beyond |= static_cast<uint32_t>(d[k]) > maxLabel;
                if (beyond) Bad();
            }
            TDouble3DArray cf;
            int32_t r = 1;
            if (early.valid() &&
                CFOlderLayout(*CFBytes, -1, -1, -1) == CFOlderLayout(*CFBytes, W, H, N)) {
                TEarlyCF e = early.get();
                r = e.Result;
                cf = std::move(e.Data);
            } else if (CFBytes != nullptr) {
                r = ParseCFRawDataFile(*CFBytes, cf, W, H, N);
            }
            if (r < 0) Bad();
            FCFRawData.Clear();
            if (r == 0)
                FCFRawData = std::move(cf);
            else
                FCFRawData.Resize(W, H, N);  // no companion, or one whose header is rejected
        }
    } catch (const TBadParticleFile&) {
        result = -3;
    } catch (const EConvertError&) {
        result = -3;
    } catch (const std::bad_alloc&) {
        result = -3;
    }
    if (result != 0) Clear();
    return result;
}

}  // namespace velt
