// SHA-1 through Nettle.
#include "platform/sha1.h"

#include <nettle/sha1.h>

#include "platform/signature.h"

namespace velt {

std::array<uint8_t, 20> Sha1(std::string_view Bytes) {
    sha1_ctx ctx;
    sha1_init(&ctx);
    sha1_update(&ctx, Bytes.size(), reinterpret_cast<const uint8_t*>(Bytes.data()));
    std::array<uint8_t, 20> out{};
    sha1_digest(&ctx, out.size(), out.data());
    return out;
}

std::string Sha1Hex(std::string_view Bytes) {
    const std::array<uint8_t, 20> h = Sha1(Bytes);
    return HexOf(h.data(), h.size());
}

}  // namespace velt
