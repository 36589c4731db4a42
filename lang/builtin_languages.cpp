/*
 * Creates the object of a built-in language and fills its tables by running the compiled-in
 * language file through the same decoder, parser and loader that a user's language file goes
 * through.
 */
#include "lang/builtin_languages.h"

#include "lang/language_file.h"

namespace kavo {

void CBuiltInUI::LoadBuiltInTexts() {
    LoadLanguage(LanguageFile::FromBytes(BuiltInLanguageBytes(language_)), *this);
}

std::unique_ptr<CBuiltInUI> MakeBuiltInLanguage(BuiltInLanguage language) {
    switch (language) {
        case BuiltInLanguage::kGerman:
            return std::make_unique<CDeUI>();
        case BuiltInLanguage::kFrench:
            return std::make_unique<CFrUI>();
        case BuiltInLanguage::kJapanese:
            return std::make_unique<CJaUI>();
        case BuiltInLanguage::kTraditionalChinese:
            return std::make_unique<CZh0UI>();
        case BuiltInLanguage::kSimplifiedChinese:
            return std::make_unique<CZhUI>();
    }
    // Reached only for a value that is none of the five enumerators, such as a cast from an
    // out-of-range byte; the caller then gets null.
    return nullptr;
}

}  // namespace kavo
