// Drives Digestor.exe in end-to-end tests as a user would: starts it, presses Start, watches
// the status text, and either waits for the end and presses Close, or closes the window as
// soon as the full pass has begun. Prints what the window showed:
//   STATUS <the last status text>
//   LOG <each line of the detailed log>
// and exits with 0 when Digestor ended by itself within the time allowed. With the variable
// KAVO_DIGESTOR_SHOT set to a file path, the finished window is saved there as a 24-bit BMP
// with its detailed log shown.
//   digestor_driver.exe DIGESTOR_EXE finish|close-in-full-pass [ARGUMENTS FOR DIGESTOR...]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kIdStart = 0x401;
constexpr int kIdDetailedLog = 0x402;
constexpr int kIdLog = 0x403;
constexpr int kIdStatus = 0x404;

std::wstring TextOf(HWND w) {
    wchar_t buf[1024] = {};
    ::SendMessageW(w, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(buf));
    return buf;
}

void Print(const char* tag, const std::wstring& text) {
    char out[4096] = {};
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out, sizeof out - 1, nullptr, nullptr);
    std::printf("%s %s\n", tag, out);
}

// The window as the screen shows it, brought to the top first.
bool SaveWindowBitmap(HWND w, const wchar_t* path) {
    ::SetWindowPos(w, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
    ::Sleep(500);
    RECT rc;
    ::GetWindowRect(w, &rc);
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP bmp = ::CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old = ::SelectObject(mem, bmp);
    ::BitBlt(mem, 0, 0, width, height, screen, rc.left, rc.top, SRCCOPY);
    ::SelectObject(mem, old);
    BITMAPINFOHEADER bi{};
    bi.biSize = sizeof bi;
    bi.biWidth = width;
    bi.biHeight = height;
    bi.biPlanes = 1;
    bi.biBitCount = 24;
    bi.biCompression = BI_RGB;
    const DWORD stride = ((static_cast<DWORD>(width) * 3 + 3) / 4) * 4;
    std::string pixels(stride * static_cast<DWORD>(height), '\0');
    const int lines = ::GetDIBits(mem, bmp, 0, static_cast<UINT>(height), pixels.data(),
                                  reinterpret_cast<BITMAPINFO*>(&bi), DIB_RGB_COLORS);
    ::DeleteObject(bmp);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    if (lines != height) {
        return false;
    }
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = sizeof fh + sizeof bi;
    fh.bfSize = fh.bfOffBits + static_cast<DWORD>(pixels.size());
    FILE* out = nullptr;
    if (_wfopen_s(&out, path, L"wb") != 0 || !out) {
        return false;
    }
    std::fwrite(&fh, sizeof fh, 1, out);
    std::fwrite(&bi, sizeof bi, 1, out);
    std::fwrite(pixels.data(), 1, pixels.size(), out);
    std::fclose(out);
    return true;
}

struct Found {
    DWORD pid;
    HWND w;
};

BOOL CALLBACK FindOf(HWND w, LPARAM lp) {
    auto* f = reinterpret_cast<Found*>(lp);
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    wchar_t cls[64] = {};
    ::GetClassNameW(w, cls, 64);
    // Found once shown: its controls are made while it is created, before it is shown.
    if (pid == f->pid && std::wstring(cls) == L"Kavo_Hasher_MainWin" && ::IsWindowVisible(w) &&
        ::GetDlgItem(w, kIdStart)) {
        f->w = w;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    const std::wstring mode = argv[2];
    std::wstring cmd = L"\"" + std::wstring(argv[1]) + L"\"";
    for (int i = 3; i < argc; ++i) {
        // A trailing backslash is doubled, so that it does not escape the closing quote.
        std::wstring a = argv[i];
        if (!a.empty() && a.back() == L'\\') {
            a += L'\\';
        }
        cmd += L" \"" + a + L"\"";
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                          &pi)) {
        std::printf("cannot start Digestor: %lu\n", ::GetLastError());
        return 3;
    }
    Found f{pi.dwProcessId, nullptr};
    for (int i = 0; i < 600 && !f.w; ++i) {
        ::EnumWindows(FindOf, reinterpret_cast<LPARAM>(&f));
        if (!f.w) {
            ::Sleep(50);
        }
    }
    if (!f.w) {
        std::printf("no window\n");
        ::TerminateProcess(pi.hProcess, 1);
        return 4;
    }
    HWND button = ::GetDlgItem(f.w, kIdStart);
    HWND status = ::GetDlgItem(f.w, kIdStatus);
    HWND log = ::GetDlgItem(f.w, kIdLog);
    ::SendMessageW(button, BM_CLICK, 0, 0);

    std::wstring last;
    bool closed = false;
    const DWORD start = ::GetTickCount();
    while (::WaitForSingleObject(pi.hProcess, 5) == WAIT_TIMEOUT) {
        if (::GetTickCount() - start > 150000) {
            std::printf("timeout\n");
            ::TerminateProcess(pi.hProcess, 1);
            return 5;
        }
        const std::wstring now = TextOf(status);
        if (!now.empty() && now != last) {
            last = now;
            Print("SEEN", now);
            std::fflush(stdout);
        }
        if (mode == L"close-in-full-pass" && !closed && now.rfind(L"Full digests:", 0) == 0) {
            ::PostMessageW(f.w, WM_CLOSE, 0, 0);
            closed = true;
            Print("CLOSED-AT", now);
        }
        const bool finished = TextOf(button) == L"Close";
        if (finished && mode != L"finish") {
            Print("STATUS", TextOf(status));
            ::SendMessageW(button, BM_CLICK, 0, 0);
            return 8;  // ended before it could be closed during the full pass
        }
        if (finished) {
            const LRESULT n = ::SendMessageW(log, LB_GETCOUNT, 0, 0);
            for (LRESULT i = 0; i < n; ++i) {
                wchar_t line[1024] = {};
                const LRESULT len = ::SendMessageW(log, LB_GETTEXTLEN, i, 0);
                if (len >= 0 && len < 1024) {
                    ::SendMessageW(log, LB_GETTEXT, i, reinterpret_cast<LPARAM>(line));
                    Print("LOG", line);
                }
            }
            Print("STATUS", TextOf(status));
            if (const wchar_t* shot = _wgetenv(L"KAVO_DIGESTOR_SHOT")) {
                ::SendMessageW(::GetDlgItem(f.w, kIdDetailedLog), BM_CLICK, 0, 0);
                Print("SHOT", SaveWindowBitmap(f.w, shot) ? L"saved" : L"failed");
            }
            ::SendMessageW(button, BM_CLICK, 0, 0);  // Close
            if (::WaitForSingleObject(pi.hProcess, 20000) != WAIT_OBJECT_0) {
                std::printf("did not close\n");
                return 6;
            }
            return 0;
        }
    }
    Print("STATUS", last);
    return closed ? 0 : 7;
}
