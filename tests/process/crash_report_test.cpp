#include "process/crash_report.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace kavo {
namespace {

TEST(CrashReport, DumpFileNames) {
    struct Case {
        const char16_t* who;
        bool full;
        const char16_t* want;
    } cases[] = {
        {u"build", false, u"kavo.build.mini.dmp"},
        {u"build", true, u"kavo.build.max.dmp"},
        {u"gui", false, u"kavo.gui.mini.dmp"},
        {u"gui", true, u"kavo.gui.max.dmp"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CrashDumpFileName(c.who, c.full), c.want);
    }
}

TEST(CrashReport, GuiReportLines) {
    struct Case {
        const char16_t* home;
        const char16_t* search;
        const char16_t* home_line;
        const char16_t* search_line;
    } cases[] = {
        {u"C:\\Users\\ann\\.kavo\\", u"report *.txt", u"Kavo home: C:\\Users\\ann\\.kavo\\",
         u"Last search: report *.txt"},
        {u"D:\\db\\", u"", u"Kavo home: D:\\db\\", u"Last search: "},
        // Directives in the text are text.
        {u"E:\\%s\\", u"100% /size:>1mb \"a b\"", u"Kavo home: E:\\%s\\",
         u"Last search: 100% /size:>1mb \"a b\""},
        {u"C:\\k\\", u"r\u00e9sum\u00e9 \u6587\u4ef6", u"Kavo home: C:\\k\\",
         u"Last search: r\u00e9sum\u00e9 \u6587\u4ef6"},
    };
    for (const Case& c : cases) {
        const std::vector<std::u16string> want = {
            u"--------------- gui crashed ---------------",
            u"-- kavo info --",
            u"Kavo version: 4.4.0, 32 bit",
            c.home_line,
            u"Portable: N",
            u"-- Search info --",
            c.search_line,
        };
        EXPECT_EQ(GuiCrashReportLines(c.home, c.search), want);
    }
}

std::u16string ReadAll(const CrashSafeText& t, size_t capacity = CrashSafeText::kCapacity) {
    std::u16string out(capacity, u'\0');
    out.resize(t.Read(out.data(), capacity));
    return out;
}

TEST(CrashSafeText, KeepsTheLastTextCutToItsCapacity) {
    CrashSafeText t;
    EXPECT_EQ(ReadAll(t), u"");
    t.Set(u"notepad");
    EXPECT_EQ(ReadAll(t), u"notepad");
    t.Set(u"no");  // shorter than before: nothing of the old text stays
    EXPECT_EQ(ReadAll(t), u"no");
    EXPECT_EQ(ReadAll(t, 1), u"n");
    const std::u16string longer(CrashSafeText::kCapacity + 10, u'x');
    t.Set(longer);
    EXPECT_EQ(ReadAll(t), longer.substr(0, CrashSafeText::kCapacity));
    t.Set(u"");
    EXPECT_EQ(ReadAll(t), u"");
}

TEST(CrashSafeText, AReaderOnAnotherThreadSeesWholeTexts) {
    CrashSafeText t;
    const std::u16string a(40, u'a');
    const std::u16string b(700, u'b');
    t.Set(a);
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 300; ++i) {
            t.Set(i % 2 ? a : b);
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        done = true;
    });
    // A reader that kept meeting writes (the writer preempted inside one) says so; every
    // read that calls itself whole is one of the texts. The last read comes after the last
    // write (a loaded machine may not run this thread at all while the writer runs).
    int whole_reads = 0;
    for (bool last = false; !last;) {
        last = done;
        std::u16string got(CrashSafeText::kCapacity, u'\0');
        bool whole = false;
        got.resize(t.Read(got.data(), got.size(), &whole));
        if (whole) {
            ASSERT_TRUE(got == a || got == b) << got.size();
            ++whole_reads;
        }
    }
    writer.join();
    EXPECT_GT(whole_reads, 0);
}

}  // namespace
}  // namespace kavo
