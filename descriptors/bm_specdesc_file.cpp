// Descriptor set files: the text form of version 18 (written), text versions 12 .. 18
// and the binary records of version 12 (read).
#include <cstring>

#include "descriptors/bm_specdesc.h"
#include "platform/exceptions.h"
#include "platform/files.h"
#include "platform/numbers.h"
#include "platform/text.h"

namespace velt {
namespace {

constexpr size_t kBinRecordSize = 136;

template <typename T>
T LoadLE(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof v);  // the files and the machines we run on are little-endian
    return v;
}

// A length byte and up to maxLen characters of the code page; a length byte beyond the
// field is cut to the field.
std::string ShortString(const char* p, size_t maxLen) {
    size_t n = std::min<size_t>(static_cast<uint8_t>(p[0]), maxLen);
    return Cp1252ToUtf8(std::string_view(p + 1, n));
}

// Whitespace-separated tokens of one line.
std::vector<std::string_view> Tokens(std::string_view s) {
    std::vector<std::string_view> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
        size_t start = i;
        while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
        if (i > start) out.push_back(s.substr(start, i - start));
    }
    return out;
}

}  // namespace

void TSpdcSet::Save(const std::string& FName) {
    TAtomicFile file(FName);
    file.WriteLine(std::to_string(kSpdcVersion) + " " + std::to_string(NumSpdcs()));
    for (const auto& d : FSpecDCs) file.WriteLine(Utf8ToCp1252(d->AsString()));
    std::string error;
    if (!file.Commit(&error)) throw EInOutError("Cannot write file \"" + FName + "\": " + error);
    FSpdcFName = FName;
}

int32_t TSpdcSet::LoadUnchecked(const std::string& FName, int32_t& SpdcCount) {
    SpdcCount = 0;
    FSpdcFName.clear();
    Clear();
    if (FName.empty()) return -3;
    if (FileSize(FName) <= 0) return -4;
    std::string bytes;
    if (!ReadFileBytes(FName, bytes)) throw EInOutError("Cannot read file \"" + FName + "\"");
    return LoadFromBytes(bytes, SpdcCount);
}

int32_t TSpdcSet::LoadFromBytes(std::string_view Bytes, int32_t& SpdcCount) {
    SpdcCount = 0;
    FSpdcFName.clear();
    Clear();
    if (Bytes.empty()) return -4;
    auto b0 = static_cast<uint8_t>(Bytes[0]);
    auto b1 = static_cast<uint8_t>(Bytes.size() > 1 ? Bytes[1] : 0);
    bool text = b0 >= 0x31 && b1 >= 0x30;
    // Characters above "9" in either place make a number beyond 18, as the two
    // characters' values would.
    int version = text ? (b0 - 0x30) * 10 + (b1 - 0x30) : b0;
    if (version == 0) return -4;
    if (version < 12) return -5;
    if (version > kSpdcVersion) return -3;
    if (!text && version != 12) return -1;
    try {
        if (text)
            ReadText(Bytes, version);
        else
            ReadBinary(Bytes);
    } catch (...) {
        Clear();
        throw;
    }
    SpdcCount = NumSpdcs();
    return 0;
}

void TSpdcSet::ReadText(std::string_view Bytes, int version) {
    std::vector<std::string> lines = SplitLines(Bytes);
    std::vector<std::string_view> header = Tokens(lines.empty() ? std::string_view() : lines[0]);
    // Both header numbers must be integers; the count is not trusted for anything.
    if (!header.empty()) StrToInt(header[0]);
    if (header.size() > 1) StrToInt(header[1]);
    TSpdc scratch;
    for (size_t i = 1; i < lines.size(); ++i) {
        scratch.ReadDescString(Cp1252ToUtf8(lines[i]));
        // The classification's two characters are the version the lines were written in.
        scratch.FVersion = static_cast<uint8_t>(version);
        if (scratch.Mode() != smUndefined) AddSpdc(scratch);
    }
}

void TSpdcSet::ReadBinary(std::string_view Bytes) {
    for (size_t off = 0; off + kBinRecordSize <= Bytes.size(); off += kBinRecordSize) {
        const char* r = Bytes.data() + off;
        auto mode = static_cast<uint8_t>(r[1]);
        // 0 marks an unused record; an ordinal beyond the enumeration cannot be shown
        // or written, so such a record is skipped as well.
        if (mode == 0 || mode >= kSpdcModeCount) continue;
        auto bl = static_cast<uint8_t>(r[128]);
        auto d = std::make_unique<TSpdc>();
        d->FMode = static_cast<TSpdcMode>(mode);
        d->FGroup = LoadLE<int32_t>(r + 4);
        d->FName = ShortString(r + 9, 16);
        d->FCaption = ShortString(r + 26, 16);
        d->FColorMap = ShortString(r + 43, 60);
        d->FParA1 = LoadLE<double>(r + 104);
        d->FParB1 = LoadLE<double>(r + 112);
        d->FParB2 = LoadLE<double>(r + 120);
        d->FBLMode = bl <= blP1Level ? static_cast<TBLMode>(bl) : blNone;
        d->FBLNeighb = LoadLE<int32_t>(r + 132);
        FSpecDCs.push_back(std::move(d));
    }
}

}  // namespace velt
