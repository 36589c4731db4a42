#include "indexer/launcher_texts.h"

#include <cstddef>

namespace kavo {

namespace {

constexpr size_t kCount = sizeof kLauncherTexts / sizeof kLauncherTexts[0];
static_assert(kCount == static_cast<size_t>(LauncherText::kServerClientTimeout) + 1);

// Entry() finds a text by its place: every entry stands at the place of its id.
constexpr bool EveryEntryAtItsPlace() {
    for (size_t i = 0; i < kCount; ++i) {
        if (static_cast<size_t>(kLauncherTexts[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(EveryEntryAtItsPlace());

const LauncherTextEntry& Entry(LauncherText id) {
    return kLauncherTexts[static_cast<size_t>(id)];
}

}  // namespace

std::u16string Text(LauncherText id) {
    return Tr(Entry(id).text);
}

const char16_t* TextKey(LauncherText id) {
    return Entry(id).text.key;
}

}  // namespace kavo
