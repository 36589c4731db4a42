#include "tests/lang/program_texts.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "base/text.h"
#include "lang/language_keys.h"
#include "lang/ui_text.h"

namespace kavo {
namespace {

// A language file has one [text] section for every program, and keys are compared with
// their first part taken without case: one key must always mean one English text, or a
// translation written for one program would show in another's place.
TEST(ProgramTexts, OneKeyOneEnglishTextAcrossPrograms) {
    struct Seen {
        std::string program;
        std::u16string english;
    };
    std::map<std::u16string, Seen> seen;
    const auto add = [&seen](const std::string& program, std::u16string_view key,
                             std::u16string_view english) {
        SCOPED_TRACE(program + ": " + Utf16ToUtf8(key));
        EXPECT_FALSE(key.empty());
        EXPECT_FALSE(english.empty());
        const auto [it, added] =
            seen.emplace(NormalizeTextKey(key), Seen{program, std::u16string(english)});
        if (!added) {
            EXPECT_NE(it->second.program, program) << "listed twice";
            EXPECT_EQ(Utf16ToUtf8(it->second.english), Utf16ToUtf8(english))
                << "also in " << it->second.program;
        }
    };
    // The text keys that the fixed lists of a language file fill.
    for (const LanguageKey& k : LanguageKeys()) {
        if (k.target == KeyTarget::kText) {
            add("main window", k.text_key, k.english);
        }
    }
    for (const ProgramTexts& p : AllProgramTexts()) {
        for (const TextEntry& e : p.translated) {
            add(p.program, e.key, e.english);
        }
        for (const TextEntry& e : p.english_only) {
            add(p.program, e.key, e.english);
        }
    }
    // The keys derived from the fixed lists belong to them alone.
    for (const LanguageKey& k : LanguageKeys()) {
        std::u16string derived;
        if (k.target == KeyTarget::kPopup) {
            derived = PopupTextKey(k.key);
        } else if (k.target == KeyTarget::kMenuHelp) {
            derived = MenuHelpTextKey(k.id);
        } else if (k.target == KeyTarget::kRibbon) {
            derived = RibbonTextKey(k.key);
        } else {
            continue;
        }
        EXPECT_EQ(seen.count(NormalizeTextKey(derived)), 0u) << Utf16ToUtf8(derived);
    }
}

}  // namespace
}  // namespace kavo
