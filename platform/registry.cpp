// The user's registry kept in a .reg text file; locked, atomic read-modify-write updates.
#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <system_error>

#include "platform/files.h"
#include "platform/text.h"

namespace velt {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kHeader4 = "REGEDIT4";
constexpr std::string_view kRoot = "HKEY_CURRENT_USER";
// A registry of the suite holds a few hundred values; anything far beyond is not ours.
constexpr int64_t kMaxFileSize = 64 * 1024 * 1024;

// Key paths are compared without the backslashes at either end.
std::string_view NormKey(std::string_view key) {
    while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
    while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
    return key;
}

bool IsRegFile(std::string_view text) {
    for (const std::string& line : SplitLines(text)) {
        std::string t = Trim(line);
        if (t.empty()) continue;
        return SameText(t, kHeader) || SameText(t, kHeader4);
    }
    return false;
}

// Reads a quoted text starting at s[i] == '"'; backslash escapes \\ \" \n \r and \0.
// Returns false when the closing quote is missing.
bool ReadQuoted(std::string_view s, size_t& i, std::string& out) {
    out.clear();
    for (++i; i < s.size(); ++i) {
        char c = s[i];
        if (c == '"') {
            ++i;
            return true;
        }
        if (c == '\\' && i + 1 < s.size()) {
            char e = s[++i];
            out += e == 'n' ? '\n' : e == 'r' ? '\r' : e == '0' ? '\0' : e;
        } else {
            out += c;
        }
    }
    return false;
}

// Joins the lines that a trailing backslash continues text into (blanks around the joints
// do not count). Backslashes before the end of the file continue into nothing and go too,
// so that the text never ends in one and reads the same once written back.
void JoinContinuedLines(std::string& text, const std::vector<std::string>& lines, size_t& li) {
    text = TrimRight(text);
    while (!text.empty() && text.back() == '\\') {
        text.pop_back();
        text = TrimRight(text);
        if (li + 1 < lines.size()) text += Trim(lines[++li]);
    }
}

std::string Quote(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\0':
                out += "\\0";
                break;
            default:
                out += c;
        }
    }
    out += '"';
    return out;
}

bool ParseHex32(std::string_view s, uint32_t& v) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    if (s.empty() || s.size() > 8) return false;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 16);
    return ec == std::errc() && p == s.data() + s.size();
}

std::string Decimal(uint32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string Hex8(uint32_t v) {
    char buf[16];
    auto r = std::to_chars(buf, buf + sizeof buf, v, 16);
    std::string h(buf, r.ptr);
    return std::string(8 - h.size(), '0') + h;
}

// The bytes of a file as UTF-8 text: a UTF-8 signature is dropped, and a file written
// in the ANSI code page by an older tool is converted.
std::string AsUtf8(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
    return IsValidUtf8(bytes) ? std::string(bytes) : Cp1252ToUtf8(bytes);
}

fs::path HomeConfigDir() {
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && *xdg == '/') return fs::path(xdg);
    const char* home = std::getenv("HOME");
    if (home && *home) return fs::path(home) / ".config";
    if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) {
        return fs::path(pw->pw_dir) / ".config";
    }
    return fs::path(".config");
}

// The registry holds the user's settings: only the user may read it. The file is created
// (empty, which reads as no values, like a missing file) or narrowed to mode 0600 before
// it is replaced, because the atomic writer gives the new file the mode of the old one.
bool MakeUserOnly(const fs::path& file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = ::fchmod(fd, 0600) == 0;
    ::close(fd);
    return ok;
}

// Exclusive flock on "<file>.lock" for the life of the object.
class TFileLock {
public:
    explicit TFileLock(const fs::path& file) {
        std::string lockName = file.string() + ".lock";
        FFd = ::open(lockName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (FFd < 0) return;
        ::fchmod(FFd, 0600);  // also a lock file that an older version left readable
        int r;
        do {
            r = ::flock(FFd, LOCK_EX);
        } while (r != 0 && errno == EINTR);
        if (r != 0) {
            ::close(FFd);
            FFd = -1;
        }
    }
    ~TFileLock() {
        if (FFd >= 0) ::close(FFd);  // closing releases the lock
    }
    TFileLock(const TFileLock&) = delete;
    TFileLock& operator=(const TFileLock&) = delete;
    bool Locked() const { return FFd >= 0; }

private:
    int FFd = -1;
};

bool ReadRegistryBytes(const fs::path& p, std::string& bytes) {
    bytes.clear();
    int64_t size = FileSize(p);
    if (size < 0 || size > kMaxFileSize) return false;
    return ReadFileBytes(p, bytes);
}

}  // namespace

fs::path RegistryFilePath() {
    const char* env = std::getenv("VELTRANO_REGISTRY");
    if (env && *env) return fs::path(env);
    return HomeConfigDir() / "Tovani" / "Veltrano" / "registry.reg";
}

// --- TRegistryData ---------------------------------------------------------------------

TRegistryData TRegistryData::Parse(std::string_view bytes) {
    TRegistryData data;
    std::string text = AsUtf8(bytes);
    if (!IsRegFile(text)) return data;
    std::vector<std::string> lines = SplitLines(text);
    TRegKey* cur = nullptr;
    for (size_t li = 0; li < lines.size(); ++li) {
        std::string line = TrimLeft(lines[li]);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            std::string t = TrimRight(line);
            cur = nullptr;
            if (t.size() < 2 || t.back() != ']') continue;
            std::string_view name(t);
            name = name.substr(1, name.size() - 2);
            if (name.empty() || name[0] == '-') continue;  // a key deletion of an import file
            if (SameText(name, kRoot) ||
                (StartsWithText(name, kRoot) && name[kRoot.size()] == '\\')) {
                cur = &data.OpenKey(name.substr(kRoot.size()));
            } else {
                // Other roots are kept untouched, marked by a leading backslash.
                std::string other = "\\" + std::string(name);
                auto it = std::find_if(data.FKeys.begin(), data.FKeys.end(),
                                       [&](const TRegKey& k) { return SameText(k.Path, other); });
                if (it == data.FKeys.end()) {
                    data.FKeys.push_back({other, {}});
                    cur = &data.FKeys.back();
                } else {
                    cur = &*it;
                }
            }
            continue;
        }
        if (!cur) continue;
        std::string valName;
        size_t i = 0;
        if (line[0] == '@') {
            i = 1;
        } else if (line[0] == '"') {
            if (!ReadQuoted(line, i, valName)) continue;
        } else {
            continue;
        }
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        if (i >= line.size() || line[i] != '=') continue;
        ++i;
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        std::string rest = line.substr(i);
        // Data other than a text (hex and hex(n)) continues on the next line after a
        // trailing backslash; what the lines join into is read as one line would be.
        if (rest.empty() || rest[0] != '"') JoinContinuedLines(rest, lines, li);
        TRegValue v;
        v.Name = valName;
        if (!rest.empty() && rest[0] == '"') {
            size_t k = 0;
            if (!ReadQuoted(rest, k, v.Text)) continue;
            v.Kind = rvkString;
        } else if (StartsWithText(rest, "dword:")) {
            uint32_t d = 0;
            // Trailing blanks and control characters are dropped as for other values, so
            // the value reads the same once written back.
            if (ParseHex32(TrimRight(std::string_view(rest).substr(6)), d)) {
                v.Kind = rvkDWord;
                v.Text = Decimal(d);
            } else {
                v.Kind = rvkOther;
                v.Text = TrimRight(rest);
            }
        } else if (Trim(rest) == "-") {
            continue;  // a value deletion of an import file
        } else {
            v.Kind = rvkOther;
            v.Text = TrimRight(rest);
        }
        auto it = std::find_if(cur->Values.begin(), cur->Values.end(),
                               [&](const TRegValue& x) { return SameText(x.Name, v.Name); });
        if (it == cur->Values.end()) {
            cur->Values.push_back(std::move(v));
        } else {
            *it = std::move(v);
        }
    }
    return data;
}

std::string TRegistryData::Format() const {
    std::string out(kHeader);
    out += "\r\n\r\n";
    for (const TRegKey& k : FKeys) {
        if (!k.Path.empty() && k.Path[0] == '\\') {
            out += "[" + k.Path.substr(1) + "]\r\n";
        } else {
            out += "[" + std::string(kRoot) + (k.Path.empty() ? "" : "\\") + k.Path + "]\r\n";
        }
        for (const TRegValue& v : k.Values) {
            out += v.Name.empty() ? std::string("@") : Quote(v.Name);
            out += '=';
            uint32_t d = 0;
            if (v.Kind == rvkString) {
                out += Quote(v.Text);
            } else if (v.Kind == rvkDWord &&
                       std::from_chars(v.Text.data(), v.Text.data() + v.Text.size(), d).ec ==
                           std::errc()) {
                out += "dword:" + Hex8(d);
            } else {
                out += v.Text;
            }
            out += "\r\n";
        }
        out += "\r\n";
    }
    return out;
}

const TRegKey* TRegistryData::FindKey(std::string_view key) const {
    key = NormKey(key);
    for (const TRegKey& k : FKeys) {
        if (SameText(k.Path, key)) return &k;
    }
    return nullptr;
}

TRegKey& TRegistryData::OpenKey(std::string_view key) {
    key = NormKey(key);
    for (TRegKey& k : FKeys) {
        if (SameText(k.Path, key)) return k;
    }
    FKeys.push_back({std::string(key), {}});
    return FKeys.back();
}

const TRegValue* TRegistryData::FindValue(std::string_view key, std::string_view name) const {
    const TRegKey* k = FindKey(key);
    if (!k) return nullptr;
    for (const TRegValue& v : k->Values) {
        if (SameText(v.Name, name)) return &v;
    }
    return nullptr;
}

std::string TRegistryData::ValueText(std::string_view key, std::string_view name) const {
    const TRegValue* v = FindValue(key, name);
    if (!v) return {};
    return v->Kind == rvkOther ? std::string(RegUnknownTypeText) : v->Text;
}

namespace {
void SetValue(TRegKey& k, std::string_view name, TRegValueKind kind, std::string text) {
    for (TRegValue& v : k.Values) {
        if (SameText(v.Name, name)) {
            v.Kind = kind;
            v.Text = std::move(text);
            return;
        }
    }
    k.Values.push_back({std::string(name), kind, std::move(text)});
}
}  // namespace

void TRegistryData::SetString(std::string_view key, std::string_view name, std::string_view text) {
    SetValue(OpenKey(key), name, rvkString, std::string(text));
}

void TRegistryData::SetDWord(std::string_view key, std::string_view name, uint32_t value) {
    SetValue(OpenKey(key), name, rvkDWord, Decimal(value));
}

bool TRegistryData::DeleteValue(std::string_view key, std::string_view name) {
    key = NormKey(key);
    for (TRegKey& k : FKeys) {
        if (!SameText(k.Path, key)) continue;
        auto it = std::find_if(k.Values.begin(), k.Values.end(),
                               [&](const TRegValue& v) { return SameText(v.Name, name); });
        if (it == k.Values.end()) return false;
        k.Values.erase(it);
        return true;
    }
    return false;
}

bool TRegistryData::DeleteKey(std::string_view key) {
    key = NormKey(key);
    if (key.empty()) return false;  // never the whole root
    std::string prefix = std::string(key) + "\\";
    size_t before = FKeys.size();
    std::erase_if(FKeys, [&](const TRegKey& k) {
        if (!k.Path.empty() && k.Path[0] == '\\') return false;
        return SameText(k.Path, key) || StartsWithText(k.Path, prefix);
    });
    return FKeys.size() != before;
}

std::vector<std::string> TRegistryData::SubKeyNames(std::string_view key) const {
    key = NormKey(key);
    std::string prefix = key.empty() ? std::string() : std::string(key) + "\\";
    std::vector<std::string> names;
    for (const TRegKey& k : FKeys) {
        if (k.Path.empty() || k.Path[0] == '\\' || k.Path.size() <= prefix.size()) continue;
        if (!StartsWithText(k.Path, prefix)) continue;
        std::string_view rest = std::string_view(k.Path).substr(prefix.size());
        std::string name(rest.substr(0, rest.find('\\')));
        if (name.empty()) continue;
        if (std::none_of(names.begin(), names.end(),
                         [&](const std::string& n) { return SameText(n, name); })) {
            names.push_back(std::move(name));
        }
    }
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        return LowerCase(a) < LowerCase(b);
    });
    return names;
}

// --- File access -----------------------------------------------------------------------

TRegistryData RegLoad() {
    std::string bytes;
    if (!ReadRegistryBytes(RegistryFilePath(), bytes)) return {};
    return TRegistryData::Parse(bytes);
}

std::string RegReadString(std::string_view key, std::string_view name) {
    return RegLoad().ValueText(key, name);
}

bool RegValueExists(std::string_view key, std::string_view name) {
    return RegLoad().FindValue(key, name) != nullptr;
}

bool RegKeyExists(std::string_view key) { return RegLoad().FindKey(key) != nullptr; }

std::vector<TRegValue> RegReadValues(std::string_view key) {
    TRegistryData data = RegLoad();
    const TRegKey* k = data.FindKey(key);
    return k ? k->Values : std::vector<TRegValue>{};
}

std::vector<std::string> RegValueNames(std::string_view key) {
    std::vector<std::string> names;
    for (const TRegValue& v : RegReadValues(key)) names.push_back(v.Name);
    return names;
}

std::vector<std::string> RegSubKeyNames(std::string_view key) { return RegLoad().SubKeyNames(key); }

bool RegUpdate(const std::function<bool(TRegistryData&)>& change) {
    fs::path file = RegistryFilePath();
    std::error_code ec;
    if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
    TFileLock lock(file);
    if (!lock.Locked()) return false;
    std::string bytes;
    TRegistryData data;
    if (ReadRegistryBytes(file, bytes)) {
        if (!bytes.empty() && !IsRegFile(AsUtf8(bytes))) {
            // Not a registry file: keep a copy for the user before it is replaced.
            fs::path keep = file;
            keep += ".damaged";
            fs::copy_file(file, keep, fs::copy_options::overwrite_existing, ec);
        }
        data = TRegistryData::Parse(bytes);
    } else if (fs::exists(file, ec)) {
        return false;  // present but unreadable: writing would lose its values
    }
    if (!change(data)) return true;
    std::string text = data.Format();
    // Writing back what is there already would only cost a flush to the disk.
    if (text == bytes) return true;
    if (!MakeUserOnly(file)) return false;
    return WriteFileAtomic(file, text);
}

bool RegWriteString(std::string_view key, std::string_view name, std::string_view text) {
    return RegUpdate([&](TRegistryData& d) {
        d.SetString(key, name, text);
        return true;
    });
}

bool RegWriteDWord(std::string_view key, std::string_view name, uint32_t value) {
    return RegUpdate([&](TRegistryData& d) {
        d.SetDWord(key, name, value);
        return true;
    });
}

bool RegDeleteValue(std::string_view key, std::string_view name) {
    return RegUpdate([&](TRegistryData& d) { return d.DeleteValue(key, name); });
}

bool RegDeleteKey(std::string_view key) {
    return RegUpdate([&](TRegistryData& d) { return d.DeleteKey(key); });
}

}  // namespace velt
