// Kavo_Gui: starts the main window of kavo.exe without a console, passing its own command
// line on, and ends at once.
#include <windows.h>

#include <optional>
#include <string>

#include "launcher/gui_command_line.h"
#include "platform/wide_win.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR arguments, int) {
    wchar_t self[MAX_PATH * 2] = {};
    const DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH * 2);
    const std::optional<std::u16string> line = kavo::launcher::GuiCommandLine(
        kavo::win::U(self, n), arguments ? kavo::win::U(arguments) : u"");
    if (!line) {
        // Said as what it is: kavo.exe is there, the line is what does not fit.
        MessageBoxW(nullptr,
                    L"The command line is too long: kavo.exe takes at most 519 characters "
                    L"with its folder and the search text.",
                    L"Kavo_Gui", MB_OK | MB_ICONWARNING);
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
        MessageBoxW(nullptr, L"Failed to execute kavo.exe", L"Kavo_Gui", MB_OK | MB_ICONWARNING);
    }
    return 0;
}
