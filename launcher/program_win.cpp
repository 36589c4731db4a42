// Kavo_Gui: starts the main window of kavo.exe without a console, passing its own command
// line on, and ends at once.
#include <windows.h>

#include <optional>
#include <string>

#include "launcher/gui_command_line.h"
#include "launcher/gui_launcher_texts.h"
#include "platform/wide_win.h"

// Gets its own module path and, with its arguments (an empty string when there are none), asks
// GuiCommandLine for the child's command line; when that gives nothing, the kGuiLineTooLong
// warning is shown instead. The line is copied into a local string because CreateProcessW may
// write into its command line argument. The child starts with inherited handles and
// CREATE_NO_WINDOW, and both returned handles are closed at once, so nothing waits for it. A
// failed start shows the kGuiStartFailed warning, and the exit code is 0 in every case.
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    wchar_t self[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    const std::optional<std::u16string> line = kavo::launcher::GuiCommandLine(
        kavo::win::U(self, n), arguments ? kavo::win::U(arguments) : u"");
    if (!line) {
        MessageBoxW(nullptr, kavo::win::W(kavo::Tr(kavo::launcher::kGuiLineTooLong)),
                    kavo::win::W(kavo::Tr(kavo::launcher::kGuiTitle)), MB_OK | MB_ICONWARNING);
        return 0;
    }
    bool started = false;
    {
        std::u16string buffer = *line;
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(nullptr, const_cast<wchar_t*>(kavo::win::W(buffer)), nullptr, nullptr,
                           TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
            started = true;
        }
    }
    if (!started) {
        MessageBoxW(nullptr, kavo::win::W(kavo::Tr(kavo::launcher::kGuiStartFailed)),
                    kavo::win::W(kavo::Tr(kavo::launcher::kGuiTitle)), MB_OK | MB_ICONWARNING);
    }
    return 0;
}
