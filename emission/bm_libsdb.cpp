// Emission-line database: records, file, queries and the factory reset.
#include "emission/bm_libsdb.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include "emission/bm_libsdb_detect.h"
#include "platform/environment.h"
#include "platform/exceptions.h"
#include "platform/files.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

void PutLE32(std::string& out, int32_t v) {
    auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xFFu));
}

int32_t GetLE32(const char* p) {
    uint32_t u = 0;
    for (int i = 3; i >= 0; --i) u = (u << 8) | static_cast<uint8_t>(p[i]);
    return static_cast<int32_t>(u);
}

}  // namespace

void AppendOESLineRecord(std::string& out, const TOESLine& Line) {
    uint64_t bits = 0;
    double wl = Line.WaveLength;
    std::memcpy(&bits, &wl, sizeof bits);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xFFu));
    out.push_back(static_cast<char>(Line.LineMode));
    PutLE32(out, Line.Intensity);
    PutLE32(out, Line.Element);
    PutLE32(out, Line.AtWeight);
    PutLE32(out, Line.Charge);
    out.push_back(Line.IsCommon ? '\1' : '\0');
}

TOESLine DecodeOESLineRecord(const char* rec) {
    TOESLine l{};
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | static_cast<uint8_t>(rec[i]);
    double wl = 0;
    std::memcpy(&wl, &bits, sizeof wl);
    l.WaveLength = wl;
    l.LineMode = static_cast<TLineMode>(static_cast<uint8_t>(rec[8]));
    l.Intensity = GetLE32(rec + 9);
    l.Element = GetLE32(rec + 13);
    l.AtWeight = GetLE32(rec + 17);
    l.Charge = GetLE32(rec + 21);
    // Any byte but 0 is true; copying the raw byte into a bool would make it neither.
    l.IsCommon = rec[25] != 0;
    return l;
}

bool OESLineIsValid(const TOESLine& Line) {
    double wl = Line.WaveLength;
    // Written as a positive range test so that a NaN wavelength fails it.
    if (!(wl >= 1.0 && wl <= 1500.0)) return false;
    if (Line.Element < 1 || Line.Element > 103) return false;
    if (Line.AtWeight < 0 || Line.AtWeight > 270) return false;
    if (Line.Charge < 0 || Line.Charge > 75) return false;
    return true;
}

TLibsDB::TLibsDB(TComponent* AOwner) : TComponent(AOwner) {}

TLibsDB::~TLibsDB() = default;

void TLibsDB::Assign(const TComponent& Source) {
    const auto* src = dynamic_cast<const TLibsDB*>(&Source);
    if (!src) {
        TComponent::Assign(Source);
        return;
    }
    if (src == this) return;
    FOESLines = src->FOESLines;
    FFileName = src->FFileName;
    Changed();
}

void TLibsDB::Changed() {
    ++FVersion;
    FPlan.reset();
}

void TLibsDB::Clear() {
    FOESLines.clear();
    Changed();
}

int32_t TLibsDB::LoadFromBytes(std::string_view Bytes) {
    const size_t n = Bytes.size() / kOESLineRecordSize;
    TOESLinesArray lines;
    lines.reserve(n);
    int32_t res = 0;
    for (size_t i = 0; i < n; ++i) {
        TOESLine l = DecodeOESLineRecord(Bytes.data() + i * kOESLineRecordSize);
        if (!OESLineIsValid(l)) {
            res = -2;
            break;
        }
        lines.push_back(l);
    }
    if (res != 0) lines.clear();
    FOESLines.swap(lines);
    Changed();
    return res;
}

int32_t TLibsDB::Load(const std::string& FName) {
    std::error_code ec;
    if (FName.empty() || !fs::is_regular_file(FName, ec)) {
        Clear();
        return -1;
    }
    std::string bytes;
    if (!ReadFileBytes(FName, bytes)) {
        Clear();
        throw EInOutError("Cannot read file \"" + FName + "\"");
    }
    int32_t res = LoadFromBytes(bytes);
    FFileName = FName;
    return res;
}

std::string TLibsDB::SaveToBytes() const {
    std::string out;
    out.reserve(FOESLines.size() * kOESLineRecordSize);
    for (const TOESLine& l : FOESLines) AppendOESLineRecord(out, l);
    return out;
}

void TLibsDB::Save(const std::string& FName) const {
    std::string err;
    if (!WriteFileAtomic(FName, SaveToBytes(), &err))
        throw EInOutError("Cannot write file \"" + FName + "\": " + err);
}

TOESLine TLibsDB::GetLibsLine(int32_t ix) const {
    if (ix < 1 || ix > NLines()) return TOESLine{};
    return FOESLines[static_cast<size_t>(ix - 1)];
}

void TLibsDB::SetLibsLine(int32_t ix, const TOESLine& Line) {
    if (ix < 1 || ix > NLines()) return;
    FOESLines[static_cast<size_t>(ix - 1)] = Line;
    Changed();
}

int32_t TLibsDB::AddLine(const TOESLine& Line) {
    int32_t res = 0;
    double wl = Line.WaveLength;
    if (!(wl >= 1.0 && wl <= 1500.0)) res = -1;
    if (Line.Element < 0 || Line.Element > 103) res = -2;
    if (Line.Charge < 0 || Line.Charge > 75) res = -3;
    if (res != 0) return res;
    int32_t p = 1;  // an empty database has no reference line: the new one becomes line 1
    if (!FOESLines.empty()) {
        p = FindLine(wl);
        if (FOESLines[static_cast<size_t>(p - 1)].WaveLength < wl) ++p;
    }
    FOESLines.insert(FOESLines.begin() + (p - 1), Line);
    Changed();
    return p;
}

int32_t TLibsDB::DeleteLine(int32_t ix) {
    if (ix < 1 || ix > NLines()) return -1;
    FOESLines.erase(FOESLines.begin() + (ix - 1));
    Changed();
    return 0;
}

int32_t TLibsDB::FindLine(double wl) const {
    const int32_t n = NLines();
    if (n == 0) return 0;
    auto wave = [this](int32_t ix) { return FOESLines[static_cast<size_t>(ix - 1)].WaveLength; };
    int32_t low = 1, high = n;
    while (high - low >= 2) {
        int32_t mid = (low + high) / 2;
        double w = wave(mid);
        if (w == wl) return mid;
        if (wl < w)
            high = mid;
        else
            low = mid;
    }
    return std::fabs(wave(low) - wl) < std::fabs(wave(high) - wl) ? low : high;
}

int32_t TLibsDB::RetrieveLines(int32_t AtNr, int32_t MinCharge, int32_t MaxCharge, double MinWl,
                               double MaxWl, bool CommonLines, TIntArray& LineList) const {
    int32_t res = 0;
    if (AtNr < 0 || AtNr > 103) res = -1;
    if (MaxCharge < MinCharge) std::swap(MinCharge, MaxCharge);
    if (MinCharge < 0 || MaxCharge < 0) res = -2;
    if (MinWl > MaxWl) std::swap(MinWl, MaxWl);
    if (!(MinWl >= 1.0 && MinWl <= 1500.0) || !(MaxWl >= 1.0 && MaxWl <= 1500.0)) res = -3;
    if (res != 0) return res;
    TIntArray found;
    for (size_t i = 0; i < FOESLines.size(); ++i) {
        const TOESLine& l = FOESLines[i];
        if (l.Element != AtNr || l.Charge < MinCharge || l.Charge > MaxCharge) continue;
        if (l.WaveLength < MinWl || l.WaveLength > MaxWl) continue;
        if (CommonLines && !l.IsCommon) continue;
        found.push_back(static_cast<int32_t>(i + 1));
    }
    LineList.swap(found);
    return static_cast<int32_t>(LineList.size());
}

int32_t TLibsDB::ResetToFactoryDefault() {
    const std::string source = HomeDir + kLibsFactoryFileName;
    std::string dest = OESLinesDB;
    std::error_code ec;
    if (!dest.empty() && fs::is_directory(dest, ec))
        dest = (fs::path(dest) / kLibsFactoryFileName).string();
    int32_t res = 0;
    bool same = source == OESLinesDB || source == dest;
    if (!same) {
        std::error_code ec2;
        same = fs::equivalent(source, dest, ec2) && !ec2;
    }
    if (!same) {
        std::ifstream probe(source, std::ios::binary);
        if (!probe || !fs::is_regular_file(source, ec))
            res = -1;
        else if (dest.empty() || !CopyFileKeepDate(source, dest))
            res = -2;
    }
    // Load what was actually written: when OESLinesDB names a directory the copy lies
    // inside it, and loading the directory itself would leave the database empty.
    if (res == 0) Load(dest);
    return res;
}

}  // namespace velt
