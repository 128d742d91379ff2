// veltbrand: writes a branding definition file for a vendor from a plain settings file,
// with the digest over the setting lines and the CRC-32 brackets of the named pictures;
// makes the key pair that signs a vendor's update tables and signs an update definition
// file with it.
// velt-tool-libs: velt_platform Qt6::Core
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/signature.h"
#include "platform/text.h"
#include "startup/branding_digest.h"

namespace {

const char kUsage[] =
    "usage: veltbrand [--update-key PUBLIC_KEY_FILE] SETTINGS OUTPUT [PICTURE_DIR]\n"
    "       veltbrand --keygen PUBLIC_KEY_FILE SECRET_KEY_FILE\n"
    "       veltbrand --sign DEFINITION_FILE SECRET_KEY_FILE\n"
    "\n"
    "Writes the branding definition file OUTPUT (name it veltbranding_<vendor>.txt and put\n"
    "it into the Veltrano home directory) from SETTINGS, a text file of lines key=value\n"
    "(Windows-1252, or UTF-8 or UTF-16 with a byte-order mark, as Veltrano reads it; blank\n"
    "lines and lines starting with # are skipped). Keys: date (yyyyMMddHHmmss), id,\n"
    "splashscreen, evalmodules,\n"
    "showdisabledbuttons, colorshortcut1, colorshortcut2, gradienttype, colorbg, colorgrid,\n"
    "bgimage, ribboncaption, usebgimage, bgimgaligned, iconfname, suppressupdtmsg,\n"
    "finalmsgabout, aboutlink1text, aboutlink1url, aboutlink2text, aboutlink2url,\n"
    "colabouttop, colaboutbottom, importmenu, bgbotlayer, bgtoplayer, showbggrid,\n"
    "updatekey (the public key of the update tables; --update-key adds it from a file).\n"
    "\n"
    "The pictures named by splashscreen, bgimage, iconfname, bgbotlayer and bgtoplayer are\n"
    "looked for in PICTURE_DIR (default: the directory of SETTINGS) under the same relative\n"
    "names they will have in the home directory; each gets its CRC-32 in the key's bracket.\n"
    "Any later change to the lines or the pictures makes Veltrano refuse the file.\n"
    "\n"
    "--keygen makes an Ed25519 key pair for signing update tables: the public key goes into\n"
    "the branding file (--update-key), the secret key (written readable by its owner only,\n"
    "never over an existing file) stays with the vendor. Key files are a comment line and\n"
    "one base64 line.\n"
    "--sign writes DEFINITION_FILE.sig, the signature of veltrano_updtdef.txt's exact bytes;\n"
    "put it beside the definition file on the update server. Give the table a fourth column\n"
    "with each file's SHA-256 (64 hexadecimal digits) so that every file is covered too.\n";

int Fail(const std::string& text) {
    std::fprintf(stderr, "veltbrand: %s\n", text.c_str());
    return 1;
}

int MakeKeyPair(const std::filesystem::path& pubPath, const std::filesystem::path& secPath) {
    velt::TSignPublicKey pub{};
    velt::TSignSecretKey sec{};
    velt::GenerateSignKeyPair(pub, sec);
    std::string error;
    // The secret key first: it is never written over an existing file.
    if (!velt::SaveSecretKeyFile(secPath, sec, &error)) return Fail(error);
    if (!velt::WriteFileAtomic(pubPath, velt::SignFileText(pub, "Veltrano update public key"),
                               &error))
        return Fail("cannot write " + pubPath.string() + ": " + error);
    std::printf("updatekey=%s\n", velt::Base64Text(pub).c_str());
    return 0;
}

int SignDefinition(const std::filesystem::path& defPath, const std::filesystem::path& secPath) {
    velt::TSignSecretKey sec{};
    velt::TSignPublicKey pub{};
    std::string error, bytes;
    if (!velt::LoadSignFile(secPath, sec, &error)) return Fail(error);
    if (!velt::PublicKeyOf(sec, pub)) return Fail(secPath.string() + ": damaged secret key");
    if (!velt::ReadFileBytes(defPath, bytes)) return Fail("cannot read " + defPath.string());
    const velt::TSignature sig = velt::SignBytes(bytes, sec);
    std::filesystem::path sigPath = defPath;
    sigPath += ".sig";
    if (!velt::WriteFileAtomic(sigPath, velt::SignFileText(sig, "Ed25519 signature"), &error))
        return Fail("cannot write " + sigPath.string() + ": " + error);
    std::printf("signed %s for updatekey=%s\n", defPath.c_str(), velt::Base64Text(pub).c_str());
    return 0;
}

// The settings' lines, with the "updatekey" line of a public key file appended.
bool SettingsLines(const std::filesystem::path& settingsPath, const char* keyFile,
                   std::vector<std::string>& lines, std::string& error) {
    std::string bytes;
    if (!velt::ReadFileBytes(settingsPath, bytes)) {
        error = "cannot read " + settingsPath.string();
        return false;
    }
    lines = velt::SplitLines(velt::DecodeTextFileBytes(bytes));
    if (!keyFile) return true;
    velt::TSignPublicKey pub{};
    if (!velt::LoadSignFile(keyFile, pub, &error)) return false;
    for (const std::string& l : lines) {
        if (velt::SameText(velt::Trim(l.substr(0, l.find('='))), "updatekey")) {
            error = settingsPath.string() + ": has an updatekey line already";
            return false;
        }
    }
    lines.push_back("updatekey=" + velt::Base64Text(pub));
    return true;
}

int WriteBranding(int argc, char** argv, const char* keyFile) {
    const std::filesystem::path settingsPath(argv[0]), outPath(argv[1]);
    std::filesystem::path pictureDir =
        argc == 3 ? std::filesystem::path(argv[2]) : settingsPath.parent_path();
    if (pictureDir.empty()) pictureDir = ".";

    std::vector<std::string> settings, lines;
    std::string error;
    if (!SettingsLines(settingsPath, keyFile, settings, error)) return Fail(error);
    if (!velt::MakeBrandingLines(settings, pictureDir, lines, error))
        return Fail(settingsPath.string() + ": " + error);
    std::string out;
    for (const std::string& l : lines) {
        out += velt::Utf8ToCp1252(l);
        out += "\r\n";
    }
    if (!velt::WriteFileAtomic(outPath, out, &error))
        return Fail("cannot write " + outPath.string() + ": " + error);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    const std::string first = argc >= 2 ? argv[1] : "";
    try {
        if (first == "--keygen" && argc == 4) return MakeKeyPair(argv[2], argv[3]);
        if (first == "--sign" && argc == 4) return SignDefinition(argv[2], argv[3]);
        if (first == "--update-key" && (argc == 5 || argc == 6))
            return WriteBranding(argc - 3, argv + 3, argv[2]);
        if (first.rfind("--", 0) != 0 && (argc == 3 || argc == 4))
            return WriteBranding(argc - 1, argv + 1, nullptr);
    } catch (const std::exception& e) {
        return Fail(e.what());
    }
    std::fputs(kUsage, stderr);
    return 2;
}
