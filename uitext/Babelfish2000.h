// Translation engine: holds the pairs of a language file (".itl"), translates texts with
// numbered parameters and walks Qt objects to replace the texts marked with a prefix.
#pragma once

#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

class QObject;

namespace velt {

class TBabelfish2000;

// After a successful lookup; the handler may change the translation.
using TTranslateEvent = std::function<void(TBabelfish2000* Sender, const std::string& TranslateFrom,
                                           std::string& TranslateTo)>;
// Before an object is translated; set TranslateIt (preset true) to false to skip it.
using TTranslateObjectEvent =
    std::function<void(TBabelfish2000* Sender, QObject* Obj, bool& TranslateIt)>;

class TBabelfish2000 {
public:
    // AppName replaces "<%APPNAME%>" in the texts loaded later.
    explicit TBabelfish2000(std::string AppName);
    // Writes the generated language file when AutoCreateItlFile is true.
    ~TBabelfish2000();
    TBabelfish2000(const TBabelfish2000&) = delete;
    TBabelfish2000& operator=(const TBabelfish2000&) = delete;

    // Replaces all pairs by those of a language file: entries "[" key "]=" text "|$$";
    // every byte is the character of the same code (Latin-1). An entry without its
    // closing "|$$" is dropped.
    void LoadFromStream(std::istream& InStream);
    void LoadFromBytes(std::string_view bytes);

    // Translation of s (its key is s lower-cased), or s itself when there is none; then
    // "<%1%>", "<%2%>", ... are replaced by the parameters in order.
    std::string Translate(const std::string& s, const std::vector<std::string>& Params = {});

    // Replaces every string property (and string-list property, last line first) whose
    // value starts with the prefix by the translation of the rest. The object's name is
    // never touched. Combo box and list widget items count as a string list.
    void TranslateObject(QObject* obj);
    // TranslateObject(comp), then the objects it owns, in the order of ownership.
    void TranslateComponent(QObject* comp);

    const std::string& AppName() const { return FCurrentAppname; }
    const std::string& TranslationPrefix() const { return FTranslationPrefix; }
    void SetTranslationPrefix(const std::string& p) { FTranslationPrefix = p; }
    bool AutoCreateItlFile() const { return FAutoCreateItlFile; }
    void SetAutoCreateItlFile(bool v) { FAutoCreateItlFile = v; }
    void SetOnTranslate(TTranslateEvent e) { FOnTranslate = std::move(e); }
    void SetOnTranslateObject(TTranslateObjectEvent e) { FOnTranslateObject = std::move(e); }

    // Number of loaded pairs, and the normalised key / text of pair i (0-based).
    int Count() const { return static_cast<int>(FFrom.size()); }
    const std::string& Key(int i) const { return FFrom[static_cast<size_t>(i)]; }
    const std::string& Text(int i) const { return FTo[static_cast<size_t>(i)]; }

    // Writes the generated language file: the untranslated keys met so far, then one
    // entry per loaded pair, CR LF after each, in Windows-1252. False on failure.
    bool WriteGeneratedFile(const std::string& path) const;
    // Name of the generated file: the program's own file name with the extension "itl".
    static std::string GeneratedFileName();

    std::vector<std::string> AutoCreateFileList;

private:
    std::string TranslatePrefixed(const std::string& value, bool& changed);

    TTranslateEvent FOnTranslate;
    TTranslateObjectEvent FOnTranslateObject;
    std::vector<std::string> FFrom;
    std::vector<std::string> FTo;
    std::string FTranslationPrefix = "BF_";
    bool FAutoCreateItlFile = false;
    std::string FCurrentAppname;
};

// Language of a "veltrano.itl": 1 English, 2 German, 3 French, 4 Spanish, taken from its
// "[$dlglanguage$]=" entry (the last matching line decides); 1 when the file is missing.
int ItlFileLanguage(const std::string& path);
// The same from the bytes of such a file.
int ItlBytesLanguage(std::string_view bytes);
// Master file of a language: "veltrano-eng.itl" for 1 and any unknown value,
// "veltrano-ger.itl", "veltrano-fra.itl", "veltrano-esp.itl" for 2, 3, 4.
std::string MasterItlFileName(int language);

}  // namespace velt
