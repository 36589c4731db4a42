/*
 * Tests how a language is chosen from a setting. SelectLanguage turns a stored value and file into
 * a built-in language object, a CMUI loaded from a file, or null for English. Value 0 follows the
 * system locale, and FindLanguageFile then searches the program folder and its lang subfolder.
 * LanguageList builds the choices shown to the user, fixed entries then files found.
 * SettingOfChoice and ChoiceOfSetting convert between a list index and a stored setting.
 * FakeSystem answers every LanguageSystem call from a fixed locale and an in-memory map of files.
 */
#include "lang/language_select.h"

#include <gtest/gtest.h>

#include <map>

#include "base/case_map.h"
#include "base/text.h"
#include "lang/builtin_languages.h"

namespace kavo {
namespace {

// FakeSystem::FileNames cuts this prefix off stored paths, so the trailing backslash keeps the
// listed names free of a leading separator.
constexpr char16_t kFolder[] = u"C:\\Kavo\\";

// Files by full path (compared without case) and a locale.
class FakeSystem : public LanguageSystem {
  public:
    // The defaults give the en-US locale, which the last SystemDefault case shows leads to English
    // (null).
    uint32_t lcid = 0x0409;
    std::u16string language = u"en";
    std::u16string country = u"US";
    std::map<std::u16string, std::string> files;  // lower-cased path -> bytes

    // Paths are stored lower-cased so every lookup ignores case, which the mixed-case paths in the
    // cases rely on; adding the same path twice replaces its bytes.
    void Add(const std::u16string& path, std::string bytes) { files[Lower(path)] = bytes; }

    uint32_t SystemDefaultLcid() const override { return lcid; }
    std::u16string LanguageName(uint32_t) const override { return language; }
    std::u16string CountryName(uint32_t) const override { return country; }
    bool FileExists(const std::u16string& path) const override {
        return files.count(Lower(path)) != 0;
    }
    // Lists only files directly in the folder. A remainder that still holds a backslash lies in a
    // subfolder and is skipped. Names come back lower-cased, e.g. c:\kavo\lang.de.ini gives
    // lang.de.ini.
    std::vector<std::u16string> FileNames(const std::u16string& folder) const override {
        std::vector<std::u16string> names;
        const std::u16string f = Lower(folder);
        for (const auto& [path, bytes] : files) {
            if (StartsWith(path, f) && path.find(u'\\', f.size()) == std::u16string::npos) {
                names.push_back(path.substr(f.size()));
            }
        }
        return names;
    }
    // Missing files give nullopt; otherwise the stored bytes are returned as a byte vector.
    std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path) const override {
        const auto it = files.find(Lower(path));
        if (it == files.end()) {
            return std::nullopt;
        }
        return std::vector<uint8_t>(it->second.begin(), it->second.end());
    }
};

// The language name and [msg] ready_status both carry the given name, so Ready reports which file
// was loaded.
std::string FileNamed(std::string_view name) {
    return "[META-INF]\r\nlanguage_name=" + std::string(name) +
           "\r\n[msg]\r\nready_status=" + std::string(name) + "\r\n";
}

// A null result means English and is shown as "(English)"; otherwise the loaded ready_status text
// is shown.
std::string Ready(const std::unique_ptr<CMUI>& l) {
    return l ? Utf16ToUtf8(l->TextByKey(u"MSG.READY_STATUS", u"Ready")) : "(English)";
}

TEST(SelectLanguage, ByValue) {
    FakeSystem system;
    system.Add(u"C:\\Kavo\\lang\\lang.xx.ini", FileNamed("Xx"));
    const std::string de = Ready(SelectLanguage(2, u"", kFolder, system));
    EXPECT_NE(de, "Ready");
    struct Case {
        int64_t value;
        const char16_t* file;
        bool is_english;
    };
    // Values 2 to 6 give a language without any file, and 1 and -1 give English. Values 7 and 9
    // load the named file, found without regard to case. Either one falls back to English when
    // that file is missing or no file is named.
    const Case cases[] = {{1, u"", true},
                          {2, u"", false},
                          {3, u"", false},
                          {4, u"", false},
                          {5, u"", false},
                          {6, u"", false},
                          {7, u"lang\\lang.xx.ini", false},
                          {9, u"LANG\\LANG.XX.INI", false},
                          {7, u"lang\\lang.missing.ini", true},
                          {7, u"", true},
                          {-1, u"", true}};
    for (const Case& c : cases) {
        std::unique_ptr<CMUI> l = SelectLanguage(c.value, c.file, kFolder, system);
        EXPECT_EQ(l == nullptr, c.is_english) << c.value;
    }
    EXPECT_EQ(Ready(SelectLanguage(7, u"lang\\lang.xx.ini", kFolder, system)), "Xx");
    EXPECT_TRUE(dynamic_cast<CJaUI*>(SelectLanguage(4, u"", kFolder, system).get()));
    EXPECT_TRUE(dynamic_cast<CZh0UI*>(SelectLanguage(5, u"", kFolder, system).get()));
}

TEST(SelectLanguage, SystemDefault) {
    struct Case {
        uint32_t lcid;
        const char16_t* language;
        const char16_t* country;
        std::vector<std::u16string> files;  // in the fake file system
        const char* expected;               // built-in class or the file's language name
    };
    // A built-in class for the locale's language wins even when a lang.de-DE.ini exists. zh-TW and
    // zh-HK both get CZh0UI, and zh-CN gets CZhUI. For other languages the expected text is the
    // language name written into the file that was found.
    const Case cases[] = {
        {0x0407, u"de", u"DE", {u"C:\\Kavo\\lang.de-DE.ini"}, "CDeUI"},
        {0x0C07, u"de", u"AT", {}, "CDeUI"},
        {0x040C, u"fr", u"FR", {}, "CFrUI"},
        {0x0411, u"ja", u"JP", {}, "CJaUI"},
        {0x0804, u"zh", u"CN", {}, "CZhUI"},
        {0x0404, u"zh", u"TW", {}, "CZh0UI"},
        {0x0C04, u"zh", u"HK", {}, "CZh0UI"},
        {0x0413, u"nl", u"NL", {u"C:\\Kavo\\lang.nl-NL.ini", u"C:\\Kavo\\lang.nl.ini"}, "nl-NL"},
        {0x0413,
         u"nl",
         u"NL",
         {u"C:\\Kavo\\lang\\lang.nl-NL.ini", u"C:\\Kavo\\lang.nl.ini"},
         "nl-NL"},
        {0x0413, u"nl", u"NL", {u"C:\\Kavo\\lang\\lang.nl.ini", u"C:\\Kavo\\lang.nl-BE.ini"}, "nl"},
        {0x0413, u"nl", u"NL", {u"C:\\Kavo\\lang.de.ini"}, "(English)"},
        {0x0409, u"en", u"US", {}, "(English)"},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.lcid = c.lcid;
        system.language = c.language;
        system.country = c.country;
        for (const std::u16string& f : c.files) {
            // Each file's language name is the tag in its own name. For
            // C:\Kavo\lang\lang.nl-NL.ini, start falls just after the first "lang." and dot is the
            // last '.', giving nl-NL.
            const size_t dot = f.rfind(u'.');
            const size_t start = f.find(u"lang.") + 5;
            system.Add(f, FileNamed(Utf16ToUtf8(f.substr(start, dot - start))));
        }
        std::unique_ptr<CMUI> l = SelectLanguage(0, u"", kFolder, system);
        std::string got = Ready(l);
        // Built-in results are named by their class through dynamic_cast; a file-loaded CMUI keeps
        // the ready text taken from its file.
        if (dynamic_cast<CDeUI*>(l.get())) {
            got = "CDeUI";
        } else if (dynamic_cast<CFrUI*>(l.get())) {
            got = "CFrUI";
        } else if (dynamic_cast<CJaUI*>(l.get())) {
            got = "CJaUI";
        } else if (dynamic_cast<CZhUI*>(l.get())) {
            got = "CZhUI";
        } else if (dynamic_cast<CZh0UI*>(l.get())) {
            got = "CZh0UI";
        }
        EXPECT_EQ(got, c.expected) << std::hex << c.lcid;
    }
}

// The lookup order for a locale without a built-in language (nl-NL): lang.nl-NL.ini in the
// program folder, then in its lang\ subfolder, then lang.nl.ini in the same two places.
TEST(FindLanguageFile, TriesTheFullTagThenTheLanguageInBothFolders) {
    struct Case {
        const char16_t* country;
        std::vector<std::u16string> files;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"NL",
         {u"C:\\Kavo\\lang.nl-NL.ini", u"C:\\Kavo\\lang\\lang.nl-NL.ini", u"C:\\Kavo\\lang.nl.ini"},
         u"C:\\Kavo\\lang.nl-NL.ini"},
        {u"NL",
         {u"C:\\Kavo\\lang\\lang.nl-NL.ini", u"C:\\Kavo\\lang.nl.ini"},
         u"C:\\Kavo\\lang\\lang.nl-NL.ini"},
        {u"NL",
         {u"C:\\Kavo\\lang.nl.ini", u"C:\\Kavo\\lang\\lang.nl.ini", u"C:\\Kavo\\lang.nl-BE.ini"},
         u"C:\\Kavo\\lang.nl.ini"},
        {u"NL", {u"C:\\Kavo\\lang\\lang.nl.ini"}, u"C:\\Kavo\\lang\\lang.nl.ini"},
        {u"BE", {u"C:\\Kavo\\lang.nl-NL.ini"}, u""},
        {u"",
         {u"C:\\Kavo\\lang.nl-.ini", u"C:\\Kavo\\lang\\lang.nl.ini"},
         u"C:\\Kavo\\lang\\lang.nl.ini"},
        {u"NL", {u"C:\\Kavo\\Lang.NL.ini"}, u"C:\\Kavo\\lang.nl.ini"},
        {u"NL", {}, u""},
    };
    for (const Case& c : cases) {
        FakeSystem system;
        system.lcid = 0x0413;
        system.language = u"nl";
        system.country = c.country;
        for (const std::u16string& f : c.files) {
            system.Add(f, FileNamed("x"));
        }
        // Compared as UTF-8 so that a failure prints readable paths.
        EXPECT_EQ(Utf16ToUtf8(FindLanguageFile(kFolder, system)), Utf16ToUtf8(c.expected))
            << Utf16ToUtf8(c.country) << " " << c.files.size();
    }
}

TEST(LanguageList, FixedEntriesThenFiles) {
    FakeSystem system;
    system.Add(u"C:\\Kavo\\lang.de.ini", FileNamed("Deutsch"));
    system.Add(u"C:\\Kavo\\lang\\lang.nl.ini", "\xEF\xBB\xBF" + FileNamed("Nederlands"));
    // other.ini does not match lang.*.ini and lang..ini has an empty tag, so neither is listed.
    // The UTF-8 mark before the nl file is decoded away before its name is read.
    system.Add(u"C:\\Kavo\\lang\\other.ini", FileNamed("No"));
    system.Add(u"C:\\Kavo\\lang\\lang..ini", FileNamed("No"));
    const std::vector<LanguageChoice> list = LanguageList(kFolder, system);
    std::vector<std::string> shown;
    for (const LanguageChoice& c : list) {
        shown.push_back(Utf16ToUtf8(c.text) + "|" + Utf16ToUtf8(c.file) + "|" +
                        Utf16ToUtf8(c.name));
    }
    // Seven fixed entries with no file come first. Then each file follows as its language name
    // plus its file name in parentheses, with the path relative to the program folder.
    EXPECT_EQ(shown,
              (std::vector<std::string>{"System Default||", "English||", "Deutsch||",
                                        "Fran\xC3\xA7"
                                        "ais||",
                                        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E||",
                                        "\xE6\xAD\xA3\xE9\xAB\x94\xE4\xB8\xAD\xE6\x96\x87||",
                                        "\xE7\xAE\x80\xE4\xBD\x93\xE4\xB8\xAD\xE6\x96\x87||",
                                        "Deutsch(lang.de.ini)|lang.de.ini|Deutsch",
                                        "Nederlands(lang.nl.ini)|lang\\lang.nl.ini|Nederlands"}));
    // Index 8 is the nl file, so its setting holds value 8 and the file path relative to the
    // program folder.
    const LanguageSetting s = SettingOfChoice(list, 8);
    EXPECT_EQ(s.language, 8);
    EXPECT_EQ(s.language_file, u"lang\\lang.nl.ini");
    // A fixed entry stores no file.
    EXPECT_EQ(SettingOfChoice(list, 3).language_file, u"");
    EXPECT_EQ(ChoiceOfSetting(list, 3, u""), 3u);
    // For a file setting the index is found by the stored path, compared without case; a file no
    // longer in the list falls back to index 0, System Default.
    EXPECT_EQ(ChoiceOfSetting(list, 9, u"LANG\\lang.NL.ini"), 8u);
    EXPECT_EQ(ChoiceOfSetting(list, 9, u"lang\\gone.ini"), 0u);
    // The setting made from the list loads the same nl file again through SelectLanguage.
    EXPECT_EQ(Ready(SelectLanguage(s.language, s.language_file, kFolder, system)), "Nederlands");
}

}  // namespace
}  // namespace kavo
