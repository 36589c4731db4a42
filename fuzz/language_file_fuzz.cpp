// The language-file reader on arbitrary bytes: decoding by byte-order mark (or an ANSI code
// page), sections, keys, escapes, and loading every table of a language object, then the
// lookups a window makes, each giving a value the language may show or the English text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "lang/language_file.h"
#include "lang/language_keys.h"
#include "lang/localize.h"
#include "lang/ui_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    const std::span<const uint8_t> bytes(data, size);
    const kavo::LanguageFile file = kavo::LanguageFile::FromBytes(bytes);
    kavo::CMUI language;
    kavo::LoadLanguage(file, language);
    for (const kavo::LanguageKey& k : kavo::LanguageKeys()) {
        if (k.target == kavo::KeyTarget::kCommand) {
            (void)kavo::MenuItemText(language, k.id, k.english);
        }
        (void)language.RibbonText(k.id);
        (void)language.ItemText(k.id);
        (void)kavo::DialogText(language, k.id);
        if (k.text_key) {
            // What a language hands out is a value it may show, or the English text.
            const std::u16string text = language.TextByKey(k.text_key, k.english);
            if (text != k.english && !kavo::UsableValue(text)) {
                __builtin_trap();
            }
        }
        if (k.target == kavo::KeyTarget::kCommand) {
            const std::u16string text = language.CommandText(k.id, k.english);
            if (text != k.english && !kavo::UsableValue(text)) {
                __builtin_trap();
            }
        }
    }
    for (const kavo::LanguageFile::Section& s : file.Sections()) {
        for (const kavo::LanguageFile::Entry& e : s.entries) {
            (void)language.TextByKey(e.key, e.value);
            (void)kavo::FormatDirectives(e.value);
        }
    }
    return 0;
}
