/*
 * Runs the build service on Windows: it registers with the service control manager, serves build
 * and journal-follow requests on a named pipe, and drives the manager from the console to install,
 * start, stop and remove the service. ServiceMain creates a stop event and passes it to ServePipe,
 * whose PipeServer gives each connected pipe instance its own thread. The control handler sets
 * that event; Run then asks builds to stop, ends any still running after a grace time, and waits
 * for every connection thread. Before a build starts as the system account, CheckClientFolder
 * checks the client, the build program and the database folder, and keeps the folder open.
 */
#include "service/service_win.h"

#include <aclapi.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "indexer/build_platform.h"
#include "live/follow_wire.h"
#include "live/pipe_channel_win.h"
#include "live/service_follow.h"
#include "platform/named_pipe_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "scan/ntfs_scan.h"
#include "service/service_logic.h"
#include "service/service_texts.h"

namespace kavo::service {

using win::FileHandle;
using win::KernelHandle;
using win::W;

namespace {

// Flushed at once, so a prompt appears before fgets waits for input.
void Print(const std::u16string& text) {
    platform::StdoutWrite(text);
    platform::StdoutFlush();
}

// Service messages go to the debugger output, because a service has no console.
void Debug(const std::u16string& text) {
    ::OutputDebugStringW(W(text));
}

// Traits for UniqueHandle, so service manager handles close with CloseServiceHandle; nullptr marks
// the empty handle.
struct ScHandleTraits {
    using Type = SC_HANDLE;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::CloseServiceHandle(h); }
};
using ScHandle = win::UniqueHandle<ScHandleTraits>;

// ---------------------------------------------------------------------------------------
// The database folder check (the build runs as the system account, the folder is the
// client's): the client is identified through the pipe (identification level is enough to
// check access, and all the client allows), the folder is opened without following a
// reparse point and must be a plain folder reached by its own path that the client may
// write to; the database files in it must be plain files with one name each. The folder
// stays open without delete sharing until the build ends, so it cannot be renamed or
// replaced meanwhile.

KernelHandle ClientToken(HANDLE pipe) {
    // If impersonation fails the client cannot be identified, and the empty handle returned tells
    // the caller so.
    if (!::ImpersonateNamedPipeClient(pipe)) {
        return KernelHandle();
    }
    HANDLE token = nullptr;
    // OpenAsSelf TRUE opens the token with the service's own rights rather than the client's.
    // Reverting right after the open keeps the thread from acting as the client any longer than
    // this one call.
    const BOOL ok = ::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token);
    ::RevertToSelf();
    return KernelHandle(ok ? token : nullptr);
}

bool ClientMay(HANDLE object, HANDLE token, DWORD access) {
    PSECURITY_DESCRIPTOR sd = nullptr;
    // Owner, group and DACL are all read, because AccessCheck needs a descriptor that includes
    // owner and group.
    if (::GetSecurityInfo(
            object, SE_FILE_OBJECT,
            OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
            nullptr, nullptr, nullptr, nullptr, &sd) != ERROR_SUCCESS) {
        return false;
    }
    // Generic bits in `access` are turned into file-specific rights before the check, and the same
    // file mapping is passed to AccessCheck.
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                               FILE_ALL_ACCESS};
    ::MapGenericMask(&access, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privileges_size = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    const BOOL ok = ::AccessCheck(sd, token, access, &mapping, &privileges, &privileges_size,
                                  &granted, &status);
    ::LocalFree(sd);
    // Both the call and its verdict must succeed; a failing call counts as no access.
    return ok && status;
}

std::u16string FinalPath(HANDLE h) {
    // The buffer fits the longest extended path. A return of 0, or of 32767 or more, gives an
    // empty string, which never matches a requested folder.
    std::u16string buf(32768, u'\0');
    const DWORD n = ::GetFinalPathNameByHandleW(h, W(buf.data()), 32767, VOLUME_NAME_DOS);
    if (n == 0 || n >= 32767) {
        return {};
    }
    buf.resize(n);
    if (StartsWith(buf, u"\\\\?\\UNC\\")) {
        return u"\\\\" + buf.substr(8);
    }
    if (StartsWith(buf, u"\\\\?\\")) {
        buf.erase(0, 4);
    }
    return buf;
}

bool SamePath(std::u16string a, std::u16string b) {
    while (!a.empty() && a.back() == u'\\') {
        a.pop_back();
    }
    while (!b.empty() && b.back() == u'\\') {
        b.pop_back();
    }
    return EqualsIgnoreCase(a, b);
}

bool IsAdministratorToken(HANDLE token) {
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    // Builds the well-known SID of the built-in Administrators group; if that fails, the token
    // counts as no administrator.
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &admins)) {
        return false;
    }
    BOOL member = FALSE;
    // CheckTokenMembership counts only enabled groups, so a token whose Administrators group is
    // deny-only is not treated as an administrator.
    if (!::CheckTokenMembership(token, admins, &member)) {
        member = FALSE;
    }
    ::FreeSid(admins);
    return member != FALSE;
}

// The program the service starts as the system account must not be one the client could
// have replaced, nor sit in a folder where the client could plant a library beside it. An
// administrator could do that anyway and is not asked.
bool ClientCouldReplace(HANDLE token, const std::u16string& kavo) {
    if (IsAdministratorToken(token)) {
        return false;
    }
    // READ_CONTROL is enough to read the security descriptor. Full sharing keeps the open from
    // failing while other processes use the file.
    FileHandle exe(::CreateFileW(W(kavo), READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
    // The folder path keeps its trailing backslash by taking slash + 1 characters.
    const size_t slash = kavo.rfind(u'\\');
    FileHandle dir(::CreateFileW(W(kavo.substr(0, slash + 1)), READ_CONTROL,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    // If the program or its folder cannot be opened, it counts as replaceable and the request is
    // refused.
    if (!exe || !dir) {
        return true;
    }
    // Any one of three rights is enough to refuse: writing the program's data, deleting the
    // program, or adding a file to its folder.
    return ClientMay(exe.Get(), token, FILE_WRITE_DATA) || ClientMay(exe.Get(), token, DELETE) ||
           ClientMay(dir.Get(), token, FILE_ADD_FILE);
}

}  // namespace

// Returns the refusal reason, or an empty string when the build may go ahead; only in that case is
// *held set to the open folder, which the caller closes after the build. The checks run in a fixed
// order: client token, build program, folder open, attributes, resolved path, write access, then
// the database files. The first failure is the reason returned.
std::u16string CheckClientFolder(HANDLE pipe,
                                 const std::u16string& folder,
                                 const std::u16string& kavo,
                                 HANDLE* held) {
    *held = nullptr;
    KernelHandle token = ClientToken(pipe);
    if (!token) {
        return T(Txt::kRefuseIdentify);
    }
    if (ClientCouldReplace(token.Get(), kavo)) {
        return Format(T(Txt::kRefuseInstall), kavo);
    }
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link or junction itself rather than its target, so the
    // reparse check below sees it. Leaving out delete sharing keeps the folder from being renamed
    // or removed while it is held, and FILE_FLAG_BACKUP_SEMANTICS is what allows a folder to be
    // opened at all.
    FileHandle dir(
        ::CreateFileW(W(folder), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!dir) {
        return Format(T(Txt::kRefuseFolderOpen), folder);
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(dir.Get(), &info)) {
        return Format(T(Txt::kRefuseFolderOpen), folder);
    }
    if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        return Format(T(Txt::kRefuseReparse), folder);
    }
    if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return Format(T(Txt::kRefuseNotFolder), folder);
    }
    // A folder reached through a linked parent resolves to another final path, so the comparison
    // fails; e.g. C:\Link\db resolving to D:\Other\db is refused and both paths are reported.
    const std::u16string final_path = FinalPath(dir.Get());
    if (!SamePath(final_path, folder)) {
        return Format(T(Txt::kRefuseLinked), folder, final_path);
    }
    // The client must be able to add files, add subfolders and list the folder. The system-account
    // build then writes only where the client itself could write.
    if (!ClientMay(dir.Get(), token.Get(),
                   FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_LIST_DIRECTORY)) {
        return Format(T(Txt::kRefuseNoWrite), folder);
    }
    // File paths are joined as folder + name, with no separator added. Each file is opened without
    // following links; a missing file or path is accepted, and any other open error refuses the
    // request.
    for (const std::u16string& name : DatabaseFileNames()) {
        const std::u16string path = folder + name;
        FileHandle f(::CreateFileW(
            W(path), FILE_READ_ATTRIBUTES | READ_CONTROL,
            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
            FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
        if (!f) {
            const DWORD error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
                continue;
            }
            return Format(T(Txt::kRefuseFileLinked), path);
        }
        BY_HANDLE_FILE_INFORMATION fi{};
        // Any one of these refuses the request: a reparse point, a folder under a database name, a
        // file with more than one hard link, or a file the client may not write. The
        // system-account build therefore writes no other file through these names.
        if (!::GetFileInformationByHandle(f.Get(), &fi) ||
            (fi.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) ||
            fi.nNumberOfLinks > 1 || !ClientMay(f.Get(), token.Get(), FILE_WRITE_DATA)) {
            return Format(T(Txt::kRefuseFileLinked), path);
        }
    }
    *held = dir.Release();
    return u"";
}

namespace {

// ---------------------------------------------------------------------------------------
// The pipe server.

// How long a stopping service waits for its builds to stop on request before it ends them.
constexpr int kBuildStopGraceSeconds = 30;

// The drive's own volume, opened as a build opens it.
std::unique_ptr<platform::IRawVolume> OpenDriveVolume(char16_t drive, std::u16string* error) {
    // Opens \\.\X: through OpenNtfsVolume. On failure the text of the error code goes to *error
    // and the returned pointer is empty.
    const std::u16string letter(1, drive);
    uint32_t code = 0;
    auto volume = OpenNtfsVolume(u"\\\\.\\" + letter + u":", &code, letter + u":");
    if (!volume) {
        *error = platform::ErrorText(code);
    }
    return volume;
}

// Why the journal of `drive` may not be followed for a client ("" when it may), from what
// the system says of the drive.
std::u16string FollowDriveProblem(char16_t drive) {
    // Only fixed and removable drives count as local; for any other drive the file system name is
    // not read.
    const std::u16string root = std::u16string(1, drive) + u":\\";
    const UINT type = ::GetDriveTypeW(W(root));
    const bool local = type == DRIVE_FIXED || type == DRIVE_REMOVABLE;
    wchar_t file_system[MAX_PATH + 1] = {};
    // If the volume information cannot be read, the name stays empty, and FollowDriveRefusal
    // refuses it as not NTFS.
    if (local && !::GetVolumeInformationW(W(root), nullptr, 0, nullptr, nullptr, nullptr,
                                          file_system, MAX_PATH + 1)) {
        file_system[0] = 0;
    }
    return FollowDriveRefusal(drive, local, win::U(file_system));
}

// One object per ServePipe call, shared by all of its connection threads. mutex_ guards
// connections_ and builds_, and Run returns only once idle_ shows that no thread still uses the
// object.
class PipeServer {
  public:
    // Without an opener, drives are opened the way a build opens them. The build program's path is
    // looked up once, beside this program's own file. idle_ starts set, because no connection
    // thread runs yet.
    PipeServer(HANDLE stop, std::function<void()> still_stopping, FollowVolumeOpener open_volume)
        : stop_(stop),
          still_stopping_(std::move(still_stopping)),
          open_volume_(open_volume ? std::move(open_volume) : OpenDriveVolume),
          kavo_(KavoBeside(platform::ProgramPath(32768))),
          slots_(kMaxConcurrentRequests),
          follows_(kMaxFollows),
          idle_(::CreateEventW(nullptr, TRUE, TRUE, nullptr)) {}

    void Run();

  private:
    // Handed to a new thread, which takes ownership and closes the pipe when it is done.
    struct Connection {
        PipeServer* server;
        FileHandle pipe;
    };
    static DWORD WINAPI ConnectionThread(void* param);
    void Serve(HANDLE pipe);
    // Handles one request; false when the connection should end.
    bool Handle(HANDLE pipe, const std::string& message);
    // Follows a drive's change journal for the client until it goes or the service stops.
    void Follow(HANDLE pipe, const std::string& message);
    bool Reply(HANDLE pipe, const std::string& message);
    bool Refuse(HANDLE pipe, const std::u16string& reason);
    // Adds a started build to the list the stopping service works on, or removes it once it has
    // ended.
    void Track(HANDLE process, const std::u16string& database_folder, bool add);
    // Asks every running build to stop (each then saves as far as it came); the last resort
    // ends them.
    void AskRunningBuildsToStop();
    void EndRunningBuilds();

    // Not owned by the server; once it is set, Run stops accepting clients and begins shutting
    // down.
    HANDLE stop_;
    // May be empty; otherwise it is called once after each one-second wait while Run waits for
    // connections to end.
    std::function<void()> still_stopping_;
    FollowVolumeOpener open_volume_;
    std::u16string kavo_;
    win::PipeSecurity security_;
    RequestSlots slots_;
    RequestSlots follows_;
    KernelHandle idle_;  // set while no connection thread runs
    std::mutex mutex_;
    // Number of live connection threads. Under mutex_, idle_ is reset when the count goes from 0
    // to 1 and set when it goes from 1 to 0.
    uint32_t connections_ = 0;
    // The process handle is borrowed from Handle, which removes the entry before it closes the
    // handle.
    struct RunningBuild {
        HANDLE process;
        std::u16string database_folder;
    };
    std::list<RunningBuild> builds_;
};

// True only when the write reports kOk.
bool PipeServer::Reply(HANDLE pipe, const std::string& message) {
    return win::WritePipeMessage(pipe, stop_, message.data(), message.size()) == win::PipeIo::kOk;
}

bool PipeServer::Refuse(HANDLE pipe, const std::u16string& reason) {
    // Logs the reason, then returns whether the refusal reply was written. After a refused build
    // request, the connection can therefore go on to the next request.
    Debug(Format(T(Txt::kLogRefused), reason));
    return Reply(pipe, EncodeRefusalReply(reason));
}

void PipeServer::Track(HANDLE process, const std::u16string& database_folder, bool add) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (add) {
        builds_.push_back({process, database_folder});
    } else {
        // Entries match by handle value, which no other entry can share while that handle stays
        // open.
        builds_.remove_if([process](const RunningBuild& b) { return b.process == process; });
    }
}

void PipeServer::AskRunningBuildsToStop() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RunningBuild& b : builds_) {
        // Runs under the lock, so builds_ cannot change during the pass.
        build::RequestBuildStop(b.database_folder);
    }
}

void PipeServer::EndRunningBuilds() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RunningBuild& b : builds_) {
        ::TerminateProcess(b.process, 0xFFFFFFFFu);
    }
}

bool PipeServer::Handle(HANDLE pipe, const std::string& message) {
    // A refusal returns the outcome of its reply, so the client may send another request. A
    // started build's output is relayed to the client piece by piece, followed by its exit code.
    const RequestParse parsed = ParseBuildRequest(message);
    if (!parsed.request) {
        return Refuse(pipe, parsed.error);
    }
    const BuildRequest& request = *parsed.request;
    HANDLE held_raw = nullptr;
    const std::u16string problem =
        CheckClientFolder(pipe, request.database_folder, kavo_, &held_raw);
    // The folder handle from CheckClientFolder is owned here until return, so the folder stays
    // held for the whole build.
    FileHandle held(held_raw != nullptr ? held_raw : INVALID_HANDLE_VALUE);
    if (!problem.empty()) {
        return Refuse(pipe, problem);
    }
    const std::optional<std::u16string> line = BuildCommandLineFor(kavo_, request);
    if (!line) {
        return Refuse(pipe, T(Txt::kRefuseCommandLine));
    }
    // Pipe handles are created inheritable so that the child receives its ends; the service's own
    // ends are then made non-inheritable, so the child holds only its own.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE out_read = nullptr;
    HANDLE out_write = nullptr;
    HANDLE in_read = nullptr;
    HANDLE in_write = nullptr;
    if (!::CreatePipe(&out_read, &out_write, &sa, 0)) {
        return Refuse(pipe, Format(T(Txt::kRefuseStart), ::GetLastError()));
    }
    FileHandle out_r(out_read);
    FileHandle out_w(out_write);
    if (!::CreatePipe(&in_read, &in_write, &sa, 0)) {
        return Refuse(pipe, Format(T(Txt::kRefuseStart), ::GetLastError()));
    }
    FileHandle in_r(in_read);
    FileHandle in_w(in_write);
    ::SetHandleInformation(out_r.Get(), HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(in_w.Get(), HANDLE_FLAG_INHERIT, 0);
    // stdout and stderr share one pipe, so the client sees both in the order they were written;
    // stdin is a pipe the service never writes to.
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out_w.Get();
    si.hStdError = out_w.Get();
    si.hStdInput = in_r.Get();
    PROCESS_INFORMATION pi{};
    // CreateProcessW may write into the command-line buffer, so it gets a modifiable copy.
    // DETACHED_PROCESS starts the build without a console.
    std::u16string command = *line;
    // The program is named separately, so the command line cannot choose another one.
    if (!::CreateProcessW(W(kavo_), W(command.data()), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                          nullptr, nullptr, &si, &pi)) {
        return Refuse(pipe, Format(T(Txt::kRefuseStart), ::GetLastError()));
    }
    KernelHandle process(pi.hProcess);
    KernelHandle thread(pi.hThread);
    Track(process.Get(), request.database_folder, true);
    Debug(Format(T(Txt::kLogStarted), command));
    // The service's copies of the child's ends are closed, so the read loop ends once every
    // process holding the write end has exited.
    out_w.Reset();
    in_r.Reset();
    bool client_there = true;
    // Each read is at most one reply piece.
    char buf[kReplyPieceBytes];
    DWORD got = 0;
    while (::ReadFile(out_r.Get(), buf, sizeof buf, &got, nullptr) && got > 0) {
        // A client that went away (its window closed) does not end the build, which may be
        // in its save: the rest of the output is read and dropped until the build ends.
        if (client_there && !Reply(pipe, EncodeOutputReply(std::string_view(buf, got)))) {
            client_there = false;
        }
    }
    ::WaitForSingleObject(process.Get(), INFINITE);
    // The build leaves the list only after it has ended, so until then a stopping service keeps
    // asking it to stop or ends it.
    Track(process.Get(), request.database_folder, false);
    // If the exit code cannot be read, 0xFFFFFFFF is reported.
    DWORD code = 0xFFFFFFFFu;
    ::GetExitCodeProcess(process.Get(), &code);
    // No exit reply goes to a client already gone, and false then ends the connection.
    return client_there && Reply(pipe, EncodeExitReply(code));
}

void PipeServer::Follow(HANDLE pipe, const std::string& message) {
    // Each failure is answered with one refusal reply: a parse error, an unidentified client, a
    // drive that may not be followed, or all follow slots in use. The slot is taken last, so a
    // refused request never holds one.
    const live::FollowRequestParse parsed = live::ParseFollowRequest(message);
    std::u16string problem = parsed.error;
    if (parsed.request) {
        // The client must be one the system can name, as for a build; it then gets the
        // names a build of that drive would give it.
        problem =
            ClientToken(pipe) ? FollowDriveProblem(parsed.request->drive) : T(Txt::kRefuseIdentify);
    }
    // Taking a slot only when nothing else refused keeps follows_ balanced with the Give below.
    if (problem.empty() && !follows_.TryTake()) {
        problem = T(Txt::kRefuseFollowBusy);
    }
    if (!problem.empty()) {
        Debug(Format(T(Txt::kLogRefused), problem));
        Reply(pipe, live::EncodeFollowRefusal(problem));
        return;
    }
    const char16_t drive = parsed.request->drive;
    const std::u16string letter(1, drive);
    Debug(Format(T(Txt::kLogFollowing), letter));
    // Volumes for the follow are opened through open_volume_ for this drive, so the console's
    // recorded-journal opener can serve instead of the real drive.
    std::unique_ptr<live::IMessageChannel> client = live::MakePipeChannel(pipe, stop_);
    live::ServeFollow(*parsed.request, *client,
                      [this, drive](std::u16string* error) { return open_volume_(drive, error); });
    follows_.Give();
    Debug(Format(T(Txt::kLogFollowEnded), letter));
}

// Serves requests on one connected pipe in turn, with stop_ checked before each one. Flushing
// before disconnecting lets the client read the last reply, since a disconnect discards unread
// data.
void PipeServer::Serve(HANDLE pipe) {
    std::string message;
    while (::WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
        const win::PipeIo io = win::ReadPipeMessage(pipe, stop_, message, kMaxRequestBytes);
        // A request longer than kMaxRequestBytes is refused, and the connection then ends.
        if (io == win::PipeIo::kTooLong) {
            Refuse(pipe, T(Txt::kRefuseTooLong));
            break;
        }
        if (io != win::PipeIo::kOk) {
            break;
        }
        if (live::IsFollowRequest(message)) {
            Follow(pipe, message);
            break;  // a follow is the connection's last request
        }
        // A build slot is held only for the duration of Handle and is returned whatever Handle
        // returns. When all kMaxConcurrentRequests slots are busy, the client is refused at once
        // instead of waiting.
        if (!slots_.TryTake()) {
            Refuse(pipe, T(Txt::kRefuseBusy));
            break;
        }
        const bool go_on = Handle(pipe, message);
        slots_.Give();
        if (!go_on) {
            break;
        }
    }
    ::FlushFileBuffers(pipe);
    ::DisconnectNamedPipe(pipe);
}

DWORD WINAPI PipeServer::ConnectionThread(void* param) {
    // Takes ownership of the Connection that Run released. Resetting it closes the pipe before the
    // count drops, so by the time idle_ is set, no thread still touches a pipe.
    std::unique_ptr<Connection> c(static_cast<Connection*>(param));
    PipeServer* server = c->server;
    server->Serve(c->pipe.Get());
    c.reset();
    // The decrement and the SetEvent happen under mutex_, so they cannot interleave with Run's
    // increment and ResetEvent.
    std::lock_guard<std::mutex> lock(server->mutex_);
    if (--server->connections_ == 0) {
        ::SetEvent(server->idle_.Get());
    }
    return 0;
}

// Keeps one pipe instance waiting at a time. Each connected instance goes to a new thread and a
// fresh instance is created for the next client, with at most kMaxPipeInstances alive at once.
void PipeServer::Run() {
    DWORD backoff = 0;
    while (::WaitForSingleObject(stop_, 0) != WAIT_OBJECT_0) {
        bool first = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Read under the lock, so `first` is true only when no connection thread is alive.
            first = connections_ == 0;
        }
        // With no instance of ours alive, the name must be free: a program that created it
        // first is not served on.
        FileHandle pipe =
            win::CreateServerPipe(std::wstring(W(kPipeName)), first, kMaxPipeInstances, security_);
        if (!pipe) {
            // The back-off doubles from 100 ms up to a cap of 5000 ms: 100, 200, 400, 800, 1600,
            // 3200, then 5000. The wait ends early once stop_ is set, and a successful create
            // resets the back-off.
            backoff = backoff == 0 ? 100 : (backoff * 2 > 5000 ? 5000 : backoff * 2);
            Debug(Format(T(Txt::kLogPipeFailed), ::GetLastError(), backoff));
            ::WaitForSingleObject(stop_, backoff);
            continue;
        }
        backoff = 0;
        // On false this instance is dropped, its handle closing on continue, and the loop tests
        // stop_ again.
        if (!win::WaitForClient(pipe.Get(), INFINITE, stop_)) {
            continue;
        }
        auto c = std::make_unique<Connection>(Connection{this, std::move(pipe)});
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Counted before the thread starts, so a thread that ends at once cannot take the
            // count to zero beneath this one.
            if (++connections_ == 1) {
                ::ResetEvent(idle_.Get());
            }
        }
        KernelHandle thread(::CreateThread(nullptr, 0, ConnectionThread, c.get(), 0, nullptr));
        // On success the thread owns c; otherwise c is freed here with its pipe and the count is
        // undone. Closing the thread handle does not stop the thread.
        if (thread) {
            c.release();
        } else {
            std::lock_guard<std::mutex> lock(mutex_);
            if (--connections_ == 0) {
                ::SetEvent(idle_.Get());
            }
        }
    }
    // Stopping: running builds are asked to stop, so that they end with their database whole
    // (their clients learn it from the relay); one that has not ended after the grace time is
    // ended. Every connection thread is waited for, since they use this object.
    AskRunningBuildsToStop();
    // waited_s counts one-second waits. For waits 1 to 29 the builds are asked again; from the
    // 30th on, those still listed are terminated each second until every thread has ended.
    int waited_s = 0;
    while (::WaitForSingleObject(idle_.Get(), 1000) == WAIT_TIMEOUT) {
        if (++waited_s < kBuildStopGraceSeconds) {
            AskRunningBuildsToStop();  // a build that took its lock since
        } else {
            EndRunningBuilds();
        }
        // Lets the service report a rising check point, so the manager sees progress while the
        // stop takes long.
        if (still_stopping_) {
            still_stopping_();
        }
    }
}

// ---------------------------------------------------------------------------------------
// The service.

std::mutex g_status_mutex;
// Shared by ServiceMain and ControlHandler, which the manager calls on another thread.
// g_status_mutex guards g_status, which only Report writes.
SERVICE_STATUS_HANDLE g_status_handle = nullptr;
SERVICE_STATUS g_status{};
HANDLE g_stop = nullptr;

// Fills every field of the status on each call, so no report carries over an older check point or
// wait hint. A failed report writes the given text to the debugger output.
void Report(DWORD state,
            DWORD accepted,
            DWORD exit_code,
            DWORD check_point,
            DWORD wait_hint,
            Txt failure) {
    std::lock_guard<std::mutex> lock(g_status_mutex);
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = accepted;
    g_status.dwWin32ExitCode = exit_code;
    g_status.dwServiceSpecificExitCode = 0;
    g_status.dwCheckPoint = check_point;
    g_status.dwWaitHint = wait_hint;
    if (!::SetServiceStatus(g_status_handle, &g_status)) {
        Debug(T(failure));
    }
}

// Stop and shutdown act only while the service is running. The handler reports stop pending with
// check point 4 and a 15 s hint, sets g_stop, and returns at once; a second stop during the
// stop-pending state does nothing.
DWORD WINAPI ControlHandler(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN: {
            bool running = false;
            {
                std::lock_guard<std::mutex> lock(g_status_mutex);
                // Read under the lock, so a stop racing with ServiceMain's own reports sees a
                // whole state.
                running = g_status.dwCurrentState == SERVICE_RUNNING;
            }
            if (running) {
                Report(SERVICE_STOP_PENDING, 0, 0, 4, 15000, Txt::kSetStatusHandlerFailed);
                ::SetEvent(g_stop);
            }
            return NO_ERROR;
        }
        // Interrogate needs no action; the handler just returns NO_ERROR.
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    // Without a status handle nothing can be reported, so the function just returns.
    g_status_handle = ::RegisterServiceCtrlHandlerExW(W(kServiceName), ControlHandler, nullptr);
    if (g_status_handle == nullptr) {
        return;
    }
    Report(SERVICE_START_PENDING, 0, 0, 0, 3000, Txt::kSetStatusMainFailed);
    // g_stop is created before running is reported, so the handler never sees a running service
    // without its event.
    g_stop = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_stop == nullptr) {
        Report(SERVICE_STOPPED, 0, ::GetLastError(), 1, 0, Txt::kSetStatusMainFailed);
        return;
    }
    Report(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN, 0, 0, 0,
           Txt::kSetStatusMainFailed);
    DWORD check_point = 4;
    // check_point continues from the handler's 4, so the callbacks report 5, 6 and so on while Run
    // waits.
    ServePipe(g_stop, [&check_point] {
        Report(SERVICE_STOP_PENDING, 0, 0, ++check_point, 15000, Txt::kSetStatusMainFailed);
    });
    ::CloseHandle(g_stop);
    // Cleared after closing; the handler sets the event only while the state reads running, and
    // running is never reported again after this point.
    g_stop = nullptr;
    Report(SERVICE_STOPPED, 0, 0, 3, 0, Txt::kSetStatusMainFailed);
}

// ---------------------------------------------------------------------------------------
// The service control manager from the console.

bool QueryStatus(SC_HANDLE service, SERVICE_STATUS_PROCESS* status) {
    // Prints the error itself, so callers simply return on false.
    DWORD need = 0;
    if (!::QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(status),
                                sizeof *status, &need)) {
        Print(Format(T(Txt::kQueryFailed), ::GetLastError()));
        return false;
    }
    return true;
}

// First waits for a pending stop to finish, then starts the service and polls until it leaves
// start pending. Progress is judged by the check point, and a whole wait hint with no progress
// ends the wait.
void StartService(SC_HANDLE service) {
    Print(T(Txt::kStarting));
    SERVICE_STATUS_PROCESS s{};
    if (!QueryStatus(service, &s)) {
        return;
    }
    // Any state other than stopped or stop pending, including start pending and paused, counts as
    // already running.
    if (s.dwCurrentState != SERVICE_STOPPED && s.dwCurrentState != SERVICE_STOP_PENDING) {
        Print(T(Txt::kAlreadyRunning));
        return;
    }
    DWORD start = ::GetTickCount();
    DWORD check = s.dwCheckPoint;
    while (s.dwCurrentState == SERVICE_STOP_PENDING) {
        ::Sleep(PollSleepMs(s.dwWaitHint));
        if (!QueryStatus(service, &s)) {
            return;
        }
        // A rising check point restarts the timer. For example, with a 2000 ms hint and no new
        // check point for over 2 s, the wait gives up.
        if (s.dwCheckPoint > check) {
            start = ::GetTickCount();
            check = s.dwCheckPoint;
        } else if (::GetTickCount() - start > s.dwWaitHint) {
            Print(T(Txt::kStopWaitTimeout));
            return;
        }
    }
    if (!::StartServiceW(service, 0, nullptr)) {
        Print(Format(T(Txt::kStartFailed), ::GetLastError()));
        return;
    }
    Print(T(Txt::kStartPending));
    if (!QueryStatus(service, &s)) {
        return;
    }
    start = ::GetTickCount();
    check = s.dwCheckPoint;
    while (s.dwCurrentState == SERVICE_START_PENDING) {
        // Polled briefly at first: a service that starts at once need not cost a second.
        ::Sleep(::GetTickCount() - start < 1000 ? 100 : PollSleepMs(s.dwWaitHint));
        if (!QueryStatus(service, &s)) {
            return;
        }
        if (s.dwCheckPoint > check) {
            start = ::GetTickCount();
            check = s.dwCheckPoint;
        } else if (::GetTickCount() - start > s.dwWaitHint + 1000) {
            break;
        }
    }
    if (s.dwCurrentState == SERVICE_RUNNING) {
        Print(T(Txt::kStarted));
    } else {
        Print(T(Txt::kNotStarted));
        Print(Format(T(Txt::kState), s.dwCurrentState));
        Print(Format(T(Txt::kExitCode), s.dwWin32ExitCode));
        Print(Format(T(Txt::kCheckPoint), s.dwCheckPoint));
        Print(Format(T(Txt::kWaitHint), s.dwWaitHint));
    }
}

// One 30 s budget, counted from entry, covers both waiting out a pending stop and waiting after
// the stop request.
void StopService(SC_HANDLE service) {
    const DWORD start = ::GetTickCount();
    SERVICE_STATUS_PROCESS s{};
    if (!QueryStatus(service, &s)) {
        return;
    }
    if (s.dwCurrentState == SERVICE_STOPPED) {
        Print(T(Txt::kAlreadyStopped));
        return;
    }
    while (s.dwCurrentState == SERVICE_STOP_PENDING) {
        Print(T(Txt::kStopPending));
        ::Sleep(PollSleepMs(s.dwWaitHint));
        if (!QueryStatus(service, &s)) {
            return;
        }
        if (s.dwCurrentState == SERVICE_STOPPED) {
            Print(T(Txt::kStoppedDot));
            return;
        }
        if (::GetTickCount() - start > 30000) {
            Print(T(Txt::kStopTimedOut));
            return;
        }
    }
    SERVICE_STATUS plain{};
    if (!::ControlService(service, SERVICE_CONTROL_STOP, &plain)) {
        Print(Format(T(Txt::kControlFailed), ::GetLastError()));
        return;
    }
    if (!QueryStatus(service, &s)) {
        return;
    }
    while (s.dwCurrentState != SERVICE_STOPPED) {
        ::Sleep(s.dwWaitHint < 100 ? 100 : (s.dwWaitHint > 1000 ? 1000 : s.dwWaitHint));
        if (!QueryStatus(service, &s)) {
            return;
        }
        if (::GetTickCount() - start > 30000) {
            Print(T(Txt::kWaitTimedOut));
            return;
        }
    }
    Print(T(Txt::kStopped));
}

// DeleteService marks the service for deletion; its entry goes once the service has stopped and
// every handle to it is closed.
void RemoveService(SC_HANDLE service) {
    if (::DeleteService(service)) {
        Print(T(Txt::kRemoved));
    } else {
        Print(Format(T(Txt::kRemoveFailed), ::GetLastError()));
    }
}

// Creates the service; returns it opened (also when it existed already).
ScHandle Install(SC_HANDLE scm) {
    // If the program's own path cannot be read, the error is printed and the returned handle is
    // empty.
    const std::u16string path = platform::ProgramPath(32768);
    if (path.empty()) {
        Print(Format(T(Txt::kCannotInstall), ::GetLastError()));
        return ScHandle();
    }
    // Quoted: an unquoted path with a space would let C:\Program.exe run as the system.
    const std::u16string binary = u"\"" + path + u"\"";
    ScHandle service(::CreateServiceW(scm, W(kServiceName), W(kDisplayName), SERVICE_ALL_ACCESS,
                                      SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                      SERVICE_ERROR_NORMAL, W(binary), nullptr, nullptr, nullptr,
                                      nullptr, nullptr));
    if (service) {
        Print(T(Txt::kInstalled));
        return service;
    }
    // The failure is printed, yet an existing service is still opened and returned, so installing
    // an installed service still goes on to start it.
    Print(Format(T(Txt::kCreateServiceFailed), ::GetLastError()));
    return ScHandle(::OpenServiceW(scm, W(kServiceName), SERVICE_ALL_ACCESS));
}

ScHandle OpenScm() {
    // SC_MANAGER_ALL_ACCESS is granted only to an elevated caller; otherwise the error is printed
    // and the handle returned is empty.
    ScHandle scm(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!scm) {
        Print(Format(T(Txt::kOpenScmFailed), ::GetLastError()));
    }
    return scm;
}

std::string ReadAnswer() {
    // Reads at most 80 characters of one line. The result is empty on end of input or an error,
    // which the menu takes as no console; a longer line fails the one-character test.
    char line[81] = {};
    if (std::fgets(line, sizeof line, stdin) == nullptr) {
        return {};
    }
    return line;
}

}  // namespace

// Blocks until `stop` is set and every connection has ended.
void ServePipe(HANDLE stop, std::function<void()> still_stopping, FollowVolumeOpener open_volume) {
    PipeServer(stop, std::move(still_stopping), std::move(open_volume)).Run();
}

bool RunAsService() {
    // Kept as a static writable buffer, because the table entry takes a non-const name.
    static wchar_t name[] = L"Kavo_Service";
    SERVICE_TABLE_ENTRYW table[] = {{name, ServiceMain}, {nullptr, nullptr}};
    // Blocks until the service stops; it returns false when the process was not started by the
    // service manager.
    return ::StartServiceCtrlDispatcherW(table) != FALSE;
}

void InstallAndStart() {
    ScHandle scm = OpenScm();
    if (!scm) {
        return;
    }
    ScHandle service = Install(scm.Get());
    if (service) {
        StartService(service.Get());
    }
}

// Stops the service first, then removes it.
void StopAndRemove() {
    ScHandle scm = OpenScm();
    if (!scm) {
        return;
    }
    ScHandle service(::OpenServiceW(scm.Get(), W(kServiceName), SERVICE_ALL_ACCESS));
    if (!service) {
        Print(T(Txt::kNotInstalled));
        return;
    }
    StopService(service.Get());
    RemoveService(service.Get());
}

// When the service is not installed, asks whether to install it; otherwise shows a two-item menu.
// Empty input ends the menu without the final key prompt.
void InteractiveMenu() {
    ScHandle scm = OpenScm();
    if (!scm) {
        return;
    }
    ScHandle service(::OpenServiceW(scm.Get(), W(kServiceName), SERVICE_ALL_ACCESS));
    if (!service) {
        Print(T(Txt::kNotInstalled));
        char16_t answer = 0;
        while (answer == 0) {
            Print(std::u16string(T(Txt::kInstallQuestion)) + u"(Y/N) ");
            const std::string line = ReadAnswer();
            if (line.empty()) {
                return;  // no console input
            }
            answer = AcceptChoice(line, u"YN");
        }
        Print(u"\n");
        if (answer == u'Y') {
            ScHandle installed = Install(scm.Get());
            if (installed) {
                StartService(installed.Get());
            }
        }
    } else {
        SERVICE_STATUS_PROCESS s{};
        if (!QueryStatus(service.Get(), &s)) {
            return;
        }
        // Stop pending counts as not running, so the menu offers Start, and StartService then
        // waits out the stop.
        const bool running =
            s.dwCurrentState != SERVICE_STOPPED && s.dwCurrentState != SERVICE_STOP_PENDING;
        Print(T(running ? Txt::kRunning : Txt::kNotRunning));
        const std::u16string items[2] = {T(running ? Txt::kStopItem : Txt::kStartItem),
                                         T(Txt::kRemoveItem)};
        int item = 0;
        bool first = true;
        while (item == 0) {
            if (!first) {
                Print(T(Txt::kBadInput));
                Print(T(Txt::kInputHint));
            }
            first = false;
            for (int i = 0; i < 2; ++i) {
                Print(Format(u"%d. ", i + 1) + items[i] + u"\n");
            }
            Print(T(Txt::kPleaseSelect));
            const std::string line = ReadAnswer();
            if (line.empty()) {
                return;
            }
            item = AcceptItem(line, 2);
        }
        Print(u"\n");
        if (item == 1) {
            if (running) {
                StopService(service.Get());
            } else {
                StartService(service.Get());
            }
        } else {
            // A running service is stopped before its removal.
            if (running) {
                StopService(service.Get());
            }
            RemoveService(service.Get());
        }
    }
    Print(std::u16string(T(Txt::kPressKey)) + u"\n");
    platform::WaitForKeyPress();
}

}  // namespace kavo::service
