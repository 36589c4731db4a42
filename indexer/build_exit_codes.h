// The exit codes of `kavo build`, and of `build_server`, which runs the same build elevated.
// The build launcher reads them from every route (the child's and build_server's process,
// the build service's exit reply) and the main window turns them into its build outcome.
//
//   code  meaning
//   0     the build ran to its end and saved the database
//   1     failed: the database could not be read or written, a drive that was asked for was
//         not built, or the process could not be set up (no control handler, no pipe)
//   2     bad arguments (the usage text was printed)
//   3     refused: another build holds this database folder's build lock
//   4     stopped on request (Ctrl-C or the stop event) and ended normally; the database is
//         whole: each drive has its old records or its new ones
//   5     not run: the build had to be handed over and no route could run it
// Any other value is a failure too (a crashed build ends with its exception code).
#pragma once

#include <cstdint>

namespace kavo {

enum BuildExitCode : uint32_t {
    kBuildExitSucceeded = 0,
    kBuildExitFailed = 1,
    kBuildExitBadArguments = 2,
    kBuildExitLockHeld = 3,
    kBuildExitStopped = 4,
    kBuildExitNoRoute = 5,
};

}  // namespace kavo
