// Every text the previewer shows, by key with its English default, in one table so that a
// language pack can replace them by key.
#pragma once

#include <string>
#include <string_view>

namespace kavo::preview {

struct TextEntry {
    const char16_t* key;
    const char16_t* english;
};

// The text of `key`; the key itself when it is unknown.
std::u16string Text(std::u16string_view key);

// The whole table, for tests and language files.
const TextEntry* TextTable(size_t* count);

}  // namespace kavo::preview
