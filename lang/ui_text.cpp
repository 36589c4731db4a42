/*
 * Holds a language's tables and the process-wide current language, and answers each lookup with a
 * translation or the caller's English text. Each translated string is moved once into the deque
 * store_, and the tables hold only views into it, so views and ItemText pointers stay valid while
 * the language object lives. Key lookups normalize the key and accept a translation only when its
 * directives match those of the English text.
 */
#include "lang/ui_text.h"

#include "base/case_map.h"

namespace kavo {

namespace {
// Replacing the language destroys the previous object, and with it every view and ItemText pointer
// taken from it.
std::unique_ptr<CMUI>& LanguageSlot() {
    static std::unique_ptr<CMUI> language;
    return language;
}

bool IsConversion(char16_t c) {
    switch (c) {
        case u's':
        case u'c':
        case u'd':
        case u'i':
        case u'u':
        case u'x':
        case u'X':
            return true;
        default:
            return false;
    }
}
}  // namespace

std::vector<std::u16string> FormatDirectives(std::u16string_view text, size_t* widest) {
    // The same reading as FormatArgs: flags "-" and "0", a width, l/h modifiers and I64.
    std::vector<std::u16string> directives;
    size_t max_width = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'%') {
            continue;
        }
        ++i;
        if (i < text.size() && text[i] == u'%') {
            continue;
        }
        // Example: "%-08ld of %I64u%%" yields "ld" and "I64u" with widest 8. Flags and width are
        // dropped from each directive, so "%5d" and "%d" compare equal.
        while (i < text.size() && (text[i] == u'-' || text[i] == u'0')) {
            ++i;
        }
        size_t width = 0;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            // Past 64 the width stops growing, so it never exceeds 649 and cannot overflow, yet it
            // stays above the limit that SameDirectives rejects.
            width = width > kMaxDirectiveWidth ? width : width * 10 + (text[i] - u'0');
            ++i;
        }
        const size_t modifiers = i;
        while (i < text.size() && (text[i] == u'l' || text[i] == u'h')) {
            ++i;
        }
        if (text.substr(i, 3) == u"I64") {
            i += 3;
        }
        if (i >= text.size()) {
            break;
        }
        // Other letters, f or p for example, add no directive and take no part in the comparison.
        if (!IsConversion(text[i])) {
            continue;  // written as it stands; takes no argument
        }
        max_width = std::max(max_width, width);
        directives.emplace_back(text.substr(modifiers, i - modifiers + 1));
    }
    if (widest) {
        *widest = max_width;
    }
    return directives;
}

bool SameDirectives(std::u16string_view translation, std::u16string_view english) {
    size_t widest = 0;
    const std::vector<std::u16string> t = FormatDirectives(translation, &widest);
    // Only the translation's width is checked. Order matters because the vectors are compared
    // element by element, so "%s %d" cannot stand for "%d %s".
    return widest <= kMaxDirectiveWidth && t == FormatDirectives(english);
}

std::u16string NormalizeTextKey(std::u16string_view key) {
    std::u16string k(key);
    const size_t dot = k.find(u'.');
    // With no '.', the whole key goes through UpperUnit. The part after the dot keeps its case, so
    // "msg.Foo" and "MSG.foo" are different keys.
    for (size_t i = 0; i < k.size() && i < dot; ++i) {
        k[i] = UpperUnit(k[i]);
    }
    return k;
}

std::u16string_view CMUI::Keep(std::u16string text) {
    // deque::emplace_back never invalidates references to earlier elements, so views handed out
    // before this call stay valid.
    return store_.emplace_back(std::move(text));
}

void CMUI::Put(IdTable& table, uint16_t id, std::u16string_view text) {
    // A second text for the same id replaces the first in the table, while the old string stays in
    // store_ until the object dies.
    table.insert_or_assign(id, text);
}

std::optional<std::u16string_view> CMUI::Find(const IdTable& table, uint16_t id) {
    const auto it = table.find(id);
    if (it == table.end()) {
        return std::nullopt;
    }
    return it->second;
}

void CMUI::SetText(std::u16string_view key, std::u16string text) {
    // An empty text leaves any earlier entry for the key in place.
    if (!text.empty()) {
        texts_.insert_or_assign(NormalizeTextKey(key), Keep(std::move(text)));
    }
}

void CMUI::SetCommandText(uint16_t id, std::u16string text) {
    if (!text.empty()) {
        Put(commands_, id, Keep(std::move(text)));
    }
}

void CMUI::SetIdText(uint16_t id, std::u16string text) {
    if (!text.empty()) {
        Put(ids_, id, Keep(std::move(text)));
    }
}

void CMUI::SetPopupText(uint16_t id, std::u16string text) {
    if (!text.empty()) {
        Put(popups_, id, Keep(std::move(text)));
    }
}

void CMUI::SetItemText(uint16_t id, std::u16string text) {
    if (!text.empty()) {
        Put(items_, id, Keep(std::move(text)));
    }
}

void CMUI::SetRibbonText(uint16_t ribbon_id, std::u16string text) {
    if (!text.empty()) {
        Put(ribbon_, ribbon_id, Keep(std::move(text)));
    }
}

// Counts table entries, not stored strings: replaced texts still held in store_ are not counted.
size_t CMUI::EntryCount() const {
    return texts_.size() + commands_.size() + ids_.size() + popups_.size() + items_.size() +
           ribbon_.size();
}

std::u16string CMUI::CommandText(uint16_t id, std::u16string_view fallback) const {
    return std::u16string(Find(commands_, id).value_or(fallback));
}

std::u16string CMUI::TextByKey(std::u16string_view key, std::u16string_view fallback) const {
    const auto it = texts_.find(NormalizeTextKey(key));
    // Example: the translation "%s Dateien" for "%d files" has directive s against d, so the
    // English text is returned.
    if (it == texts_.end() || !SameDirectives(it->second, fallback)) {
        return std::u16string(fallback);
    }
    return std::u16string(it->second);
}

std::u16string CMUI::TextByKey(std::u16string_view key) const {
    const auto it = texts_.find(NormalizeTextKey(key));
    // No directive check is made here, and a missing key returns the key as written, not its
    // normalized form.
    return std::u16string(it == texts_.end() ? key : it->second);
}

std::u16string CMUI::TextById(uint16_t id, std::u16string_view fallback) const {
    return std::u16string(Find(ids_, id).value_or(fallback));
}

std::u16string CMUI::TextById(uint16_t id) const {
    return TextById(id, u"<UNKNOWN>");
}

std::u16string CMUI::PopupText(uint16_t id, std::u16string_view fallback) const {
    return std::u16string(Find(popups_, id).value_or(fallback));
}

const char16_t* CMUI::ItemText(uint16_t id) const {
    const std::optional<std::u16string_view> text = Find(items_, id);
    // Every stored text is a whole std::u16string, so its view ends at a terminating zero.
    return text ? text->data() : nullptr;
}

std::optional<RibbonTexts> CMUI::RibbonText(uint16_t ribbon_id) const {
    const std::optional<std::u16string_view> value = Find(ribbon_, ribbon_id);
    if (!value) {
        return std::nullopt;
    }
    RibbonTexts texts;
    std::u16string* parts[] = {&texts.label, &texts.tooltip_title, &texts.tooltip_description};
    std::u16string_view rest = *value;
    // Only the first two bars split: "Open|Open file|Opens a|b" gives "Open", "Open file" and
    // "Opens a|b". "Open" alone leaves both tooltip parts empty.
    for (size_t i = 0; i < 3; ++i) {
        const size_t bar = i < 2 ? rest.find(u'|') : std::u16string_view::npos;
        *parts[i] = std::u16string(rest.substr(0, bar));
        if (bar == std::u16string_view::npos) {
            break;
        }
        rest.remove_prefix(bar + 1);
    }
    return texts;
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

std::u16string Tr(const TextEntry& entry) {
    return Tr(entry.key, entry.english);
}

const TextEntry* FindTextEntry(std::span<const TextEntry> table, std::u16string_view key) {
    for (const TextEntry& e : table) {
        // This is an exact, case-sensitive match, unlike the normalized lookup in the language's
        // text table.
        if (key == e.key) {
            return &e;
        }
    }
    return nullptr;
}

std::u16string TrFromTable(std::span<const TextEntry> table, std::u16string_view key) {
    const TextEntry* e = FindTextEntry(table, key);
    return e ? Tr(*e) : std::u16string(key);
}

std::u16string TrCommand(uint16_t id, std::u16string_view english) {
    const CMUI* l = CurrentLanguage();
    return l ? l->CommandText(id, english) : std::u16string(english);
}

std::u16string TrById(uint16_t id, std::u16string_view english) {
    const CMUI* l = CurrentLanguage();
    return l ? l->TextById(id, english) : std::u16string(english);
}

}  // namespace kavo
