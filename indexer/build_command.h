// The `build` subcommand: loads the record store, scans the selected drives into it and
// saves it once, under the build lock of the database folder, with a build log
// (kavo.build.log) in that folder.
//
//   kavo build [--delegate] [--remoteDrives] [drive]
//     --delegate      the caller refreshes the main windows; the build does not notify them
//     --remoteDrives  build only network drives; the build log is appended to
//     drive           one letter: build only that drive (no state, type or marker test)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "indexer/drive_build.h"
#include "indexer/status_info_listener.h"
#include "process/subcommand.h"

namespace kavo {

extern const char16_t kBuildUsageText[];

// The `build` subcommand, and `build_server`: the same build started elevated for a caller
// without administrator rights, its status lines sent down the build-output pipe.
void RunBuild(const Args& args);
void RunBuildServer(const Args& args);

struct BuildArgs {
    bool delegate = false;
    bool remote_drives = false;
    char16_t drive = 0;  // upper-case letter, 0 for all drives
};

enum class BuildArgsError { kNone, kInvalidDrive, kUnrecognized };

// Parses the arguments after "build" (args[0] the program, args[1] "build"). Options are
// compared exactly.
BuildArgsError ParseBuildArgs(const Args& args, BuildArgs* out);

class CBuildCommand : public IStatusInfoListener {
  public:
    explicit CBuildCommand(build::IVolumeAccess& access = build::SystemVolumeAccess());

    // Runs the subcommand; returns when the build, or its refusal, is finished, leaving its
    // exit code (indexer/build_exit_codes.h) in Process().exit_code. Without administrator
    // rights (and not `elevated`, which build_server passes) the build is handed to the
    // build launcher, unless it was itself handed over (--delegate): a delegated build never
    // hands itself over again. While it holds the build lock, a stop request (the database
    // folder's stop event, indexer/build_platform.h) sets the interrupt flag as Ctrl-C does.
    void Run(const Args& args, bool elevated = false);
    // The same, returning the exit code.
    uint32_t RunAndTell(const Args& args, bool elevated = false);

    // A status line of a build run elsewhere (the build launcher's hand-over), printed here.
    void OnStatusInfo(const std::u16string& line, const std::u16string& source) override;

    // The two builds, with the build lock held and the build log open (used by Run); each
    // returns its exit code.
    uint32_t LocalBuild(const BuildArgs& args);
    uint32_t NetworkBuild();

  private:
    build::IVolumeAccess& access_;
};

}  // namespace kavo
