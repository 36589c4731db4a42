// What the build command asks of the operating system beyond the volumes: the
// administrator test, the build lock, the stop event, the command line, a millisecond clock and the
// crash filter. Win32 in build_platform_win.cpp; the native side (build_platform_posix.cpp) serves
// the tests only, since natively `kavo build` does not run.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace kavo::build {

// True when the process's token is a member of the built-in Administrators group
// (CheckTokenMembership without a token: under UAC only an elevated process is). False
// when the environment variable KAVO_AS_STANDARD_USER is "1" (the tests' way to run the
// hand-over routes where every process is elevated).
bool IsAdministrator();

// The named build lock of one database folder, held while the object lives.
class BuildLock {
  public:
    BuildLock();
    ~BuildLock();
    BuildLock(const BuildLock&) = delete;
    BuildLock& operator=(const BuildLock&) = delete;

    // Creates the named mutex; false when another build holds it (the name exists, or
    // access to it is denied). The lock is held from a true result until destruction.
    bool Acquire(const std::u16string& name);
    // Lets the lock go before destruction.
    void Release();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// "Global\" + the database folder with "\" turned into "/" + "|KAVO_BUILD".
std::u16string BuildLockName(const std::u16string& database_folder);

// The stop event of the build of one database folder, named like its lock:
// "Global\" + the database folder with "\" turned into "/" + "|KAVO_BUILD_STOP".
std::u16string BuildStopEventName(const std::u16string& database_folder);
// The same name in the session's own namespace (without "Global\"): the build falls back to
// it when it may not create the global one.
std::u16string SessionObjectName(const std::u16string& global_name);

// The build's end of the stop request: while started, a thread waits on the database
// folder's stop event (a manual-reset event; in the global namespace with a DACL that lets
// the interactive user set it, else in the session's namespace) and sets `flag` when it is
// set, as Ctrl-C sets the interrupt flag. Started only by the holder of the build lock,
// which clears a request left over from an earlier build.
class BuildStopWatch {
  public:
    BuildStopWatch();
    ~BuildStopWatch();
    BuildStopWatch(const BuildStopWatch&) = delete;
    BuildStopWatch& operator=(const BuildStopWatch&) = delete;

    // False when no event could be created (the build then stops only by Ctrl-C).
    bool Start(const std::u16string& database_folder, std::atomic<bool>* flag);
    // Ends the waiting thread (also done by the destructor).
    void Stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The launcher's end: sets the stop event of the build of `database_folder` (the global and
// the session's one, whichever exists). False when neither exists yet, e.g. the build has
// not reached its lock; the caller asks again a moment later.
bool RequestBuildStop(const std::u16string& database_folder);

// GetCommandLineW; natively the arguments joined by spaces.
std::u16string ProcessCommandLine();

// Milliseconds of a steady clock (GetTickCount).
uint32_t TickCount();

// Installs the build's crash filter: on an unhandled exception it writes a dump into the
// database folder (kavo.build.max.dmp when the file _MAX_DMP is there, otherwise
// kavo.build.mini.dmp) and appends the crash report to the open build log.
void InstallBuildCrashFilter();

}  // namespace kavo::build
