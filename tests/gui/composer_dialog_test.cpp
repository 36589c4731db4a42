// The query composer's model: fields to query text, and a search text back into fields.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/case_map.h"
#include "base/text.h"
#include "gui/dialogs/composer_model.h"
#include "search/query.h"

namespace kavo::gui {
namespace {

// Reduces fields to one compact line for table checks: non-empty text fields as name=value|, then
// search_for, size, date and drive status only where they differ from their defaults, with misc
// last. A size prints each text next to its unit's number, so "/size:10M" gives min "10" with unit
// 2 and an empty max with unit 2, which reads "size=102-2|".
std::string Dump(const ComposerFields& f) {
    // Both arrays are indexed by the enum's integer value, so their order has to follow SearchFor
    // and DriveStatus.
    static const char* kFor[] = {"both", "files", "folders"};
    static const char* kStatus[] = {"", "online", "offline"};
    std::string s;
    auto add = [&](const char* name, const std::u16string& v) {
        if (!v.empty()) {
            s += std::string(name) + "=" + Utf16ToUtf8(v) + "|";
        }
    };
    add("root", f.root);
    add("path", f.path_contains);
    add("begins", f.name_begins);
    add("contains", f.name_contains);
    add("ends", f.name_ends);
    if (f.search_for != SearchFor::kBoth) {
        s += std::string(kFor[static_cast<int>(f.search_for)]) + "|";
    }
    // kUnitNone for the minimum and kUnitM for the maximum are the defaults, so the size is only
    // shown once something differs from them.
    if (!f.min_size.empty() || !f.max_size.empty() || f.min_unit != kUnitNone ||
        f.max_unit != kUnitM) {
        s += "size=" + Utf16ToUtf8(f.min_size) + std::to_string(f.min_unit) + "-" +
             Utf16ToUtf8(f.max_size) + std::to_string(f.max_unit) + "|";
    }
    if (!f.date_from.empty() || !f.date_to.empty()) {
        s += "date=" + Utf16ToUtf8(f.date_from) + "-" + Utf16ToUtf8(f.date_to) + "|";
    }
    if (f.drive_status != DriveStatus::kUnspecified) {
        s += std::string(kStatus[static_cast<int>(f.drive_status)]) + "|";
    }
    add("misc", f.misc);
    return s;
}

// The conditions of a query, in an order-free form: path terms without a closing
// backslash, "*x*" as x.
std::vector<std::u16string> Conditions(std::u16string_view query) {
    std::vector<std::u16string> terms;
    std::vector<std::u16string> paths;
    // GroupTokens splits the query into plain terms and path terms.
    GroupTokens(query, terms, paths);
    std::vector<std::u16string> all;
    for (std::u16string t : terms) {
        // /sort is left out because its value keeps its case.
        if (StartsWith(t, u"/") && !StartsWith(t, u"/sort")) {
            t = Lower(t);  // switch words and their values are read lower-cased
        }
        // Only a term with exactly two stars, one at each end, and no "?" is cut down. So "*port*"
        // and "port" compare equal, while "*.t?t*" stays whole.
        if (t.size() > 2 && t.front() == u'*' && t.back() == u'*' &&
            std::count(t.begin(), t.end(), u'*') == 2 && t.find(u'?') == std::u16string::npos) {
            t = t.substr(1, t.size() - 2);
        }
        all.push_back(u"T " + t);
    }
    for (std::u16string p : paths) {
        // The length check keeps a bare drive such as "c:\" intact, while "c:\x\" becomes "c:\x".
        if (p.size() > 3 && p.back() == u'\\' && p[1] == u':') {
            p.pop_back();
        }
        all.push_back(u"P " + p);
    }
    // Sorting makes the comparison blind to the order the terms were written in.
    std::sort(all.begin(), all.end());
    return all;
}

TEST(ComposerCompose, Table) {
    struct Case {
        const char* what;
        ComposerFields f;
        const char16_t* want;
    };
    // Starts from default fields and lets the lambda set only the ones the case needs.
    auto with = [](auto set) {
        ComposerFields f;
        set(f);
        return f;
    };
    const Case cases[] = {
        {"nothing", {}, u""},
        {"contains with a space", with([](auto& f) { f.name_contains = u"foo bar"; }),
         u"\"foo bar\""},
        {"root with a space, files", with([](auto& f) {
             f.root = u"C:\\Program Files";
             f.name_contains = u"setup";
             f.search_for = SearchFor::kFiles;
         }),
         u"C:\\Program Files\\ /f setup"},
        {"begins and ends", with([](auto& f) {
             f.name_begins = u"a";
             f.name_ends = u".txt";
         }),
         u"a*.txt"},
        {"all three name fields", with([](auto& f) {
             f.name_begins = u"a";
             f.name_contains = u"b";
             f.name_ends = u"c";
         }),
         u"a*b*c"},
        {"stars reduced", with([](auto& f) { f.name_contains = u"**x**"; }), u"x"},
        {"path contains", with([](auto& f) { f.path_contains = u"src"; }), u"src*\\"},
        {"path with a space", with([](auto& f) { f.path_contains = u"my docs"; }),
         u"\"my docs*\\\""},
        {"minimum same as below", with([](auto& f) {
             f.min_size = u"10";
             // "Same as below" for the minimum takes the maximum's unit, which defaults to MB, so
             // 10 becomes "/size:10M".
             f.min_unit = kUnitNone;
         }),
         u"/size:10M"},
        {"maximum alone", with([](auto& f) {
             f.max_size = u"5";
             f.max_unit = kUnitK;
         }),
         u"/size:-5K"},
        {"both sizes", with([](auto& f) {
             f.min_size = u"10";
             f.min_unit = kUnitK;
             f.max_size = u"20";
             // A maximum with kUnitNone is written with no suffix; its list item is "Bytes".
             f.max_unit = kUnitNone;
         }),
         u"/size:10K-20"},
        {"dates", with([](auto& f) {
             f.date_from = u"20150101";
             f.date_to = u"20151231";
         }),
         u"/date:20150101-20151231"},
        {"date to alone", with([](auto& f) { f.date_to = u"20151231"; }), u"/date:-20151231"},
        {"folders, misc, offline", with([](auto& f) {
             f.search_for = SearchFor::kFolders;
             // misc is trimmed before it is appended.
             f.misc = u"  /hidden  ";
             f.drive_status = DriveStatus::kOffline;
         }),
         u"/d /hidden /offline"},
        {"root typed with its quotes", with([](auto& f) {
             // A root already in quotes goes out as typed, not quoted again.
             f.root = u"\"c:\\program files\"";
             f.name_contains = u"x";
         }),
         u"\"c:\\program files\" x"},
        {"root kept apart from a path", with([](auto& f) {
             f.root = u"c:\\x";
             f.path_contains = u"a\\b";
         }),
         u"c:\\x\\ a\\b"},
        {"root before a name", with([](auto& f) {
             f.root = u"c:\\x";
             f.name_contains = u"y";
         }),
         u"c:\\x y"},
    };
    for (const Case& c : cases) {
        const std::u16string q = ComposeQuery(c.f);
        EXPECT_EQ(q, c.want) << c.what;
        // Reading the text back and composing again keeps every condition.
        EXPECT_EQ(Conditions(ComposeQuery(ReadBackQuery(q))), Conditions(q)) << c.what;
    }
}

// The rows show what ReadBackQuery moves into fields and what it leaves in misc. A repeated
// switch, or one it cannot take, stays as misc text: a size with a trailing dash or a fraction, a
// short or impossible date, or upper-case /F. Where a switch repeats, the last one fills the
// field, as in "/size:1m /size:2m".
TEST(ComposerReadBack, Table) {
    struct Case {
        const char16_t* query;
        const char* want;
    } cases[] = {
        {u"", ""},
        {u"C:\\Program Files\\ /f setup", "root=C:\\Program Files\\|contains=setup|files|"},
        {u"\"c:\\program files\" *.txt", "root=c:\\program files|ends=.txt|"},
        {u"a*.txt", "begins=a|ends=.txt|"},
        {u"report*", "begins=report|"},
        {u"*port*", "contains=port|"},
        {u"a*b*c", "begins=a|contains=b|ends=c|"},
        {u"*.t?t*", "misc=*.t?t*|"},
        {u"*", "misc=*|"},
        {u"\"foo bar\"", "contains=foo bar|"},
        {u"src*\\ foo", "path=src|contains=foo|"},
        {u"a\\b*\\", "path=a\\b*\\|"},
        {u"c:\\a\\ d:\\b\\ \\test\\ x y", "root=c:\\a\\|path=\\test\\|contains=x|misc=d:\\b\\ y|"},
        {u"/size:10M", "size=102-2|"},
        {u"/SIZE:1-2g", "size=10-23|"},
        {u"/size:10", "size=100-0|"},
        {u"/size:-5k", "size=0-51|"},
        {u"/size:10m-", "misc=/size:10m-|"},
        {u"/size:1.5kb", "misc=/size:1.5kb|"},
        {u"/size:1m /size:2m", "size=22-2|misc=/size:1m|"},  // the last, as composed
        {u"/online x /offline", "contains=x|offline|misc=/online|"},
        {u"/date:20150101 /date:0101", "date=20150101-|misc=/date:0101|"},
        {u"/date:20150101-20151231", "date=20150101-20151231|"},
        {u"/date:-20151231", "date=-20151231|"},
        {u"/date:0101", "misc=/date:0101|"},
        {u"/date:20150231", "misc=/date:20150231|"},
        {u"/d /F", "folders|misc=/F|"},
        {u"/online x", "contains=x|online|"},
        {u"a|b @office <x y> !<z> /hidden /sort:size- first /x",
         "contains=first|misc=a|b @office <x y> ! <z> /hidden /sort:size- /x|"},
        {u"\"a b\"|c", "misc=\"a b|c\"|"},
    };
    for (const Case& c : cases) {
        const ComposerFields f = ReadBackQuery(c.query);
        EXPECT_EQ(Dump(f), c.want) << Utf16ToUtf8(c.query);
        // Composing the fields keeps every condition of the search.
        EXPECT_EQ(Conditions(ComposeQuery(f)), Conditions(c.query)) << Utf16ToUtf8(c.query);
    }
}

// A search over 400 characters with a root, a path, groups, a quoted phrase and switches is read
// back and one field is changed. Composing must then keep every old condition and add the new
// size.
TEST(ComposerReadBack, LongSearchSurvivesAnEditOfOneField) {
    std::u16string query = u"c:\\projects\\kavo\\ \\src\\ report*.txt /f";
    for (int i = 0; i < 30; ++i) {
        query += u" <k" + ToDecimal(i) + u" | z" + ToDecimal(i) + u">";
    }
    query += u" \"two words\" @named /sort:size-";
    ASSERT_GT(query.size(), 400u);
    ComposerFields f = ReadBackQuery(query);
    EXPECT_EQ(f.root, u"c:\\projects\\kavo\\");
    EXPECT_EQ(f.name_begins, u"report");
    f.min_size = u"1";
    f.min_unit = kUnitM;
    const std::u16string edited = ComposeQuery(f);
    std::vector<std::u16string> want = Conditions(query + u" /size:1M");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Conditions(edited), want);
    // The edited text read back again must give exactly the edited fields.
    EXPECT_EQ(ReadBackQuery(edited), f);
}

// Dates are eight digits, year-month-day, checked against the calendar, leap days included: 2024
// and 2000 pass, 2023 and 1900 fail. A year of 1600, a bad month or day, seven digits or dashes
// are refused. Each accepted text formats back unchanged.
TEST(ComposerDates, ParseAndFormat) {
    struct Case {
        const char16_t* text;
        bool ok;
    } cases[] = {
        {u"20150315", true}, {u"20240229", true},  {u"20230229", false}, {u"19000229", false},
        {u"20000229", true}, {u"16001231", false}, {u"20151301", false}, {u"20150100", false},
        {u"2015031", false}, {u"2015-3-1", false}, {u"", false},
    };
    for (const Case& c : cases) {
        const auto d = ParseComposerDate(c.text);
        EXPECT_EQ(d.has_value(), c.ok) << Utf16ToUtf8(c.text);
        if (d) {
            EXPECT_EQ(FormatComposerDate(*d), c.text);
        }
    }
    // Formatting pads the year to four digits.
    EXPECT_EQ(FormatComposerDate({987, 1, 2}), u"09870102");
}

TEST(ComposerUnits, Lists) {
    // The minimum list has "Same as below" where the maximum has "Bytes".
    EXPECT_EQ(MinimumUnitItems(),
              (std::vector<std::u16string>{u"Same as below", u"KB", u"MB", u"GB"}));
    EXPECT_EQ(MaximumUnitItems(), (std::vector<std::u16string>{u"Bytes", u"KB", u"MB", u"GB"}));
}

// Reading back settles at once: for random texts of the characters that give the parser
// trouble (stray "|", "\\", quotes, groups, stars, switches), the composed text of the
// fields reads back as fields that compose to the same text.
TEST(ComposerReadBack, ComposedTextIsAFixedPoint) {
    static constexpr std::u16string_view kPieces[] = {
        u"|",          u"\\",          u"\"",
        u"<",          u">",           u"!",
        u"*",          u"?",           u" ",
        u" ",          u":",           u"/",
        u"a",          u"b",           u"c:",
        u"x\\",        u"/size:",      u"/d",
        u"/f",         u"10m",         u"-",
        u"@",          u".txt",        u"\\\\",
        u" /size:1m ", u" /size:-2k ", u" /date:20150101 ",
        u" /online ",  u" /offline ",  u" /F "};
    // A fixed seed makes every run test the same 4000 texts.
    std::mt19937 random(20261213);
    for (int n = 0; n < 4000; ++n) {
        std::u16string text;
        // Each text has 0 to 11 pieces, so the empty text is tried too.
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) {
            text += kPieces[random() % std::size(kPieces)];
        }
        // One read-back-and-compose is taken as the settled text. The second round must give that
        // text back exactly, not just the same conditions.
        const std::u16string q = ComposeQuery(ReadBackQuery(text));
        ASSERT_EQ(ComposeQuery(ReadBackQuery(q)), q) << Utf16ToUtf8(text);
    }
}

}  // namespace
}  // namespace kavo::gui
