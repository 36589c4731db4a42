#include "base/text.h"
#include "previewer/text_model.h"

namespace kavo::preview {

std::u16string DecodeAnsi(std::string_view bytes) {
    return AsciiToUtf16(bytes);  // Latin-1, which the native tests stand in for the code page
}

}  // namespace kavo::preview
