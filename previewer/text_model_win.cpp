#include <windows.h>

#include "previewer/text_model.h"

namespace kavo::preview {

std::u16string DecodeAnsi(std::string_view bytes) {
    std::u16string out;
    size_t done = 0;
    // In pieces, so that no count passed to the system overflows an int.
    constexpr size_t kPiece = 1 << 24;
    while (done < bytes.size()) {
        const int n = static_cast<int>(std::min(kPiece, bytes.size() - done));
        const int units = ::MultiByteToWideChar(CP_ACP, 0, bytes.data() + done, n, nullptr, 0);
        const size_t old = out.size();
        out.resize(old + static_cast<size_t>(units));
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data() + done, n,
                              reinterpret_cast<wchar_t*>(out.data() + old), units);
        done += static_cast<size_t>(n);
    }
    return out;
}

}  // namespace kavo::preview
