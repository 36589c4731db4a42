// The main window's crash filter called with pointers made here, as the system would call
// it, on the UI thread and on a worker.
#include "gui/window/crash_filter_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "platform/file.h"
#include "process/process.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

LONG CallFilter(DWORD code = EXCEPTION_ACCESS_VIOLATION) {
    EXCEPTION_RECORD record{};
    record.ExceptionCode = code;
    CONTEXT context{};
    ::RtlCaptureContext(&context);
    EXCEPTION_POINTERS pointers{&record, &context};
    return GuiCrashFilter(&pointers);
}

// The file's text with the line ends of a text-mode file turned into "\n".
std::string Text(const std::u16string& path) {
    const auto bytes = platform::ReadWholeFile(path);
    std::string text;
    if (bytes) {
        for (uint8_t b : *bytes) {
            if (b != '\r') {
                text.push_back(static_cast<char>(b));
            }
        }
    }
    // The report is UTF-8 behind a byte-order mark.
    return text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : "(no byte-order mark) " + text;
}

uint64_t Size(const std::u16string& path) {
    const auto bytes = platform::ReadWholeFile(path);
    return bytes ? bytes->size() : 0;
}

// The dump's signature.
std::string Signature(const std::u16string& path) {
    const auto bytes = platform::ReadWholeFile(path);
    return bytes && bytes->size() >= 4 ? std::string(bytes->begin(), bytes->begin() + 4) : "";
}

TEST(GuiCrashFilterTest, DumpAndLogWithTheLastSearchOnAnyThread) {
    test::TempFolder tmp;
    ProcessState& p = Process();
    const std::u16string saved = p.database_folder;
    p.database_folder = tmp.Path();
    const std::string home(tmp.Path().begin(), tmp.Path().end());
    auto log = [&](const std::string& search) {
        return "--------------- gui crashed ---------------\n-- kavo info --\n"
               "Kavo version: 4.4.0, 32 bit\nKavo home: " +
               home + "\nPortable: N\n-- Search info --\nLast search: " + search + "\n";
    };

    NoteSearchTextForCrashReport(u"report");
    NoteSearchTextForCrashReport(u"report *.txt");
    EXPECT_EQ(CallFilter(), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_TRUE(platform::FileExists(tmp.File(u"kavo.gui.mini.dmp")));
    EXPECT_EQ(Signature(tmp.File(u"kavo.gui.mini.dmp")), "MDMP");
    EXPECT_FALSE(platform::FileExists(tmp.File(u"kavo.gui.max.dmp")));
    EXPECT_EQ(Text(tmp.File(u"kavo.gui.log")), log("report *.txt"));

    // A stack overflow: the report and the dump are written by a thread of the filter's own.
    ASSERT_TRUE(::DeleteFileW(reinterpret_cast<const wchar_t*>(tmp.File(u"kavo.gui.log").c_str())));
    ASSERT_TRUE(
        ::DeleteFileW(reinterpret_cast<const wchar_t*>(tmp.File(u"kavo.gui.mini.dmp").c_str())));
    NoteSearchTextForCrashReport(u"deep");
    EXPECT_EQ(CallFilter(EXCEPTION_STACK_OVERFLOW), EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(Signature(tmp.File(u"kavo.gui.mini.dmp")), "MDMP");
    EXPECT_EQ(Text(tmp.File(u"kavo.gui.log")), log("deep"));

    // A worker crashes; the log is replaced, not appended to; _MAX_DMP asks for the full dump.
    ASSERT_TRUE(platform::WriteWholeFile(tmp.File(u"_MAX_DMP"), "", 0));
    NoteSearchTextForCrashReport(u"/size:>1mb");
    LONG result = 0;
    std::thread worker([&] { result = CallFilter(); });
    worker.join();
    EXPECT_EQ(result, EXCEPTION_CONTINUE_SEARCH);
    EXPECT_EQ(Signature(tmp.File(u"kavo.gui.max.dmp")), "MDMP");
    EXPECT_GT(Size(tmp.File(u"kavo.gui.max.dmp")), Size(tmp.File(u"kavo.gui.mini.dmp")));
    EXPECT_EQ(Text(tmp.File(u"kavo.gui.log")), log("/size:>1mb"));

    // A folder that cannot take the files: the filter still returns.
    p.database_folder = tmp.File(u"missing\\");
    EXPECT_EQ(CallFilter(), EXCEPTION_CONTINUE_SEARCH);
    p.database_folder = saved;
}

}  // namespace
}  // namespace kavo::gui
