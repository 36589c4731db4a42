/*
 * Provides the platform services on Windows through Win32 and the C run-time: environment, module
 * path, the parent process from a Toolhelp snapshot, a version check, locale, key input, file
 * time, standard output, Ctrl-C, pipe messages, thread priority and system error text. Standard
 * output goes as UTF-16 straight to a console and as ANSI-code-page bytes through stdio to
 * anything else. The direct console writes flush stdio first, so they appear after what stdio
 * already holds. Handles are held by the UniqueHandle owners, so every early return closes them.
 */
#include <windows.h>
#include <conio.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::platform {

using win::U;
using win::W;

std::optional<std::u16string> GetEnv(std::u16string_view name) {
    const std::u16string n(name);
    // Called without a buffer, GetEnvironmentVariableW returns the size needed, terminator
    // included, and returns 0 when the variable is not set.
    const DWORD need = ::GetEnvironmentVariableW(W(n), nullptr, 0);
    if (need == 0) {
        return std::nullopt;
    }
    std::u16string value(need, u'\0');
    const DWORD got = ::GetEnvironmentVariableW(W(n), W(value.data()), need);
    // The second call returns the units copied, without the terminator: for "abc" need is 4 and
    // got is 3. If got is not below need, the value grew between the two calls, and the result is
    // then empty.
    value.resize(got < need ? got : 0);
    return value;
}

std::u16string ProgramPath(size_t max_units) {
    std::u16string buf(max_units, u'\0');
    const DWORD n = ::GetModuleFileNameW(nullptr, W(buf.data()), static_cast<DWORD>(max_units));
    // On truncation the call returns max_units, and the path is then cut to max_units - 1: with
    // 260, a longer path keeps 259 units.
    buf.resize(n < max_units ? n : max_units - 1);
    return buf;
}

std::u16string ParentProcessName() {
    win::FileHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snap) {
        return {};
    }
    const DWORD self = ::GetCurrentProcessId();
    DWORD parent = 0;
    PROCESSENTRY32W e;
    e.dwSize = sizeof e;
    // The first pass over the single snapshot finds this process's entry to learn its parent's id.
    for (BOOL ok = ::Process32FirstW(snap.Get(), &e); ok; ok = ::Process32NextW(snap.Get(), &e)) {
        if (e.th32ProcessID == self) {
            parent = e.th32ParentProcessID;
            break;
        }
    }
    if (parent == 0) {
        return {};
    }
    e.dwSize = sizeof e;
    // The second pass looks for the parent's entry; if the parent no longer existed when the
    // snapshot was taken, the name stays empty.
    for (BOOL ok = ::Process32FirstW(snap.Get(), &e); ok; ok = ::Process32NextW(snap.Get(), &e)) {
        if (e.th32ProcessID == parent) {
            std::u16string name(U(e.szExeFile));
            // Only the part after the last separator is kept.
            const size_t slash = name.find_last_of(u"\\/");
            return slash == std::u16string::npos ? name : name.substr(slash + 1);
        }
    }
    return {};
}

bool IsVistaOrLater() {
    OSVERSIONINFOEXW v{};
    v.dwOSVersionInfoSize = sizeof v;
    v.dwMajorVersion = 6;
    v.dwMinorVersion = 0;
    v.wServicePackMajor = 0;
    ULONGLONG mask = 0;
    // Each field is tested with greater-or-equal against 6.0, service pack 0.
    mask = ::VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = ::VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = ::VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return ::VerifyVersionInfoW(&v, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR,
                                mask) != 0;
}

void SetUserLocale() {
    ::_wsetlocale(LC_ALL, L"");
}

void WaitForKeyPress() {
    ::_getwch();
}

uint64_t NowFileTime() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    // The two 32-bit halves are joined into one 64-bit count.
    return (static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
}

namespace {

bool IsConsole(HANDLE h) {
    DWORD mode = 0;
    // GetConsoleMode succeeds only for a console handle, so a pipe or a file gives false.
    return h != INVALID_HANDLE_VALUE && h != nullptr && ::GetConsoleMode(h, &mode) != 0;
}

// Text for a pipe or a file: the ANSI code page, with the code page's replacement for what
// it cannot show, so that a name never cuts its line short. Zero units are left out.
void WriteAnsi(std::u16string_view text) {
    std::string bytes;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = start;
        // A run ends at a zero unit or a line break, and each run is converted on its own; start =
        // end + 1 then skips that end unit, so zero units disappear. For u"ab\ncd" the output is
        // "ab", '\n', "cd".
        while (end < text.size() && text[end] != u'\0' && text[end] != u'\n') {
            ++end;
        }
        if (end > start) {
            const int n = static_cast<int>(end - start);
            // The first call, with no buffer, sizes the run; passing no default character leaves
            // the replacement for units the code page cannot show to the code page.
            const int need = ::WideCharToMultiByte(CP_ACP, 0, W(text.data() + start), n, nullptr, 0,
                                                   nullptr, nullptr);
            if (need > 0) {
                const size_t at = bytes.size();
                bytes.resize(at + static_cast<size_t>(need));
                ::WideCharToMultiByte(CP_ACP, 0, W(text.data() + start), n, &bytes[at], need,
                                      nullptr, nullptr);
            }
        }
        // The line break is written whatever the conversion made of the text before it.
        if (end < text.size() && text[end] == u'\n') {
            bytes.push_back('\n');
        }
        start = end + 1;
    }
    // All the runs go out in one fwrite, through stdio's buffer.
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

}  // namespace

void StdoutWrite(std::u16string_view text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    if (!IsConsole(out)) {
        WriteAnsi(text);
        return;
    }
    // A console shows every character: UTF-16 straight to it, after what stdio holds.
    std::fflush(stdout);
    size_t start = 0;
    while (start < text.size()) {
        // Each call writes at most 8192 units; start advances by what the console took, so a
        // partial write is continued.
        const size_t n = std::min<size_t>(text.size() - start, 8192);
        DWORD written = 0;
        if (!::WriteConsoleW(out, text.data() + start, static_cast<DWORD>(n), &written, nullptr) ||
            written == 0) {
            // If the console refuses the write or takes nothing, the rest of the text goes out as
            // ANSI bytes instead.
            WriteAnsi(text.substr(start));
            return;
        }
        start += written;
    }
}

void StdoutFlush() {
    std::fflush(stdout);
}

bool ConsoleWriteDirect(std::u16string_view text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (out == INVALID_HANDLE_VALUE || !::GetConsoleMode(out, &mode)) {
        return false;
    }
    std::fflush(stdout);
    DWORD written = 0;
    // Success is what WriteConsoleW reports; the count written is not checked.
    return ::WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) !=
           0;
}

namespace {
// Stored before the handler is registered, and read on the thread the system starts for each
// console event, hence the atomic.
std::atomic<void (*)()> g_ctrl_c_handler{nullptr};

BOOL WINAPI OnConsoleControl(DWORD event) {
    if (event == CTRL_C_EVENT) {
        if (auto h = g_ctrl_c_handler.load()) {
            h();
        }
    }
    // Returning TRUE marks the event as handled, so after Ctrl-C the process keeps running.
    return TRUE;
}
}  // namespace

bool InstallCtrlCHandler(void (*handler)()) {
    g_ctrl_c_handler.store(handler);
    return ::SetConsoleCtrlHandler(OnConsoleControl, TRUE) != 0;
}

}  // namespace kavo::platform

namespace kavo::platform {

bool WritePipeMessage(intptr_t pipe, std::u16string_view text) {
    const int wlen = static_cast<int>(text.size());
    // An empty text skips the sizing call and yields 0 bytes.
    const int n =
        wlen == 0 ? 0
                  : ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()),
                                          wlen, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(n), '\0');
    if (n > 0) {
        ::WideCharToMultiByte(CP_ACP, 0, reinterpret_cast<const wchar_t*>(text.data()), wlen,
                              bytes.data(), n, nullptr, nullptr);
    }
    HANDLE h = reinterpret_cast<HANDLE>(pipe);
    // The pipe may be open for overlapped I/O (build_server's is): the write is waited for.
    win::KernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    DWORD written = 0;
    // c_str supplies the zero byte after the converted bytes, so size + 1 bytes are written; an
    // empty text sends a lone zero byte.
    BOOL ok = ::WriteFile(h, bytes.c_str(), static_cast<DWORD>(bytes.size() + 1), nullptr, &ov);
    // Whether the write finished at once or is pending, GetOverlappedResult with wait TRUE blocks
    // on the event until the count is known.
    if (ok || ::GetLastError() == ERROR_IO_PENDING) {
        ok = ::GetOverlappedResult(h, &ov, &written, TRUE);
    }
    ::FlushFileBuffers(h);
    // Success needs every byte, the zero byte included.
    return ok != 0 && written == bytes.size() + 1;
}

void LowerThreadPriority() {
    ::SetThreadPriority(::GetCurrentThread(), THREAD_PRIORITY_BELOW_NORMAL);
}

}  // namespace kavo::platform

namespace kavo::platform {

std::u16string ErrorText(uint32_t code) {
    if (code == 0) {
        return {};
    }
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate the text, so the address of the
    // pointer is passed in the buffer's place, and the buffer is freed with LocalFree below;
    // language 0 lets the system choose the language.
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::u16string text;
    if (n > 0 && buffer) {
        text.assign(U(buffer), n);
    }
    if (buffer) {
        LocalFree(buffer);
    }
    // Trailing line breaks, spaces and periods are trimmed: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r' || text.back() == u' ' ||
                             text.back() == u'.')) {
        text.pop_back();
    }
    // When the system has no message for the code, 1234 gives "error 1234".
    if (text.empty()) {
        wchar_t number[32];
        swprintf(number, 32, L"error %lu", static_cast<unsigned long>(code));
        text = U(number);
    }
    return text;
}

std::u16string LastErrorText() {
    return ErrorText(GetLastError());
}

}  // namespace kavo::platform
