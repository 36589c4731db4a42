#include "gui/window/crash_filter_win.h"

#include <string>

#include "platform/file.h"
#include "platform/unique_handle_win.h"
#include "process/crash_dump_win.h"
#include "process/crash_report.h"
#include "process/process.h"

namespace kavo::gui {

namespace {

CrashSafeText& LastSearch() {
    static CrashSafeText text;
    return text;
}

}  // namespace

void NoteSearchTextForCrashReport(std::u16string_view text) {
    LastSearch().Set(text);
}

void InstallGuiCrashFilter() {
    LastSearch();  // made now, not on a crashing thread
    ::SetUnhandledExceptionFilter(GuiCrashFilter);
}

namespace {

struct CrashJob {
    EXCEPTION_POINTERS* pointers;
    DWORD thread_id;
};

void WriteReportAndDump(const CrashJob& job) {
    // Read before the dump, which holds the other threads (the UI thread among them) while
    // it writes.
    char16_t search[CrashSafeText::kCapacity];
    const size_t n = LastSearch().Read(search, CrashSafeText::kCapacity);
    const std::u16string& folder = Process().database_folder;
    // The report goes first: it takes a moment, while a full dump of a large database may
    // take minutes, and a dump writer inside a crashed process can hang or be ended by the
    // user before it is done.
    platform::TextLog log;
    if (log.Open(folder + u"kavo.gui.log", /*append=*/false)) {
        for (const std::u16string& line :
             GuiCrashReportLines(folder, std::u16string_view(search, n))) {
            log.WriteLine(line);
        }
        log.Close();
    }
    WriteCrashDump(folder, u"gui", job.pointers, job.thread_id);
}

DWORD WINAPI CrashJobThread(void* job) {
    WriteReportAndDump(*static_cast<const CrashJob*>(job));
    return 0;
}

}  // namespace

LONG WINAPI GuiCrashFilter(EXCEPTION_POINTERS* pointers) {
    CrashJob job{pointers, ::GetCurrentThreadId()};
    // A thread whose stack overflowed has a few pages left, too few for the report and the
    // dump: a thread of their own writes them.
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr &&
        pointers->ExceptionRecord->ExceptionCode == EXCEPTION_STACK_OVERFLOW) {
        win::KernelHandle worker(
            ::CreateThread(nullptr, 1u << 20, CrashJobThread, &job, 0, nullptr));
        if (worker) {
            ::WaitForSingleObject(worker.Get(), INFINITE);
        }
        return EXCEPTION_CONTINUE_SEARCH;
    }
    WriteReportAndDump(job);
    return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace kavo::gui
