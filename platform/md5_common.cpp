/*
 * Formats the digest of one buffer as hexadecimal, high nibble first: byte 0xA5 becomes "a5". Ok
 * is checked after Finish, so any failure gives an empty string.
 */
#include "platform/md5.h"

namespace kavo::platform {

std::string Md5Hex(std::string_view data) {
    Md5 md5;
    md5.Update(data.data(), data.size());
    const Md5Digest d = md5.Finish();
    if (!md5.Ok()) {
        return {};
    }
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(32);
    for (uint8_t b : d) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 15]);
    }
    return out;
}

}  // namespace kavo::platform
