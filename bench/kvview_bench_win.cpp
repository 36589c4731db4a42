// Time from UM_PREVIEW_RELOAD to the preview painted, measured against a running KvView,
// and KvView's memory afterwards. Run under Wine by bench/kvview-bench.sh.
//   kvview_bench.exe INI LABEL=PATH...
// For each file: write it as the File setting, post UM_PREVIEW_RELOAD, wait until the title
// names it and the window has handled everything queued after (the load paints before it
// returns), five times with a small other file between and a quiet spell longer than the
// coalescing time before each (a lone request, loaded at once); prints the median. Then a
// burst: the requests of the first and the second file 20 ms apart, timed from the second's
// (coalesced: about the coalescing time more). Then KvView's working set and private bytes.
#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Longer than the viewer's coalescing time: a request after it is a lone one.
constexpr DWORD kQuietMs = 150;

HWND Find() {
    return ::FindWindowW(L"KvView_Main_Window", nullptr);
}

std::wstring Title(HWND w) {
    wchar_t buf[4096] = L"";
    ::GetWindowTextW(w, buf, 4096);
    return buf;
}

std::wstring NamePart(const std::wstring& path) {
    return path.substr(path.find_last_of(L'\\') + 1);
}

// Milliseconds from the post until the window shows `path`; -1 on a timeout.
double Show(HWND w, const std::wstring& ini, const std::wstring& path) {
    ::WritePrivateProfileStringW(L"KvView", L"File", path.c_str(), ini.c_str());
    LARGE_INTEGER f, t0, t1;
    ::QueryPerformanceFrequency(&f);
    ::QueryPerformanceCounter(&t0);
    ::PostMessageW(w, 0x8001, 0, 0);
    const std::wstring want = NamePart(path);
    for (int i = 0; i < 60000; ++i) {
        if (Title(w).find(want) != std::wstring::npos) {
            DWORD_PTR r = 0;
            ::SendMessageTimeoutW(w, WM_NULL, 0, 0, SMTO_NORMAL, 60000, &r);
            ::QueryPerformanceCounter(&t1);
            return 1000.0 * static_cast<double>(t1.QuadPart - t0.QuadPart) /
                   static_cast<double>(f.QuadPart);
        }
        ::Sleep(1);
    }
    return -1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: kvview_bench INI OTHER_FILE LABEL=PATH...\n");
        return 2;
    }
    HWND w = Find();
    if (w == nullptr) {
        std::fprintf(stderr, "no KvView window\n");
        return 1;
    }
    const std::wstring ini = argv[1];
    const std::wstring other = argv[2];
    for (int a = 3; a < argc; ++a) {
        const std::wstring arg = argv[a];
        const size_t eq = arg.find(L'=');
        const std::wstring label = arg.substr(0, eq);
        const std::wstring path = arg.substr(eq + 1);
        std::vector<double> times;
        for (int i = 0; i < 5; ++i) {
            Show(w, ini, other);
            ::Sleep(kQuietMs);
            times.push_back(Show(w, ini, path));
            ::Sleep(kQuietMs);
        }
        std::sort(times.begin(), times.end());
        std::printf("%ls: median %.1f ms (min %.1f, max %.1f)\n", label.c_str(), times[2], times[0],
                    times[4]);
    }
    if (argc > 4) {
        // A burst: the first file, then 20 ms later the second, timed from the second's
        // request; each from the small file shown after a quiet spell.
        auto path_of = [&](int a) {
            const std::wstring arg = argv[a];
            return arg.substr(arg.find(L'=') + 1);
        };
        std::vector<double> times;
        for (int i = 0; i < 3; ++i) {
            Show(w, ini, other);
            ::Sleep(kQuietMs);
            ::WritePrivateProfileStringW(L"KvView", L"File", path_of(3).c_str(), ini.c_str());
            ::PostMessageW(w, 0x8001, 0, 0);
            ::Sleep(20);
            times.push_back(Show(w, ini, path_of(4)));
            ::Sleep(kQuietMs);
        }
        std::sort(times.begin(), times.end());
        std::printf("burst (a request 20 ms after another): median %.1f ms from the last\n",
                    times[1]);
    }
    DWORD pid = 0;
    ::GetWindowThreadProcessId(w, &pid);
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    PROCESS_MEMORY_COUNTERS_EX m{};
    m.cb = sizeof m;
    if (process &&
        ::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&m), sizeof m)) {
        std::printf(
            "KvView memory after the last file: working set %.1f MiB (peak %.1f MiB), "
            "private %.1f MiB\n",
            m.WorkingSetSize / 1048576.0, m.PeakWorkingSetSize / 1048576.0,
            m.PrivateUsage / 1048576.0);
    }
    if (process) {
        ::CloseHandle(process);
    }
    return 0;
}
