// The reader of language files (lang.<tag>.ini, and the built-in languages, which are the
// same files compiled in). One reader on every platform, so that Windows and Wine read a
// file alike:
// - Encoding: UTF-16 LE (or BE) with a byte-order mark, UTF-8 with a byte-order mark,
//   otherwise the ANSI code page (a decoder passed in; Windows-1252 by default).
// - Lines end with CR LF, LF or CR. "[section]" opens a section; "key=value" lines hold the
//   entries; lines beginning with ';' or '#' and lines without '=' are skipped. White space
//   around keys and values is dropped and one pair of matching surrounding quotes is
//   stripped from a value, as the private-profile functions do.
// - Sections and keys are compared without case; of two equal sections or keys the first
//   one counts.
// - A value is read whole, however long.
// In values, the two-character sequences "\t" and "\n" stand for a tab and a line break
// (Unescape).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

class CMUI;

// Bytes of text in the ANSI code page to UTF-16.
using AnsiTextDecoder = std::u16string (*)(std::string_view bytes);
// Windows-1252 (Latin-1 with the 0x80-0x9F printable block).
std::u16string DecodeWindows1252(std::string_view bytes);

// The text of a language file's bytes, by its byte-order mark.
std::u16string DecodeLanguageFileBytes(std::span<const uint8_t> bytes,
                                       AnsiTextDecoder ansi = DecodeWindows1252);

// "\t" and "\n" become a tab and a line break; every other character stays.
std::u16string UnescapeValue(std::u16string_view value);

// The longest value a language may give, in UTF-16 units with its escapes replaced (the
// built-in languages' longest is under 300).
inline constexpr size_t kMaxLanguageValue = 1024;
// Whether a value (escapes replaced) may stand for a text: not empty, at most
// kMaxLanguageValue units, without a character that did not decode (U+FFFD, an unpaired
// surrogate) and without control characters other than tab and line break. A value that
// fails is not used: the English text stays.
bool UsableValue(std::u16string_view value);

class LanguageFile {
  public:
    struct Entry {
        std::u16string key;
        std::u16string value;  // as written, escapes not yet replaced
    };
    struct Section {
        std::u16string name;
        std::vector<Entry> entries;
    };

    static LanguageFile Parse(std::u16string_view text);
    static LanguageFile FromBytes(std::span<const uint8_t> bytes,
                                  AnsiTextDecoder ansi = DecodeWindows1252);

    // The raw value of a key; nullopt when the section or key is missing.
    std::optional<std::u16string_view> Raw(std::u16string_view section,
                                           std::u16string_view key) const;
    // The value with its escapes replaced; empty when missing.
    std::u16string Value(std::u16string_view section, std::u16string_view key) const;
    const Section* FindSection(std::u16string_view name) const;
    const std::vector<Section>& Sections() const { return sections_; }

  private:
    std::vector<Section> sections_;
};

// Fills `language` from a parsed file: every key of LanguageKeys() that has a usable value,
// the usable values of the [text] section by text key, and the language name (empty when not
// usable). Returns the number of texts taken.
size_t LoadLanguage(const LanguageFile& file, CMUI& language);

}  // namespace kavo
