// A helper for the end-to-end tests, not a test: an elevation agent on \\.\pipe\sudo that
// serves one request. KAVO_AGENT_MODE says how it answers: "run" runs the command line it
// is sent and relays its output, "refuse" answers with the end of output alone, "close"
// hangs up, "fail" answers a line saying nothing was built and the end of output (no exit
// code, as an agent gives none), "silent" answers nothing and keeps the connection until the
// caller leaves. It creates the file KAVO_AGENT_READY when it listens and writes the request it
// received to KAVO_AGENT_REQUEST (UTF-8). Run with --gtest_also_run_disabled_tests
// --gtest_filter=AgentHelper.*.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo {
namespace {

TEST(AgentHelper, DISABLED_ServeOneRequest) {
    const std::optional<std::u16string> mode = platform::GetEnv(u"KAVO_AGENT_MODE");
    const std::optional<std::u16string> ready = platform::GetEnv(u"KAVO_AGENT_READY");
    const std::optional<std::u16string> request_file = platform::GetEnv(u"KAVO_AGENT_REQUEST");
    ASSERT_TRUE(mode && ready && request_file);
    win::FileHandle pipe(::CreateNamedPipeW(L"\\\\.\\pipe\\sudo", PIPE_ACCESS_DUPLEX,
                                            PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT,
                                            1, 512, 512, 0, nullptr));
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(platform::WriteWholeFile(*ready, "ready", 5));
    if (!::ConnectNamedPipe(pipe.Get(), nullptr)) {
        ASSERT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PIPE_CONNECTED));
    }
    char16_t buf[1024] = {};
    DWORD got = 0;
    ASSERT_TRUE(::ReadFile(pipe.Get(), buf, sizeof buf - 2, &got, nullptr));
    const std::string request = Utf16ToUtf8(std::u16string(buf));
    ASSERT_TRUE(platform::WriteWholeFile(*request_file, request.data(), request.size()));
    if (*mode == u"close") {
        return;
    }
    if (*mode == u"fail") {
        const char line[] = "The drive cannot be read: nothing was built.\r\n";
        DWORD written = 0;
        ::WriteFile(pipe.Get(), line, sizeof line - 1, &written, nullptr);
        ::WriteFile(pipe.Get(), "", 0, &written, nullptr);
        ::FlushFileBuffers(pipe.Get());
        return;
    }
    if (*mode == u"silent") {
        char ignored[16];
        DWORD n = 0;
        ::ReadFile(pipe.Get(), ignored, sizeof ignored, &n, nullptr);  // ends when it leaves
        return;
    }
    if (*mode == u"refuse") {
        DWORD written = 0;
        ::WriteFile(pipe.Get(), "", 0, &written, nullptr);
        ::FlushFileBuffers(pipe.Get());
        return;
    }
    // The build runs with this agent's rights, not as the standard user its caller plays.
    ::SetEnvironmentVariableW(L"KAVO_AS_STANDARD_USER", nullptr);
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    ASSERT_TRUE(::CreatePipe(&out_read, &out_write, &sa, 0));
    win::FileHandle out_r(out_read);
    win::FileHandle out_w(out_write);
    ::SetHandleInformation(out_r.Get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_w.Get();
    si.hStdError = out_w.Get();
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    ASSERT_TRUE(::CreateProcessW(nullptr, win::W(buf), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                 nullptr, nullptr, &si, &pi));
    win::KernelHandle process(pi.hProcess);
    win::KernelHandle thread(pi.hThread);
    out_w.Reset();
    char piece[512];
    DWORD n = 0;
    while (::ReadFile(out_r.Get(), piece, sizeof piece, &n, nullptr) && n > 0) {
        DWORD written = 0;
        ::WriteFile(pipe.Get(), piece, n, &written, nullptr);
    }
    DWORD written = 0;
    ::WriteFile(pipe.Get(), "", 0, &written, nullptr);
    ::FlushFileBuffers(pipe.Get());
}

}  // namespace
}  // namespace kavo
