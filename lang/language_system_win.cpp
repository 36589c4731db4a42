/*
 * Answers the LanguageSystem questions through the Windows API: the system default locale id, its
 * ISO language and country names, the lang.*.ini files of a folder, whole-file reads, and decoding
 * of text in the ANSI code page. RealLanguageSystem builds one shared instance on first use.
 */
#include <windows.h>

#include "lang/language_select.h"
#include "platform/file.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo {

namespace {

// GetLocaleInfoW counts the terminating zero, so n - 1 characters are kept. A failure (0),
// including a value that does not fit 16 units, gives an empty string.
std::u16string LocaleText(uint32_t lcid, LCTYPE type) {
    wchar_t buffer[16] = {};
    const int n = GetLocaleInfoW(lcid, type, buffer, 16);
    return n > 1 ? std::u16string(win::U(buffer, static_cast<size_t>(n - 1))) : std::u16string();
}

// Two passes: the call without a buffer returns the UTF-16 length, and the second fills a string
// of exactly that size. A failed conversion gives an empty string.
std::u16string DecodeAnsiCodePage(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0) {
        MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), n);
    }
    return std::u16string(win::U(out.data(), out.size()));
}

class WinLanguageSystem : public LanguageSystem {
  public:
    uint32_t SystemDefaultLcid() const override { return GetSystemDefaultLCID(); }
    std::u16string LanguageName(uint32_t lcid) const override {
        return LocaleText(lcid, LOCALE_SISO639LANGNAME);
    }
    std::u16string CountryName(uint32_t lcid) const override {
        return LocaleText(lcid, LOCALE_SISO3166CTRYNAME);
    }
    bool FileExists(const std::u16string& path) const override {
        const DWORD a = GetFileAttributesW(win::W(path));
        return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
    }
    std::vector<std::u16string> FileNames(const std::u16string& folder) const override {
        std::vector<std::u16string> names;
        WIN32_FIND_DATAW data = {};
        win::FindHandle find(FindFirstFileW(win::W(folder + u"lang.*.ini"), &data));
        if (!find) {
            return names;
        }
        do {
            if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
                names.emplace_back(win::U(data.cFileName));
            }
        } while (FindNextFileW(find.Get(), &data));
        return names;
    }
    std::optional<std::vector<uint8_t>> ReadFile(const std::u16string& path) const override {
        return platform::ReadWholeFile(path);
    }
    AnsiTextDecoder Ansi() const override { return DecodeAnsiCodePage; }
};

}  // namespace

const LanguageSystem& RealLanguageSystem() {
    static const WinLanguageSystem system;
    return system;
}

}  // namespace kavo
