#include <windows.h>
#include <sddl.h>

#include <thread>

#include "indexer/build_platform.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::build {

bool IsAdministrator() {
    // The tests' seam: a process told to act as a standard user never claims the rights.
    // It can only lower trust; nothing makes an unelevated process count as elevated.
    wchar_t seam[4] = {};
    if (::GetEnvironmentVariableW(L"KAVO_AS_STANDARD_USER", seam, 4) == 1 && seam[0] == L'1') {
        return false;
    }
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID admins = nullptr;
    if (!::AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0,
                                    0, 0, 0, 0, 0, &admins)) {
        return false;
    }
    BOOL member = FALSE;
    if (!::CheckTokenMembership(nullptr, admins, &member)) {
        member = FALSE;
    }
    ::FreeSid(admins);
    return member != FALSE;
}

struct BuildLock::Impl {
    win::KernelHandle mutex;
};

BuildLock::BuildLock() : impl_(std::make_unique<Impl>()) {}
BuildLock::~BuildLock() = default;

bool BuildLock::Acquire(const std::u16string& name) {
    ::SetLastError(0);
    win::KernelHandle h(::CreateMutexW(nullptr, FALSE, win::W(name)));
    const DWORD error = ::GetLastError();
    if (!h || error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED) {
        return false;
    }
    impl_->mutex = std::move(h);
    return true;
}

void BuildLock::Release() {
    impl_->mutex.Reset();
}

namespace {

// SYSTEM and the administrators may do everything; the interactive user (the main window of
// a standard user, whose build runs elevated or in the service) may set the event and wait.
constexpr wchar_t kStopEventSddl[] = L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x00100002;;;IU)";

HANDLE CreateStopEvent(const std::u16string& global_name) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, FALSE};
    if (::ConvertStringSecurityDescriptorToSecurityDescriptorW(kStopEventSddl, SDDL_REVISION_1,
                                                               &descriptor, nullptr)) {
        sa.lpSecurityDescriptor = descriptor;
    }
    HANDLE h = ::CreateEventW(&sa, TRUE, FALSE, win::W(global_name));
    if (descriptor != nullptr) {
        ::LocalFree(descriptor);
    }
    if (h == nullptr) {
        // No right to the global namespace, or a foreign object holds the name: a launcher in
        // this session still reaches the session's event.
        h = ::CreateEventW(nullptr, TRUE, FALSE, win::W(SessionObjectName(global_name)));
    }
    return h;
}

}  // namespace

struct BuildStopWatch::Impl {
    win::KernelHandle event;
    win::KernelHandle quit;
    std::thread thread;
};

BuildStopWatch::BuildStopWatch() : impl_(std::make_unique<Impl>()) {}

BuildStopWatch::~BuildStopWatch() {
    Stop();
}

bool BuildStopWatch::Start(const std::u16string& database_folder, std::atomic<bool>* flag) {
    Stop();
    win::KernelHandle event(CreateStopEvent(BuildStopEventName(database_folder)));
    win::KernelHandle quit(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event || !quit) {
        return false;
    }
    // A request that nobody took (its build had ended) is not meant for this build.
    ::ResetEvent(event.Get());
    impl_->event = std::move(event);
    impl_->quit = std::move(quit);
    HANDLE waits[2] = {impl_->event.Get(), impl_->quit.Get()};
    impl_->thread = std::thread([waits, flag] {
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) == WAIT_OBJECT_0) {
            flag->store(true);
        }
    });
    return true;
}

void BuildStopWatch::Stop() {
    if (impl_->thread.joinable()) {
        ::SetEvent(impl_->quit.Get());
        impl_->thread.join();
    }
    impl_->event.Reset();
    impl_->quit.Reset();
}

bool RequestBuildStop(const std::u16string& database_folder) {
    const std::u16string global_name = BuildStopEventName(database_folder);
    bool any = false;
    for (const std::u16string& name : {global_name, SessionObjectName(global_name)}) {
        win::KernelHandle h(::OpenEventW(EVENT_MODIFY_STATE, FALSE, win::W(name)));
        if (h) {
            any |= ::SetEvent(h.Get()) != FALSE;
        }
    }
    return any;
}

std::u16string ProcessCommandLine() {
    return std::u16string(win::U(::GetCommandLineW()));
}

uint32_t TickCount() {
    return ::GetTickCount();
}

}  // namespace kavo::build
