// Build output becomes status lines; pausing between lines never holds up the reading.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/text.h"
#include "indexer/status_relay.h"

namespace kavo {
namespace {

using std::chrono::milliseconds;

class Collect : public IStatusInfoListener {
  public:
    void OnStatusInfo(const std::u16string& text, const std::u16string& tag) override {
        lines.push_back(text);
        tags.push_back(tag);
    }
    std::vector<std::u16string> lines;
    std::vector<std::u16string> tags;
};

struct SplitCase {
    std::vector<std::u16string> pieces;
    std::vector<std::u16string> lines;
};

TEST(LineSplitter, LinesEndAtLineFeedsAndZeroUnitsAndShortOnesAreDropped) {
    const SplitCase cases[] = {
        // "abc" CR LF CR LF "x" LF: one line; the lone CR and "x" are too short.
        {{u"abc\r\n\r\nx\n"}, {u"abc"}},
        // A line split between two reads is delivered whole.
        {{u"Building kavo for dr", u"ive K ...\r\n"}, {u"Building kavo for drive K ..."}},
        // build_server messages end in a zero unit and have no line feed.
        {{std::u16string(u"Loading file records..\0", 23),
          std::u16string(u"File records loaded (0 ms)\n\0", 28)},
         {u"Loading file records..", u"File records loaded (0 ms)"}},
        // The last piece without its end is a line at the end of the output.
        {{u"ab\ncd"}, {u"ab", u"cd"}},
        {{u"\n\n\n"}, {}},
        {{u"a\nb\n"}, {}},
        {{u"ok\n", u"", u"ok\n"}, {u"ok", u"ok"}},
    };
    for (const SplitCase& c : cases) {
        LineSplitter s;
        std::vector<std::u16string> got;
        for (const std::u16string& p : c.pieces) {
            for (std::u16string& l : s.Add(p)) {
                got.push_back(l);
            }
        }
        for (std::u16string& l : s.Finish()) {
            got.push_back(l);
        }
        EXPECT_EQ(got, c.lines) << Utf16ToUtf8(c.pieces[0]);
    }
}

TEST(AnsiDecoder, ADoubleByteCharacterSplitBetweenPiecesIsDecodedWhole) {
    // A code page where 0x81 leads a two-byte character, decoded as one unit per character.
    auto convert = [](std::string_view b) {
        std::u16string out;
        for (size_t i = 0; i < b.size(); ++i) {
            if (static_cast<unsigned char>(b[i]) == 0x81 && i + 1 < b.size()) {
                out.push_back(static_cast<char16_t>(0x3000 + static_cast<unsigned char>(b[i + 1])));
                ++i;
            } else {
                out.push_back(static_cast<unsigned char>(b[i]) == 0x81 ? u'?' : b[i]);
            }
        }
        return out;
    };
    AnsiDecoder d(convert, [](unsigned char c) { return c == 0x81; });
    std::u16string text = d.Add("ab\x81");
    text += d.Add(
        "\x41"
        "c");
    text += d.Finish();
    EXPECT_EQ(text, u"ab\u3041c");
    AnsiDecoder cut(convert, [](unsigned char c) { return c == 0x81; });
    // A line feed ends a character: the walk starts after the last one.
    AnsiDecoder lines(convert, [](unsigned char c) { return c == 0x81; });
    std::u16string line_text = lines.Add("\x81\x41\n\x81");
    line_text += lines.Add("\x42");
    EXPECT_EQ(line_text, u"\u3041\n\u3042");
    AnsiDecoder single(convert, {});
    EXPECT_EQ(single.Add("ab\n"), u"ab\n");
    std::u16string cut_text = cut.Add("x\x81");
    cut_text += cut.Finish();
    EXPECT_EQ(cut_text, u"x?");
}

struct PauseCase {
    bool first;
    size_t waiting;
    int pace_ms;
    int want_ms;
};

TEST(StatusRelay, LinesOfABurstArePacedUnlessABacklogBuildsUp) {
    const PauseCase cases[] = {
        {true, 1, 20, 0},                         // the first line of a burst is shown at once
        {false, 1, 20, 20},                       // later lines wait their turn
        {false, 50, 20, 20}, {false, 51, 20, 0},  // a backlog is delivered without pauses
        {false, 5, 0, 0},                         // the console does not pace
    };
    for (const PauseCase& c : cases) {
        EXPECT_EQ(StatusRelay::PauseBefore(c.first, c.waiting, milliseconds(c.pace_ms), 50).count(),
                  c.want_ms);
    }
}

TEST(StatusRelay, EveryLineIsDeliveredInOrderWithTheBuildTag) {
    StatusRelay relay(milliseconds(1), 4);
    Collect got;
    std::vector<std::u16string> want;
    std::thread drain([&] {
        for (int burst = 0; burst < 20; ++burst) {
            std::vector<std::u16string> lines;
            for (int i = 0; i < burst % 7 + 1; ++i) {
                lines.push_back(u"line " + ToDecimal(burst) + u"." + ToDecimal(i));
            }
            relay.Push(lines);
        }
        relay.Close();
    });
    for (int burst = 0; burst < 20; ++burst) {
        for (int i = 0; i < burst % 7 + 1; ++i) {
            want.push_back(u"line " + ToDecimal(burst) + u"." + ToDecimal(i));
        }
    }
    EXPECT_EQ(relay.Deliver(got), want.size());
    drain.join();
    EXPECT_EQ(got.lines, want);
    for (const std::u16string& t : got.tags) {
        EXPECT_EQ(t, u"BUILD");
    }
}

TEST(StatusRelay, TheDrainNeverWaitsForTheListener) {
    // Nobody delivers while 10,000 lines are pushed: the pushing side never waits for the
    // listener or the pace, so it returns; delivery then stops when asked.
    StatusRelay relay(milliseconds(20));
    for (int i = 0; i < 10000; ++i) {
        relay.Push({u"line " + ToDecimal(i)});
    }
    relay.Close();
    Collect got;
    relay.Deliver(got, [&] { return got.lines.size() >= 3; });
    EXPECT_EQ(got.lines.size(), 3u);
    EXPECT_EQ(got.lines[2], u"line 2");
}

}  // namespace
}  // namespace kavo
