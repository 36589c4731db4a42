/*
 * Provides the POSIX side of the build's platform calls: a root check on the effective user id, a
 * lock held as an exclusive flock on a file in /tmp, and a millisecond tick count, while the stop
 * watch, stop request, command line and crash filter only return fixed answers or do nothing. A
 * lock lasts from a successful Acquire until Release or the destruction of its Impl, either of
 * which closes the descriptor and so drops the flock.
 */
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <functional>

#include "base/text.h"
#include "indexer/build_platform.h"

namespace kavo::build {

bool IsAdministrator() {
    return ::geteuid() == 0;
}

// A lock file in the temporary folder named after the lock, held with flock.
struct BuildLock::Impl {
    // -1 means no lock is held; Release and the destructor close only a descriptor of 0 or more.
    int fd = -1;
    ~Impl() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

BuildLock::BuildLock() : impl_(std::make_unique<Impl>()) {}
BuildLock::~BuildLock() = default;

bool BuildLock::Acquire(const std::u16string& name) {
    // The name is hashed into the file name, so any UTF-16 text gives a valid path; two names with
    // equal hashes share one lock file.
    const std::string path =
        "/tmp/kavo-build-lock-" + std::to_string(std::hash<std::u16string>{}(name));
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    // LOCK_NB makes a lock held elsewhere fail at once instead of waiting, and closing the
    // descriptor keeps nothing open on failure.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    impl_->fd = fd;
    return true;
}

void BuildLock::Release() {
    if (impl_->fd >= 0) {
        ::close(impl_->fd);
        impl_->fd = -1;
    }
}

// Natively no build runs: there is no stop event to wait on or to set.
struct BuildStopWatch::Impl {};

BuildStopWatch::BuildStopWatch() : impl_(std::make_unique<Impl>()) {}
BuildStopWatch::~BuildStopWatch() = default;

bool BuildStopWatch::Start(const std::u16string&, std::atomic<bool>*) {
    return false;
}

void BuildStopWatch::Stop() {}

bool RequestBuildStop(const std::u16string&) {
    return false;
}

std::u16string ProcessCommandLine() {
    return u"kavo build";
}

uint32_t TickCount() {
    // The steady clock's milliseconds are cut to 32 bits, so the count wraps after 4,294,967,296
    // ms, about 49.7 days.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

void InstallBuildCrashFilter() {}

}  // namespace kavo::build
