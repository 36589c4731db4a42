// Reads and drives the previewer window from another process, for the end-to-end tests.
//   kvview_driver.exe wait-title TEXT MS   waits until the title holds TEXT; prints the title
//   kvview_driver.exe wait-gone MS         waits until no previewer window is left
//   kvview_driver.exe state                prints "rect L,T,R,B topmost N children CLASS:TEXT|..."
//   kvview_driver.exe move L T R B         moves the window (as a user would)
//   kvview_driver.exe command ID           sends WM_COMMAND ID
//   kvview_driver.exe close                sends WM_CLOSE, as the main program does
//   kvview_driver.exe reload               posts UM_PREVIEW_RELOAD
//   kvview_driver.exe time-reload MS       posts UM_PREVIEW_RELOAD and prints the ms until the
//                                          window has painted after its title changed
//   kvview_driver.exe shot FILE.png        saves the window as seen on the screen
// Exit code 0 on success, 1 when the window is missing or a wait timed out.
#include <windows.h>

#include <gdiplus.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

HWND Find() {
    return ::FindWindowW(L"KvView_Main_Window", nullptr);
}

std::wstring Title(HWND w) {
    wchar_t buf[2048] = L"";
    ::GetWindowTextW(w, buf, 2048);
    return buf;
}

void Print(const std::wstring& s) {
    std::string out;
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, s.c_str(), -1, out.data(), n, nullptr, nullptr);
    std::printf("%s\n", out.c_str());
}

BOOL CALLBACK AddChild(HWND child, LPARAM lp) {
    auto* out = reinterpret_cast<std::wstring*>(lp);
    wchar_t cls[128] = L"";
    ::GetClassNameW(child, cls, 128);
    wchar_t text[512] = L"";
    ::GetWindowTextW(child, text, 512);
    *out += std::wstring(cls) + L":" + (::IsWindowVisible(child) ? L"visible:" : L"hidden:") +
            text + L"|";
    return TRUE;
}

bool SavePng(HBITMAP bmp, const wchar_t* file) {
    Gdiplus::GdiplusStartupInput in;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &in, nullptr);
    bool ok = false;
    {
        Gdiplus::Bitmap image(bmp, nullptr);
        // The PNG encoder's class identifier.
        const CLSID png = {
            0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
        ok = image.Save(file, &png, nullptr) == Gdiplus::Ok;
    }
    Gdiplus::GdiplusShutdown(token);
    return ok;
}

int Shot(HWND w, const wchar_t* file) {
    RECT r;
    ::GetWindowRect(w, &r);
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
    ::SelectObject(mem, old);
    const bool ok = SavePng(bmp, file);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return ok ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) {
        return 2;
    }
    const std::wstring cmd = argv[1];
    if (cmd == L"wait-title" && argc >= 4) {
        const DWORD until = ::GetTickCount() + static_cast<DWORD>(::wcstol(argv[3], nullptr, 10));
        for (;;) {
            HWND w = Find();
            if (w && Title(w).find(argv[2]) != std::wstring::npos) {
                Print(Title(w));
                return 0;
            }
            if (static_cast<LONG>(::GetTickCount() - until) > 0) {
                Print(w ? Title(w) : L"(no window)");
                return 1;
            }
            ::Sleep(50);
        }
    }
    if (cmd == L"wait-gone" && argc >= 3) {
        const DWORD until = ::GetTickCount() + static_cast<DWORD>(::wcstol(argv[2], nullptr, 10));
        while (Find()) {
            if (static_cast<LONG>(::GetTickCount() - until) > 0) {
                return 1;
            }
            ::Sleep(50);
        }
        return 0;
    }
    HWND w = Find();
    if (w == nullptr) {
        Print(L"(no window)");
        return 1;
    }
    if (cmd == L"state") {
        RECT r;
        ::GetWindowRect(w, &r);
        const bool topmost = (::GetWindowLongW(w, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        std::wstring children;
        ::EnumChildWindows(w, AddChild, reinterpret_cast<LPARAM>(&children));
        wchar_t line[256];
        std::swprintf(line, 256, L"rect %ld,%ld,%ld,%ld topmost %d children ", r.left, r.top,
                      r.right, r.bottom, topmost ? 1 : 0);
        Print(line + children);
        return 0;
    }
    if (cmd == L"move" && argc >= 6) {
        const int l = ::wcstol(argv[2], nullptr, 10), t = ::wcstol(argv[3], nullptr, 10);
        const int rr = ::wcstol(argv[4], nullptr, 10), b = ::wcstol(argv[5], nullptr, 10);
        return ::SetWindowPos(w, nullptr, l, t, rr - l, b - t, SWP_NOZORDER | SWP_NOACTIVATE) ? 0
                                                                                              : 1;
    }
    if (cmd == L"command" && argc >= 3) {
        ::SendMessageW(w, WM_COMMAND, static_cast<WPARAM>(::wcstol(argv[2], nullptr, 10)), 0);
        return 0;
    }
    if (cmd == L"close") {
        ::SendMessageW(w, WM_CLOSE, 0, 0);
        return 0;
    }
    if (cmd == L"reload") {
        ::PostMessageW(w, 0x8001, 0, 0);
        return 0;
    }
    if (cmd == L"shot" && argc >= 3) {
        ::RedrawWindow(w, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
        ::Sleep(300);
        return Shot(w, argv[2]);
    }
    return 2;
}
