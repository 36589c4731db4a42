// KvView's entry: the single-instance rule, the hand-over to a running previewer, and the
// message loop of the previewer window.
#include <windows.h>

#include <objbase.h>

#include <algorithm>
#include <string>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "previewer/preview_window_win.h"
#include "previewer/resource.h"
#include "previewer/viewer_settings.h"

namespace {

using kavo::preview::UM_PREVIEW_RELOAD;
using kavo::preview::ViewerSettings;

// Shows the running previewer without activating it, raises it unless it is topmost anyway,
// and hands it `path` (WM_COPYDATA): the running previewer alone writes the File setting, so
// that many starts at once never rewrite the settings file that the main program shares.
// A previewer whose window is not there yet (it is starting too) gets the path through the
// setting, as before.
void HandOver(const ViewerSettings& settings, const std::u16string& path) {
    HWND other = nullptr;
    for (int waited = 0; waited < 5000; waited += 50) {
        other = ::FindWindowW(L"KvView_Main_Window", nullptr);
        if (other != nullptr) {
            break;
        }
        ::Sleep(50);
    }
    if (other == nullptr) {
        settings.SetFile(path);
        return;
    }
    ::ShowWindow(other, ::IsIconic(other) ? SW_SHOWNOACTIVATE : SW_SHOWNA);
    if (!settings.AlwaysOnTop()) {
        constexpr UINT kFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        ::SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, kFlags);
        ::SetWindowPos(other, HWND_NOTOPMOST, 0, 0, 0, 0, kFlags);
    }
    COPYDATASTRUCT data{};
    data.dwData = kavo::preview::kCopyDataShowFile;
    data.cbData = static_cast<DWORD>(std::min(path.size(), kavo::preview::kMaxHandedPathUnits) *
                                     sizeof(char16_t));
    data.lpData = const_cast<char16_t*>(path.c_str());
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(other, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, 5000, &answer) ||
        answer == 0) {
        settings.SetFile(path);
        ::PostMessageW(other, UM_PREVIEW_RELOAD, 0, 0);
    }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
    // Plugins and controls are loaded by full path; the current folder is no place to look
    // for the DLLs they need.
    ::SetDllDirectoryW(L"");
    const std::u16string home = kavo::preview::ViewerHome();
    const ViewerSettings settings(home + u"kavo.ini");
    const std::u16string path =
        kavo::preview::FileFromCommandLine(command_line ? kavo::win::U(command_line) : u"");

    kavo::win::KernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"KvView"));
    const DWORD error = ::GetLastError();
    if (!mutex || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        HandOver(settings, path);
        return -1;
    }
    settings.SetFile(path);

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exit_code = 0;
    {
        kavo::preview::PreviewWindow window(settings, kavo::preview::ViewerProgramFolder());
        if (!kavo::preview::PreviewWindow::Register(instance) || !window.Create(instance)) {
            return 1;
        }
        ::ShowWindow(window.Hwnd(), SW_SHOWNOACTIVATE);
        // The file loads once the window is on the screen.
        ::PostMessageW(window.Hwnd(), kavo::preview::UM_PREVIEW_RELOAD, 0, 0);
        HACCEL accel = ::LoadAcceleratorsW(instance, MAKEINTRESOURCEW(IDC_KVVIEW));
        kavo::preview::TellMainWindows(true);
        MSG msg;
        while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
            if (!::TranslateAcceleratorW(window.Hwnd(), accel, &msg)) {
                ::TranslateMessage(&msg);
                ::DispatchMessageW(&msg);
            }
        }
        kavo::preview::TellMainWindows(false);
        exit_code = static_cast<int>(msg.wParam);
    }
    if (SUCCEEDED(com)) {
        ::CoUninitialize();
    }
    return exit_code;
}
