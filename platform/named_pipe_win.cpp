/*
 * Creates and uses the named pipes of a local client and server, with a fixed access list and
 * overlapped, cancellable I/O. PipeSecurity turns the access-list string into security attributes
 * once, and CreateServerPipe refuses to run without them. The server passes each instance to
 * WaitForClient. The client gets its end from OpenClientPipe. Both sides then exchange whole
 * messages through ReadPipeMessage and WritePipeMessage. Every wait goes through Finish, which
 * waits on a per-call event, optionally together with a cancel event, and makes sure an abandoned
 * operation has ended before its OVERLAPPED leaves scope.
 */
#include "platform/named_pipe_win.h"

#include <sddl.h>

namespace kavo::win {

const wchar_t kServerPipeSddl[] = L"D:P(D;;FA;;;NU)(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x0012019b;;;IU)";

// Breaks the build if kPipeUserAccess stops matching the hex mask spelled out in the last entry of
// kServerPipeSddl, so the two stay in step.
static_assert(kPipeUserAccess == 0x0012019b);

PipeSecurity::PipeSecurity() {
    // On success sd_ receives a block that LocalFree must release, which the destructor does; on
    // failure sd_ stays null, so Valid() is false and Attributes() yields null.
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kServerPipeSddl, SDDL_REVISION_1,
                                                                &sd_, nullptr)) {
        sd_ = nullptr;
        return;
    }
    sa_.nLength = sizeof sa_;
    sa_.lpSecurityDescriptor = sd_;
    sa_.bInheritHandle = FALSE;
}

PipeSecurity::~PipeSecurity() {
    if (sd_ != nullptr) {
        ::LocalFree(sd_);
    }
}

FileHandle CreateServerPipe(const std::wstring& name,
                            bool first,
                            DWORD max_instances,
                            PipeSecurity& security) {
    // A failed descriptor stops creation here, because passing null attributes to CreateNamedPipeW
    // would give the pipe the default access list instead of kServerPipeSddl.
    if (!security.Valid()) {
        ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return FileHandle();
    }
    DWORD open_mode = PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED;
    if (first) {
        open_mode |= FILE_FLAG_FIRST_PIPE_INSTANCE;
    }
    return FileHandle(::CreateNamedPipeW(
        name.c_str(), open_mode,
        PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS,
        max_instances, 512, 512, 0, security.Attributes()));
}

namespace {

// Waits for an overlapped operation; cancels it when `cancel` is signalled or time runs
// out. True when it completed (its result is then in `done` and GetLastError).
bool Finish(HANDLE h, OVERLAPPED& ov, HANDLE cancel, DWORD timeout_ms, DWORD* done, BOOL* ok) {
    // The pipe's event comes first, so only WAIT_OBJECT_0 means the I/O finished; the cancel
    // event, a timeout or a failed wait all take the cancel path.
    HANDLE waits[2] = {ov.hEvent, cancel};
    const DWORD n = cancel != nullptr ? 2 : 1;
    const DWORD w = ::WaitForMultipleObjects(n, waits, FALSE, timeout_ms);
    if (w != WAIT_OBJECT_0) {
        ::CancelIoEx(h, &ov);
        DWORD ignored = 0;
        ::GetOverlappedResult(h, &ov, &ignored, TRUE);
        return false;
    }
    *ok = ::GetOverlappedResult(h, &ov, done, FALSE);
    return true;
}

}  // namespace

bool WaitForClient(HANDLE pipe, DWORD timeout_ms, HANDLE cancel) {
    // A manual-reset event is made per call so each OVERLAPPED has its own signal.
    KernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return false;
    }
    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    if (::ConnectNamedPipe(pipe, &ov)) {
        return true;
    }
    const DWORD error = ::GetLastError();
    // A client that connected between CreateNamedPipe and this call is reported this way; it is
    // still a connection.
    if (error == ERROR_PIPE_CONNECTED) {
        return true;
    }
    if (error != ERROR_IO_PENDING) {
        return false;
    }
    DWORD done = 0;
    BOOL ok = FALSE;
    return Finish(pipe, ov, cancel, timeout_ms, &done, &ok) && ok;
}

PipeIo ReadPipeMessage(HANDLE pipe,
                       HANDLE cancel,
                       std::string& message,
                       size_t max_bytes,
                       DWORD timeout_ms) {
    message.clear();
    KernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return PipeIo::kBroken;
    }
    char buf[4096];
    // Each turn reads one piece of the current message into buf; ERROR_MORE_DATA means the message
    // goes on, so the loop appends and reads again.
    while (true) {
        OVERLAPPED ov{};
        ov.hEvent = event.Get();
        ::ResetEvent(event.Get());
        DWORD got = 0;
        BOOL ok = ::ReadFile(pipe, buf, sizeof buf, &got, &ov);
        DWORD error = ok ? ERROR_SUCCESS : ::GetLastError();
        if (!ok && error == ERROR_IO_PENDING) {
            if (!Finish(pipe, ov, cancel, timeout_ms, &got, &ok)) {
                const bool cancelled =
                    cancel != nullptr && ::WaitForSingleObject(cancel, 0) == WAIT_OBJECT_0;
                // With an INFINITE timeout, Finish can only fail through the cancel event or a
                // failed wait, so that is reported as kCancelled rather than kTimedOut.
                return cancelled || timeout_ms == INFINITE ? PipeIo::kCancelled : PipeIo::kTimedOut;
            }
            error = ok ? ERROR_SUCCESS : ::GetLastError();
        } else if (ok || error == ERROR_MORE_DATA) {
            ::GetOverlappedResult(pipe, &ov, &got, FALSE);
        }
        if (!ok && error != ERROR_MORE_DATA) {
            return PipeIo::kBroken;
        }
        // The check runs before appending. For example, with max_bytes 5000, a first 4096-byte
        // piece with ERROR_MORE_DATA passes, but a following 1000-byte piece gives 5096 and
        // returns kTooLong.
        if (message.size() + got > max_bytes) {
            return PipeIo::kTooLong;
        }
        message.append(buf, got);
        if (ok) {
            return PipeIo::kOk;
        }
    }
}

PipeIo WritePipeMessage(HANDLE pipe, HANDLE cancel, const void* data, size_t size) {
    KernelHandle event(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event) {
        return PipeIo::kBroken;
    }
    OVERLAPPED ov{};
    ov.hEvent = event.Get();
    DWORD done = 0;
    BOOL ok = ::WriteFile(pipe, data, static_cast<DWORD>(size), &done, &ov);
    if (!ok && ::GetLastError() == ERROR_IO_PENDING) {
        if (!Finish(pipe, ov, cancel, INFINITE, &done, &ok)) {
            return PipeIo::kCancelled;
        }
    } else if (ok) {
        ::GetOverlappedResult(pipe, &ov, &done, FALSE);
    }
    // A short write counts as broken, since a message pipe must carry the whole message in one
    // write.
    return ok && done == size ? PipeIo::kOk : PipeIo::kBroken;
}

FileHandle OpenClientPipe(const std::wstring& name, DWORD busy_wait_ms, bool* busy_timed_out) {
    if (busy_timed_out != nullptr) {
        *busy_timed_out = false;
    }
    const DWORD flags = FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION;
    // There are at most two opens: a busy pipe gets one WaitNamedPipeW and one retry, and any
    // other error ends at once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        FileHandle h(::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                   OPEN_EXISTING, flags, nullptr));
        if (h) {
            DWORD mode = PIPE_READMODE_MESSAGE;
            // CreateFileW opens a pipe client in byte read mode; message mode is needed so that
            // reads stop at message boundaries as ReadPipeMessage expects.
            if (!::SetNamedPipeHandleState(h.Get(), &mode, nullptr, nullptr)) {
                return FileHandle();
            }
            return h;
        }
        if (::GetLastError() != ERROR_PIPE_BUSY || attempt == 1) {
            return FileHandle();
        }
        if (!::WaitNamedPipeW(name.c_str(), busy_wait_ms)) {
            if (busy_timed_out != nullptr) {
                *busy_timed_out = true;
            }
            return FileHandle();
        }
    }
    return FileHandle();
}

DWORD PipeServerProcessId(HANDLE pipe) {
    ULONG pid = 0;
    // Returns 0 when the query fails.
    return ::GetNamedPipeServerProcessId(pipe, &pid) ? pid : 0;
}

}  // namespace kavo::win
