// Choosing the language at start (setting Options/Language), finding a language file for
// the system's locale, and the language list of the options dialog. The system locale and
// the file system are reached through LanguageSystem, so the choice is tested natively.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "lang/language_file.h"
#include "lang/ui_text.h"

namespace kavo {

// What the language choice asks of the system. Paths are Windows paths.
class LanguageSystem {
  public:
    virtual ~LanguageSystem() = default;
    // GetSystemDefaultLCID.
    virtual uint32_t SystemDefaultLcid() const = 0;
    // The ISO 639 language and ISO 3166 country names of a locale ("de", "AT"); empty
    // when unknown.
    virtual std::u16string LanguageName(uint32_t lcid) const = 0;
    virtual std::u16string CountryName(uint32_t lcid) const = 0;
    virtual bool FileExists(const std::u16string& path) const = 0;
    // The names of the files (not folders) in `folder` (ending with '\'), in the file
    // system's order.
    virtual std::vector<std::u16string> FileNames(const std::u16string& folder) const = 0;
    virtual std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path) const = 0;
    // The decoder of the ANSI code page for files without a byte-order mark.
    virtual AnsiTextDecoder Ansi() const { return DecodeWindows1252; }
};

// The real system: the Win32 locale and file functions; natively the files through the
// platform layer and the locale of the LANG variable (English when unset).
const LanguageSystem& RealLanguageSystem();

// A language loaded from a file.
class ExtLangUI : public CMUI {
  public:
    explicit ExtLangUI(std::u16string path) : path_(std::move(path)) {}
    // Reads and loads the file; false when it cannot be read.
    bool Load(const LanguageSystem& system);
    const std::u16string& Path() const { return path_; }

  private:
    std::u16string path_;
};

// The language of setting value `language` (0 System Default, 1 English, 2-6 the built-in
// languages, others the file `language_file` relative to `program_folder`), with its
// tables filled; null for English and whenever no language can be had. `program_folder`
// ends with '\'.
std::unique_ptr<CMUI> SelectLanguage(int64_t language,
                                     std::u16string_view language_file,
                                     std::u16string_view program_folder,
                                     const LanguageSystem& system);

// The language file for the system's locale: lang.<ll-CC>.ini, then lang.<ll>.ini, each in
// the program folder and then in its lang\ subfolder; empty when none exists.
std::u16string FindLanguageFile(std::u16string_view program_folder, const LanguageSystem& system);

// One entry of the options dialog's language list.
struct LanguageChoice {
    std::u16string text;  // what the list shows
    std::u16string file;  // language files: the path relative to the program folder
    std::u16string name;  // language files: META-INF/language_name (may be empty)
};
// The seven fixed entries (positions 0-6 are the setting values), then one per file
// lang.*.ini of the program folder and then of its lang\ subfolder (names beginning with
// '.' skipped), shown as its language name followed by the file name in parentheses.
std::vector<LanguageChoice> LanguageList(std::u16string_view program_folder,
                                         const LanguageSystem& system);
// The setting values of a chosen list position: Language, and LanguageFile (empty for the
// fixed entries).
struct LanguageSetting {
    int64_t language = 0;
    std::u16string language_file;
};
LanguageSetting SettingOfChoice(const std::vector<LanguageChoice>& list, size_t position);
// The list position of the current setting: the fixed entry, or the file entry whose file
// equals `language_file` without case; 0 when none does.
size_t ChoiceOfSetting(const std::vector<LanguageChoice>& list,
                       int64_t language,
                       std::u16string_view language_file);

// Whether `name` is a language file's name: "lang." + tag + ".ini", not beginning with '.'.
bool IsLanguageFileName(std::u16string_view name);

}  // namespace kavo
