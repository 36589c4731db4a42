// A stand-in for the main window: a hidden top-level window of class Kavo_Main_Window that
// appends each message from the previewer to a file ("visibility 1"). It ends on WM_CLOSE
// after the given number of seconds, or once the previewer has said it ended.
//   main_window_recorder.exe OUTFILE SECONDS
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace {

FILE* g_out = nullptr;

LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == 0x8403 || msg == 0x8402) {
        std::fprintf(g_out, "%s %u %ld\n", msg == 0x8403 ? "visibility" : "digest",
                     static_cast<unsigned>(wp), static_cast<long>(lp));
        std::fflush(g_out);
        if (msg == 0x8403 && wp == 0) {
            ::DestroyWindow(hwnd);  // the previewer has ended: nothing more to record
        }
        return 0;
    }
    if (msg == WM_TIMER || msg == WM_CLOSE) {
        ::DestroyWindow(hwnd);
        return 0;
    }
    if (msg == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    if (argc < 3) {
        return 2;
    }
    g_out = ::_wfopen(argv[1], L"w");
    if (g_out == nullptr) {
        return 3;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = instance;
    wc.lpszClassName = L"Kavo_Main_Window";
    ::RegisterClassW(&wc);
    HWND hwnd = ::CreateWindowExW(0, L"Kavo_Main_Window", L"recorder", WS_OVERLAPPEDWINDOW, 0, 0,
                                  100, 100, nullptr, nullptr, instance, nullptr);
    ::SetTimer(hwnd, 1, static_cast<UINT>(::wcstol(argv[2], nullptr, 10) * 1000), nullptr);
    std::fprintf(g_out, "ready\n");
    std::fflush(g_out);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&msg);
    }
    std::fclose(g_out);
    ::LocalFree(argv);
    return 0;
}
