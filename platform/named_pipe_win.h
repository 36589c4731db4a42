// Named pipes shared by build_server and the build service: the server side's access list
// and instance creation, and a client that connects without letting the server act as it.
#pragma once

#include <windows.h>

#include <string>

#include "platform/unique_handle_win.h"

namespace kavo::win {

// The access list of every server pipe: full control for SYSTEM and Administrators; read
// and write (not the right to create instances, FILE_APPEND_DATA) for interactive users;
// network logons denied; nothing inherited.
extern const wchar_t kServerPipeSddl[];
// Read and write for the interactive users' entry: FILE_GENERIC_READ | FILE_GENERIC_WRITE
// without FILE_APPEND_DATA (which on a pipe is the right to create an instance).
constexpr DWORD kPipeUserAccess = (FILE_GENERIC_READ | FILE_GENERIC_WRITE) & ~FILE_APPEND_DATA;

// The security attributes built from kServerPipeSddl (not inheritable).
class PipeSecurity {
  public:
    PipeSecurity();
    ~PipeSecurity();
    PipeSecurity(const PipeSecurity&) = delete;
    PipeSecurity& operator=(const PipeSecurity&) = delete;
    bool Valid() const { return sd_ != nullptr; }
    SECURITY_ATTRIBUTES* Attributes() { return Valid() ? &sa_ : nullptr; }

  private:
    PSECURITY_DESCRIPTOR sd_ = nullptr;
    SECURITY_ATTRIBUTES sa_{};
};

// A message-mode, overlapped server instance of `name` that rejects remote clients, with
// the access list above. `first` adds FILE_FLAG_FIRST_PIPE_INSTANCE, so that the call fails
// when someone else already serves the name.
FileHandle CreateServerPipe(const std::wstring& name,
                            bool first,
                            DWORD max_instances,
                            PipeSecurity& security);

// Waits for a client on an overlapped server instance. True when one is connected; false
// on failure, after `timeout_ms`, or when `cancel` (may be null) is signalled.
bool WaitForClient(HANDLE pipe, DWORD timeout_ms, HANDLE cancel);

// Overlapped message I/O that a cancel event can interrupt.
enum class PipeIo { kOk, kBroken, kCancelled, kTooLong, kTimedOut };
// Reads one whole message (pieces joined), at most `max_bytes`; kTimedOut when no piece
// arrived within `timeout_ms`.
PipeIo ReadPipeMessage(HANDLE pipe,
                       HANDLE cancel,
                       std::string& message,
                       size_t max_bytes,
                       DWORD timeout_ms = INFINITE);
PipeIo WritePipeMessage(HANDLE pipe, HANDLE cancel, const void* data, size_t size);

// Opens a client end: read and write, overlapped, identification-level quality of service
// (the server may learn who the client is but cannot act as it). On ERROR_PIPE_BUSY waits
// up to `busy_wait_ms` for an instance and tries once more. Sets `busy_timed_out` when that
// wait ran out. The handle is switched to message read mode.
FileHandle OpenClientPipe(const std::wstring& name, DWORD busy_wait_ms, bool* busy_timed_out);

// The process id serving a client pipe, 0 when unknown.
DWORD PipeServerProcessId(HANDLE pipe);

}  // namespace kavo::win
