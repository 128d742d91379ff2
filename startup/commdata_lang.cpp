// The process-wide translation engine and the language choice of the start-up.
#include "startup/commdata_lang.h"

#include <filesystem>

#include "platform/environment.h"
#include "platform/files.h"
#include "platform/text.h"
#include "startup/commdata_env.h"
#include "uitext/msgdialogs.h"

namespace velt {

TBabelfish2000* Babelfish = nullptr;

std::string TranslateText(const std::string& key, const std::vector<std::string>& params) {
    if (Babelfish) return Babelfish->Translate(key, params);
    std::string s = key;
    for (size_t j = 0; j < params.size(); ++j)
        s = ReplaceAllText(s, "<%" + std::to_string(j + 1) + "%>", params[j]);
    return s;
}

void ChooseLanguageAndLoad(TBabelfish2000& engine) {
    const std::string current = HomeDir + "veltrano.itl";
    DlgLanguage = ItlFileLanguage(current);
    if (!HomeReadOnly) {
        const std::string master = HomeDir + MasterItlFileName(DlgLanguage);
        std::string bytes, old;
        // A failed copy is not reported: the current file stays in use. An identical
        // file is left as it is.
        if (ReadFileBytes(master, bytes) && !(ReadFileBytes(current, old) && old == bytes))
            WriteFileAtomic(current, bytes);
    }
    std::string bytes;
    if (ReadFileBytes(current, bytes))
        engine.LoadFromBytes(bytes);
    else
        engine.LoadFromBytes("");
}

}  // namespace velt
