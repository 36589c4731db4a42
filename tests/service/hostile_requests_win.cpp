// A helper for the end-to-end tests, not a test: sends hostile requests to the running
// build service and checks that each is refused with a reply and that the service still
// runs. KAVO_HOSTILE_LINKDIR names a database folder reached through a link. Run with
// --gtest_also_run_disabled_tests --gtest_filter=HostileRequests.*.
#include <windows.h>

#include <gtest/gtest.h>

#include "base/text.h"
#include "indexer/build_request.h"
#include "platform/named_pipe_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"

namespace kavo {
namespace {

std::string Utf16Bytes(std::u16string text, bool terminate = true) {
    if (terminate) {
        text.push_back(u'\0');
    }
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    return out;
}

bool ServiceRunning() {
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (scm == nullptr) {
        return false;
    }
    bool running = false;
    if (SC_HANDLE s = ::OpenServiceW(scm, L"Kavo_Service", SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS status{};
        running = ::QueryServiceStatus(s, &status) && status.dwCurrentState == SERVICE_RUNNING;
        ::CloseServiceHandle(s);
    }
    ::CloseServiceHandle(scm);
    return running;
}

struct Hostile {
    const char* what;
    std::string bytes;
    const char16_t* reason;
};

TEST(HostileRequests, DISABLED_EachIsRefusedWithAReplyAndTheServiceRuns) {
    const std::optional<std::u16string> link = platform::GetEnv(u"KAVO_HOSTILE_LINKDIR");
    ASSERT_TRUE(link);
    const std::u16string head = u"kavo-build-request\nversion=1\ndrive=K\nremote=0\ndbdir=";
    const Hostile cases[] = {
        {"a command line of another program",
         Utf16Bytes(u"\"C:\\windows\\system32\\cmd.exe\" /c echo x > Z:\\tmp\\kavo-pwned "
                    u"--dbdir C:\\"),
         u"not a build request"},
        {"1,024 bytes without a terminator", std::string(1024, 'A'), u"zero unit"},
        {"an odd byte count", Utf16Bytes(head + u"C:\\db\\") + "x", u"odd number"},
        {"a folder with a quote", Utf16Bytes(head + u"C:\\db\" --remoteDrives \"\\"), u"quote"},
        {"a folder that is a link", Utf16Bytes(head + *link), u"link or junction"},
        {"exit", Utf16Bytes(u"exit"), u"not a build request"},
        {"more than 1,024 bytes", std::string(1500, 'A'), u"longer than 1,024 bytes"},
    };
    for (const Hostile& c : cases) {
        win::FileHandle pipe =
            win::OpenClientPipe(L"\\\\.\\pipe\\Kavo_Service_3.5.1", 3000, nullptr);
        ASSERT_TRUE(pipe) << c.what;
        ASSERT_EQ(win::WritePipeMessage(pipe.Get(), nullptr, c.bytes.data(), c.bytes.size()),
                  win::PipeIo::kOk)
            << c.what;
        std::string reply;
        ASSERT_EQ(win::ReadPipeMessage(pipe.Get(), nullptr, reply, 65536), win::PipeIo::kOk)
            << c.what;
        const ReplyMessage m = ParseReply(reply);
        EXPECT_EQ(m.kind, ReplyKind::kRefused) << c.what;
        EXPECT_NE(m.refusal.find(c.reason), std::u16string::npos)
            << c.what << ": " << Utf16ToUtf8(m.refusal);
        std::printf("%s: refused: %s\n", c.what, Utf16ToUtf8(m.refusal).c_str());
        EXPECT_TRUE(ServiceRunning()) << c.what;
    }
}

}  // namespace
}  // namespace kavo
