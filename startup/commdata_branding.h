// The vendor's branding definition file "veltbranding_*.txt" in the home directory: its
// reading and checking, and the record RebrandInfo it fills.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/containers.h"

namespace velt {

class TCustGUIProps;

struct TRebrandInfo {
    TDateTime Date = 0;                        // date of the branding
    std::string ID;                            // the vendor's identifier
    std::string SplashFName = "veltlogo.bmp";  // splash picture, relative to HomeDir
    std::string EvalModules;                   // list of module codes
    std::string ImpMenu;                       // text of the "importmenu" key
};

extern TRebrandInfo RebrandInfo;
// Value of the key "bgimage" and the two older background switches.
extern std::string BgImageName;
extern bool BrandUseBgImage;
extern bool BrandBgImgAligned;
// Value of the key "updatekey": the public key (base64 of the 32-byte Ed25519 key) that
// signs the update tables of this branding; "" when the file has none. The line is
// covered by the digest like every other setting.
extern std::string BrandUpdateKey;
// True unless the branding read is a vendor's: the maker's own file (or none read yet),
// whose updates are signed with the maker's built-in key.
extern bool BrandIsMaker;
// Result of the last reading: 0 read; -1 first line is no "[veltbranding]" line; -2 the
// digest does not match; -3 splash picture, -4 background (or bottom-layer) picture, -5
// icon, -6 top-layer picture missing or its CRC-32 differs from the bracket; -9 there is
// not exactly one branding file.
extern int32_t BrandingError;

// The maker's own neutral branding; removed when a vendor's file is present as well.
inline constexpr std::string_view kMakerBrandingFile = "veltbranding_tovani.txt";
// The setting that names the update tables' public key.
inline constexpr std::string_view kBrandUpdateKeyName = "updatekey";

// Reads the branding definition in HomeDir into RebrandInfo and Cust: picks the one file
// (deleting the maker's file when a vendor's file is present too), checks the digest and
// the pictures, applies the settings and the older background keys, and then either loads
// the registry's customisation over Cust (module "CST" in "evalmodules") or stores Cust in
// the registry. Returns BrandingError. A "gradienttype" that is not a decimal integer
// raises EConvertError; a registry that cannot be written raises EInOutError.
int32_t ReadBrandingDefinition(TCustGUIProps& Cust);

// The message shown for a branding error code.
std::string BrandingErrorMessage(int32_t code);

// The start-up step: ReadBrandingDefinition, and on any failure (an error code or an
// exception) RebrandInfo.ID is cleared and an error dialog with OK explains it. False when
// the program must end.
bool LoadBranding(TCustGUIProps& Cust);

}  // namespace velt
