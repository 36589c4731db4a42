#include "service/service_texts.h"

#include <cstddef>

namespace kavo::service {

namespace {

constexpr size_t kCount = sizeof kServiceTexts / sizeof kServiceTexts[0];
static_assert(kCount == static_cast<size_t>(Txt::kLogFollowEnded) + 1);

// T() finds a text by its place: every entry stands at the place of its id.
constexpr bool EveryEntryAtItsPlace() {
    for (size_t i = 0; i < kCount; ++i) {
        if (static_cast<size_t>(kServiceTexts[i].id) != i) {
            return false;
        }
    }
    return true;
}
static_assert(EveryEntryAtItsPlace());

}  // namespace

std::u16string T(Txt id) {
    return Tr(kServiceTexts[static_cast<size_t>(id)].text);
}

const char16_t* Key(Txt id) {
    return kServiceTexts[static_cast<size_t>(id)].text.key;
}

}  // namespace kavo::service
