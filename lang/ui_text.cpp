#include "lang/ui_text.h"

namespace kavo {

namespace {
std::unique_ptr<CMUI>& LanguageSlot() {
    static std::unique_ptr<CMUI> language;
    return language;
}
}  // namespace

std::u16string CMUI::CommandText(uint16_t id, std::u16string_view fallback) const {
    const auto it = commands_.find(id);
    return it == commands_.end() ? std::u16string(fallback) : it->second;
}

std::u16string CMUI::TextByKey(std::u16string_view key, std::u16string_view fallback) const {
    const auto it = texts_.find(key);
    return it == texts_.end() ? std::u16string(fallback) : it->second;
}

void SetCurrentLanguage(std::unique_ptr<CMUI> language) {
    LanguageSlot() = std::move(language);
}

const CMUI* CurrentLanguage() {
    return LanguageSlot().get();
}

std::u16string Tr(std::u16string_view key, std::u16string_view english) {
    const CMUI* l = CurrentLanguage();
    return l ? l->TextByKey(key, english) : std::u16string(english);
}

std::u16string TrCommand(uint16_t id, std::u16string_view english) {
    const CMUI* l = CurrentLanguage();
    return l ? l->CommandText(id, english) : std::u16string(english);
}

}  // namespace kavo
