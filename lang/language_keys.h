// The keys of a language file and what each one translates: one fixed table pairing every
// (section, key) with the menu command, popup, toolbar button, dialog or control id, text key
// or ribbon command that carries it, and the English text it stands for.
//
// The key spellings are those of the file format and stay as they are, misspellings
// included ("check_for_udpates", "modofied_date", "search.go_backword"): language files in
// use are written with them.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "lang/ui_text.h"

namespace kavo {

enum class KeyTarget : uint8_t {
    kCommand,   // menu and context-menu items: the command table
    kPopup,     // popup titles: the popup table, and the text key "menu.<key>"
    kItem,      // toolbar buttons: the item table
    kMenuHelp,  // status-bar help of menu items: the text key "MNUHLP_<id>"
    kId,        // dialog titles and control captions: the id table
    kText,      // messages and labels: the text table, under `text_key`
    kRibbon,    // ribbon texts "label|tooltip title|description", by ribbon command id
};

struct LanguageKey {
    const char16_t* section;
    const char16_t* key;
    KeyTarget target;
    uint16_t id = 0;                     // the id it translates (all targets but kText)
    uint16_t id2 = 0;                    // a second id carrying the same text, 0 when none
    const char16_t* text_key = nullptr;  // kText
    const char16_t* english = nullptr;   // the English text (menu texts without shortcut)
    // A command item that stands for an empty list ("(Empty)"): LocalizeMenu translates it
    // only while it still shows the English placeholder, never a filled list entry.
    bool placeholder = false;
};

// Every key a language file may hold, in file order (menu, context_menu, toolbar,
// menuhelp, the dialog sections, the text sections, ribbon).
std::span<const LanguageKey> LanguageKeys();

// The section of a language file whose every key=value is a text key and its text
// ("MSG.BUILDING_DATABASE=..."): for texts outside the fixed lists, any program's keys.
inline constexpr char16_t kTextSection[] = u"text";
// The META-INF section and its key naming the language.
inline constexpr char16_t kMetaSection[] = u"META-INF";
inline constexpr char16_t kLanguageNameKey[] = u"language_name";

// The texts of the main window beyond the fixed lists, with their English: a language file
// translates them in its [text] section, by text key.
std::span<const TextEntry> ExtraTexts();

// The text key of a popup title ("menu.file"), of a menu help text ("MNUHLP_40011") and of
// a ribbon value ("ribbon.command.go_back", the whole "label|title|description").
std::u16string PopupTextKey(std::u16string_view key);
std::u16string RibbonTextKey(std::u16string_view key);
std::u16string MenuHelpTextKey(uint16_t id);

// The key of the command table that translates menu command `id`; null when none.
const LanguageKey* CommandKeyOf(uint16_t id);

}  // namespace kavo
