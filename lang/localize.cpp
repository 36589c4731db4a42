/*
 * Decides, without touching any window, which translated text a popup item, menu command or dialog
 * control gets. Each lookup passes the sentinel kAbsent as its fallback, so that a miss comes back
 * as nullopt and the caller leaves the text unchanged.
 */
#include "lang/localize.h"

#include "lang/language_keys.h"

namespace kavo {

namespace {
// A lookup that tells "absent" from a text: the fallback is a string no translation holds.
constexpr char16_t kAbsent[] = u"\x1F<absent>";

std::optional<std::u16string> Found(std::u16string text) {
    if (text == kAbsent) {
        return std::nullopt;
    }
    return text;
}
}  // namespace

std::optional<uint16_t> PopupLookupId(int depth, uint16_t first_command_id) {
    // The second test keeps the subtraction from wrapping: depth 3 with id 1 would give 65535,
    // while depth 2 with id 1001 gives 1000.
    if (depth < 1 || depth > 3 || first_command_id < depth - 1) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(first_command_id - (depth - 1));
}

std::optional<std::u16string> PopupItemText(const CMUI& language, int depth, uint16_t first_id) {
    const std::optional<uint16_t> id = PopupLookupId(depth, first_id);
    if (!id) {
        return std::nullopt;
    }
    return Found(language.PopupText(*id, kAbsent));
}

std::optional<std::u16string> MenuItemText(const CMUI& language,
                                           uint16_t id,
                                           std::u16string_view current) {
    const LanguageKey* key = CommandKeyOf(id);
    // Ids with no key, or whose key is no placeholder, always go on to the lookup.
    if (key && key->placeholder && current != key->english) {
        return std::nullopt;
    }
    std::optional<std::u16string> text = Found(language.CommandText(id, kAbsent));
    if (!text) {
        return std::nullopt;
    }
    // For current "Open\tCtrl+O" and translation "Ouvrir", the result is "Ouvrir\tCtrl+O".
    const size_t tab = current.find(u'\t');
    if (text->find(u'\t') == std::u16string::npos && tab != std::u16string_view::npos) {
        *text += current.substr(tab);
    }
    return text;
}

std::optional<std::u16string> DialogText(const CMUI& language, uint16_t id) {
    return Found(language.TextById(id, kAbsent));
}

}  // namespace kavo
