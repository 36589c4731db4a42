// devenv.exe STOPFILE PROGRAM [ARGS...]: starts PROGRAM with the arguments and this
// environment, and ends it once the file STOPFILE exists (or when it ends by itself).
// Kavo_Srv.exe started from a program of this name serves its pipe on the console, the
// mode of a development environment, where the end-to-end tests can give it their seams.
#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        return 2;
    }
    std::wstring command;
    for (int i = 2; i < argc; ++i) {
        command += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &si, &pi)) {
        return 3;
    }
    ::CloseHandle(pi.hThread);
    while (::WaitForSingleObject(pi.hProcess, 100) == WAIT_TIMEOUT) {
        if (::GetFileAttributesW(argv[1]) != INVALID_FILE_ATTRIBUTES) {
            ::TerminateProcess(pi.hProcess, 0);
            ::WaitForSingleObject(pi.hProcess, 5000);
            break;
        }
    }
    ::CloseHandle(pi.hProcess);
    return 0;
}
