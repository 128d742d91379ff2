// TMetaData side files: the mask file (".imsk") and the attribute map file (".pcmp").
#include <algorithm>
#include <charconv>
#include <cstring>

#include "core/bm_metadata.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {

namespace {
// Mask file: a 4096-byte header record, then the words column by column in records of
// 1024 values; the last record is written whole and at least one data record follows.
constexpr size_t kRecordBytes = 4096;
constexpr size_t kValuesPerRecord = kRecordBytes / 4;
constexpr size_t kIdOffset = 16;
constexpr size_t kIdMaxLen = 255;
constexpr size_t kTypeOffset = 272;
constexpr int32_t kTypeInt32 = 2;

void PutLE32(std::string& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFFu);
}

uint32_t GetLE32(std::string_view b, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= static_cast<uint32_t>(static_cast<unsigned char>(b[at + static_cast<size_t>(k)]))
             << (8 * k);
    return v;
}

size_t DataRecords(uint64_t values) {
    return static_cast<size_t>(
        std::max<uint64_t>(1, (values + kValuesPerRecord - 1) / kValuesPerRecord));
}
}  // namespace

std::string TMetaData::FormatPixMaskFile() const {
    const int cols = FPixMask.SizeX(), rows = FPixMask.SizeY();
    const uint64_t n = static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows);
    std::string b(kRecordBytes * (1 + DataRecords(n)), '\0');
    PutLE32(b, 0, static_cast<uint32_t>(cols));
    PutLE32(b, 4, static_cast<uint32_t>(rows));
    std::string id = Utf8ToCp1252("$VELTMASK:" + DataFName);
    if (id.size() > kIdMaxLen) id.resize(kIdMaxLen);
    b[kIdOffset] = static_cast<char>(id.size());
    std::memcpy(&b[kIdOffset + 1], id.data(), id.size());
    PutLE32(b, kTypeOffset, kTypeInt32);
    size_t at = kRecordBytes;
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y, at += 4)
            PutLE32(b, at, static_cast<uint32_t>(FPixMask[x][y]));
    return b;
}

void TMetaData::SavePixMask(const std::string& FName) const {
    if (FPixMask.SizeX() < 1) return;
    std::string err;
    if (!WriteFileAtomic(FName, FormatPixMaskFile(), &err))
        throw EInOutError("cannot write mask file " + FName + ": " + err);
}

int32_t TMetaData::LoadPixMaskFromBytes(std::string_view bytes, std::string& DataID) {
    // Recognise and check everything against the real length before allocating.
    if (bytes.size() < kRecordBytes + kRecordBytes) return -1;
    const int32_t cols = static_cast<int32_t>(GetLE32(bytes, 0));
    const int32_t rows = static_cast<int32_t>(GetLE32(bytes, 4));
    if (GetLE32(bytes, 8) != 0 || GetLE32(bytes, 12) != 0) return -1;
    if (static_cast<int32_t>(GetLE32(bytes, kTypeOffset)) != kTypeInt32) return -1;
    if (cols < 0 || rows < 0) return -1;
    const uint64_t n = static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows);
    // The data must be present, and the file may not be longer than its whole records.
    if (n > (bytes.size() - kRecordBytes) / 4) return -1;
    if (bytes.size() > kRecordBytes * (1 + DataRecords(n))) return -1;
    const size_t idLen = static_cast<unsigned char>(bytes[kIdOffset]);
    DataID = Cp1252ToUtf8(bytes.substr(kIdOffset + 1, idLen));
    if (cols != FSizeX || rows != FSizeY) return -2;

    TInt2DArray a(cols, rows);
    size_t at = kRecordBytes;
    for (int x = 0; x < cols; ++x)
        for (int y = 0; y < rows; ++y, at += 4) a[x][y] = static_cast<int32_t>(GetLE32(bytes, at));
    FPixMask = std::move(a);
    return 0;
}

int32_t TMetaData::LoadPixMask(const std::string& FName, std::string& DataID) {
    std::string bytes;
    if (!ReadFileBytes(FName, bytes)) throw EInOutError("cannot read mask file " + FName);
    return LoadPixMaskFromBytes(bytes, DataID);
}

// ---- Attribute map file ----

std::string FormatPixAttribMap(const TInt2DArray& A, const std::string& IdText) {
    std::string id = Utf8ToCp1252(IdText);
    id.erase(std::remove_if(id.begin(), id.end(),
                            [](char c) { return static_cast<unsigned char>(c) < 32; }),
             id.end());
    std::string out = "1\r\n" + id + "\r\n" + std::to_string(A.SizeX()) + " " +
                      std::to_string(A.SizeY()) + "\r\n";
    out.reserve(out.size() + A.Count() * 4);
    char buf[16];
    for (int y = 0; y < A.SizeY(); ++y) {
        for (int x = 0; x < A.SizeX(); ++x) {
            auto r = std::to_chars(buf, buf + sizeof(buf), A[x][y]);
            out.append(buf, r.ptr);
            out.push_back(' ');
        }
        out.append("\r\n");
    }
    return out;
}

int32_t WritePixAttribMapFile(const TInt2DArray& A, const std::string& FName,
                              const std::string& IdText) {
    if (A.SizeX() < 1 || A.SizeY() < 1 || FName.empty()) return -1;
    return WriteFileAtomic(FName, FormatPixAttribMap(A, IdText)) ? 0 : -2;
}

namespace {
// Line-oriented scanner over the bytes of the attribute map file.
class TMapScanner {
public:
    explicit TMapScanner(std::string_view s) : FS(s) {}
    bool AtEnd() const { return FP >= FS.size(); }
    size_t Remaining() const { return FS.size() - FP; }
    // The rest of the current line, without its line end; false at the end of input.
    bool ReadLine(std::string_view& line) {
        if (AtEnd()) return false;
        size_t e = FP;
        while (e < FS.size() && FS[e] != '\r' && FS[e] != '\n') ++e;
        line = FS.substr(FP, e - FP);
        FP = e;
        SkipLineEnd();
        return true;
    }
    // Skips blanks and line ends, then one signed decimal integer of 32 bits.
    bool ReadInt(int32_t& v) {
        while (FP < FS.size() && IsSpace(FS[FP])) ++FP;
        if (FP >= FS.size()) return false;
        const char* b = FS.data() + FP;
        const char* e = FS.data() + FS.size();
        if (*b == '+') ++b;
        auto r = std::from_chars(b, e, v);
        if (r.ec != std::errc()) return false;
        if (r.ptr < e && !IsSpace(*r.ptr)) return false;
        FP = static_cast<size_t>(r.ptr - FS.data());
        return true;
    }
    // Consumes the rest of the current line and its line end.
    void SkipRestOfLine() {
        while (FP < FS.size() && FS[FP] != '\r' && FS[FP] != '\n') ++FP;
        SkipLineEnd();
    }

private:
    static bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
    void SkipLineEnd() {
        if (FP < FS.size() && FS[FP] == '\r') ++FP;
        if (FP < FS.size() && FS[FP] == '\n') ++FP;
    }
    std::string_view FS;
    size_t FP = 0;
};
}  // namespace

int32_t ParsePixAttribMap(std::string_view bytes, TInt2DArray& A) {
    TMapScanner sc(bytes);
    std::string_view line;
    int32_t fmt = 0;
    if (!sc.ReadLine(line) || !TryStrToInt(Trim(line), fmt)) return -1;
    if (!sc.ReadLine(line)) return -1;  // identification, not checked
    if (!sc.ReadLine(line)) return -1;
    const std::vector<std::string> f = Split(Trim(line), ' ');
    if (f.size() != 2) return -2;
    int32_t cols = 0, rows = 0;
    if (!TryStrToInt(f[0], cols) || !TryStrToInt(f[1], rows) || cols < 0 || rows < 0) return -1;
    // Every value takes at least one digit and one separator; refuse sizes that the rest
    // of the input cannot hold before allocating.
    const uint64_t n = static_cast<uint64_t>(cols) * static_cast<uint64_t>(rows);
    if (n > (sc.Remaining() + 1) / 2) return -1;

    TInt2DArray a(cols, rows);
    for (int y = 0; y < rows; ++y) {
        // Every row has a line of its own; without this a map with no columns would walk
        // the claimed rows past the end of the input.
        if (sc.AtEnd()) return -1;
        for (int x = 0; x < cols; ++x)
            if (!sc.ReadInt(a[x][y])) return -1;
        sc.SkipRestOfLine();
    }
    A = std::move(a);
    return 0;
}

int32_t ReadPixAttribMapFile(const std::string& FName, TInt2DArray& A) {
    std::string bytes;
    if (!ReadFileBytes(FName, bytes)) return -1;
    return ParsePixAttribMap(bytes, A);
}

int32_t TMetaData::SavePixAttribMap(const std::string& FName, const std::string& IdText) const {
    return WritePixAttribMapFile(FPixelAttrib, FName, IdText);
}

int32_t TMetaData::LoadPixAttribMap(const std::string& FName) {
    return ReadPixAttribMapFile(FName, FPixelAttrib);
}

int32_t TMetaData::LoadPixAttribMapFromBytes(std::string_view bytes) {
    return ParsePixAttribMap(bytes, FPixelAttrib);
}

}  // namespace velt
