// Files for the previewer tests, written through the host's own file calls.
#pragma once

#include <fstream>
#include <string>

#include "base/text.h"

namespace kavo::preview::test_files {

// The host path of a test path ("\" as "/" natively, as is under Wine).
inline std::string Host(const std::u16string& path) {
#ifdef _WIN32
    return Utf16ToUtf8(path);
#else
    std::u16string p = path;
    for (auto& c : p) {
        if (c == u'\\')
            c = u'/';
    }
    return Utf16ToUtf8(p);
#endif
}

inline void Write(const std::u16string& path, const std::string& bytes) {
#ifdef _WIN32
    std::ofstream(reinterpret_cast<const wchar_t*>(path.c_str()), std::ios::binary) << bytes;
#else
    std::ofstream(Host(path), std::ios::binary) << bytes;
#endif
}

}  // namespace kavo::preview::test_files
