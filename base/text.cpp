/*
 * Converts between UTF-8 and UTF-16, formats and parses decimal integers, and splits and trims
 * UTF-16 text. It also encodes and checks the service's pipe requests. The converters decode one
 * code point at a time and write U+FFFD for whatever they cannot take. ReadRequestLines builds on
 * Split and GroupedDecimal, and both picture functions share the classifiers of the unnamed
 * namespace.
 */
#include "base/text.h"

namespace kavo {

std::u16string Utf8ToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte gives the length and payload bits: 0xxxxxxx one byte, 110xxxxx two,
        // 1110xxxx three, 11110xxx four. Stray continuation bytes (10xxxxxx) and 0xF8-0xFF take
        // the else branch.
        uint32_t cp = 0xFFFD;
        size_t len = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c >> 5) == 0x6) {
            len = 2;
            cp = c & 0x1F;
        } else if ((c >> 4) == 0xE) {
            len = 3;
            cp = c & 0x0F;
        } else if ((c >> 3) == 0x1E) {
            len = 4;
            cp = c & 0x07;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // Each continuation byte adds six bits: for E2 82 AC, cp goes 0x2, 0x82, 0x20AC (U+20AC).
        bool ok = i + len <= s.size();
        for (size_t k = 1; ok && k < len; ++k) {
            const unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 0x2) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        // kMin rejects overlong forms, such as C0 80 for U+0000. A failure advances one byte only,
        // so a valid character that cut the sequence short is still decoded, and each stray
        // continuation byte becomes its own U+FFFD.
        if (!ok || cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // U+1F600 less 0x10000 is 0xF600. Its top ten bits, 0x3D, give D83D, and its low ten bits,
        // 0x200, give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        uint32_t cp = s[i];
        // A high surrogate followed by a low one is joined and both units are consumed. Any other
        // surrogate becomes U+FFFD, written as EF BF BD.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
            s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

std::u16string AsciiToUtf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    for (char c : s) {
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
    }
    return out;
}

std::u16string ToDecimalUnsigned(uint64_t v) {
    // 24 units hold the 20 digits of the largest 64-bit value. Digits come out lowest first and
    // are copied back reversed, and the do-while writes "0" for zero.
    char16_t buf[24];
    size_t n = 0;
    do {
        buf[n++] = static_cast<char16_t>(u'0' + v % 10);
        v /= 10;
    } while (v != 0);
    std::u16string out;
    out.reserve(n);
    while (n > 0) {
        out.push_back(buf[--n]);
    }
    return out;
}

std::u16string ToDecimal(int64_t v) {
    if (v < 0) {
        // The magnitude is taken unsigned, so INT64_MIN, whose negation overflows int64_t, still
        // gives 9223372036854775808.
        std::u16string r = ToDecimalUnsigned(0 - static_cast<uint64_t>(v));
        r.insert(r.begin(), u'-');
        return r;
    }
    return ToDecimalUnsigned(static_cast<uint64_t>(v));
}

std::optional<int64_t> ParseInt64(std::u16string_view s) {
    size_t i = 0;
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        neg = s[i] == u'-';
        ++i;
    }
    if (i == s.size()) {
        return std::nullopt;
    }
    uint64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < u'0' || s[i] > u'9') {
            return std::nullopt;
        }
        const uint64_t d = static_cast<uint64_t>(s[i] - u'0');
        // The test keeps v * 10 + d within 64 bits; the sign's range is checked after the loop.
        if (v > (UINT64_MAX - d) / 10) {
            return std::nullopt;
        }
        v = v * 10 + d;
    }
    // A negative value may reach INT64_MAX + 1, which 0 - v turns into INT64_MIN.
    const uint64_t limit = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;
    if (v > limit) {
        return std::nullopt;
    }
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

int64_t ParseLeadingInt64(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t' || s[i] == u'\r' || s[i] == u'\n')) {
        ++i;
    }
    bool neg = false;
    if (i < s.size() && (s[i] == u'-' || s[i] == u'+')) {
        neg = s[i] == u'-';
        ++i;
    }
    uint64_t v = 0;
    for (; i < s.size() && s[i] >= u'0' && s[i] <= u'9'; ++i) {
        const uint64_t d = static_cast<uint64_t>(s[i] - u'0');
        // Overflow saturates rather than fails: twenty 9s give INT64_MAX, or INT64_MIN after "-".
        // The digits after that point are not read, and a sign without digits gives 0.
        if (v > (static_cast<uint64_t>(INT64_MAX) - d) / 10) {
            v = neg ? static_cast<uint64_t>(INT64_MAX) + 1 : INT64_MAX;  // saturate
            break;
        }
        v = v * 10 + d;
    }
    return neg ? static_cast<int64_t>(0 - v) : static_cast<int64_t>(v);
}

bool StartsWith(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && s.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::u16string_view s, std::u16string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

void ReplaceAll(std::u16string& s, char16_t from, char16_t to) {
    for (char16_t& c : s) {
        if (c == from) {
            c = to;
        }
    }
}

std::vector<std::u16string> Split(std::u16string_view s, char16_t sep) {
    std::vector<std::u16string> out;
    size_t start = 0;
    // The loop runs one past the end so the last field is emitted. Empty fields are kept: "a,,b"
    // gives three fields and the empty text gives one empty field.
    for (size_t i = 0; i <= s.size(); ++i) {
        if (i == s.size() || s[i] == sep) {
            out.emplace_back(s.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

std::string RequestMessageBytes(std::u16string_view lines) {
    std::string bytes;
    bytes.reserve(lines.size() * 2);
    for (char16_t c : lines) {
        // Low byte first: u'A' becomes 41 00.
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

RequestLines ReadRequestLines(std::string_view bytes, size_t max_bytes) {
    RequestLines out;
    if (bytes.empty()) {
        out.error = u"the request is empty";
        return out;
    }
    if (bytes.size() > max_bytes) {
        out.error = u"the request is longer than " + GroupedDecimal(max_bytes) + u" bytes";
        return out;
    }
    // After this check the text holds at least one unit, so text.back() below always has one to
    // read.
    if (bytes.size() % 2 != 0) {
        out.error = u"the request has an odd number of bytes";
        return out;
    }
    std::u16string text;
    text.reserve(bytes.size() / 2);
    for (size_t i = 0; i < bytes.size(); i += 2) {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    if (text.back() != u'\0') {
        out.error = u"the request does not end with a zero unit";
        return out;
    }
    text.pop_back();
    if (text.find(u'\0') != std::u16string::npos) {
        out.error = u"the request holds a zero unit before its end";
        return out;
    }
    // A line feed just before the closing zero leaves a last empty line.
    out.lines = Split(text, u'\n');
    return out;
}

bool TakeKey(std::u16string_view& line, std::u16string_view key) {
    // The line must be longer than the key so that '=' can follow it; the value may be empty, as
    // for "key=".
    if (line.size() <= key.size() || line.substr(0, key.size()) != key ||
        line[key.size()] != u'=') {
        return false;
    }
    line.remove_prefix(key.size() + 1);
    return true;
}

bool ParseDigits(std::u16string_view v, size_t max_digits, uint64_t* out) {
    // A lone "0" passes, while "007", "" and texts longer than max_digits fail before any digit is
    // read.
    if (v.empty() || v.size() > max_digits || (v.size() > 1 && v[0] == u'0')) {
        return false;
    }
    uint64_t n = 0;
    for (char16_t c : v) {
        if (c < u'0' || c > u'9') {
            return false;
        }
        const uint64_t digit = static_cast<uint64_t>(c - u'0');
        if (n > (UINT64_MAX - digit) / 10) {
            return false;
        }
        n = n * 10 + digit;
    }
    *out = n;
    return true;
}

std::u16string GroupedDecimal(uint64_t v) {
    const std::u16string digits = ToDecimalUnsigned(v);
    std::u16string out;
    out.reserve(digits.size() + digits.size() / 3);
    const size_t n = digits.size();
    for (size_t i = 0; i < n; ++i) {
        out.push_back(digits[i]);
        // A comma follows a digit when a multiple of three digits remain after it: for 1234567 (n
        // = 7) that is after i = 0 and i = 3.
        if (i + 1 < n && (n - i - 1) % 3 == 0) {
            out.push_back(u',');
        }
    }
    return out;
}

std::u16string TrimSpaces(std::u16string_view s) {
    // Only U+0020 is trimmed, and tabs stay; an empty or all-space text gives an empty string.
    const size_t b = s.find_first_not_of(u' ');
    if (b == std::u16string_view::npos) {
        return {};
    }
    const size_t e = s.find_last_not_of(u' ');
    return std::u16string(s.substr(b, e - b + 1));
}

namespace {

bool IsControl(char16_t c) {
    return c < 0x20 || c == 0x7F;
}

bool IsBidiControl(char16_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

char16_t ControlPicture(char16_t c) {
    // 0x0A maps to U+240A; 0x7F lies outside the 0x00-0x1F run and takes U+2421.
    return c == 0x7F ? char16_t{0x2421} : static_cast<char16_t>(0x2400 + c);
}

}  // namespace

std::u16string ControlPictures(std::u16string_view text) {
    std::u16string out(text);
    for (char16_t& c : out) {
        if (IsControl(c)) {
            c = ControlPicture(c);
        }
    }
    return out;
}

std::u16string VisibleText(std::u16string_view text) {
    std::u16string out;
    out.reserve(text.size());
    for (const char16_t c : text) {
        if (IsControl(c)) {
            out.push_back(ControlPicture(c));
        } else if (IsBidiControl(c)) {
            // Four upper-case hex digits, most significant first: U+200F becomes "<U+200F>".
            static const char16_t kHex[] = u"0123456789ABCDEF";
            out += u"<U+";
            for (int shift = 12; shift >= 0; shift -= 4) {
                out.push_back(kHex[(c >> shift) & 0xF]);
            }
            out.push_back(u'>');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace kavo
