/*
 * Looks up each previewer text by key in the kTexts table.
 */
#include "previewer/texts.h"

namespace kavo::preview {

std::u16string Text(std::u16string_view key) {
    return TrFromTable(kTexts, key);
}

}  // namespace kavo::preview
