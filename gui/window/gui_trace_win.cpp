/*
 * Appends timing marks to the file named by KAVO_GUI_TRACE and times single messages with a scoped
 * object. The constructor opens the file once. Mark writes each mark as one UTF-8 line with a
 * single WriteFile. SlowWork takes a start time when made and marks only work that ran past
 * kSlowMs.
 */
#include "gui/window/gui_trace_win.h"

#include <windows.h>

#include "base/text.h"

namespace kavo::gui {

GuiTrace::GuiTrace() {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetEnvironmentVariableW(L"KAVO_GUI_TRACE", path, MAX_PATH);
    // Zero means the variable is unset. A value of MAX_PATH or more is the size a longer name
    // would need, so the buffer holds no usable path and tracing stays off.
    if (n == 0 || n >= MAX_PATH) {
        return;
    }
    // Appends only: each line is one write, whole, whichever thread marks.
    file_.Reset(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

void GuiTrace::Mark(const char* name, const std::u16string& detail) const {
    if (!file_) {
        return;
    }
    const std::string line = std::to_string(Now()) + " " + name + " " + Utf16ToUtf8(detail) + "\n";
    DWORD written = 0;
    WriteFile(file_.Get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

GuiTrace::SlowWork::SlowWork(const GuiTrace* trace,
                             const char* where,
                             unsigned message,
                             HWND window)
    : trace_(trace && trace->On() ? trace : nullptr),
      where_(where),
      message_(message),
      window_(window) {
    if (trace_) {
        start_ = Now();
    }
}

GuiTrace::SlowWork::~SlowWork() {
    if (!trace_) {
        return;
    }
    // Now counts microseconds, so dividing by 1000 gives whole milliseconds: 8999 us gives 8,
    // which is not above kSlowMs and is not marked.
    const long long ms = (Now() - start_) / 1000;
    if (ms > kSlowMs) {
        char cls[40] = "";
        if (window_) {
            GetClassNameA(window_, cls, static_cast<int>(sizeof cls));
        }
        char detail[96];
        wsprintfA(detail, "%s %x %d %s", where_, message_, static_cast<int>(ms), cls);
        trace_->Mark("slow", Utf8ToUtf16(detail));
    }
}

}  // namespace kavo::gui
