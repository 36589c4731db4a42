/*
 * Checks each built-in language in kBuiltInLanguages. Its bytes parse into a LanguageFile with a
 * language name and a usable value for every key in LanguageKeys and every translated program
 * text, each keeping the directives of its English text. Every section and key in the file must be
 * one that those tables know. The object from MakeBuiltInLanguage starts empty and hands out
 * translations once LoadBuiltInTexts has run. NameOf supplies the suffix of each instantiated
 * test's name.
 */
#include "lang/builtin_languages.h"

#include <gtest/gtest.h>

#include "base/text.h"
#include "lang/language_file.h"
#include "lang/language_keys.h"
#include "tests/lang/program_texts.h"

namespace kavo {
namespace {

// Used only to name the instantiated tests; the return after the switch keeps the function well
// formed for a value outside the listed cases.
const char* NameOf(BuiltInLanguage l) {
    switch (l) {
        case BuiltInLanguage::kGerman:
            return "de";
        case BuiltInLanguage::kFrench:
            return "fr";
        case BuiltInLanguage::kJapanese:
            return "ja";
        case BuiltInLanguage::kTraditionalChinese:
            return "zh-TW";
        case BuiltInLanguage::kSimplifiedChinese:
            return "zh-CN";
    }
    return "?";
}

// The number of mnemonics of a menu text ("&&" is a literal '&').
int Mnemonics(std::u16string_view text) {
    int n = 0;
    // Walks the text two characters at a time. On each '&' it counts one unless the next character
    // is also '&', then skips that next character. So "&&File" counts 0 and "&File &Edit" counts
    // 2. A lone '&' at the very end is not counted, because the loop stops one short of the end.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            n += text[i + 1] != u'&' ? 1 : 0;
            ++i;
        }
    }
    return n;
}

class BuiltInLanguageTest : public testing::TestWithParam<BuiltInLanguage> {};

TEST_P(BuiltInLanguageTest, HasEveryKeyWithTheEnglishDirectives) {
    const LanguageFile f = LanguageFile::FromBytes(BuiltInLanguageBytes(GetParam()));
    EXPECT_FALSE(f.Value(kMetaSection, kLanguageNameKey).empty());
    for (const LanguageKey& k : LanguageKeys()) {
        const std::u16string value = f.Value(k.section, k.key);
        SCOPED_TRACE(Utf16ToUtf8(k.section) + "/" + Utf16ToUtf8(k.key));
        EXPECT_TRUE(UsableValue(value));
        EXPECT_TRUE(SameDirectives(value, k.english)) << Utf16ToUtf8(value);
        // Only menu commands and popups whose English text has a mnemonic must keep exactly one in
        // the translation; other targets are not checked for mnemonics.
        const bool menu = k.target == KeyTarget::kCommand || k.target == KeyTarget::kPopup;
        if (menu && Mnemonics(k.english) > 0) {
            EXPECT_EQ(Mnemonics(value), 1) << Utf16ToUtf8(value);
        }
    }
}

TEST_P(BuiltInLanguageTest, HasEveryProgramTextWithTheEnglishDirectives) {
    // Every program's table, the main window's beyond the fixed lists included: each text
    // shown where a language is chosen is translated, with the directives of its English
    // text in the same order, and the language object hands that translation out.
    const LanguageFile f = LanguageFile::FromBytes(BuiltInLanguageBytes(GetParam()));
    // The object's lookups are compared with the raw file values, so any difference between
    // LanguageFile::Value and what LoadBuiltInTexts stores fails here.
    std::unique_ptr<CBuiltInUI> l = MakeBuiltInLanguage(GetParam());
    l->LoadBuiltInTexts();
    for (const ProgramTexts& p : AllProgramTexts()) {
        for (const TextEntry& e : p.translated) {
            const std::u16string value = f.Value(kTextSection, e.key);
            SCOPED_TRACE(std::string(p.program) + ": " + Utf16ToUtf8(e.key));
            EXPECT_TRUE(UsableValue(value));
            EXPECT_TRUE(SameDirectives(value, e.english)) << Utf16ToUtf8(value);
            EXPECT_EQ(l->TextByKey(e.key, e.english), value);
        }
    }
}

TEST_P(BuiltInLanguageTest, EverySectionAndKeyIsKnown) {
    // A misspelt key in a built-in file would silently stay English.
    const LanguageFile f = LanguageFile::FromBytes(BuiltInLanguageBytes(GetParam()));
    for (const LanguageFile::Section& s : f.Sections()) {
        for (const LanguageFile::Entry& e : s.entries) {
            // The language name in the meta section is the one entry outside the key tables, so
            // known starts true for it alone.
            bool known = s.name == kMetaSection && e.key == kLanguageNameKey;
            for (const LanguageKey& k : LanguageKeys()) {
                known = known || (s.name == k.section && e.key == k.key);
            }
            // A text of a program that chooses no language would never be shown.
            for (const ProgramTexts& p : AllProgramTexts()) {
                for (const TextEntry& t : p.translated) {
                    known = known || (s.name == kTextSection && e.key == t.key);
                }
            }
            EXPECT_TRUE(known) << Utf16ToUtf8(s.name) << "/" << Utf16ToUtf8(e.key);
        }
    }
}

TEST_P(BuiltInLanguageTest, LoadsThroughTheLanguageObject) {
    std::unique_ptr<CBuiltInUI> l = MakeBuiltInLanguage(GetParam());
    ASSERT_TRUE(l);
    // A fresh object holds no entries, so each lookup below can differ from its English fallback
    // only because LoadBuiltInTexts filled it.
    EXPECT_EQ(l->EntryCount(), 0u);
    l->LoadBuiltInTexts();
    EXPECT_NE(l->CommandText(40005, u"&Open"), u"&Open");
    EXPECT_NE(l->TextByKey(u"COL.PATH", u"Path"), u"Path");
    EXPECT_NE(l->TextById(2), u"<UNKNOWN>");
    EXPECT_NE(l->ItemText(40004), nullptr);
    EXPECT_TRUE(l->RibbonText(80));
}

INSTANTIATE_TEST_SUITE_P(All,
                         BuiltInLanguageTest,
                         testing::ValuesIn(kBuiltInLanguages),
                         [](const testing::TestParamInfo<BuiltInLanguage>& info) {
                             std::string n = NameOf(info.param);
                             // Test names may hold only letters, digits and '_', so "zh-TW"
                             // becomes "zh_TW".
                             std::replace(n.begin(), n.end(), '-', '_');
                             return n;
                         });

}  // namespace
}  // namespace kavo
