/*
 * Reads a file into a string block by block up to a byte limit, through the FileReader interface
 * that each platform's OpenFileReader implements.
 */
#include "previewer/file_reader.h"

#include <algorithm>

namespace kavo::preview {

std::optional<std::string> ReadUpTo(FileReader& reader, uint64_t max) {
    std::string out;
    const std::optional<uint64_t> size = reader.Size();
    if (size) {
        out.reserve(static_cast<size_t>(std::min(*size, max)));
    }
    constexpr size_t kBlock = 1 << 20;
    while (out.size() < max) {
        // Each request is at most 1 MiB and never goes past max: with max 3000000 the requests are
        // 1048576, 1048576, then 902848.
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kBlock, max - out.size()));
        const size_t old = out.size();
        out.resize(old + want);
        const std::optional<size_t> got =
            reader.Read(reinterpret_cast<uint8_t*>(out.data() + old), want);
        if (!got) {
            return std::nullopt;
        }
        // The string is cut back to what was read, so a short read keeps the loop going and only a
        // 0 count ends it early.
        out.resize(old + *got);
        if (*got == 0) {
            break;
        }
    }
    return out;
}

}  // namespace kavo::preview
