/*
 * Decodes the bytes of a language file to UTF-16, parses the text into sections of key/value
 * entries kept in file order, and copies the usable values into a CMUI. FromBytes runs
 * DecodeLanguageFileBytes and then Parse; Value looks a key up through Raw and replaces its
 * escapes; LoadLanguage walks LanguageKeys() and the [text] section, checks each value with
 * UsableValue and hands it to the setter of its target. Every lookup is a linear scan without
 * case, and the first section or key wins because Parse never stores a second one.
 */
#include "lang/language_file.h"

#include "base/case_map.h"
#include "base/text.h"
#include "lang/language_keys.h"
#include "lang/ui_text.h"

namespace kavo {

namespace {

// Windows-1252 0x80 ... 0x9F; the five unassigned bytes keep their Latin-1 value, as
// MultiByteToWideChar gives them.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// Only space and tab count as blanks; CR and LF never get here because Parse splits lines on them,
// and other white space stays part of a key or value.
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

std::u16string_view Trim(std::u16string_view s) {
    while (!s.empty() && IsBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && IsBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

// Both ends must hold the same quote: "abc" and 'abc' lose their quotes, while 'abc" or a lone
// quote stays as it is.
std::u16string_view StripQuotes(std::u16string_view s) {
    if (s.size() >= 2 && (s.front() == u'"' || s.front() == u'\'') && s.back() == s.front()) {
        return s.substr(1, s.size() - 2);
    }
    return s;
}

}  // namespace

// Gives one UTF-16 unit per byte: bytes below 0x80 and from 0xA0 up keep their own value, and only
// 0x80-0x9F go through the table, e.g. byte 0x85 reads kCp1252High[5].
std::u16string DecodeWindows1252(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        out.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b));
    }
    return out;
}

std::u16string DecodeLanguageFileBytes(std::span<const uint8_t> bytes, AnsiTextDecoder ansi) {
    if (bytes.size() >= 2 &&
        ((bytes[0] == 0xFF && bytes[1] == 0xFE) || (bytes[0] == 0xFE && bytes[1] == 0xFF))) {
        const bool little = bytes[0] == 0xFF;
        std::u16string out;
        out.reserve(bytes.size() / 2);
        // Reading starts after the two byte-order-mark bytes; the test i + 1 < size drops a
        // trailing odd byte. Surrogate pairs come through as two units and are checked later by
        // UsableValue.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
            const auto lo = little ? bytes[i] : bytes[i + 1];
            const auto hi = little ? bytes[i + 1] : bytes[i];
            // For little-endian bytes 0x41 0x00 this gives 0x0041; for big-endian the same unit
            // comes from 0x00 0x41.
            out.push_back(static_cast<char16_t>(lo | (hi << 8)));
        }
        return out;
    }
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
        return Utf8ToUtf16(text.substr(3));
    }
    // Without a byte-order mark the passed decoder is used, or Windows-1252 when it is a null
    // pointer.
    return (ansi ? ansi : DecodeWindows1252)(text);
}

// There is no escape for the backslash itself: any backslash not followed by t or n is kept, so a
// backslash, a backslash and n gives a backslash and a line break.
std::u16string UnescapeValue(std::u16string_view value) {
    std::u16string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] == u'\\' && i + 1 < value.size() &&
            (value[i + 1] == u't' || value[i + 1] == u'n')) {
            out.push_back(value[i + 1] == u't' ? u'\t' : u'\n');
            ++i;
        } else {
            out.push_back(value[i]);
        }
    }
    return out;
}

LanguageFile LanguageFile::Parse(std::u16string_view text) {
    LanguageFile file;
    Section* current = nullptr;  // null before the first section and in repeated sections
    bool before_first = true;
    size_t pos = 0;
    while (pos < text.size()) {
        // CR and LF each end a line, so files with CR LF, LF or CR alone are all split alike.
        size_t end = text.find_first_of(u"\r\n", pos);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        const std::u16string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;
        // Steps over the LF of a CR LF pair so that it is not read as a further, empty line.
        if (end + 1 < text.size() && text[end] == u'\r' && text[end + 1] == u'\n') {
            ++pos;
        }
        // A comment marker counts only as the first character after trimming; a ';' or '#' inside
        // a value stays part of it.
        if (line.empty() || line.front() == u';' || line.front() == u'#') {
            continue;
        }
        // The name runs from after '[' to the first ']', or to the end of the line without one;
        // text after ']' is ignored, so "[ menu ] x" opens the section "menu".
        if (line.front() == u'[') {
            const size_t close = line.find(u']');
            const std::u16string_view name =
                Trim(line.substr(1, close == std::u16string_view::npos ? line.npos : close - 1));
            before_first = false;
            current = nullptr;
            if (!file.FindSection(name)) {
                file.sections_.push_back({std::u16string(name), {}});
                // current points into sections_; every header resets it before the next push_back
                // can move the vector, so it never dangles.
                current = &file.sections_.back();
            }
            continue;
        }
        const size_t eq = line.find(u'=');
        // Lines before the first header, lines in a repeated section (current is null) and lines
        // without '=' are all dropped.
        if (before_first || !current || eq == std::u16string_view::npos) {
            continue;
        }
        // The key ends at the first '=', so a value may hold '=': "a=b=c" gives key "a" and value
        // "b=c".
        const std::u16string_view key = Trim(line.substr(0, eq));
        if (key.empty()) {
            continue;
        }
        // A key already present in the section without case is not stored again, so the first one
        // counts.
        bool seen = false;
        for (const Entry& e : current->entries) {
            seen = seen || EqualsIgnoreCase(e.key, key);
        }
        if (!seen) {
            current->entries.push_back(
                {std::u16string(key), std::u16string(StripQuotes(Trim(line.substr(eq + 1))))});
        }
    }
    return file;
}

LanguageFile LanguageFile::FromBytes(std::span<const uint8_t> bytes, AnsiTextDecoder ansi) {
    return Parse(DecodeLanguageFileBytes(bytes, ansi));
}

const LanguageFile::Section* LanguageFile::FindSection(std::u16string_view name) const {
    for (const Section& s : sections_) {
        if (EqualsIgnoreCase(s.name, name)) {
            return &s;
        }
    }
    return nullptr;
}

// The view points into the stored entry and stays valid only while this LanguageFile lives.
std::optional<std::u16string_view> LanguageFile::Raw(std::u16string_view section,
                                                     std::u16string_view key) const {
    if (const Section* s = FindSection(section)) {
        for (const Entry& e : s->entries) {
            if (EqualsIgnoreCase(e.key, key)) {
                return e.value;
            }
        }
    }
    return std::nullopt;
}

std::u16string LanguageFile::Value(std::u16string_view section, std::u16string_view key) const {
    const std::optional<std::u16string_view> raw = Raw(section, key);
    // A missing key and a key with an empty value both give an empty string.
    return raw ? UnescapeValue(*raw) : std::u16string();
}

bool UsableValue(std::u16string_view value) {
    if (value.empty() || value.size() > kMaxLanguageValue) {
        return false;
    }
    for (size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        // Tab and line break are the only control characters allowed, so a value may carry them
        // only through the \t and \n escapes.
        if ((c < 0x20 && c != u'\t' && c != u'\n') || c == 0x7F || c == 0xFFFD) {
            return false;
        }
        // A high surrogate must be followed at once by a low one; the pair is then skipped as a
        // whole, while a lone low surrogate fails below.
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (i + 1 >= value.size() || value[i + 1] < 0xDC00 || value[i + 1] > 0xDFFF) {
                return false;
            }
            ++i;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
    }
    return true;
}

size_t LoadLanguage(const LanguageFile& file, CMUI& language) {
    size_t taken = 0;
    // taken counts keys, not setter calls: a key with both id and id2 counts once.
    for (const LanguageKey& k : LanguageKeys()) {
        std::u16string value = file.Value(k.section, k.key);
        if (!UsableValue(value)) {
            continue;
        }
        ++taken;
        // The same text goes to both ids; a zero id is skipped, which for kText keys leaves only
        // the text-key branch below.
        for (const uint16_t id : {k.id, k.id2}) {
            if (id == 0) {
                continue;
            }
            switch (k.target) {
                case KeyTarget::kCommand:
                    language.SetCommandText(id, value);
                    break;
                case KeyTarget::kPopup:
                    language.SetPopupText(id, value);
                    break;
                case KeyTarget::kItem:
                    language.SetItemText(id, value);
                    break;
                case KeyTarget::kMenuHelp:
                    language.SetText(MenuHelpTextKey(id), value);
                    break;
                case KeyTarget::kId:
                    language.SetIdText(id, value);
                    break;
                case KeyTarget::kRibbon:
                    language.SetRibbonText(id, value);
                    break;
                case KeyTarget::kText:
                    break;
            }
        }
        // Popup and ribbon texts are also stored under a text key made from the key name, besides
        // their id tables.
        if (k.target == KeyTarget::kPopup) {
            language.SetText(PopupTextKey(k.key), value);
        } else if (k.target == KeyTarget::kRibbon) {
            language.SetText(RibbonTextKey(k.key), value);
        } else if (k.target == KeyTarget::kText) {
            language.SetText(k.text_key, value);
        }
    }
    // Entries of [text] are stored raw, so their escapes are replaced here; each key is used as
    // the text key exactly as written in the file.
    if (const LanguageFile::Section* texts = file.FindSection(kTextSection)) {
        for (const LanguageFile::Entry& e : texts->entries) {
            std::u16string value = UnescapeValue(e.value);
            if (UsableValue(value)) {
                language.SetText(e.key, std::move(value));
                ++taken;
            }
        }
    }
    std::u16string name = file.Value(kMetaSection, kLanguageNameKey);
    // An unusable or missing name is set as empty and is not counted in taken.
    language.SetLanguageName(UsableValue(name) ? std::move(name) : std::u16string());
    return taken;
}

}  // namespace kavo
