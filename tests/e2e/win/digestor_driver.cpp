// Drives Digestor.exe in end-to-end tests as a user would: starts it, presses Start, watches
// the status text, and either waits for the end and presses Close, or closes the window as
// soon as the full pass has begun. Prints what the window showed:
//   STATUS <the last status text>
//   LOG <each line of the detailed log>
// and exits with 0 when Digestor ended by itself within the time allowed.
//   digestor_driver.exe DIGESTOR_EXE finish|close-in-full-pass [ARGUMENTS FOR DIGESTOR...]
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr int kIdStart = 0x401;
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
