// SHA-1 (FIPS 180-4) of a byte string. Only for digests that files in the field already
// carry (the branding digest); it protects against editing by mistake, not against attack.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace velt {

// The 20 bytes of the SHA-1 of Bytes.
std::array<uint8_t, 20> Sha1(std::string_view Bytes);

// The same as 40 lower-case hexadecimal digits.
std::string Sha1Hex(std::string_view Bytes);

}  // namespace velt
