// veltbrand: writes a branding definition file for a vendor from a plain settings file,
// with the digest over the setting lines and the CRC-32 brackets of the named pictures.
// velt-tool-libs: velt_platform Qt6::Core
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "startup/branding_digest.h"

namespace {

const char kUsage[] =
    "usage: veltbrand SETTINGS OUTPUT [PICTURE_DIR]\n"
    "\n"
    "Writes the branding definition file OUTPUT (name it veltbranding_<vendor>.txt and put\n"
    "it into the Veltrano home directory) from SETTINGS, a text file of lines key=value\n"
    "(Windows-1252, or UTF-8 or UTF-16 with a byte-order mark, as Veltrano reads it; blank\n"
    "lines and lines starting with # are skipped). Keys: date (yyyyMMddHHmmss), id,\n"
    "splashscreen, evalmodules,\n"
    "showdisabledbuttons, colorshortcut1, colorshortcut2, gradienttype, colorbg, colorgrid,\n"
    "bgimage, ribboncaption, usebgimage, bgimgaligned, iconfname, suppressupdtmsg,\n"
    "finalmsgabout, aboutlink1text, aboutlink1url, aboutlink2text, aboutlink2url,\n"
    "colabouttop, colaboutbottom, importmenu, bgbotlayer, bgtoplayer, showbggrid.\n"
    "\n"
    "The pictures named by splashscreen, bgimage, iconfname, bgbotlayer and bgtoplayer are\n"
    "looked for in PICTURE_DIR (default: the directory of SETTINGS) under the same relative\n"
    "names they will have in the home directory; each gets its CRC-32 in the key's bracket.\n"
    "Any later change to the lines or the pictures makes Veltrano refuse the file.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3 || argc > 4) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::filesystem::path settingsPath(argv[1]), outPath(argv[2]);
    std::filesystem::path pictureDir =
        argc == 4 ? std::filesystem::path(argv[3]) : settingsPath.parent_path();
    if (pictureDir.empty()) pictureDir = ".";

    std::string bytes;
    if (!velt::ReadFileBytes(settingsPath, bytes)) {
        std::fprintf(stderr, "veltbrand: cannot read %s\n", settingsPath.c_str());
        return 1;
    }
    std::vector<std::string> lines;
    std::string error;
    if (!velt::MakeBrandingLines(velt::SplitLines(velt::DecodeTextFileBytes(bytes)), pictureDir, lines,
                                 error)) {
        std::fprintf(stderr, "veltbrand: %s: %s\n", settingsPath.c_str(), error.c_str());
        return 1;
    }
    std::string out;
    for (const std::string& l : lines) {
        out += velt::Utf8ToCp1252(l);
        out += "\r\n";
    }
    if (!velt::WriteFileAtomic(outPath, out, &error)) {
        std::fprintf(stderr, "veltbrand: cannot write %s: %s\n", outPath.c_str(), error.c_str());
        return 1;
    }
    return 0;
}
