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

namespace {

constexpr size_t kPiece = size_t{1} << 20;  // text handed to a drain at a time

// Hands out to Drain (when given) once a piece is full.
void DrainFull(std::string& out, const std::function<void(std::string&)>& Drain) {
    if (Drain && out.size() >= kPiece) {
        Drain(out);
        out.clear();
    }
}

void PutSection(std::string& out, std::string_view key, std::string_view value) {
    out += '#';
    out.append(key);
    out += ' ';
    PutLine(out, value);
}

void PutNumbered(std::string& out, int64_t k, std::string_view text) {
    PutInt(out, k);
    out += ' ';
    PutLine(out, text);
}

}  // namespace

void TParticles::FormatParticleText(const std::string& DataID, const std::string& RefSpectra,
                                    bool ReportProgress, std::string& out,
                                    const std::function<void(std::string&)>& Drain) const {
    auto report = [&](int32_t pc) {
        if (ReportProgress && FOnProgress) FOnProgress(const_cast<TParticles*>(this), pc);
    };
    const size_t W = static_cast<size_t>(PartImgSizeX()), H = static_cast<size_t>(PartImgSizeY());
    const size_t N = static_cast<size_t>(FNClasses), NP = static_cast<size_t>(NParticles());
    // Whole: room for one-digit labels (the usual background) and the particle lines.
    out.reserve(Drain ? 2 * kPiece
                      : N * W * (H * 2 + 2) + NP * (480 + 24 * static_cast<size_t>(FNQuantities)) +
                            4096);
    FormatClassText(DataID, RefSpectra, out);
    report(5);
    FormatQuantityText(out, Drain);
    report(10);
    std::vector<std::string> feat;
    PartFeatures.WriteSection(feat);
    for (const std::string& l : feat) PutLine(out, LineText(l));
    PutSection(out, "nameauxpar", LineText(FNameAuxPar));
    FormatParticleLines(out, Drain);
    FormatLabelText(out, Drain);
}

void TParticles::FormatClassText(const std::string& DataID, const std::string& RefSpectra,
                                 std::string& out) const {
    const int32_t N = FNClasses;
    const std::string sN = std::to_string(N);
    PutSection(out, "version", "5");
    PutSection(out, "origdata", LineText(DataID));
    PutSection(out, "refspectra", LineText(RefSpectra));
    PutSection(out, "sizexy",
               std::to_string(PartImgSizeX()) + " " + std::to_string(PartImgSizeY()));
    PutSection(out, "nclasses", sN);
    PutSection(out, "classnames", sN);
    for (int32_t k = 1; k <= N; ++k)
        PutNumbered(out, k, LineText(FClassNames[static_cast<size_t>(k - 1)]));
    PutSection(out, "classids", sN);
    for (int32_t k = 1; k <= N; ++k)
        PutNumbered(out, k, LineText(FClassIDs[static_cast<size_t>(k - 1)]));
    PutSection(out, "nregions", sN);
    for (int32_t k = 1; k <= N; ++k)
        PutNumbered(out, k, std::to_string(FNRegions[static_cast<size_t>(k - 1)]));
    PutSection(out, "classcolors", sN);
    for (int32_t k = 0; k <= N; ++k)
        PutNumbered(out, k, IntToHex(static_cast<uint32_t>(GetClassColor(k)), 8));
}

void TParticles::FormatQuantityText(std::string& out,
                                    const std::function<void(std::string&)>& Drain) const {
    const int32_t NQ = FNQuantities, NP = NParticles();
    PutSection(out, "quantities", std::to_string(NQ) + " " + std::to_string(NP));
    if (NQ == 0) return;
    for (int32_t q = 1; q <= NQ; ++q) PutNumbered(out, q, LineText(GetQuantityName(q)));
    const bool rowsOk = FQuantity.size() == static_cast<size_t>(NP) * static_cast<size_t>(NQ);
    for (int32_t i = 1; i <= NP; ++i) {
        PutInt(out, i);
        for (int32_t q = 1; q <= NQ; ++q) {
            out += ' ';
            PutReal(out, rowsOk ? Quant(i, q) : 0.0);
        }
        out.append("\r\n");
        DrainFull(out, Drain);
    }
}

void TParticles::FormatParticleLines(std::string& out,
                                     const std::function<void(std::string&)>& Drain) const {
    const int32_t NP = NParticles();
    PutSection(out, "partparams", std::to_string(NP));
    for (int32_t i = 1; i <= NP; ++i) {
        const size_t ix = static_cast<size_t>(i - 1);
        const TPartParams p = Params(i);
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
        DrainFull(out, Drain);
    }
}

void TParticles::FormatLabelText(std::string& out,
                                 const std::function<void(std::string&)>& Drain) const {
    const int32_t W = PartImgSizeX(), H = PartImgSizeY();
    PutSection(out, "partimgdata", std::to_string(FNClasses));
    // One column's line at a time in a buffer of its own: most labels are the single
    // digit 0 of the background, which this writes without a conversion call.
    std::vector<char> line(static_cast<size_t>(H) * 12 + 2);
    for (int32_t k = 0; k < FNClasses; ++k) {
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
            DrainFull(out, Drain);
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

// Everything a particle file holds, read before the list is touched and moved into it
// only when the whole file has been read and checked.
struct TParticleFileRecord {
    int32_t Version = 0;
    int32_t W = 0, H = 0;  // from "sizexy"
    int32_t NClasses = 0;
    std::vector<std::string> ClassNames, ClassIDs;
    std::vector<int32_t> NRegions;
    std::vector<TColor> ClassColors{DefaultClassColors[0]};
    int32_t NQuantities = 0;
    std::vector<std::string> QuantNames;
    std::vector<double> Quantity;  // rows of NQuantities values
    bool HaveParams = false;
    TPartParamsArray PartParams;
    std::vector<int32_t> PartIDs, PartFlags;
    std::vector<uint32_t> PartFlagsSys;
    std::vector<double> AuxPar;
    std::string NameAuxPar = "Aux.Par.";
    std::vector<TInt2DArray> PartImgData;
    TFeatureMatrix Features;
    TDouble3DArray CFData;  // valid when CFResult is 0
    int32_t CFResult = 1;   // as ParseCFRawDataFile; 1 also when there is no companion
};

namespace {

// Reads the sections of a particle file into a record, line by line. Every count is
// checked against the lines (or bytes) that remain before anything of its size is
// allocated. Malformed content throws TBadParticleFile or EConvertError.
class TParticleFileReader {
public:
    TParticleFileReader(std::string_view Bytes, TParticleFileRecord& R, std::string& DataID,
                        int32_t& SizeX, int32_t& SizeY, std::string& RefSpectra,
                        std::function<void(int32_t)> Progress)
        : FLines(SplitLineViews(Bytes)),
          FBytes(static_cast<int64_t>(Bytes.size())),
          FR(R),
          FDataID(DataID),
          FSizeX(SizeX),
          FSizeY(SizeY),
          FRefSpectra(RefSpectra),
          FProgress(std::move(Progress)) {}

    // Reads up to the end of the file; false when "sizexy" differs from the expected size
    // (reading stops there).
    bool ReadSections();
    // The checks of the whole record against itself and the input: label images and
    // quantity rows that fit the particles, particles and labels that name classes and
    // particles that exist.
    void CheckRecord();

private:
    using TSectionFn = void (TParticleFileReader::*)(std::string_view Value);
    struct TSection {
        std::string_view Key;
        TSectionFn Read;
    };
    static const TSection kSections[];

    void Need(int64_t count) const {
        if (count < 0 || count > static_cast<int64_t>(FLines.size() - FI)) Bad();
    }
    std::string_view NextLine() { return FLines[FI++]; }
    void Report(int32_t pc) const {
        if (FProgress) FProgress(pc);
    }

    void ReadVersion(std::string_view v) { FR.Version = ToInt(v); }
    void ReadOrigData(std::string_view v) { FDataID = Cp1252ToUtf8(v); }
    void ReadRefSpectra(std::string_view v) { FRefSpectra = Cp1252ToUtf8(v); }
    void ReadSizeXY(std::string_view v);
    void ReadNClasses(std::string_view v);
    void ReadClassNames(std::string_view v) { ReadClassTexts(v, FR.ClassNames); }
    void ReadClassIDs(std::string_view v) { ReadClassTexts(v, FR.ClassIDs); }
    void ReadClassTexts(std::string_view v, std::vector<std::string>& texts);
    void ReadNRegions(std::string_view v);
    void ReadClassColors(std::string_view v);
    void ReadQuantities(std::string_view v);
    void ReadQuantityValues(int32_t nq, int32_t np);
    void ReadPartParams(std::string_view v);
    void ReadParticleLine(size_t p);
    void ReadNameAuxPar(std::string_view v) { FR.NameAuxPar = Cp1252ToUtf8(v); }
    void ReadPartImgData(std::string_view v);
    void ReadLabelImage(TInt2DArray& img);
    void ReadFeatDef(std::string_view v);
    void ReadCategDef(std::string_view v);
    void ReadCategVals(std::string_view v);
    void ResizeFeatures(int32_t nf, int32_t no);
    void CheckParticles() const;
    void CheckLabels() const;

    const std::vector<std::string_view> FLines;
    size_t FI = 0;  // the next line to read
    const int64_t FBytes;
    TParticleFileRecord& FR;
    std::string& FDataID;
    int32_t& FSizeX;
    int32_t& FSizeY;
    std::string& FRefSpectra;
    std::function<void(int32_t)> FProgress;
    bool FSizeDiffers = false;
};

const TParticleFileReader::TSection TParticleFileReader::kSections[] = {
    {"version", &TParticleFileReader::ReadVersion},
    {"origdata", &TParticleFileReader::ReadOrigData},
    {"refspectra", &TParticleFileReader::ReadRefSpectra},
    {"sizexy", &TParticleFileReader::ReadSizeXY},
    {"nclasses", &TParticleFileReader::ReadNClasses},
    {"classnames", &TParticleFileReader::ReadClassNames},
    {"classids", &TParticleFileReader::ReadClassIDs},
    {"nregions", &TParticleFileReader::ReadNRegions},
    {"classcolors", &TParticleFileReader::ReadClassColors},
    {"quantities", &TParticleFileReader::ReadQuantities},
    {"partparams", &TParticleFileReader::ReadPartParams},
    {"nameauxpar", &TParticleFileReader::ReadNameAuxPar},
    {"partimgdata", &TParticleFileReader::ReadPartImgData},
    {"featdef", &TParticleFileReader::ReadFeatDef},
    {"categdef", &TParticleFileReader::ReadCategDef},
    {"categvals", &TParticleFileReader::ReadCategVals},
};

bool TParticleFileReader::ReadSections() {
    while (FI < FLines.size() && !FSizeDiffers) {
        const std::string_view line = NextLine();
        if (line.empty() || line[0] != '#') continue;
        std::string_view value;
        const std::string key = LowerCase(SectionKey(line, &value));
        for (const TSection& s : kSections)
            if (key == s.Key) {
                (this->*s.Read)(value);
                break;
            }
    }
    return !FSizeDiffers;
}

void TParticleFileReader::ReadSizeXY(std::string_view v) {
    TwoInts(v, FR.W, FR.H);
    if (FR.W != FSizeX || FR.H != FSizeY) {
        FSizeX = FR.W;
        FSizeY = FR.H;
        FSizeDiffers = true;
        return;
    }
    // Every pixel of a class image costs bytes in the file.
    if (FR.W < 0 || FR.H < 0 || !MulFits(FR.W, FR.H, FBytes)) Bad();
}

void TParticleFileReader::ReadNClasses(std::string_view v) {
    const int32_t n = ToInt(v);
    Need(n);
    const size_t sn = static_cast<size_t>(n);
    FR.NClasses = n;
    FR.ClassNames.assign(sn, std::string());
    FR.ClassIDs.assign(sn, std::string());
    FR.NRegions.assign(sn, 0);
    FR.ClassColors.resize(sn + 1);
    for (int32_t k = 0; k <= n; ++k)
        FR.ClassColors[static_cast<size_t>(k)] = DefaultClassColors[static_cast<size_t>(k % 32)];
    FR.PartImgData.clear();
}

// "k text" lines of a class section; entries beyond the classes are skipped.
void TParticleFileReader::ReadClassTexts(std::string_view v, std::vector<std::string>& texts) {
    const int32_t n = ToInt(v);
    Need(n);
    for (int32_t k = 0; k < n; ++k) {
        const std::string_view t = AfterFirstBlank(NextLine());
        if (k < FR.NClasses) texts[static_cast<size_t>(k)] = Cp1252ToUtf8(t);
    }
}

void TParticleFileReader::ReadNRegions(std::string_view v) {
    const int32_t n = ToInt(v);
    Need(n);
    for (int32_t k = 0; k < n; ++k) {
        const std::string_view t = AfterFirstBlank(NextLine());
        if (k < FR.NClasses) FR.NRegions[static_cast<size_t>(k)] = ToInt(t);
    }
}

void TParticleFileReader::ReadClassColors(std::string_view v) {
    const int32_t n = ToInt(v);
    Need(int64_t{n} + 1);
    for (int32_t k = 0; k <= n; ++k) {
        const std::string_view t = AfterFirstBlank(NextLine());
        uint32_t c = 0;
        if (!TryHexToInt(t, c)) Bad();
        if (k <= FR.NClasses) FR.ClassColors[static_cast<size_t>(k)] = static_cast<TColor>(c);
    }
}

void TParticleFileReader::ReadQuantities(std::string_view v) {
    int32_t nq = 0, np = 0;
    TwoInts(v, nq, np);
    if (nq < 0 || nq > kMaxQuantities || np < 0) Bad();
    FR.QuantNames.clear();
    FR.Quantity.clear();
    FR.NQuantities = 0;
    if (nq == 0) return;
    Need(int64_t{nq} + np);
    FR.NQuantities = nq;
    FR.QuantNames.resize(static_cast<size_t>(nq));
    for (int32_t q = 0; q < nq; ++q) {
        // The name follows the number, leading blanks removed.
        const std::string_view t = NextLine();
        size_t p = 0;
        while (p < t.size() && (t[p] == ' ' || t[p] == '\t')) ++p;
        while (p < t.size() && t[p] != ' ' && t[p] != '\t') ++p;
        FR.QuantNames[static_cast<size_t>(q)] = Cp1252ToUtf8(TrimLeft(t.substr(p)));
    }
    ReadQuantityValues(nq, np);
}

// np lines of an index (ignored) and nq reals.
void TParticleFileReader::ReadQuantityValues(int32_t nq, int32_t np) {
    const size_t snq = static_cast<size_t>(nq);
    FR.Quantity.assign(static_cast<size_t>(np) * snq, 0.0);
    for (int32_t r = 0; r < np; ++r) {
        TFields f(NextLine());
        f.Int();
        for (size_t q = 0; q < snq; ++q) FR.Quantity[static_cast<size_t>(r) * snq + q] = f.Real();
    }
}

void TParticleFileReader::ReadPartParams(std::string_view v) {
    const int32_t np = ToInt(v);
    Need(np);
    const size_t n = static_cast<size_t>(np);
    FR.PartParams.assign(n, TPartParams{});
    FR.PartIDs.assign(n, 0);
    FR.PartFlags.assign(n, 0);
    FR.PartFlagsSys.assign(n, 0);
    FR.AuxPar.assign(n, 0.0);
    if (FR.Version == 1) {  // one unnamed quantity per particle
        FR.NQuantities = 1;
        FR.QuantNames.assign(1, std::string());
        FR.Quantity.assign(n, 0.0);
    }
    for (size_t p = 0; p < n; ++p) {
        ReadParticleLine(p);
        if (FProgress)
            Report(static_cast<int32_t>(
                RoundHalfEven(static_cast<double>(p + 1) * 33.0 / static_cast<double>(n))));
    }
    FR.HaveParams = true;
}

// Particle p (0-based) in the layout of the file's version.
void TParticleFileReader::ReadParticleLine(size_t p) {
    TFields f(NextLine());
    f.Int();  // the index
    if (FR.Version <= 2) {
        FR.PartIDs[p] = static_cast<int32_t>(p + 1);
        FR.PartFlags[p] = f.Int();
    } else {
        FR.PartIDs[p] = f.Int();
        FR.PartFlags[p] = f.Int();
        if (FR.Version >= 4 && f.Int() != 0) FR.PartFlagsSys[p] = DoneMark;
    }
    for (size_t k = 0; k < static_cast<size_t>(kPartPropCount); ++k) FR.PartParams[p][k] = f.Real();
    FR.AuxPar[p] = f.Real();
    if (FR.Version == 1) FR.Quantity[p] = f.Real();
}

void TParticleFileReader::ReadPartImgData(std::string_view) {
    const int32_t N = FR.NClasses, W = FR.W, H = FR.H;
    if (!MulFits(int64_t{N} * W, H, FBytes / 2 + 1)) Bad();
    Need(int64_t{N} * W);
    // Sized in place: a copy of a large zero image would touch its memory twice.
    FR.PartImgData.clear();
    FR.PartImgData.resize(static_cast<size_t>(N));
    for (TInt2DArray& img : FR.PartImgData) img.Resize(W, H);
    for (int32_t k = 0; k < N; ++k) {
        ReadLabelImage(FR.PartImgData[static_cast<size_t>(k)]);
        if (FProgress)
            Report(33 + static_cast<int32_t>(RoundHalfEven(static_cast<double>(k + 1) * 66.0 /
                                                           static_cast<double>(N))));
    }
}

// W lines of H labels, one line per column. Columns are lines of their own, so a large
// image is read in two halves at once.
void TParticleFileReader::ReadLabelImage(TInt2DArray& img) {
    const int32_t W = img.SizeX(), H = img.SizeY();
    auto readColumns = [&img, this, first = FI, H](int32_t x0, int32_t x1) {
        for (int32_t x = x0; x < x1; ++x)
            ReadLabels(FLines[first + static_cast<size_t>(x)], img[x], H);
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
    FI += static_cast<size_t>(W);
}

void TParticleFileReader::ReadFeatDef(std::string_view) {
    // The section runs to its "#featend" line; only those lines are handed to the feature
    // matrix. Reading starts at this line rather than at the top of the file, so that a
    // stray "#featvals" before it cannot send the reader back to an earlier line for ever.
    const size_t first = FI - 1;
    size_t end = FI;
    while (end < FLines.size()) {
        const std::string_view l = FLines[end++];
        if (!l.empty() && l[0] == '#' && SameText(SectionKey(l), "featend")) break;
    }
    std::vector<std::string> sec;
    sec.reserve(end - first);
    for (size_t k = first; k < end; ++k) sec.push_back(Cp1252ToUtf8(FLines[k]));
    // A feature has six definition lines and an object one particle line, so neither
    // count can exceed what the lines of the file hold.
    const int64_t nLines = static_cast<int64_t>(FLines.size());
    for (const std::string& l : sec) {
        std::string_view counts;
        if (l.empty() || l[0] != '#' || !SameText(SectionKey(l, &counts), "featvals")) continue;
        int32_t nf = 0, no = 0;
        TwoInts(counts, nf, no);
        if (nf < 0 || no < 0 || int64_t{nf} * 6 > nLines || no > nLines) Bad();
    }
    FI = first + FR.Features.ReadSection(sec, 0);
}

// Older files: "number|name|presets|flag" per feature.
void TParticleFileReader::ReadCategDef(std::string_view v) {
    const int32_t nf = ToInt(v);
    Need(nf);
    ResizeFeatures(nf, FR.Features.NrOfObjects());
    for (int32_t f = 1; f <= nf; ++f) {
        const std::vector<std::string> fl = Split(Cp1252ToUtf8(NextLine()), '|');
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
        FR.Features.SetFeatProps(f, p);
    }
}

// Older files: per object its number and one integer per feature, a tri-state value or
// an entry of the feature's preset values.
void TParticleFileReader::ReadCategVals(std::string_view v) {
    int32_t no = 0, nf = 0;
    TwoInts(v, no, nf);
    Need(no);
    // Every value is an integer of its own in the file, and so is every feature's column of
    // an object line: a section without objects cannot name more features than that either.
    if (!MulFits(nf, no, FBytes / 2) || int64_t{nf} * 2 > FBytes) Bad();
    ResizeFeatures(nf, no);
    TFeatureMatrix& fm = FR.Features;
    std::vector<std::vector<std::string>> presets(static_cast<size_t>(nf));
    for (int32_t f = 1; f <= nf; ++f) {
        const TFeatMatProps p = fm.FeatProps(f);
        if (p.FeatKind == fkTriState) continue;
        std::vector<std::string> e = Split(TrimLeft(p.PresetValues), ';');
        if (!e.empty() && !e[0].empty()) presets[static_cast<size_t>(f - 1)] = std::move(e);
    }
    for (int32_t o = 1; o <= no; ++o) {
        TFields fl(NextLine());
        fl.Int();  // the object number
        for (int32_t f = 1; f <= nf; ++f) {
            const int32_t n = fl.Int();
            const auto& e = presets[static_cast<size_t>(f - 1)];
            if (fm.FeatProps(f).FeatKind == fkTriState)
                fm.SetTriStateValue(f, o, n != 0 ? tsTrue : tsFalse);
            else if (e.empty())
                fm.SetValue(f, o, std::to_string(n));
            else if (n >= 1 && static_cast<size_t>(n) <= e.size())
                fm.SetValue(f, o, e[static_cast<size_t>(n - 1)]);
            else
                fm.SetValue(f, o, "");
        }
    }
}

// The feature matrix sized nf x no. Its cells cost memory but no bytes of the file, so
// it never gets more of them than its own section reader accepts.
void TParticleFileReader::ResizeFeatures(int32_t nf, int32_t no) {
    if (!MulFits(nf, no, TFeatureMatrix::kMaxCells)) Bad();
    FR.Features.Resize(nf, no);
}

void TParticleFileReader::CheckRecord() {
    const int32_t N = FR.NClasses, W = FR.W, H = FR.H;
    const int32_t NP = static_cast<int32_t>(FR.PartParams.size());
    if (FR.PartImgData.size() != static_cast<size_t>(N)) {
        // No label images (or images of another class count): empty ones.
        if (!MulFits(int64_t{N} * W, H, FBytes)) Bad();
        FR.PartImgData.assign(static_cast<size_t>(N), TInt2DArray(W, H));
    }
    for (const TInt2DArray& img : FR.PartImgData)
        if (img.SizeX() != W || img.SizeY() != H) Bad();  // "sizexy" after the images
    FR.Quantity.resize(static_cast<size_t>(NP) * static_cast<size_t>(FR.NQuantities), 0.0);
    ResizeFeatures(FR.Features.NrOfFeatures(), NP);
    CheckParticles();
    CheckLabels();
}

// Classes that exist and boxes inside the image.
void TParticleFileReader::CheckParticles() const {
    const int64_t N = FR.NClasses, W = FR.W, H = FR.H;
    for (const TPartParams& pp : FR.PartParams) {
        const int64_t c = RoundHalfEven(pp[ppClassIx]);
        if (c < 1 || c > N) Bad();
        const int64_t l = RoundHalfEven(pp[ppLeftEdge]), r = RoundHalfEven(pp[ppRightEdge]);
        const int64_t bo = RoundHalfEven(pp[ppBottomEdge]), t = RoundHalfEven(pp[ppTopEdge]);
        if (l < 0 || l > r || r >= W || bo < 0 || bo > t || t >= H) Bad();
    }
}

// Labels are 0 (background) .. NP. Compared as unsigned numbers, a negative label lies
// beyond NP too, so the scan over millions of them needs no branch.
void TParticleFileReader::CheckLabels() const {
    const uint32_t maxLabel = static_cast<uint32_t>(FR.PartParams.size());
    for (const TInt2DArray& img : FR.PartImgData) {
        const int32_t* d = img.Data();
        bool beyond = false;
        for (size_t k = 0, cnt = img.Count(); k < cnt; ++k)
            beyond |= static_cast<uint32_t>(d[k]) > maxLabel;
        if (beyond) Bad();
    }
}

// The companion needs nothing from the text but the sizes that settle an ambiguous
// header, so a large one is read on a second thread while the text is read; its result
// stands unless the sizes of the text decide the layout otherwise.
class TEarlyCompanion {
public:
    explicit TEarlyCompanion(const std::string_view* CFBytes) : FBytes(CFBytes) {
        if (FBytes == nullptr || FBytes->size() < kEarlyCFBytes) return;
        try {
            FRead = std::async(std::launch::async, [this, cf = *FBytes] {
                FResult = TParticles::ParseCFRawDataFile(cf, FData);
            });
        } catch (const std::system_error&) {
            // No thread to be had: read at the end.
        }
    }
    ~TEarlyCompanion() {
        if (FRead.valid()) FRead.wait();
    }
    TEarlyCompanion(const TEarlyCompanion&) = delete;
    TEarlyCompanion& operator=(const TEarlyCompanion&) = delete;

    // The companion read for a text of W x H with N classes into R; -3 (thrown as a bad
    // file) when it is shorter than its header says.
    void Take(TParticleFileRecord& R) {
        const int32_t W = R.W, H = R.H, N = R.NClasses;
        if (FRead.valid() &&
            CFOlderLayout(*FBytes, -1, -1, -1) == CFOlderLayout(*FBytes, W, H, N)) {
            FRead.get();
            R.CFResult = FResult;
            R.CFData = std::move(FData);
        } else if (FBytes != nullptr) {
            R.CFResult = TParticles::ParseCFRawDataFile(*FBytes, R.CFData, W, H, N);
        }
        if (R.CFResult < 0) Bad();
    }

private:
    const std::string_view* FBytes;
    std::future<void> FRead;
    TDouble3DArray FData;
    int32_t FResult = 1;
};

}  // namespace

void TParticles::CommitFileRecord(TParticleFileRecord& R) {
    FNClasses = R.NClasses;
    FClassNames = std::move(R.ClassNames);
    FClassIDs = std::move(R.ClassIDs);
    FClassColors = std::move(R.ClassColors);
    FNRegions = std::move(R.NRegions);
    FNQuantities = R.NQuantities;
    FQuantNames = std::move(R.QuantNames);
    FQuantity = std::move(R.Quantity);
    FPartParams.Clear();
    FPartParams.Resize(R.PartParams.size());
    for (size_t i = 0; i < R.PartParams.size(); ++i) FPartParams.Put(i, R.PartParams[i]);
    R.PartParams = TPartParamsArray();
    FPartIDs = std::move(R.PartIDs);
    FPartFlags = std::move(R.PartFlags);
    FPartFlagsSys = std::move(R.PartFlagsSys);
    FAuxPar = std::move(R.AuxPar);
    FNameAuxPar = std::move(R.NameAuxPar);
    FPartImgData = std::move(R.PartImgData);
    PartFeatures.Assign(R.Features);
    FCFRawData.Clear();
    if (R.CFResult == 0)
        FCFRawData = std::move(R.CFData);
    else
        FCFRawData.Resize(R.W, R.H, R.NClasses);  // no companion, or its header is rejected
}

int32_t TParticles::LoadFromBytes(std::string_view Bytes, const std::string_view* CFBytes,
                                  std::string& DataID, int32_t& SizeX, int32_t& SizeY,
                                  std::string& RefSpectra) {
    Clear();
    RefSpectra.clear();
    TEarlyCompanion companion(CFBytes);
    TParticleFileRecord rec;
    int32_t result = 0;
    try {
        std::function<void(int32_t)> progress;
        if (FOnProgress) progress = [this](int32_t pc) { Report(pc); };
        TParticleFileReader reader(Bytes, rec, DataID, SizeX, SizeY, RefSpectra, progress);
        if (!reader.ReadSections() || !rec.HaveParams) {
            result = -1;
        } else {
            reader.CheckRecord();
            companion.Take(rec);
            CommitFileRecord(rec);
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
