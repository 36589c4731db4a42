/*
 * Runs a build on Windows by each of the four routes: a child process with redirected output, the
 * elevation agent's pipe, the build service's pipe, and an elevated build_server that is reached
 * over its own pipe. Every route wraps the relay in an OutputSink, which decodes the build's bytes
 * in the ANSI code page, splits them into lines and pushes them on. A route that reports a failure
 * first flushes any pending output, so its message comes after the build's last line. The child
 * and build_server routes publish their process handle in a global guarded by a mutex while they
 * relay, and clear it before they return.
 */
#include <windows.h>
#include <shellapi.h>

#include <mutex>

#include "base/format.h"
#include "base/text.h"
#include "indexer/build_exit_codes.h"
#include "indexer/build_launcher.h"
#include "indexer/build_platform.h"
#include "indexer/launcher_texts.h"
#include "platform/named_pipe_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "scan/volume_inventory.h"

namespace kavo {

using win::FileHandle;
using win::KernelHandle;

namespace {

constexpr wchar_t kAgentPipe[] = L"\\\\.\\pipe\\sudo";
constexpr wchar_t kServicePipe[] = L"\\\\.\\pipe\\Kavo_Service_3.5.1";
constexpr wchar_t kServerPipe[] = L"\\\\.\\pipe\\kavo_server";
constexpr wchar_t kServiceName[] = L"Kavo_Service";
// The largest single message read from the agent, the service or build_server; it is passed to
// ReadPipeMessage as its limit.
constexpr size_t kMaxReplyBytes = 64 * 1024;
// How long the elevation agent may be silent: before its first answer (an agent that runs
// the build answers with the build's first status line at once), and between two answers of
// a running build (which reports its progress far more often).
constexpr DWORD kAgentFirstAnswerMs = 30 * 1000;
constexpr DWORD kAgentSilenceMs = 10 * 60 * 1000;

// The first-answer limit, which the tests may shorten (never lengthen) through
// KAVO_AGENT_ANSWER_MS.
DWORD AgentFirstAnswerMs() {
    // The value is ignored when it does not parse, is zero or negative, or is 30,000 or more; for
    // example "500" gives a 500 ms first-answer limit, while "60000" keeps 30,000.
    const std::optional<std::u16string> v = platform::GetEnv(u"KAVO_AGENT_ANSWER_MS");
    if (v) {
        const std::optional<int64_t> ms = ParseInt64(*v);
        if (ms && *ms > 0 && *ms < kAgentFirstAnswerMs) {
            return static_cast<DWORD>(*ms);
        }
    }
    return kAgentFirstAnswerMs;
}

// currentBuildProcess: the process being relayed by a child or build_server route.
std::mutex g_process_mutex;
// Does not own the handle: the route's KernelHandle owns it, and the route resets this to null on
// every path before that handle closes.
HANDLE g_process = nullptr;

void SetCurrentProcess(HANDLE h) {
    std::lock_guard<std::mutex> lock(g_process_mutex);
    g_process = h;
}

// Uses the usual two-call conversion: the first call only measures, the second fills the buffer.
// When measuring fails (n is 0), the result is an empty string rather than a negative size.
std::u16string FromAnsi(std::string_view bytes) {
    if (bytes.empty()) {
        return {};
    }
    const int n =
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string text(static_cast<size_t>(n > 0 ? n : 0), u'\0');
    if (n > 0) {
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()),
                              win::W(text.data()), n);
    }
    return text;
}

// The lead-byte test of the ANSI code page; none when its characters are single bytes.
std::function<bool(unsigned char)> LeadTest() {
    CPINFO info{};
    if (::GetCPInfo(CP_ACP, &info) && info.MaxCharSize == 1) {
        return {};
    }
    return [](unsigned char b) { return ::IsDBCSLeadByte(b) != FALSE; };
}

// Output bytes of the build in, status lines out.
class OutputSink {
  public:
    explicit OutputSink(StatusRelay& relay) : relay_(relay), decoder_(FromAnsi, LeadTest()) {}
    void Bytes(std::string_view bytes) { relay_.Push(splitter_.Add(decoder_.Add(bytes))); }
    // Flushes the decoder first and then the splitter, so a trailing line with no line break still
    // reaches the relay.
    void End() {
        relay_.Push(splitter_.Add(decoder_.Finish()));
        relay_.Push(splitter_.Finish());
    }
    // Flushes pending output before pushing the line, so a failure or exit-code message never
    // lands in the middle of a half-written build line.
    void Say(const std::u16string& line) {
        End();
        relay_.Push({line});
    }

  private:
    StatusRelay& relay_;
    AnsiDecoder decoder_;
    LineSplitter splitter_;
};

std::u16string ExitCodeText(DWORD code) {
    // Codes from 0xC0000000 up are the NTSTATUS error range and are shown in hex; for example
    // 3221225477 becomes "0xC0000005", while 3 stays "3".
    if (code >= 0xC0000000u) {
        return Format(u"0x%08X", code);
    }
    return ToDecimalUnsigned(code);
}

// Waits for the process to end, says its exit code when it is not 0 and returns it.
std::optional<uint32_t> ReportExit(HANDLE process, OutputSink& sink) {
    // Waits without a limit: the route ends only after the build has ended. A failed wait or
    // exit-code read gives no code, which the window treats as an unknown outcome.
    if (::WaitForSingleObject(process, INFINITE) != WAIT_OBJECT_0) {
        return std::nullopt;
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process, &code)) {
        return std::nullopt;
    }
    if (code != 0) {
        sink.Say(Format(Text(LauncherText::kExitCode), ExitCodeText(code)));
    }
    return code;
}

// True when the pipe's server is the process that the service control manager runs as
// Kavo_Service: a program that only squats on the name is not trusted with the request.
bool ServedByBuildService(HANDLE pipe) {
    const DWORD server = win::PipeServerProcessId(pipe);
    // Zero means the pipe's server process could not be determined; the pipe is then not trusted.
    if (server == 0) {
        return false;
    }
    SC_HANDLE scm = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (scm == nullptr) {
        return false;
    }
    bool genuine = false;
    if (SC_HANDLE service = ::OpenServiceW(scm, kServiceName, SERVICE_QUERY_STATUS)) {
        SERVICE_STATUS_PROCESS status{};
        DWORD need = 0;
        if (::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO,
                                   reinterpret_cast<BYTE*>(&status), sizeof status, &need)) {
            // Both conditions are needed. The service must be running now, and its process id must
            // equal the pipe server's, so a process that created the pipe name first fails the
            // comparison.
            genuine = status.dwCurrentState == SERVICE_RUNNING && status.dwProcessId == server;
        }
        ::CloseServiceHandle(service);
    }
    ::CloseServiceHandle(scm);
    return genuine;
}

class SystemBuildRoutes : public IBuildRoutes {
  public:
    // cancel_ is created as a manual-reset event that starts unset.
    explicit SystemBuildRoutes(std::u16string program = platform::ProgramPath(32768))
        : program_(std::move(program)), cancel_(::CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

    uint32_t DriveType(char16_t letter) override {
        // GetDriveTypeW needs a root path with its trailing backslash; for example u'D' becomes
        // "D:\".
        const wchar_t root[] = {static_cast<wchar_t>(letter), L':', L'\\', 0};
        return ::GetDriveTypeW(root);
    }
    bool Elevated() override { return build::IsAdministrator(); }
    bool NetworkDrivesNeedIndexing() override {
        if (!platform::IsVistaOrLater()) {
            return false;
        }
        // Reads the volume states saved with the settings and asks which network drives would be
        // selected; any drive at all means a follow-up build is needed.
        scan::IDriveQueries& drives = scan::SystemDriveQueries();
        const scan::VolumeStates states = scan::ReadVolumeStates(Process().settings_path, drives);
        return !scan::SelectNetworkDrives(states, drives).empty();
    }
    std::u16string ProgramPath() override { return program_; }

    RouteResult RunChild(const std::u16string& command_line, StatusRelay& relay) override;
    RouteResult RunAgent(const std::u16string& command_line, StatusRelay& relay) override;
    RouteResult RunService(const BuildRequest& request, StatusRelay& relay) override;
    RouteResult RunBuildServer(const std::u16string& parameters, StatusRelay& relay) override;
    bool RequestStop(const std::u16string& database_folder) override {
        return build::RequestBuildStop(database_folder);
    }
    // Clears the cancel event, so a cancel left over from an earlier run on this thread does not
    // end the next run's pipe waits at once.
    void Rearm() { ::ResetEvent(cancel_.Get()); }

  private:
    std::u16string program_;
    // Ends the pipe waits; a stop request never sets it (the build is asked to stop and the
    // route relays until the build has ended).
    KernelHandle cancel_;
};

RouteResult SystemBuildRoutes::RunChild(const std::u16string& command_line, StatusRelay& relay) {
    OutputSink sink(relay);
    // The pipes are made inheritable so the child receives its ends through STARTF_USESTDHANDLES.
    // The parent's own ends are then marked uninheritable, so the child holds no copy of the write
    // end of its own stdin.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &sa, 0)) {
        sink.Say(u"StdoutRd CreatePipe");
        return RouteOutcome::kFailed;
    }
    FileHandle out_r(out_read);
    FileHandle out_w(out_write);
    if (!::CreatePipe(&in_read, &in_write, &sa, 0)) {
        sink.Say(u"Stdin CreatePipe");
        return RouteOutcome::kFailed;
    }
    FileHandle in_r(in_read);
    FileHandle in_w(in_write);
    ::SetHandleInformation(out_r.Get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(in_w.Get(), HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_w.Get();
    si.hStdError = out_w.Get();
    si.hStdInput = in_r.Get();
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into its command-line buffer, so it gets a modifiable copy.
    std::u16string line = command_line;
    // Below the windows' priority: a build takes every processor it can get for seconds, and
    // a window typed into meanwhile must still answer at once.
    if (!::CreateProcessW(nullptr, win::W(line.data()), nullptr, nullptr, TRUE,
                          DETACHED_PROCESS | BELOW_NORMAL_PRIORITY_CLASS, nullptr, nullptr, &si,
                          &pi)) {
        sink.Say(Text(LauncherText::kCreateFailed));
        return RouteOutcome::kFailed;
    }
    KernelHandle process(pi.hProcess);
    KernelHandle thread(pi.hThread);
    // Published before reading begins, so CurrentBuildProcess gives the build for as long as its
    // output is relayed.
    SetCurrentProcess(process.Get());
    // The parent's copies of the child's ends are closed here. When the child exits, the last
    // write end is gone and ReadFile fails with a broken pipe, which ends the loop below; if out_w
    // stayed open, the read would block forever.
    out_w.Reset();
    in_r.Reset();
    char buf[4096];
    DWORD got = 0;
    // Relays the output as it arrives until the pipe breaks or a read returns nothing. After that,
    // End flushes the last line before the exit code is read.
    while (::ReadFile(out_r.Get(), buf, sizeof buf, &got, nullptr) && got > 0) {
        sink.Bytes(std::string_view(buf, got));
    }
    sink.End();
    const std::optional<uint32_t> code = ReportExit(process.Get(), sink);
    SetCurrentProcess(nullptr);
    // The result is kRan even when the exit code could not be read; code is then nullopt.
    return RouteResult(RouteOutcome::kRan, code);
}

RouteResult SystemBuildRoutes::RunAgent(const std::u16string& command_line, StatusRelay& relay) {
    OutputSink sink(relay);
    bool busy = false;
    // Waits up to 3,000 ms for a busy pipe. An absent agent gives kUnavailable without any
    // message; only a pipe that stayed busy is reported.
    FileHandle pipe = win::OpenClientPipe(kAgentPipe, 3000, &busy);
    if (!pipe) {
        if (busy) {
            sink.Say(u"Could not open pipe: 3 second wait timed out.");
        }
        return RouteOutcome::kUnavailable;
    }
    // Sends the UTF-16 command line with its terminating zero; for example 10 characters take 22
    // bytes.
    const size_t bytes = (command_line.size() + 1) * sizeof(char16_t);
    if (win::WritePipeMessage(pipe.Get(), cancel_.Get(), command_line.c_str(), bytes) !=
        win::PipeIo::kOk) {
        sink.Say(Text(LauncherText::kAgentNoBuild));
        return RouteOutcome::kFailed;
    }
    bool output = false;
    std::string message;
    while (true) {
        const win::PipeIo io =
            win::ReadPipeMessage(pipe.Get(), cancel_.Get(), message, kMaxReplyBytes,
                                 output ? kAgentSilenceMs : AgentFirstAnswerMs());
        if (io == win::PipeIo::kCancelled) {
            // The cancel event ended the wait, so the route reports kRan with no exit code.
            return RouteOutcome::kRan;
        }
        if (io == win::PipeIo::kTimedOut) {
            if (!output) {
                sink.Say(Text(LauncherText::kAgentSilent));
                return RouteOutcome::kFailed;  // the next route is tried
            }
            // The build may still run there: its outcome is unknown, never a success.
            sink.Say(Text(LauncherText::kAgentStoppedAnswering));
            sink.End();
            return RouteResult(RouteOutcome::kRan, std::nullopt);
        }
        if (io != win::PipeIo::kOk) {
            if (!output) {
                sink.Say(Text(LauncherText::kAgentNoBuild));
                return RouteOutcome::kFailed;
            }
            sink.Say(Text(LauncherText::kAgentBroken));
            // The pipe broke after output had arrived, so a build did run; it is counted as failed
            // rather than unknown.
            return RouteResult(RouteOutcome::kRan, kBuildExitFailed);
        }
        if (message.empty()) {
            // The end of the output. An answer of nothing at all is not a build.
            if (!output) {
                sink.Say(Text(LauncherText::kAgentNoBuild));
                return RouteOutcome::kFailed;
            }
            sink.End();
            // An empty message after output marks the end of the agent's output. No exit code
            // comes with it, so the database files decide the result.
            return RouteOutcome::kRan;
        }
        output = true;
        sink.Bytes(message);
    }
}

RouteResult SystemBuildRoutes::RunService(const BuildRequest& request, StatusRelay& relay) {
    OutputSink sink(relay);
    bool busy = false;
    FileHandle pipe = win::OpenClientPipe(kServicePipe, 3000, &busy);
    if (!pipe) {
        if (busy) {
            sink.Say(u"Could not open pipe: 3 second wait timed out.");
        }
        return RouteOutcome::kUnavailable;
    }
    // Checked before anything is written, so a process that merely holds the pipe name never
    // receives the build's parameters.
    if (!ServedByBuildService(pipe.Get())) {
        sink.Say(Text(LauncherText::kServiceNotGenuine));
        return RouteOutcome::kFailed;
    }
    const std::optional<std::string> bytes = EncodeBuildRequest(request);
    if (!bytes) {
        // The reason given is the database folder's problem when there is one, otherwise the size
        // limit.
        std::u16string why = CheckDatabaseFolderText(request.database_folder);
        if (why.empty()) {
            why = u"the request does not fit in 1,024 bytes";
        }
        sink.Say(Format(Text(LauncherText::kServiceRefused), why));
        return RouteOutcome::kFailed;
    }
    if (win::WritePipeMessage(pipe.Get(), cancel_.Get(), bytes->data(), bytes->size()) !=
        win::PipeIo::kOk) {
        sink.Say(Text(LauncherText::kServiceBroken));
        return RouteOutcome::kFailed;
    }
    bool output = false;
    std::string message;
    while (true) {
        const win::PipeIo io =
            win::ReadPipeMessage(pipe.Get(), cancel_.Get(), message, kMaxReplyBytes);
        if (io == win::PipeIo::kCancelled) {
            return RouteOutcome::kRan;
        }
        if (io != win::PipeIo::kOk) {
            sink.Say(Text(LauncherText::kServiceBroken));
            // If output was already relayed, a build ran and is counted as failed; without output
            // no build ran and the next route is tried.
            return output ? RouteResult(RouteOutcome::kRan, kBuildExitFailed)
                          : RouteResult(RouteOutcome::kFailed);
        }
        // Each reply is parsed as build output, the build's exit code, a refusal, or malformed;
        // every kind except output ends the route.
        const ReplyMessage reply = ParseReply(message);
        switch (reply.kind) {
            case ReplyKind::kOutput:
                output = true;
                sink.Bytes(reply.output);
                break;
            case ReplyKind::kExit:
                sink.End();
                if (reply.exit_code != 0) {
                    // The service reports the exit code itself, and it is reported the same way
                    // ReportExit reports a child's code.
                    sink.Say(Format(Text(LauncherText::kExitCode), ExitCodeText(reply.exit_code)));
                }
                return RouteResult(RouteOutcome::kRan, reply.exit_code);
            case ReplyKind::kRefused:
                sink.Say(Format(Text(LauncherText::kServiceRefused), reply.refusal));
                return RouteOutcome::kFailed;
            case ReplyKind::kMalformed:
                sink.Say(Text(LauncherText::kServiceBadReply));
                return output ? RouteResult(RouteOutcome::kRan, kBuildExitFailed)
                              : RouteResult(RouteOutcome::kFailed);
        }
    }
}

RouteResult SystemBuildRoutes::RunBuildServer(const std::u16string& parameters,
                                              StatusRelay& relay) {
    OutputSink sink(relay);
    const std::u16string program = ProgramPath();
    SHELLEXECUTEINFOW sei{};
    sei.cbSize = sizeof sei;
    // NOCLOSEPROCESS returns the elevated process's handle, NOASYNC makes the call finish before
    // it returns, and FLAG_NO_UI suppresses error dialogs. A refused elevation makes
    // ShellExecuteExW fail, which gives kUnavailable.
    sei.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    sei.lpVerb = L"runas";
    sei.lpFile = win::W(program);
    sei.lpParameters = win::W(parameters);
    sei.nShow = SW_HIDE;
    if (!::ShellExecuteExW(&sei) || sei.hProcess == nullptr) {
        return RouteOutcome::kUnavailable;
    }
    KernelHandle process(sei.hProcess);
    SetCurrentProcess(process.Get());
    // The process id is kept so the pipe can later be checked as served by this very process.
    const DWORD server_pid = ::GetProcessId(process.Get());
    // The elevated process needs a moment to create its pipe; it waits 5 s for us.
    FileHandle pipe;
    const DWORD start = ::GetTickCount();
    // Tries for up to 10,000 ms of GetTickCount; the unsigned subtraction stays correct across the
    // counter's wraparound. Each round passes 1,000 ms to OpenClientPipe, then waits 50 ms on the
    // process and the cancel event.
    while (!pipe && ::GetTickCount() - start < 10000) {
        bool busy = false;
        pipe = win::OpenClientPipe(kServerPipe, 1000, &busy);
        if (pipe) {
            break;
        }
        HANDLE waits[2] = {process.Get(), cancel_.Get()};
        if (::WaitForMultipleObjects(2, waits, FALSE, 50) != WAIT_TIMEOUT) {
            break;  // it ended without serving us, or we were stopped
        }
    }
    if (!pipe) {
        SetCurrentProcess(nullptr);
        sink.Say(Text(LauncherText::kServerNoConnection));
        return RouteOutcome::kFailed;
    }
    // A pipe created under this name by any other process is refused, the same check the service
    // route makes.
    if (win::PipeServerProcessId(pipe.Get()) != server_pid) {
        SetCurrentProcess(nullptr);
        sink.Say(Text(LauncherText::kServerNotGenuine));
        return RouteOutcome::kFailed;
    }
    std::string message;
    // Relays until any result other than kOk, including the server closing its end of the pipe.
    while (win::ReadPipeMessage(pipe.Get(), cancel_.Get(), message, kMaxReplyBytes) ==
           win::PipeIo::kOk) {
        // Each message is one status line ending in its zero byte.
        sink.Bytes(message);
    }
    pipe.Reset();
    sink.End();
    const std::optional<uint32_t> code = ReportExit(process.Get(), sink);
    SetCurrentProcess(nullptr);
    return RouteResult(RouteOutcome::kRan, code);
}

}  // namespace

IBuildRoutes& BuildRoutesForSystem() {
    // One per launching thread: its cancel event belongs to that thread's run.
    thread_local SystemBuildRoutes routes;
    // Clears any cancel left set by this thread's earlier run before the object is handed out
    // again.
    routes.Rearm();
    return routes;
}

std::unique_ptr<IBuildRoutes> SystemBuildRoutesFor(const std::u16string& program) {
    // Unlike BuildRoutesForSystem, this gives a fresh object owned by the caller, with its own
    // unset cancel event.
    return std::make_unique<SystemBuildRoutes>(program);
}

intptr_t CurrentBuildProcess() {
    // Read under the same mutex the routes use to set it; the result is 0 when no child or
    // build_server route is relaying.
    std::lock_guard<std::mutex> lock(g_process_mutex);
    return reinterpret_cast<intptr_t>(g_process);
}

}  // namespace kavo
