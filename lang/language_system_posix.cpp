/*
 * Answers the LanguageSystem questions on POSIX from the LANG environment variable and the file
 * system. LANG is parsed again on each call, and its language code is mapped to a Windows locale
 * id. Files are listed through std::filesystem and read through the platform helpers, and
 * RealLanguageSystem hands out one shared instance.
 */
#include <cstdlib>
#include <filesystem>

#include "base/text.h"
#include "lang/language_select.h"
#include "platform/file.h"
#include "platform/native_path_posix.h"

namespace kavo {

namespace {

// LANG as "ll_CC.charset": the Windows locale id of its language (English when unknown).
struct PosixLocale {
    std::u16string language = u"en";
    std::u16string country = u"US";
};

// Unset, shorter than two characters, "C" or "POSIX" keeps en/US. Otherwise the first two
// characters give the language, and the next two give the country only when a '_' follows and the
// value is at least five long: "fr_FR.UTF-8" gives fr and FR, while "de" gives de and an empty
// country.
PosixLocale LocaleOfEnvironment() {
    PosixLocale locale;
    const char* lang = std::getenv("LANG");
    if (!lang || std::string_view(lang).size() < 2 || std::string_view(lang) == "C" ||
        std::string_view(lang) == "POSIX") {
        return locale;
    }
    const std::string_view s(lang);
    locale.language = AsciiToUtf16(s.substr(0, 2));
    locale.country = s.size() >= 5 && s[2] == '_' ? AsciiToUtf16(s.substr(3, 2)) : u"";
    return locale;
}

class PosixLanguageSystem : public LanguageSystem {
  public:
    uint32_t SystemDefaultLcid() const override {
        const PosixLocale l = LocaleOfEnvironment();
        if (l.language == u"de") {
            return 0x0407;
        }
        if (l.language == u"fr") {
            return 0x040C;
        }
        if (l.language == u"ja") {
            return 0x0411;
        }
        if (l.language == u"zh") {
            // Any country other than CN, an empty one included, takes 0x0404.
            return l.country == u"CN" ? 0x0804 : 0x0404;
        }
        return l.language == u"en" ? 0x0409 : 0x0C00;  // custom default locale
    }
    std::u16string LanguageName(uint32_t) const override { return LocaleOfEnvironment().language; }
    std::u16string CountryName(uint32_t) const override { return LocaleOfEnvironment().country; }
    bool FileExists(const std::u16string& path) const override {
        return platform::FileExists(path) && !platform::IsDirectory(path);
    }
    // Every regular file name is listed, not only lang.*.ini names, and a folder that cannot be
    // opened gives an empty list.
    std::vector<std::u16string> FileNames(const std::u16string& folder) const override {
        std::vector<std::u16string> names;
        std::error_code ec;
        for (const auto& e :
             std::filesystem::directory_iterator(platform::NativePath(folder), ec)) {
            if (e.is_regular_file(ec)) {
                names.push_back(Utf8ToUtf16(e.path().filename().string()));
            }
        }
        return names;
    }
    std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path) const override {
        return platform::ReadWholeFile(path);
    }
};

}  // namespace

const LanguageSystem& RealLanguageSystem() {
    static const PosixLanguageSystem system;
    return system;
}

}  // namespace kavo
