/*
 * Provides the platform services on POSIX systems: environment lookups, program and parent names
 * read from /proc, locale, console input, time, UTF-8 output to standard output and pipes, Ctrl-C
 * handling through a thread that waits for signals, thread priority, and error text from strerror.
 * Text crosses this seam as UTF-16 and is converted to UTF-8 at each system call, and paths come
 * back with backslash separators.
 */
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "platform/system.h"

namespace kavo::platform {

std::optional<std::u16string> GetEnv(std::u16string_view name) {
    const std::string n = Utf16ToUtf8(name);
    // A variable that is set wins, even when it is empty; HOMEPATH falls back to HOME only when
    // HOMEPATH itself is unset.
    if (const char* v = std::getenv(n.c_str())) {
        return Utf8ToUtf16(v);
    }
    // The native build stands in for a Windows user profile with the POSIX home folder.
    if (n == "HOMEPATH") {
        if (const char* home = std::getenv("HOME")) {
            return Utf8ToUtf16(home);
        }
    }
    return std::nullopt;
}

std::u16string ProgramPath(size_t max_units) {
    char buf[4096];
    // readlink does not end its result with a zero, so the view is built from n; one byte is kept
    // spare, and a failure (-1) or an empty result gives an empty path.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    std::u16string p = n > 0 ? Utf8ToUtf16(std::string_view(buf, static_cast<size_t>(n))) : u"";
    ReplaceAll(p, u'/', u'\\');
    // The path is cut to max_units - 1 units: with 260, a 300-unit path keeps 259.
    if (p.size() >= max_units) {
        p.resize(max_units - 1);
    }
    return p;
}

std::u16string ParentProcessName() {
    // comm holds the parent's program name followed by a line break; getline drops the break, and
    // a file that cannot be read leaves the name empty.
    std::ifstream comm("/proc/" + std::to_string(::getppid()) + "/comm");
    std::string name;
    std::getline(comm, name);
    return Utf8ToUtf16(name);
}

bool IsVistaOrLater() {
    return true;
}

void SetUserLocale() {
    std::setlocale(LC_ALL, "");
}

void WaitForKeyPress() {
    std::getchar();
}

uint64_t NowFileTime() {
    using namespace std::chrono;
    const auto since_unix =
        duration_cast<nanoseconds>(system_clock::now().time_since_epoch()).count();
    // Dividing nanoseconds by 100 gives file-time units; the constant is the number of those units
    // from 1601-01-01 to 1970-01-01, so the Unix epoch maps to 116444736000000000.
    return static_cast<uint64_t>(since_unix / 100) + 116444736000000000ULL;
}

void StdoutWrite(std::u16string_view text) {
    const std::string s = Utf16ToUtf8(text);
    std::fwrite(s.data(), 1, s.size(), stdout);
}

void StdoutFlush() {
    std::fflush(stdout);
}

bool ConsoleWriteDirect(std::u16string_view text) {
    if (!::isatty(STDOUT_FILENO)) {
        return false;
    }
    // Output that stdio still holds is flushed first, so the direct write cannot overtake it.
    std::fflush(stdout);
    const std::string s = Utf16ToUtf8(text);
    return ::write(STDOUT_FILENO, s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

bool InstallCtrlCHandler(void (*handler)()) {
    // SIGINT is taken from every thread and delivered to one waiting thread, which runs the
    // handler as the Win32 control-handler thread would.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    // sigwait needs SIGINT blocked; the mask set here applies to the calling thread and is
    // inherited by the threads it creates afterwards, the waiting thread included.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) {
        return false;
    }
    std::thread([set, handler] {
        for (;;) {
            int sig = 0;
            if (sigwait(&set, &sig) == 0 && sig == SIGINT) {
                // Each signal gets a fresh detached thread, so a handler that blocks does not stop
                // later Ctrl-C presses from being taken.
                std::thread(handler).detach();
            }
        }
    }).detach();
    return true;
}

}  // namespace kavo::platform

namespace kavo::platform {

bool WritePipeMessage(intptr_t pipe, std::u16string_view text) {
    std::string s = Utf16ToUtf8(text);
    // The zero byte ends the message for the reader and counts toward the full-length check.
    s.push_back('\0');
    return ::write(static_cast<int>(pipe), s.data(), s.size()) == static_cast<ssize_t>(s.size());
}

void LowerThreadPriority() {
    // On Linux the nice value belongs to the thread.
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    const int now = ::getpriority(PRIO_PROCESS, tid);
    // Passing a thread id acts on that thread alone; a higher nice value means a lower priority,
    // and the result is ignored, so a failure leaves the priority unchanged.
    [[maybe_unused]] const int r = ::setpriority(PRIO_PROCESS, tid, now + 5);
}

}  // namespace kavo::platform

namespace kavo::platform {

std::u16string ErrorText(uint32_t code) {
    // Code 0 means no error and gives an empty text.
    return code == 0 ? std::u16string() : Utf8ToUtf16(std::strerror(static_cast<int>(code)));
}

std::u16string LastErrorText() {
    return ErrorText(static_cast<uint32_t>(errno));
}

}  // namespace kavo::platform
