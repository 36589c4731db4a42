/*
 * Turns the Options/Language setting into a filled language object, finds a language file for the
 * system locale, builds the options dialog's language list and converts between list positions and
 * setting values. Every locale query and file access goes through LanguageSystem. SelectLanguage
 * uses BuiltIn for the five built-in languages and LoadFile with ExtLangUI::Load for files. List
 * positions 0-6 equal setting values 0-6, so SettingOfChoice and ChoiceOfSetting agree on the
 * fixed entries and match file entries by their path relative to the program folder.
 */
#include "lang/language_select.h"

#include "base/case_map.h"
#include "base/text.h"
#include "lang/builtin_languages.h"
#include "lang/language_keys.h"

namespace kavo {

namespace {

constexpr uint32_t kLcidChinesePrc = 2052;
constexpr uint32_t kLangChinese = 4;
constexpr uint32_t kLangGerman = 7;
constexpr uint32_t kLangFrench = 12;
constexpr uint32_t kLangJapanese = 17;

constexpr char16_t kLangSubfolder[] = u"lang\\";

// Their order is the order of setting values 0-6, and kFirstFileChoice equals their count, so the
// first file entry of the list sits at position 7.
const char16_t* const kFixedChoices[] = {u"System Default",
                                         u"English",
                                         u"Deutsch",
                                         u"Fran\u00E7ais",
                                         u"\u65E5\u672C\u8A9E",
                                         u"\u6B63\u9AD4\u4E2D\u6587",
                                         u"\u7B80\u4F53\u4E2D\u6587"};
constexpr int64_t kFirstFileChoice = 7;

// Null when the path is empty, the file is missing or it cannot be read; a readable file yields a
// language even when none of its values is usable.
std::unique_ptr<CMUI> LoadFile(const std::u16string& path, const LanguageSystem& system) {
    if (path.empty() || !system.FileExists(path)) {
        return nullptr;
    }
    auto language = std::make_unique<ExtLangUI>(path);
    if (!language->Load(system)) {
        return nullptr;
    }
    return language;
}

std::unique_ptr<CMUI> BuiltIn(BuiltInLanguage which) {
    std::unique_ptr<CMUI> language = MakeBuiltInLanguage(which);
    language->LoadBuiltInTexts();
    return language;
}

// A path relative to the program folder, or a full path as it is.
std::u16string InProgramFolder(std::u16string_view program_folder, std::u16string_view file) {
    // A drive path ("C:...") or a UNC path ("\\server...") is kept; anything else, such as
    // "lang\lang.de.ini", is appended to program_folder, which ends with '\'.
    const bool full = (file.size() >= 2 && file[1] == u':') || StartsWith(file, u"\\\\");
    return full ? std::u16string(file) : std::u16string(program_folder) + std::u16string(file);
}

}  // namespace

bool ExtLangUI::Load(const LanguageSystem& system) {
    const std::optional<std::vector<uint8_t>> bytes = system.ReadFile(path_);
    if (!bytes) {
        return false;
    }
    // The count of texts taken is not used: a readable file counts as loaded.
    LoadLanguage(LanguageFile::FromBytes(*bytes, system.Ansi()), *this);
    return true;
}

bool IsLanguageFileName(std::u16string_view name) {
    const std::u16string lower = Lower(name);
    // "lang." and ".ini" make 9 units, so the size test requires a tag of at least one unit;
    // "lang..ini" is rejected.
    return lower.size() > 9 && StartsWith(lower, u"lang.") && EndsWith(lower, u".ini");
}

std::u16string FindLanguageFile(std::u16string_view program_folder, const LanguageSystem& system) {
    const uint32_t lcid = system.SystemDefaultLcid();
    const std::u16string language = system.LanguageName(lcid);
    if (language.empty()) {
        return {};
    }
    const std::u16string country = system.CountryName(lcid);
    std::vector<std::u16string> tags;
    if (!country.empty()) {
        // The full tag such as "de-AT" is tried first, then the first two units of the language
        // name alone.
        tags.push_back(language + u"-" + country);
    }
    tags.push_back(language.substr(0, 2));
    const std::u16string folder(program_folder);
    for (const std::u16string& tag : tags) {
        // For "de" and "AT" the tries are lang.de-AT.ini, lang\lang.de-AT.ini, lang.de.ini and
        // lang\lang.de.ini, and the first existing file wins.
        for (const std::u16string& where : {folder, folder + kLangSubfolder}) {
            const std::u16string path = where + u"lang." + tag + u".ini";
            if (system.FileExists(path)) {
                return path;
            }
        }
    }
    return {};
}

std::unique_ptr<CMUI> SelectLanguage(int64_t language,
                                     std::u16string_view language_file,
                                     std::u16string_view program_folder,
                                     const LanguageSystem& system) {
    switch (language) {
        case 0: {
            const uint32_t lcid = system.SystemDefaultLcid();
            // The low 10 bits of an LCID are its primary language. The exact Chinese PRC locale is
            // tested first because 2052 & 0x3FF is 4, which would otherwise pick Traditional
            // Chinese.
            const uint32_t primary = lcid & 0x3FF;
            if (lcid == kLcidChinesePrc) {
                return BuiltIn(BuiltInLanguage::kSimplifiedChinese);
            }
            if (primary == kLangGerman) {
                return BuiltIn(BuiltInLanguage::kGerman);
            }
            if (primary == kLangFrench) {
                return BuiltIn(BuiltInLanguage::kFrench);
            }
            if (primary == kLangJapanese) {
                return BuiltIn(BuiltInLanguage::kJapanese);
            }
            if (primary == kLangChinese) {
                return BuiltIn(BuiltInLanguage::kTraditionalChinese);
            }
            // Any other locale looks for a language file; without one the result is null, meaning
            // English.
            return LoadFile(FindLanguageFile(program_folder, system), system);
        }
        case 1:
            return nullptr;
        case 2:
            return BuiltIn(BuiltInLanguage::kGerman);
        case 3:
            return BuiltIn(BuiltInLanguage::kFrench);
        case 4:
            return BuiltIn(BuiltInLanguage::kJapanese);
        case 5:
            return BuiltIn(BuiltInLanguage::kTraditionalChinese);
        case 6:
            return BuiltIn(BuiltInLanguage::kSimplifiedChinese);
        default:
            // Negative values and values from 7 up select a file; an empty file name means
            // English.
            if (language_file.empty()) {
                return nullptr;
            }
            return LoadFile(InProgramFolder(program_folder, language_file), system);
    }
}

std::vector<LanguageChoice> LanguageList(std::u16string_view program_folder,
                                         const LanguageSystem& system) {
    std::vector<LanguageChoice> list;
    for (const char16_t* text : kFixedChoices) {
        list.push_back({text, {}, {}});
    }
    const std::u16string folder(program_folder);
    for (const std::u16string_view sub :
         {std::u16string_view(), std::u16string_view(kLangSubfolder)}) {
        // Files of the program folder come first, then those of lang\; the relative path keeps the
        // "lang\" prefix so SelectLanguage can resolve it through InProgramFolder.
        for (const std::u16string& name : system.FileNames(folder + std::u16string(sub))) {
            if (!IsLanguageFileName(name)) {
                continue;
            }
            const std::u16string relative = std::u16string(sub) + name;
            std::u16string shown;
            // Each listed file is read and parsed whole just for its name; an unreadable file or
            // an unusable name leaves the name empty.
            if (const auto bytes = system.ReadFile(folder + relative)) {
                shown = LanguageFile::FromBytes(*bytes, system.Ansi())
                            .Value(kMetaSection, kLanguageNameKey);
                if (!UsableValue(shown)) {
                    shown.clear();
                }
            }
            // There is no space before the parenthesis, and a file without a name shows only
            // "(lang.xx.ini)".
            list.push_back({shown + u"(" + name + u")", relative, shown});
        }
    }
    return list;
}

LanguageSetting SettingOfChoice(const std::vector<LanguageChoice>& list, size_t position) {
    if (position >= list.size()) {
        // An out-of-range position gives the default setting, value 0 (System Default) with no
        // file.
        return {};
    }
    return {static_cast<int64_t>(position), list[position].file};
}

size_t ChoiceOfSetting(const std::vector<LanguageChoice>& list,
                       int64_t language,
                       std::u16string_view language_file) {
    // Fixed setting values map straight to their position, whatever language_file holds.
    if (language >= 0 && language < kFirstFileChoice) {
        return static_cast<size_t>(language);
    }
    for (size_t i = kFirstFileChoice; i < list.size(); ++i) {
        if (EqualsIgnoreCase(list[i].file, language_file)) {
            return i;
        }
    }
    // A file setting that matches no listed file falls back to the System Default entry.
    return 0;
}

}  // namespace kavo
