// Stands in for the main window in end-to-end tests: a top-level window of class
// Kavo_Main_Window that appends every private message it receives (WM_USER and up) to a file,
// one line "0xMMMM wParam lParam", flushed at once. It ends on WM_CLOSE or when the file
// OUTPUT_FILE.stop appears.
//   digest_recorder.exe OUTPUT_FILE
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

FILE* g_out = nullptr;
std::wstring g_stop;

LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m >= WM_USER && m < 0xC000 && g_out) {
        std::fprintf(g_out, "0x%04X %lu %ld\n", m, static_cast<unsigned long>(wp),
                     static_cast<long>(lp));
        std::fflush(g_out);
    }
    if (m == WM_TIMER && ::GetFileAttributesW(g_stop.c_str()) != INVALID_FILE_ATTRIBUTES) {
        ::DestroyWindow(w);
        return 0;
    }
    if (m == WM_DESTROY) {
        ::PostQuitMessage(0);
        return 0;
    }
    return ::DefWindowProcW(w, m, wp, lp);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2 || _wfopen_s(&g_out, argv[1], L"w") != 0 || !g_out) {
        return 2;
    }
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = ::GetModuleHandleW(nullptr);
    wc.lpszClassName = L"Kavo_Main_Window";
    if (!::RegisterClassW(&wc)) {
        return 3;
    }
    HWND w = ::CreateWindowExW(0, L"Kavo_Main_Window", L"Kavo (test stand-in)", WS_OVERLAPPED, 0, 0,
                               200, 100, nullptr, nullptr, wc.hInstance, nullptr);
    if (!w) {
        return 4;
    }
    g_stop = std::wstring(argv[1]) + L".stop";
    ::SetTimer(w, 1, 100, nullptr);
    std::fprintf(g_out, "ready\n");
    std::fflush(g_out);
    MSG msg;
    while (::GetMessageW(&msg, nullptr, 0, 0) > 0) {
        ::DispatchMessageW(&msg);
    }
    std::fclose(g_out);
    return 0;
}
