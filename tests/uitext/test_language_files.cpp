// Every message key and every prefixed text that the code uses has an entry in each of
// the four language master files, and each file names its own language.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "uitext/Babelfish2000.h"

namespace fs = std::filesystem;

namespace velt {
namespace {

// Keys as the code passes them to the engine: "MSG_…" literals, "BF_…" texts without
// their prefix, and the literal first arguments of TranslateText (and of the workbench's
// TrQ, its QString form).
std::set<std::string> KeysUsedInCode() {
    std::set<std::string> keys;
    const std::regex literal("\"((MSG_|BF_)[^\"\\\\]*)\"|(?:TranslateText|TrQ)\\(\"([^\"\\\\]*)\"");
    for (const char* dir : {"startup", "uitext", "dialogs", "platform", "workbench"}) {
        for (const auto& e : fs::recursive_directory_iterator(fs::path(VELT_SOURCE_DIR) / dir)) {
            const std::string ext = e.path().extension().string();
            if (ext != ".cpp" && ext != ".h") continue;
            std::string text;
            if (!ReadFileBytes(e.path(), text)) continue;
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it) {
                std::string k = (*it)[1].matched ? (*it)[1].str() : (*it)[3].str();
                if (k.rfind("BF_", 0) == 0) k = k.substr(3);
                if (k.empty()) continue;  // the bare prefix
                keys.insert(k);
            }
        }
    }
    return keys;
}

TEST(LanguageFiles, EveryKeyOfTheCodeIsInEveryMasterFile) {
    const std::set<std::string> keys = KeysUsedInCode();
    ASSERT_GT(keys.size(), 20u) << "the scan found the code's keys";
    struct Row {
        const char* file;
        int language;
    } rows[] = {{"veltrano-eng.itl", 1},
                {"veltrano-ger.itl", 2},
                {"veltrano-fra.itl", 3},
                {"veltrano-esp.itl", 4}};
    for (const auto& r : rows) {
        const fs::path path = fs::path(VELT_SOURCE_DIR) / "data" / "lang" / r.file;
        EXPECT_EQ(ItlFileLanguage(path.string()), r.language) << r.file;
        std::string bytes;
        ASSERT_TRUE(ReadFileBytes(path, bytes)) << r.file;
        TBabelfish2000 bf("Veltrano");
        bf.LoadFromBytes(bytes);
        std::set<std::string> present;
        for (int i = 0; i < bf.Count(); ++i) {
            present.insert(bf.Key(i));
            EXPECT_FALSE(bf.Text(i).empty()) << r.file << ": " << bf.Key(i);
        }
        for (const std::string& k : keys)
            EXPECT_TRUE(present.count(LowerCase(k))) << r.file << " lacks " << k;
    }
}

}  // namespace
}  // namespace velt
