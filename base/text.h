// UTF-16 text helpers shared by every subsystem. The system's text is UTF-16 code units in
// char16_t strings on both toolchains; these convert at the edges (UTF-8 files and consoles,
// numbers) without touching the locale.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// Strict conversions: unpaired surrogates and invalid UTF-8 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view s);
std::string Utf16ToUtf8(std::u16string_view s);

// ASCII literal to UTF-16 (bytes above 0x7F are taken as Latin-1).
std::u16string AsciiToUtf16(std::string_view s);

// The text without the spaces before and after it.
std::u16string TrimSpaces(std::u16string_view s);

// A name as a person is shown it, on one line and in its true order: control characters
// (0x00-0x1F, 0x7F) become their control pictures (U+2400 + code, U+2421), so that a line
// feed cannot break a line; VisibleText also writes the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) as "<U+202E>", so that a right-to-left
// override cannot make "txt.exe" look like "exe.txt". Other text is returned as it is.
std::u16string ControlPictures(std::u16string_view text);
std::u16string VisibleText(std::u16string_view text);

// Decimal text of an integer (as _i64tow with base 10).
std::u16string ToDecimal(int64_t v);
std::u16string ToDecimalUnsigned(uint64_t v);
// With a comma every three digits from the right: 1234567 -> "1,234,567".
std::u16string GroupedDecimal(uint64_t v);

// Parses an optionally signed decimal integer that fills the whole text; nullopt otherwise.
std::optional<int64_t> ParseInt64(std::u16string_view s);
// Parses leading decimal digits as _wtoi64 does: optional white space and sign, digits up to
// the first other character; 0 when there are none.
int64_t ParseLeadingInt64(std::u16string_view s);

bool StartsWith(std::u16string_view s, std::u16string_view prefix);
bool EndsWith(std::u16string_view s, std::u16string_view suffix);
void ReplaceAll(std::u16string& s, char16_t from, char16_t to);
std::vector<std::u16string> Split(std::u16string_view s, char16_t sep);

// The request messages of the service's pipe: lines of UTF-16 (little-endian), the first the
// request's kind, the others "key=value", closed by one zero unit. RequestMessageBytes writes
// units as the pipe carries them (the caller closes the text); ReadRequestLines checks one of at
// most `max_bytes` and splits its lines, or says in `error` why it is not one. TakeKey takes "key="
// off the front of a line (false when the line does not start with it).
std::string RequestMessageBytes(std::u16string_view lines);
struct RequestLines {
    std::vector<std::u16string> lines;
    std::u16string error;
};
RequestLines ReadRequestLines(std::string_view bytes, size_t max_bytes);
bool TakeKey(std::u16string_view& line, std::u16string_view key);
// Decimal digits without a sign or leading zeros, at most `max_digits`, into `*out`; false
// (and `*out` untouched) for anything else or a value beyond 64 bits.
bool ParseDigits(std::u16string_view v, size_t max_digits, uint64_t* out);

}  // namespace kavo
