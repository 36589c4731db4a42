/*
 * Turns a query text into tokens, then into name terms, path terms, a folder, a lone simple name
 * and a sort text, and reads switch values into ranges, stamps and keys. TokenizeQuerySpans is the
 * single lexical pass: quotes, '|' and spaces end tokens, a backslash starts a path mode in which
 * spaces may stay inside the path, and '<' groups are cut out whole with BracketMatches.
 * GroupTokens builds on TokenizeQuery, and ParseQuery builds on GroupTokens. The switch readers
 * are separate entry points that take the text after the switch word and fall back to open bounds
 * or zero instead of failing.
 */
#include "search/query.h"

#include <algorithm>
#include <cmath>

#include "base/case_map.h"
#include "base/text.h"
#include "platform/local_time.h"
#include "platform/system.h"
#include "search/civil_time.h"

namespace kavo {

namespace {

// A token counts as a path when its second unit is ':' (as in "c:" or "d:\x") or it holds a
// backslash anywhere. A token that starts with '<' is a bracket group and never a path, even with
// a backslash inside, such as "<a\b>".
bool IsPathToken(const std::u16string& t) {
    if (!t.empty() && t[0] == u'<') {
        return false;
    }
    return (t.size() >= 2 && t[1] == u':') || t.find(u'\\') != std::u16string::npos;
}

// Whether the space at `i` (in path mode) ends the current path token.
bool SpaceSeparatesPath(std::u16string_view text, size_t i, const std::u16string& current) {
    // A trailing backslash on the token, or a space that is the text's last unit, always splits.
    // Otherwise the text after the space decides: a '|' or ':' splits, and so does a '/' right
    // after a space. A backslash met first keeps the space in the path, so "c:\My Docs\x" stays
    // whole. When none of these follows, the space splits.
    if ((!current.empty() && current.back() == u'\\') || i + 1 == text.size()) {
        return true;
    }
    for (size_t k = i + 1; k < text.size(); ++k) {
        const char16_t c = text[k];
        if (c == u'|' || c == u':') {
            return true;
        }
        if (c == u'/' && text[k - 1] == u' ') {
            return true;
        }
        if (c == u'\\') {
            return false;
        }
    }
    return true;
}

// Splits a switch value at its first '-'.
void SplitRange(std::u16string_view value, std::u16string_view& lower, std::u16string_view& upper) {
    // Only the first dash splits, so the upper part may itself hold a dash. Without a dash the
    // whole value is the lower part and the upper part is empty, which the range readers take as
    // open. Example: "10m-" gives "10m" and "".
    const size_t dash = value.find(u'-');
    if (dash == std::u16string_view::npos) {
        lower = value;
        upper = {};
    } else {
        lower = value.substr(0, dash);
        upper = value.substr(dash + 1);
    }
}

// The leading decimal floating-point value of a text, as wcstod reads it in the C locale
// (no hexadecimal forms), independent of the user's decimal separator; 0 when nothing is
// readable.
double LeadingDouble(std::u16string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) {
        ++i;
    }
    bool negative = false;
    if (i < s.size() && (s[i] == u'+' || s[i] == u'-')) {
        negative = s[i++] == u'-';
    }
    double v = 0;
    bool digits = false;
    while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
        v = v * 10 + (s[i++] - u'0');
        digits = true;
    }
    if (i < s.size() && s[i] == u'.') {
        ++i;
        double scale = 0.1;
        while (i < s.size() && s[i] >= u'0' && s[i] <= u'9') {
            v += (s[i++] - u'0') * scale;
            scale /= 10;
            digits = true;
        }
    }
    if (!digits) {
        return 0;
    }
    if (i < s.size() && (s[i] == u'e' || s[i] == u'E')) {
        size_t j = i + 1;
        bool exp_negative = false;
        if (j < s.size() && (s[j] == u'+' || s[j] == u'-')) {
            exp_negative = s[j++] == u'-';
        }
        int exp = 0;
        bool exp_digits = false;
        while (j < s.size() && s[j] >= u'0' && s[j] <= u'9') {
            // Once past 1000 the exponent stops growing, which keeps the int from overflowing on a
            // long run of digits; an exponent that large is already beyond the range of a double.
            // Example: "1.5e3" gives 1500.
            exp = exp > 1000 ? exp : exp * 10 + (s[j] - u'0');
            ++j;
            exp_digits = true;
        }
        if (exp_digits) {
            v *= std::pow(10.0, exp_negative ? -exp : exp);
        }
    }
    return negative ? -v : v;
}

uint64_t ConvertSize(std::u16string_view text, char16_t& unit) {
    // Trailing 'b's go first, so "10mb" and "10m" read alike. `unit` is both in and out: a value
    // with no letter keeps the unit from the previous call, which is how ParseSizeRange makes
    // "10-20m" mean 10 MiB to 20 MiB.
    while (!text.empty() && text.back() == u'b') {
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return 0;
    }
    const char16_t last = text.back();
    // Any trailing letter is removed, but only k, m and g scale. Any other unit leaves the factor
    // at 1 and resets unit to 0. Example: "1.5k" gives 1.5 * 1024 = 1536, and a bare "m" gives 0
    // because no number is left.
    if (last >= u'a' && last <= u'z') {
        unit = last;
        text.remove_suffix(1);
    }
    double factor = 1;
    switch (unit) {
        case u'k':
            factor = 1024.0;
            break;
        case u'm':
            factor = 1048576.0;
            break;
        case u'g':
            factor = 1073741824.0;
            break;
        default:
            unit = 0;
            break;
    }
    if (text.empty()) {
        return 0;
    }
    const double v = LeadingDouble(text) * factor;
    // Negative and unrepresentable values have no meaning as sizes: clamp them.
    if (!(v > 0)) {
        return 0;
    }
    // The double nearest 2^64-1 is 2^64 itself, so this test catches every value the cast could
    // not hold; NaN has already been turned away by the test above.
    if (v >= 18446744073709551615.0) {
        return ~uint64_t{0};
    }
    return static_cast<uint64_t>(v);
}

int64_t ReadDecimalPart(std::u16string_view s) {
    return ParseLeadingInt64(s);
}

}  // namespace

namespace {

// Where the bracket groups of a text close. balance[k]: the count of '<' less '>' in the
// first k units; a group opened at i closes at the first j > i with balance[j + 1] equal to
// balance[i].
class BracketMatches {
  public:
    void Prepare(std::u16string_view text) {
        if (!balance_.empty()) {
            return;
        }
        const size_t n = text.size();
        balance_.assign(n + 1, 0);
        for (size_t k = 0; k < n; ++k) {
            balance_[k + 1] = balance_[k] + (text[k] == u'<') - (text[k] == u'>');
        }
        // From the right: the nearest later position of each balance value.
        const int64_t offset = static_cast<int64_t>(n) + 1;
        std::vector<size_t> nearest(2 * n + 3, std::u16string_view::npos);
        closing_.assign(n, std::u16string_view::npos);
        for (size_t p = n + 1; p-- > 0;) {
            const size_t slot = static_cast<size_t>(balance_[p] + offset);
            // Walking down from p = n, nearest[slot] holds the smallest later position with the
            // same balance. For a '<' at p, that is the first point where its group has closed,
            // and the '>' sits one unit before it. Example "<<>>": the balances are 0,1,2,1,0, so
            // closing[1] = 2 and closing[0] = 3.
            if (p < n && text[p] == u'<' && nearest[slot] != std::u16string_view::npos) {
                closing_[p] = nearest[slot] - 1;
            }
            nearest[slot] = p;
        }
    }
    size_t Closing(size_t i) const { return closing_[i]; }
    // The depth reached at the end of the text by a group opened at i that never closes.
    int64_t DepthAtEnd(size_t i) const { return balance_.back() - balance_[i]; }

  private:
    std::vector<int64_t> balance_;
    std::vector<size_t> closing_;
};

}  // namespace

// One left-to-right scan in one of three modes: inside quotes, in path mode after a backslash, or
// plain. No token is ever empty, so an empty quoted pair produces nothing.
std::vector<QueryToken> TokenizeQuerySpans(std::u16string_view text) {
    std::vector<QueryToken> out;
    BracketMatches brackets;
    std::u16string cur;
    size_t cur_start = 0;  // where the current token's first unit is
    bool in_quote = false;
    bool path_mode = false;
    auto emit = [&] {
        if (!cur.empty()) {
            const size_t n = cur.size();
            out.push_back({std::move(cur), cur_start, n});
            cur.clear();
        }
    };
    // The units of a token follow each other in the text (whatever is left out, a quote or
    // a separator, ends the token first): a token is the text from its first unit on.
    auto append = [&](char16_t c, size_t at) {
        if (cur.empty()) {
            cur_start = at;
        }
        cur += c;
    };
    size_t i = 0;
    while (i < text.size()) {
        const char16_t c = text[i];
        // Inside quotes every unit is text, including spaces, '|' and '<'. Only the closing quote
        // ends the token; if it is missing, the quote runs to the end of the text.
        if (in_quote) {
            if (c == u'"') {
                emit();
                in_quote = false;
            } else {
                append(c, i);
            }
            ++i;
            continue;
        }
        if (path_mode) {
            if (c == u'|') {
                emit();
                out.push_back({u"|", i, 1});
                path_mode = false;
            } else if (c == u' ') {
                if (SpaceSeparatesPath(text, i, cur)) {
                    emit();
                    path_mode = false;
                } else {
                    append(c, i);
                }
            } else {
                append(c, i);
            }
            ++i;
            continue;
        }
        switch (c) {
            case u'"':
                emit();
                in_quote = true;
                ++i;
                break;
            case u'|':
                emit();
                out.push_back({u"|", i, 1});
                ++i;
                break;
            case u' ':
                emit();
                ++i;
                break;
            case u'<': {
                emit();
                // The group ends where the count of '<' less '>' from here first comes back
                // to zero; found through the brackets' running balance, so that a long run
                // of unbalanced '<' costs no more than one pass.
                brackets.Prepare(text);
                const size_t j = brackets.Closing(i);
                if (j != std::u16string_view::npos) {
                    out.push_back({std::u16string(text.substr(i, j - i + 1)), i, j - i + 1});
                    i = j + 1;
                } else if (brackets.DepthAtEnd(i) == 1) {
                    out.push_back({std::u16string(text.substr(i)), i, text.size() - i});
                    return out;
                } else {
                    ++i;  // an unbalanced '<' is dropped
                }
                break;
            }
            default:
                append(c, i);
                if (c == u'\\') {
                    path_mode = true;
                }
                ++i;
                break;
        }
    }
    emit();
    return out;
}

std::vector<std::u16string> TokenizeQuery(std::u16string_view text) {
    std::vector<QueryToken> spans = TokenizeQuerySpans(text);
    std::vector<std::u16string> out;
    out.reserve(spans.size());
    for (QueryToken& t : spans) {
        out.push_back(std::move(t.text));
    }
    return out;
}

// Appends to both outputs without clearing them. A '|' joins the next plain token to the last
// term; a '|' with no term before it, or right after a path term, is dropped.
void GroupTokens(std::u16string_view text,
                 std::vector<std::u16string>& terms,
                 std::vector<std::u16string>& path_terms) {
    std::vector<std::u16string> tokens = TokenizeQuery(text);
    bool previous_was_path = false;
    bool pending_alternative = false;
    for (size_t i = 0; i < tokens.size(); ++i) {
        std::u16string& t = tokens[i];
        // Path terms skip the joining but leave a pending alternative open, so in "a | c:\x b" the
        // "b" still joins to give "a|b".
        if (IsPathToken(t)) {
            path_terms.push_back(std::move(t));
            previous_was_path = true;
            continue;
        }
        if (t == u"|") {
            if (!previous_was_path && !terms.empty()) {
                terms.back() += u'|';
                pending_alternative = true;
            }
            previous_was_path = false;
            continue;
        }
        if (pending_alternative && !terms.empty()) {
            // One pair of outer stars is removed from an alternative, so "a | *b*" gives "a|b". A
            // token like "*b*c*" has an inner star and stays whole.
            if (t.size() >= 2 && t.front() == u'*' && t.back() == u'*' &&
                t.find(u'*', 1) == t.size() - 1) {
                t = t.substr(1, t.size() - 2);
            }
            terms.back() += t;
            // A "!" alternative also takes the bracket group that follows it: "a | ! <b c>" gives
            // "a|!<b c>".
            if (t == u"!" && i + 1 < tokens.size() && !tokens[i + 1].empty() &&
                tokens[i + 1][0] == u'<') {
                terms.back() += tokens[i + 1];
                ++i;
            }
        } else {
            terms.push_back(std::move(t));
        }
        pending_alternative = false;
        previous_was_path = false;
    }
}

ParsedQuery ParseQuery(std::u16string_view text) {
    ParsedQuery q;
    GroupTokens(text, q.terms, q.pathTerms);
    const size_t p = q.pathTerms.size();
    if (p == 1) {
        q.folder = std::move(q.pathTerms[0]);
        q.pathTerms.clear();
    }
    for (size_t i = 0; i < q.terms.size(); ++i) {
        if (StartsWith(q.terms[i], u"/sort")) {
            q.sortText = std::move(q.terms[i]);
            q.terms.erase(q.terms.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
    // Tokens are never empty, so t[0] exists. A term that holds '|', starts with '/', '<' or '>',
    // or is '@' with more after it stays in terms. A plain term such as "report" becomes
    // simpleName and leaves terms empty. Two or more path terms, counted before the folder was
    // moved out, keep it in terms.
    if (q.terms.size() == 1 && p <= 1) {
        const std::u16string& t = q.terms[0];
        const bool plain = t.find(u'|') == std::u16string::npos && t[0] != u'/' && t[0] != u'<' &&
                           t[0] != u'>' && !(t[0] == u'@' && t.size() > 1);
        if (plain) {
            q.simpleName = std::move(q.terms[0]);
            q.terms.clear();
        }
    }
    return q;
}

// The text is lower-cased first, so "/SORT:Size" works. Words end at ',', '+', '-' or the end of
// the text. A '+' or '-' sets the direction; otherwise each key uses its own default from the
// table. Unknown and empty words give no key. Example: "/sort:date,name-" gives date descending,
// then name descending.
std::vector<SortKey> ParseSortText(std::u16string_view text) {
    std::vector<SortKey> keys;
    const std::u16string lower = Lower(text);
    if (!StartsWith(lower, u"/sort:")) {
        return keys;
    }
    const std::u16string_view rest = std::u16string_view(lower).substr(6);
    std::u16string word;
    auto finish = [&](char16_t mark) {
        struct Entry {
            const char16_t* word;
            uint32_t key;
            bool ascending;
        };
        static const Entry kWords[] = {
            {u"name", kSortName, true},
            {u"size", kSortSize, false},
            {u"date", kSortDate, false},
            {u"path", kSortPath, true},
            {u"ext", kSortExt, true},
            {u"hash", kSortHash, true},
            {u"dupcount", kSortDupCount, false},
            {u"filecount", kSortFileCount, false},
        };
        if (!word.empty()) {
            for (const Entry& e : kWords) {
                if (word == e.word) {
                    SortKey k;
                    k.column = -1;
                    k.key = e.key;
                    k.ascending = mark == u'+' ? true : mark == u'-' ? false : e.ascending;
                    keys.push_back(k);
                    break;
                }
            }
        }
        word.clear();
    };
    for (size_t i = 0; i < rest.size(); ++i) {
        const char16_t c = rest[i];
        if (c == u'+' || c == u'-') {
            finish(c);
        } else if (c == u',') {
            finish(0);
        } else {
            word += c;
            if (i + 1 == rest.size()) {
                finish(0);
            }
        }
    }
    return keys;
}

// Capitals, digits 4-9 and all other units add no bit. Example: "a.1" sets bits 0, 26 and 29.
uint32_t PatternBits(std::u16string_view lower_text) {
    uint32_t bits = 0;
    for (const char16_t u : lower_text) {
        if (u >= u'a' && u <= u'z') {
            bits |= 1u << (u - u'a');
        } else if (u == u'.') {
            bits |= 1u << 26;
        } else if (u == u'_') {
            bits |= 1u << 27;
        } else if (u >= u'0' && u <= u'3') {
            bits |= 1u << (28 + (u - u'0'));
        }
    }
    return bits;
}

// The upper part is read first so that a unit written only on it also scales the lower part. An
// upper value of 0 (missing, unreadable or zero) means no upper bound: "10m" alone means at least
// 10 MiB, and "0-0" is open as well.
SizeRange ParseSizeRange(std::u16string_view value) {
    const std::u16string lower = Lower(value);
    std::u16string_view lo;
    std::u16string_view hi;
    SplitRange(lower, lo, hi);
    char16_t unit = 0;
    SizeRange r;
    r.upper = ConvertSize(hi, unit);
    r.lower = ConvertSize(lo, unit);
    if (r.upper == 0) {
        r.upper = ~uint64_t{0};
    }
    return r;
}

namespace {

// The local midnight of a date text in seconds from the first stamp (negative before it);
// nullopt when unreadable.
std::optional<int64_t> DateSeconds(std::u16string_view text, uint64_t today_utc_filetime) {
    // Reads from the right. The last two units are the day. The month is the first unit of a
    // 3-unit text, otherwise the two units before the day. Only 6- and 8-unit texts carry a year:
    // two digits mean 20yy, and four are capped at 30827. A missing or out-of-range part keeps
    // today's value, so "0315" is 15 March this year and "150315" is 2015-03-15.
    const size_t len = text.size();
    if (len < 3) {
        return std::nullopt;
    }
    const CivilTime today = CivilFromFileTime(today_utc_filetime);
    int year = today.year;
    int month = today.month;
    int day = today.day;
    const int64_t d = ReadDecimalPart(text.substr(len - 2));
    const int64_t m =
        len == 3 ? ReadDecimalPart(text.substr(0, 1)) : ReadDecimalPart(text.substr(len - 4, 2));
    if (d >= 1 && d <= 31) {
        day = static_cast<int>(d);
    }
    if (m >= 1 && m <= 12) {
        month = static_cast<int>(m);
    }
    int64_t y = -1;
    if (len == 6) {
        y = ReadDecimalPart(text.substr(0, 2));
    } else if (len == 8) {
        y = ReadDecimalPart(text.substr(0, 4));
    }
    if (y > 99) {
        year = static_cast<int>(y > 30827 ? 30827 : y);
    } else if (y >= 0) {
        year = 2000 + static_cast<int>(y);
    }
    if (year < 1900) {
        // Long before every stamp (years before 1601 have no file time at all, and a zone
        // east of UTC would take 1601-01-01 below the first one).
        return -kPackedTimeEpochSeconds;
    }
    CivilTime local;
    local.year = year;
    local.month = month;
    local.day = day;
    const uint64_t utc = platform::LocalFileTimeToUtc(FileTimeFromCivil(local));
    return static_cast<int64_t>(utc / kFileTimeTicksPerSecond) - kPackedTimeEpochSeconds;
}

// Stamps count from 1977-10-02 and end in 2106: a time outside that span is held to its
// first or last second instead of wrapping round.
uint32_t ClampToStamp(int64_t seconds) {
    return static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, 0xFFFFFFFF));
}

}  // namespace

std::optional<uint32_t> ParseDateStamp(std::u16string_view text, uint64_t today_utc_filetime) {
    const std::optional<int64_t> seconds = DateSeconds(text, today_utc_filetime);
    if (!seconds) {
        return std::nullopt;
    }
    return ClampToStamp(*seconds);
}

uint32_t ParseDateText(std::u16string_view text, uint64_t today_utc_filetime) {
    return ParseDateStamp(text, today_utc_filetime).value_or(0);
}

// The lower date is read as ParseDateText reads it, so an empty or unreadable one becomes 0 and
// excludes nothing. Both dates use the same now. Example: "0301-0315" keeps stamps from 1 March
// midnight up to, but not including, 16 March midnight. An empty upper part leaves the limit open.
DateRange ParseDateRange(std::u16string_view value) {
    std::u16string_view lo;
    std::u16string_view hi;
    SplitRange(value, lo, hi);
    const uint64_t now = platform::NowFileTime();
    DateRange r;
    r.lower = ParseDateText(lo, now);
    const std::optional<int64_t> upper = DateSeconds(hi, now);
    r.upper = upper ? ClampToStamp(*upper) : 0;
    // The whole last day is included. An upper date before the first stamp leaves nothing
    // to match (the limit is exclusive); a readable upper date is never taken as open.
    r.upperLimit = upper ? ClampToStamp(*upper + 86400) : 0xFFFFFFFFu;
    return r;
}

// A lower count below 2 becomes 0, meaning no lower bound. An upper count of 0 becomes the largest
// int32, meaning no upper bound. Example: "3-3" means exactly three.
DupRange ParseDupRange(std::u16string_view value) {
    std::u16string_view lo;
    std::u16string_view hi;
    SplitRange(value, lo, hi);
    auto clamp = [](int64_t v) {
        return static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
    };
    DupRange r;
    r.lower = clamp(ReadDecimalPart(lo));
    r.upper = clamp(ReadDecimalPart(hi));
    if (r.lower < 2) {
        r.lower = 0;
    }
    if (r.upper == 0) {
        r.upper = 2147483647;
    }
    return r;
}

// Skips leading spaces or tabs and one "0x" or "0X", then stops at the first non-hex unit; "
// 0x1fz" gives 31. Because the check runs after each digit, v stays below 2^36, far from uint64
// overflow.
uint32_t ParseHexValue(std::u16string_view text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) {
        ++i;
    }
    if (i + 1 < text.size() && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        i += 2;
    }
    uint64_t v = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        unsigned digit;
        if (c >= u'0' && c <= u'9') {
            digit = c - u'0';
        } else if (c >= u'a' && c <= u'f') {
            digit = c - u'a' + 10;
        } else if (c >= u'A' && c <= u'F') {
            digit = c - u'A' + 10;
        } else {
            break;
        }
        // Past 32 bits the value saturates, as the C library's unsigned reading does.
        v = v * 16 + digit;
        if (v > 0xFFFFFFFFu) {
            return 0xFFFFFFFFu;
        }
    }
    return static_cast<uint32_t>(v);
}

// Everything after the '/' is lower-cased, so a prefix switch's value comes back lower-case too.
// Whole-word switches must match exactly ("/f", "/hidden"). Prefix switches need their colon.
// Anything else, "/sort:..." included, gives kNone with an empty value.
SwitchKind ClassifySwitch(std::u16string_view term, std::u16string& value) {
    value.clear();
    if (term.empty() || term[0] != u'/') {
        return SwitchKind::kNone;
    }
    const std::u16string w = Lower(term.substr(1));
    if (w == u"f") {
        return SwitchKind::kFiles;
    }
    if (w == u"d") {
        return SwitchKind::kFolders;
    }
    if (w == u"hidden") {
        return SwitchKind::kHidden;
    }
    if (w == u"online") {
        return SwitchKind::kOnline;
    }
    if (w == u"offline") {
        return SwitchKind::kOffline;
    }
    struct Prefix {
        const char16_t* word;
        size_t length;
        SwitchKind kind;
    };
    static const Prefix kPrefixes[] = {{u"size:", 5, SwitchKind::kSize},
                                       {u"date:", 5, SwitchKind::kDate},
                                       {u"dup:", 4, SwitchKind::kDup},
                                       {u"hash:", 5, SwitchKind::kHash}};
    for (const Prefix& p : kPrefixes) {
        if (StartsWith(w, p.word)) {
            value = w.substr(p.length);
            return p.kind;
        }
    }
    return SwitchKind::kNone;
}

std::u16string FolderFragment(std::u16string_view folder) {
    std::u16string f = Lower(folder);
    if (EndsWith(f, u"*\\")) {
        f.resize(f.size() - 2);
    }
    return f;
}

}  // namespace kavo
