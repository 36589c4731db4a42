// KvView's entry: the single-instance rule, the hand-over to a running previewer, and the
// message loop of the previewer window.
#include <windows.h>

#include <objbase.h>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "previewer/preview_window_win.h"
#include "previewer/resource.h"
#include "previewer/viewer_settings.h"

namespace {

using kavo::preview::UM_PREVIEW_RELOAD;
using kavo::preview::ViewerSettings;

// Shows the running previewer without activating it, raises it unless it is topmost anyway,
// and asks it to load the File setting again.
void HandOver(const ViewerSettings& settings) {
    HWND other = ::FindWindowW(L"KvView_Main_Window", nullptr);
    if (other == nullptr) {
        return;
    }
    ::ShowWindow(other, ::IsIconic(other) ? SW_SHOWNOACTIVATE : SW_SHOWNA);
    if (!settings.AlwaysOnTop()) {
        constexpr UINT kFlags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
        ::SetWindowPos(other, HWND_TOPMOST, 0, 0, 0, 0, kFlags);
        ::SetWindowPos(other, HWND_NOTOPMOST, 0, 0, 0, 0, kFlags);
    }
    ::PostMessageW(other, UM_PREVIEW_RELOAD, 0, 0);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR command_line, int) {
    // Plugins and controls are loaded by full path; the current folder is no place to look
    // for the DLLs they need.
    ::SetDllDirectoryW(L"");
    const std::u16string home = kavo::preview::ViewerHome();
    const ViewerSettings settings(home + u"kavo.ini");
    settings.SetFile(
        kavo::preview::FileFromCommandLine(command_line ? kavo::win::U(command_line) : u""));

    kavo::win::KernelHandle mutex(::CreateMutexW(nullptr, FALSE, L"KvView"));
    const DWORD error = ::GetLastError();
    if (!mutex || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        HandOver(settings);
        return -1;
    }

    const HRESULT com = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int exit_code = 0;
    {
        kavo::preview::PreviewWindow window(settings, kavo::preview::ViewerProgramFolder());
        if (!kavo::preview::PreviewWindow::Register(instance) || !window.Create(instance)) {
            return 1;
        }
        ::ShowWindow(window.Hwnd(), SW_SHOWNOACTIVATE);
        ::SetTimer(window.Hwnd(), kavo::preview::kLoadTimer, kavo::preview::kLoadDelayMs, nullptr);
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
