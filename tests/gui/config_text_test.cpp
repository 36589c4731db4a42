/*
 * Checks the name=value text in which named searches and custom actions are edited: parsing it,
 * writing it back, and the messages for text that is refused. ParseConfigText returns either every
 * entry or, at the first bad line, no entries and that line. Only custom actions are capped, at
 * 24. ConfigText writes entries in the form the parser reads, so the two round-trip.
 */
#include "gui/commands/config_text.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace kavo::gui {
namespace {

constexpr auto kBad = ConfigProblem::Kind::kBadLine;

// problem stays empty when the text parses.
struct ParseCase {
    const char16_t* text;
    std::vector<NamedEntry> entries;
    std::optional<ConfigProblem> problem;
};

TEST(ConfigText, Parse) {
    // Lines end at LF, and a CR is removed wherever it stands; blank lines are skipped. A line is
    // trimmed and split at its first "=", so "y=z" stays in the value. An empty name or a line
    // without "=" is bad and is reported trimmed, and the good entries before it are dropped too.
    const ParseCase cases[] = {
        {u"a=b\r\nc = d e \r\n", {{u"a", u"b"}, {u"c", u"d e"}}, std::nullopt},
        {u"x=", {{u"x", u""}}, std::nullopt},
        {u"  \t x \t=\t y=z  ", {{u"x", u"y=z"}}, std::nullopt},
        {u"a=1\n\n\r\n  \t \r\r\nb=2\r", {{u"a", u"1"}, {u"b", u"2"}}, std::nullopt},
        {u"a=1\rb=2", {{u"a", u"1b=2"}}, std::nullopt},  // a lone CR is removed, not a break
        {u"", {}, std::nullopt},
        {u"ok=1\r\n  =x  \r\nnone\r\n", {}, ConfigProblem{kBad, u"=x"}},
        {u"ok=1\r\n\tno equals sign \r\n=x", {}, ConfigProblem{kBad, u"no equals sign"}},
        {u"==", {}, ConfigProblem{kBad, u"=="}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(Utf16ToUtf8(c.text));
        // Below the count limit both kinds parse the same.
        for (const ConfigKind kind : {ConfigKind::kNamedSearches, ConfigKind::kCustomActions}) {
            const ParsedConfig got = ParseConfigText(c.text, kind);
            EXPECT_EQ(got.entries, c.entries);
            EXPECT_EQ(got.problem, c.problem);
        }
    }
}

TEST(ConfigText, CustomActionsLimited) {
    std::vector<NamedEntry> entries;
    // 24 is the most custom actions the parser accepts.
    for (int i = 1; i <= 24; ++i) {
        entries.push_back({u"n" + ToDecimal(i), u"c" + ToDecimal(i)});
    }
    const std::u16string text24 = ConfigText(entries);
    EXPECT_EQ(ParseConfigText(text24, ConfigKind::kCustomActions).entries, entries);
    const std::u16string text25 = text24 + u"\r\n\r\nn25=c25";
    const ParsedConfig too_many = ParseConfigText(text25, ConfigKind::kCustomActions);
    EXPECT_TRUE(too_many.entries.empty());
    EXPECT_EQ(too_many.problem, (ConfigProblem{ConfigProblem::Kind::kTooMany, u""}));
    // Named searches have no limit, so the same text gives 25 entries.
    EXPECT_EQ(ParseConfigText(text25, ConfigKind::kNamedSearches).entries.size(), 25u);
    // A bad line is reported before the count.
    EXPECT_EQ(ParseConfigText(text25 + u"\nbad", ConfigKind::kCustomActions).problem,
              (ConfigProblem{kBad, u"bad"}));
}

TEST(ConfigText, RoundTrip) {
    const std::vector<NamedEntry> entries = {
        {u"Open path in command prompt", u"cmd /K cd /d \"%~dp1\""},
        {u"Empty", u""},
        {u"Query", u"/f *.c|*.h a=b"},
    };
    // Each entry ends in CR LF, the last one too, and an empty value keeps its "=".
    const std::u16string text = ConfigText(entries);
    EXPECT_EQ(text,
              u"Open path in command prompt=cmd /K cd /d \"%~dp1\"\r\nEmpty=\r\n"
              u"Query=/f *.c|*.h a=b\r\n");
    EXPECT_EQ(ParseConfigText(text, ConfigKind::kCustomActions).entries, entries);
    EXPECT_EQ(ConfigText({}), u"");
}

TEST(ConfigText, Messages) {
    const ConfigProblem bad{kBad, u"oops"};
    const ConfigMessage search = ConfigProblemMessage(bad, ConfigKind::kNamedSearches);
    EXPECT_EQ(search.title, u"Invalid named search config");
    EXPECT_EQ(search.text, u"oops");
    EXPECT_EQ(ConfigProblemMessage(bad, ConfigKind::kCustomActions).title,
              u"Invalid custom action config");
    // Too many entries gets a general title with the limit as its text. A bad line gets a title
    // naming the kind, with the line as its text.
    const ConfigMessage many =
        ConfigProblemMessage({ConfigProblem::Kind::kTooMany, u""}, ConfigKind::kCustomActions);
    EXPECT_EQ(many.title, u"Invalid config");
    EXPECT_EQ(many.text, u"Custom actions is limited to 24 items");
}

}  // namespace
}  // namespace kavo::gui
