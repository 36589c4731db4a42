// kavo-crashdriver.exe: crashes the main window's process for the end-to-end tests, as an
// outside fault would: a thread started in it at an address where no code is.
//   crash MS [ADDRESS]   starts the thread at ADDRESS (hexadecimal, default 0x10) in the
//                        process of the Kavo_Main_Window; waits up to MS for the process to
//                        end; prints "ended CODE" (exit code in hexadecimal) or "running"
//   quiet-crashes        lets crashed programs of this prefix end without a crash dialog
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

int Crash(DWORD wait_ms, uintptr_t address) {
    HWND window = FindWindowW(L"Kavo_Main_Window", nullptr);
    if (!window) {
        std::printf("no window\n");
        return 1;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    HANDLE process =
        OpenProcess(PROCESS_CREATE_THREAD | PROCESS_QUERY_INFORMATION | PROCESS_VM_OPERATION |
                        PROCESS_VM_WRITE | PROCESS_VM_READ | SYNCHRONIZE,
                    FALSE, pid);
    if (!process) {
        std::printf("cannot open the process (%lu)\n", GetLastError());
        return 1;
    }
    HANDLE thread =
        CreateRemoteThread(process, nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(address),
                           nullptr, 0, nullptr);
    if (!thread) {
        std::printf("cannot start the thread (%lu)\n", GetLastError());
        CloseHandle(process);
        return 1;
    }
    CloseHandle(thread);
    DWORD code = 0;
    if (WaitForSingleObject(process, wait_ms) == WAIT_OBJECT_0 &&
        GetExitCodeProcess(process, &code)) {
        std::printf("ended %lx\n", code);
    } else {
        std::printf("running\n");
    }
    CloseHandle(process);
    return 0;
}

// Wine's debugger, started for an unhandled exception, shows a dialog and keeps the
// process until it is closed unless told not to.
int QuietCrashes() {
    DWORD zero = 0;
    const LSTATUS r = RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\WineDbg",
                                      L"ShowCrashDialog", REG_DWORD, &zero, sizeof zero);
    std::printf(r == ERROR_SUCCESS ? "ok\n" : "failed\n");
    return r == ERROR_SUCCESS ? 0 : 1;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const std::wstring cmd = argc > 1 ? argv[1] : L"";
    if (cmd == L"crash") {
        const DWORD ms = argc > 2 ? static_cast<DWORD>(_wtoi(argv[2])) : 30000;
        const uintptr_t address = argc > 3 ? std::wcstoul(argv[3], nullptr, 16) : 0x10;
        return Crash(ms, address);
    }
    if (cmd == L"quiet-crashes") {
        return QuietCrashes();
    }
    std::printf("unknown command\n");
    return 2;
}
