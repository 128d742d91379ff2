// The user's registry (HKEY_CURRENT_USER), kept in a text file in the .reg export format.
//
// File: "Windows Registry Editor Version 5.00", then "[HKEY_CURRENT_USER\Software\...]"
// sections with "name"="text" and "name"=dword:0000000a values, CR LF line ends, UTF-8
// (paths of this system may hold any character). Its path is $VELTRANO_REGISTRY when
// set, else $XDG_CONFIG_HOME/Tovani/Veltrano/registry.reg ($HOME/.config when
// XDG_CONFIG_HOME is unset).
//
// Key paths are given below HKEY_CURRENT_USER with backslashes, e.g.
// "Software\Tovani\Veltrano\lastfiles"; key and value names ignore letter case, as on
// Windows. A missing, empty or damaged file reads as an empty registry; readers never
// write. Every write is a read-modify-write under an exclusive lock (flock on the file
// "<registry file>.lock") that replaces the file atomically, so two processes writing at
// the same time keep each other's values.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace velt {

// The suite's key below HKEY_CURRENT_USER and its two sub-keys.
inline constexpr std::string_view RegKeyVeltrano = "Software\\Tovani\\Veltrano";
inline constexpr std::string_view RegKeyLastFiles = "Software\\Tovani\\Veltrano\\lastfiles";
inline constexpr std::string_view RegKeyCustomization = "Software\\Tovani\\Veltrano\\customization";

// Text that a value of a type other than string or DWORD reads as.
inline constexpr std::string_view RegUnknownTypeText = "ERROR (unknown type)";

// Where the registry file lives (see above).
std::filesystem::path RegistryFilePath();

enum TRegValueKind : uint8_t { rvkString, rvkDWord, rvkOther };

struct TRegValue {
    std::string Name;  // "" is the key's default value ("@" in the file)
    TRegValueKind Kind = rvkString;
    std::string Text;  // rvkString: the text; rvkDWord: decimal; rvkOther: raw text after "="
};

struct TRegKey {
    std::string Path;               // below HKEY_CURRENT_USER, e.g. "Software\Tovani\Veltrano"
    std::vector<TRegValue> Values;  // in file order
};

// An in-memory copy of the whole registry file. Other roots than HKEY_CURRENT_USER in a
// file are kept as they are (Path then starts with "\" and the root's name) but are not
// reachable through the key functions below.
class TRegistryData {
public:
    // Parses file bytes; anything unreadable is skipped. Never throws.
    static TRegistryData Parse(std::string_view bytes);
    // The file text (CR LF line ends, keys in the order they were created).
    std::string Format() const;

    const TRegKey* FindKey(std::string_view key) const;
    TRegKey& OpenKey(std::string_view key);  // creates the key when missing
    const TRegValue* FindValue(std::string_view key, std::string_view name) const;
    void SetString(std::string_view key, std::string_view name, std::string_view text);
    void SetDWord(std::string_view key, std::string_view name, uint32_t value);
    bool DeleteValue(std::string_view key, std::string_view name);  // false when missing
    bool DeleteKey(std::string_view key);  // the key and all its sub-keys; false when none
    // Names of the direct sub-keys of key (as written in the file), sorted, no duplicates.
    std::vector<std::string> SubKeyNames(std::string_view key) const;
    const std::vector<TRegKey>& Keys() const { return FKeys; }
    // The text form of a value (see RegReadString); "" when it is missing.
    std::string ValueText(std::string_view key, std::string_view name) const;

private:
    std::vector<TRegKey> FKeys;
};

// Reading. A missing key or value reads as "", a DWORD as its decimal text, any other
// type as RegUnknownTypeText.
std::string RegReadString(std::string_view key, std::string_view name);
bool RegValueExists(std::string_view key, std::string_view name);
bool RegKeyExists(std::string_view key);
// All values of one key in file order (empty when the key is missing).
std::vector<TRegValue> RegReadValues(std::string_view key);
std::vector<std::string> RegValueNames(std::string_view key);
std::vector<std::string> RegSubKeyNames(std::string_view key);
// The whole registry as one snapshot (for reading many values consistently).
TRegistryData RegLoad();

// Writing. Each call is one locked, atomic update of the file; false when the file
// cannot be locked or replaced (the previous file then stays as it was).
bool RegWriteString(std::string_view key, std::string_view name, std::string_view text);
bool RegWriteDWord(std::string_view key, std::string_view name, uint32_t value);
bool RegDeleteValue(std::string_view key, std::string_view name);  // true also when absent
bool RegDeleteKey(std::string_view key);  // with its sub-keys; true also when absent
// Several changes as one update (e.g. rewriting the list of recent files): change runs
// on the current contents while the lock is held; return false from it to write nothing.
bool RegUpdate(const std::function<bool(TRegistryData&)>& change);

}  // namespace velt
