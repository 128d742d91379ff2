// velt brand / keygen / sign: the vendors' branding definition file, the key pair that signs
// update tables, and the signature of an update definition file.
#include <filesystem>
#include <iostream>

#include "cli/cli_common.h"
#include "platform/files.h"
#include "platform/signature.h"
#include "platform/text.h"
#include "startup/branding_digest.h"

namespace velt::cli {

namespace {

struct TBrandOpts {
    std::string Settings, Output, PictureDir, UpdateKey;
    std::vector<std::string> Rest;  // after SETTINGS: [PICTURE_DIR], or OUTPUT [PICTURE_DIR]
    bool Force = false;
};

// The arguments after SETTINGS: PICTURE_DIR with -o, else the older OUTPUT [PICTURE_DIR].
bool TakeBrandArgs(TBrandOpts& o) {
    const bool older = o.Output.empty() && !o.Rest.empty();
    if (o.Rest.size() > (older ? 2u : 1u)) {
        std::cerr << "velt: brand: too many arguments (SETTINGS [PICTURE_DIR] -o OUTPUT)\n";
        return false;
    }
    if (!ResolveOutput("brand", o.Output, older ? o.Rest[0] : std::string())) return false;
    const size_t dir = older ? 1 : 0;
    if (o.Rest.size() > dir) o.PictureDir = o.Rest[dir];
    return true;
}

// The settings' lines, with an "updatekey" line from a public key file when asked.
bool SettingsLines(const TBrandOpts& o, std::vector<std::string>& lines) {
    std::string bytes, error;
    if (!ReadFileBytes(o.Settings, bytes)) {
        Complain(o.Settings, "cannot be read");
        return false;
    }
    lines = SplitLines(DecodeTextFileBytes(bytes));
    if (o.UpdateKey.empty()) return true;
    TSignPublicKey pub{};
    if (!LoadSignFile(o.UpdateKey, pub, &error)) {
        std::cerr << "velt: " << error << "\n";
        return false;
    }
    for (const std::string& l : lines)
        if (SameText(Trim(l.substr(0, l.find('='))), "updatekey")) {
            Complain(o.Settings, "has an updatekey line already");
            return false;
        }
    lines.push_back("updatekey=" + Base64Text(pub));
    return true;
}

int Brand(const TBrandOpts& o) {
    std::filesystem::path pictures = o.PictureDir.empty()
                                         ? std::filesystem::path(o.Settings).parent_path()
                                         : std::filesystem::path(o.PictureDir);
    if (pictures.empty()) pictures = ".";
    std::vector<std::string> settings, lines;
    std::string error;
    if (!SettingsLines(o, settings)) return kExitFailed;
    if (!MakeBrandingLines(settings, pictures, lines, error)) {
        Complain(o.Settings, error);
        return kExitFailed;
    }
    std::string out;
    for (const std::string& l : lines) out += Utf8ToCp1252(l) + "\r\n";
    return WriteOutput(o.Output, out, o.Force) ? kExitOk : kExitFailed;
}

int KeyGen(const std::string& pubPath, const std::string& secPath, bool force) {
    if (!force && std::filesystem::exists(pubPath)) {
        Complain(pubPath, "exists; use --force to replace it");
        return kExitFailed;
    }
    TSignPublicKey pub{};
    TSignSecretKey sec{};
    GenerateSignKeyPair(pub, sec);
    std::string error;
    // The secret key first: it is never written over an existing file, not even with --force.
    if (!SaveSecretKeyFile(secPath, sec, &error)) {
        std::cerr << "velt: " << error << "\n";
        return kExitFailed;
    }
    if (!WriteOutput(pubPath, SignFileText(pub, "Veltrano update public key"), true))
        return kExitFailed;
    std::cout << "updatekey=" << Base64Text(pub) << "\n";
    return kExitOk;
}

int Sign(const std::string& defPath, const std::string& secPath, uint64_t sequence, bool force) {
    TSignSecretKey sec{};
    TSignPublicKey pub{};
    std::string error, bytes;
    if (!LoadSignFile(secPath, sec, &error)) {
        std::cerr << "velt: " << error << "\n";
        return kExitFailed;
    }
    if (!PublicKeyOf(sec, pub)) {
        Complain(secPath, "damaged secret key");
        return kExitFailed;
    }
    if (!ReadFileBytes(defPath, bytes)) {
        Complain(defPath, "cannot be read");
        return kExitFailed;
    }
    const std::string sigPath = defPath + ".sig";
    const TSequencedSignature sig{SignBytes(SequencedMessage(bytes, sequence), sec), sequence};
    if (!WriteOutput(sigPath, SequencedSignFileText(sig, "Ed25519 signature"), force))
        return kExitFailed;
    std::cout << "signed " << defPath << " for updatekey=" << Base64Text(pub) << "\n";
    return kExitOk;
}

}  // namespace

TRunner AddBrand(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "brand",
        "Writes a vendor's branding definition file (-o OUTPUT) from SETTINGS (lines key=value; "
        "Windows-1252, or UTF-8/UTF-16 with a byte-order mark; blank lines and # comments "
        "skipped), with the digest over the setting lines and the CRC-32 of each picture "
        "(splashscreen, bgimage, iconfname, bgbotlayer, bgtoplayer) found below PICTURE_DIR "
        "(default: the directory of SETTINGS).\n"
        "Example: velt brand acme.txt pictures -o veltbranding_acme.txt --update-key acme.pub");
    auto o = std::make_shared<TBrandOpts>();
    sub->add_option("SETTINGS", o->Settings, "settings file")->required();
    sub->add_option("PICTURE_DIR", o->Rest,
                    "where the named pictures lie (the older spelling SETTINGS OUTPUT "
                    "[PICTURE_DIR] is deprecated)")
        ->expected(1, 2);
    AddOutputOption(*sub, o->Output, "branding definition file to write (needed)");
    sub->add_option("--update-key", o->UpdateKey,
                    "public key file (velt keygen) whose key signs the update tables");
    sub->add_flag("--force", o->Force, "replace an existing OUTPUT");
    return [o]() { return TakeBrandArgs(*o) ? Brand(*o) : kExitUsage; };
}

TRunner AddKeyGen(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "keygen",
        "Makes an Ed25519 key pair that signs update tables: the public key goes into the "
        "branding file (velt brand --update-key), the secret key (readable by its owner only, "
        "never written over an existing file) stays with the vendor.\n"
        "Example: velt keygen acme.pub acme.sec");
    struct TOpts {
        std::string Pub, Sec;
        bool Force = false;
    };
    auto o = std::make_shared<TOpts>();
    sub->add_option("PUBLIC_KEY", o->Pub, "public key file to write")->required();
    sub->add_option("SECRET_KEY", o->Sec, "secret key file to write (must not exist)")->required();
    sub->add_flag("--force", o->Force, "replace an existing public key file");
    return [o]() { return KeyGen(o->Pub, o->Sec, o->Force); };
}

TRunner AddSign(CLI::App& app, const TGlobal&) {
    auto* sub = app.add_subcommand(
        "sign",
        "Writes DEFINITION.sig, the Ed25519 signature of the update definition file's "
        "exact bytes, to put beside it on the update server. With --sequence the signature "
        "also covers that number, and installations refuse any list signed with a lower one "
        "after they have seen it: give every release a higher number.\n"
        "Example: velt sign veltrano_updtdef.txt acme.sec --sequence 20261218");
    struct TOpts {
        std::string Def, Sec;
        uint64_t Sequence = 0;
        bool Force = false;
    };
    auto o = std::make_shared<TOpts>();
    sub->add_option("DEFINITION", o->Def, "update definition file")->required();
    sub->add_option("SECRET_KEY", o->Sec, "secret key file (velt keygen)")->required();
    sub->add_option("--sequence", o->Sequence,
                    "sequence number of this list (from 1; for example the release date)")
        ->check(CLI::PositiveNumber);
    sub->add_flag("--force", o->Force, "replace an existing signature file");
    return [o]() { return Sign(o->Def, o->Sec, o->Sequence, o->Force); };
}

}  // namespace velt::cli
