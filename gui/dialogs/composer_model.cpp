#include "gui/dialogs/composer_model.h"

#include <algorithm>
#include <utility>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "lang/ui_text.h"
#include "search/query.h"

namespace kavo::gui {

namespace {

constexpr std::u16string_view kUnitLetters[] = {u"", u"K", u"M", u"G"};

std::u16string_view UnitLetter(int unit) {
    return unit >= 0 && unit < 4 ? kUnitLetters[unit] : std::u16string_view();
}

bool Contains(std::u16string_view s, char16_t c) {
    return s.find(c) != std::u16string_view::npos;
}

// The name pattern of the three name fields: runs of stars reduced to one, and the stars
// around a lone "contains" dropped, so that it becomes a plain keyword.
std::u16string ComposeName(std::u16string_view begins,
                           std::u16string_view contains,
                           std::u16string_view ends) {
    std::u16string n;
    if (!begins.empty()) {
        n.append(begins).append(u"*");
    }
    if (!contains.empty()) {
        n.append(u"*").append(contains).append(u"*");
    }
    if (!ends.empty()) {
        n.append(u"*").append(ends);
    }
    std::u16string reduced;
    for (char16_t c : n) {
        if (c != u'*' || reduced.empty() || reduced.back() != u'*') {
            reduced += c;
        }
    }
    if (!reduced.empty() && reduced.front() == u'*' && reduced.back() == u'*') {
        const size_t b = reduced.find_first_not_of(u'*');
        if (b == std::u16string::npos) {
            return {};
        }
        const size_t e = reduced.find_last_not_of(u'*');
        reduced = reduced.substr(b, e - b + 1);
    }
    return reduced;
}

std::u16string ComposeSize(const ComposerFields& f) {
    const std::u16string min = TrimSpaces(f.min_size);
    const std::u16string max = TrimSpaces(f.max_size);
    std::u16string s;
    if (!min.empty()) {
        s.append(min).append(UnitLetter(f.min_unit));
    }
    if (!max.empty()) {
        s.append(u"-").append(max).append(UnitLetter(f.max_unit));
    } else if (!min.empty() && f.min_unit == kUnitNone) {
        s.append(UnitLetter(f.max_unit));
    }
    return s;
}

std::u16string ComposeDate(const ComposerFields& f) {
    const std::u16string from = TrimSpaces(f.date_from);
    const std::u16string to = TrimSpaces(f.date_to);
    if (from.empty() && to.empty()) {
        return {};
    }
    return to.empty() ? from : from + u"-" + to;
}

// Whether `text` reads back as exactly the one term (or path term) `term`.
bool ReadsAs(std::u16string_view text, const std::u16string& term, bool path) {
    std::vector<std::u16string> terms;
    std::vector<std::u16string> paths;
    GroupTokens(text, terms, paths);
    const std::vector<std::u16string>& mine = path ? paths : terms;
    const std::vector<std::u16string>& other = path ? terms : paths;
    return mine.size() == 1 && mine[0] == term && other.empty();
}

// The root directory as composed: a closing backslash keeps a space inside the path term.
std::u16string RootText(const std::u16string& root) {
    if (!root.empty() && !Contains(root, u'"') && Contains(root, u' ') && root.back() != u'\\') {
        return root + u'\\';
    }
    return root;
}

// The "path contains" term (with "*\" when it holds no backslash) and its text (quoted when
// it holds a space).
std::u16string PathTerm(const std::u16string& path) {
    return Contains(path, u'\\') ? path : path + u"*\\";
}
std::u16string PathText(const std::u16string& path) {
    const std::u16string term = PathTerm(path);
    return Contains(path, u' ') && !Contains(path, u'"') ? u"\"" + term + u"\"" : term;
}

// "<...>" whose first "<" is closed by its last character: such a group ends where it
// should; an open one takes in the rest of the text.
bool IsClosedGroup(std::u16string_view term) {
    int depth = 0;
    for (size_t i = 0; i < term.size(); ++i) {
        depth += term[i] == u'<' ? 1 : (term[i] == u'>' ? -1 : 0);
        if (depth == 0) {
            return i + 1 == term.size();
        }
    }
    return false;
}

// A term of the misc field as query text: as it is when that reads back as the term alone,
// otherwise between double quotes (a space, a "<" or "|" inside, a path without its closing
// backslash that would take in the next path).
std::u16string MiscTermText(const std::u16string& term, bool path) {
    // "x|!" would take in a following group as its negated alternative.
    const bool open_end = term.back() == u'|' || (term.back() == u'!' && Contains(term, u'|')) ||
                          (path && term.back() != u'\\') ||
                          (term.front() == u'<' && !IsClosedGroup(term));
    if (!open_end && ReadsAs(term, term, path)) {
        return term;
    }
    if (!Contains(term, u'"')) {
        const std::u16string quoted = u"\"" + term + u"\"";
        if (ReadsAs(quoted, term, path)) {
            return quoted;
        }
    }
    return term;
}

struct Pieces {
    std::u16string root;
    std::u16string path;
    std::u16string rest;  // everything after the path terms, with its leading space
};

std::u16string Join(const Pieces& p) {
    std::u16string q = p.root;
    if (!p.path.empty()) {
        q.append(u" ").append(p.path);
    }
    q += p.rest;
    return TrimSpaces(q);
}

bool HasToken(const std::vector<std::u16string>& tokens, std::u16string_view text) {
    return std::find(tokens.begin(), tokens.end(), text) != tokens.end();
}

int UnitOfLetter(char16_t c) {
    switch (LowerUnit(c)) {
        case u'k':
            return kUnitK;
        case u'm':
            return kUnitM;
        case u'g':
            return kUnitG;
        default:
            return -1;
    }
}

// "10", "1.5" with an optional unit letter: the number and the unit, or false.
bool SplitSizeBound(std::u16string_view text, std::u16string& number, int& unit) {
    unit = kUnitNone;
    if (!text.empty() && UnitOfLetter(text.back()) >= 0) {
        unit = UnitOfLetter(text.back());
        text.remove_suffix(1);
    }
    if (text.empty()) {
        return false;
    }
    for (char16_t c : text) {
        if (!((c >= u'0' && c <= u'9') || c == u'.')) {
            return false;
        }
    }
    number = std::u16string(text);
    return true;
}

// The size fields of a "/size:" value, when composing them gives the value back.
bool ReadSize(std::u16string_view value, ComposerFields& f) {
    if (value.empty()) {
        return false;
    }
    ComposerFields t = f;
    const size_t dash = value.find(u'-');
    const std::u16string_view lower = value.substr(0, dash);
    const std::u16string_view upper =
        dash == std::u16string_view::npos ? std::u16string_view() : value.substr(dash + 1);
    t.min_size.clear();
    t.max_size.clear();
    t.min_unit = kUnitNone;
    if (!lower.empty() && !SplitSizeBound(lower, t.min_size, t.min_unit)) {
        return false;
    }
    if (!upper.empty()) {
        if (!SplitSizeBound(upper, t.max_size, t.max_unit)) {
            return false;
        }
    } else if (t.min_unit == kUnitNone) {
        t.max_unit = kUnitNone;  // bytes: nothing is appended to the minimum
    }
    if (!EqualsIgnoreCase(ComposeSize(t), value)) {
        return false;
    }
    f = std::move(t);
    return true;
}

bool ReadDate(std::u16string_view value, ComposerFields& f) {
    if (value.empty()) {
        return false;
    }
    const size_t dash = value.find(u'-');
    const std::u16string_view from = value.substr(0, dash);
    const std::u16string_view to =
        dash == std::u16string_view::npos ? std::u16string_view() : value.substr(dash + 1);
    if ((!from.empty() && !ParseComposerDate(from)) || (!to.empty() && !ParseComposerDate(to))) {
        return false;
    }
    ComposerFields t = f;
    t.date_from = std::u16string(from);
    t.date_to = std::u16string(to);
    if (ComposeDate(t) != value) {
        return false;
    }
    f = std::move(t);
    return true;
}

// The name fields of a plain name pattern, when composing them gives the pattern (or, for
// "*text*", the keyword text, which finds the same names) back.
bool ReadName(std::u16string_view term, ComposerFields& f) {
    if (term.empty() || term.find(u"**") != std::u16string_view::npos) {
        return false;
    }
    std::vector<std::u16string> parts = Split(term, u'*');
    std::u16string begins;
    std::u16string contains;
    std::u16string ends;
    if (parts.size() == 1) {
        contains = parts[0];
    } else {
        begins = parts.front();
        ends = parts.back();
        for (size_t i = 1; i + 1 < parts.size(); ++i) {
            if (i > 1) {
                contains += u'*';
            }
            contains += parts[i];
        }
    }
    const std::u16string composed = ComposeName(begins, contains, ends);
    const bool same = composed == term;
    // "*x*" composes to "x": both find names containing x, unless "?" is a wildcard in it.
    const bool keyword =
        u"*" + composed + u"*" == term && !Contains(composed, u'*') && !Contains(composed, u'?');
    if (!same && !keyword) {
        return false;
    }
    // The composed name must come back as one name term, not as a switch or a negation.
    const std::u16string text = Contains(composed, u' ') ? u"\"" + composed + u"\"" : composed;
    if (composed.front() == u'/' || composed == u"!" || !ReadsAs(text, composed, /*path=*/false)) {
        return false;
    }
    f.name_begins = std::move(begins);
    f.name_contains = std::move(contains);
    f.name_ends = std::move(ends);
    return true;
}

// A text the composer writes as it is (trimmed) and that reads back whole.
bool IsFieldText(std::u16string_view term) {
    return !term.empty() && term == TrimSpaces(term) && !Contains(term, u'"') &&
           !Contains(term, u'<') && !Contains(term, u'|');
}

bool IsPlainNameTerm(const std::u16string& term) {
    if (!IsFieldText(term) || term == u"!") {
        return false;
    }
    const char16_t first = term.front();
    return first != u'/' && first != u'>' && !Contains(term, u'@');
}

}  // namespace

std::vector<std::u16string> MinimumUnitItems() {
    return {Tr(u"LBL.SameAsBelow", u"Same as below"), u"KB", u"MB", u"GB"};
}

std::vector<std::u16string> MaximumUnitItems() {
    return {u"Bytes", u"KB", u"MB", u"GB"};
}

std::u16string ComposeQuery(const ComposerFields& f) {
    Pieces p;
    const std::u16string root = TrimSpaces(f.root);
    const bool root_quoted = Contains(root, u'"');
    p.root = RootText(root);
    const std::u16string path = TrimSpaces(f.path_contains);
    const std::u16string path_term = path.empty() ? std::u16string() : PathTerm(path);
    if (!path.empty()) {
        p.path = PathText(path);
    }
    if (f.search_for == SearchFor::kFiles) {
        p.rest += u" /f";
    } else if (f.search_for == SearchFor::kFolders) {
        p.rest += u" /d";
    }
    const std::u16string name = ComposeName(TrimSpaces(f.name_begins), TrimSpaces(f.name_contains),
                                            TrimSpaces(f.name_ends));
    if (!name.empty()) {
        p.rest.append(u" ").append(Contains(name, u' ') ? u"\"" + name + u"\"" : name);
    }
    const std::u16string misc = TrimSpaces(f.misc);
    if (!misc.empty()) {
        p.rest.append(u" ").append(misc);
    }
    const std::u16string size = ComposeSize(f);
    if (!size.empty()) {
        p.rest.append(u" /size:").append(size);
    }
    const std::u16string date = ComposeDate(f);
    if (!date.empty()) {
        p.rest.append(u" /date:").append(date);
    }
    if (f.drive_status == DriveStatus::kOnline) {
        p.rest += u" /online";
    } else if (f.drive_status == DriveStatus::kOffline) {
        p.rest += u" /offline";
    }
    // A path term without a closing backslash takes in the text after it when that text
    // holds a backslash too ("c:\x" before "a\b"); a closing backslash, or quotes, keep it
    // apart.
    std::u16string q = Join(p);
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<std::u16string> tokens = TokenizeQuery(q);
        if (!root.empty() && !root_quoted && root.back() != u'\\' && !HasToken(tokens, p.root)) {
            p.root += u'\\';
        } else if (!path.empty() && !Contains(path, u'"') && !StartsWith(p.path, u"\"") &&
                   !HasToken(tokens, path_term)) {
            p.path = u"\"" + path_term + u"\"";
        } else {
            break;
        }
        q = Join(p);
    }
    return q;
}

namespace {

// At most this many rounds of reading back the composed text (texts seen settle in two).
constexpr int kMostReadBackRounds = 8;

// One reading of a search text into fields; the composed text of the result may still read
// back differently (a stray "|" or "\" that quoting moves into or out of a term).
ComposerFields ReadBackOnce(std::u16string_view query) {
    ComposerFields f;
    std::vector<std::u16string> terms;
    std::vector<std::u16string> path_terms;
    GroupTokens(query, terms, path_terms);
    std::vector<std::pair<std::u16string, bool>> misc;  // term, path term

    bool have_root = false;
    bool have_path = false;
    for (const std::u16string& t : path_terms) {
        if (!have_root && t.size() >= 2 && t[1] == u':' && IsFieldText(t) &&
            ReadsAs(RootText(t), RootText(t), /*path=*/true)) {
            f.root = t;
            have_root = true;
            continue;
        }
        if (!have_path && !(t.size() >= 2 && t[1] == u':') && IsFieldText(t)) {
            std::u16string p = t;
            if (p.size() >= 2 && EndsWith(p, u"*\\") && p.find(u'\\') == p.size() - 1) {
                p = std::u16string(std::u16string_view(p).substr(0, p.size() - 2));
            }
            if (!p.empty() && ReadsAs(PathText(p), PathTerm(p), /*path=*/true)) {
                f.path_contains = std::move(p);
                have_path = true;
                continue;
            }
        }
        misc.emplace_back(t, true);
    }

    // The fields go where composing puts them: Files/Folders before the name and misc, so the
    // first such switch is read into them; size, date and drive status after misc, so the
    // last one that fits is, and the others stay in misc before it in their order.
    constexpr size_t kNone = static_cast<size_t>(-1);
    size_t size_at = kNone;
    size_t date_at = kNone;
    size_t status_at = kNone;
    for (size_t i = 0; i < terms.size(); ++i) {
        if (terms[i].empty() || terms[i][0] != u'/') {
            continue;
        }
        std::u16string value;
        const SwitchKind kind = ClassifySwitch(terms[i], value);
        ComposerFields scratch;
        if (kind == SwitchKind::kOnline || kind == SwitchKind::kOffline) {
            status_at = i;
        } else if (kind == SwitchKind::kSize && ReadSize(value, scratch)) {
            size_at = i;
        } else if (kind == SwitchKind::kDate && ReadDate(value, scratch)) {
            date_at = i;
        }
    }
    bool have_search_for = false;
    bool have_name = false;
    for (size_t i = 0; i < terms.size(); ++i) {
        const std::u16string& t = terms[i];
        if (!t.empty() && t[0] == u'/') {
            std::u16string value;
            const SwitchKind kind = ClassifySwitch(t, value);
            if ((kind == SwitchKind::kFiles || kind == SwitchKind::kFolders) && !have_search_for) {
                f.search_for = kind == SwitchKind::kFiles ? SearchFor::kFiles : SearchFor::kFolders;
                have_search_for = true;
                continue;
            }
            if (i == status_at) {
                f.drive_status =
                    kind == SwitchKind::kOnline ? DriveStatus::kOnline : DriveStatus::kOffline;
                continue;
            }
            if ((i == size_at && ReadSize(value, f)) || (i == date_at && ReadDate(value, f))) {
                continue;
            }
        } else if (!have_name && IsPlainNameTerm(t) && ReadName(t, f)) {
            have_name = true;
            continue;
        }
        misc.emplace_back(t, false);
    }
    for (const auto& [t, path] : misc) {
        if (!f.misc.empty()) {
            f.misc += u' ';
        }
        f.misc += MiscTermText(t, path);
    }
    return f;
}

}  // namespace

ComposerFields ReadBackQuery(std::u16string_view query) {
    // Read the composed text back until it reads as fields that compose to it again, so that
    // activating the composer again and again changes nothing.
    ComposerFields f = ReadBackOnce(query);
    std::u16string q = ComposeQuery(f);
    for (int round = 0; round < kMostReadBackRounds; ++round) {
        ComposerFields next = ReadBackOnce(q);
        std::u16string again = ComposeQuery(next);
        if (again == q) {
            break;  // the fields read so far are kept: they compose to a settled text
        }
        f = std::move(next);
        q = std::move(again);
    }
    return f;
}

std::optional<ComposerDate> ParseComposerDate(std::u16string_view text) {
    if (text.size() != 8) {
        return std::nullopt;
    }
    int v[3] = {0, 0, 0};
    const size_t widths[3] = {4, 2, 2};
    size_t at = 0;
    for (int k = 0; k < 3; ++k) {
        for (size_t i = 0; i < widths[k]; ++i, ++at) {
            const char16_t c = text[at];
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            v[k] = v[k] * 10 + (c - u'0');
        }
    }
    const ComposerDate d{v[0], v[1], v[2]};
    if (d.year < 1601 || d.month < 1 || d.month > 12 || d.day < 1) {
        return std::nullopt;
    }
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int days = kDays[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day > days) {
        return std::nullopt;
    }
    return d;
}

std::u16string FormatComposerDate(const ComposerDate& d) {
    return Format(u"%04d%02d%02d", d.year, d.month, d.day);
}

}  // namespace kavo::gui
