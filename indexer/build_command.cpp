#include "indexer/build_command.h"

#include <string>

#include "database/database_files.h"
#include "database/open_database.h"
#include "indexer/build_exit_codes.h"
#include "indexer/build_launcher.h"
#include "indexer/build_platform.h"
#include "indexer/launcher_texts.h"
#include "platform/system.h"
#include "process/notify.h"
#include "process/process.h"
#include "process/status_out.h"
#include "scan/ignore_rules.h"

namespace kavo {

const char16_t kBuildUsageText[] =
    u"\nUSAGE: kavo build [options]\n\nOptions:\n  --dbdir  \tdb dir.\n  --delegate\tdelegate "
    u"build flag.\n";

namespace {

constexpr char16_t kLockHeld[] =
    u"A previous build command is still running. \nOperation canceled.";

void PrintUsage() {
    platform::StdoutWrite(kBuildUsageText);
    platform::StdoutFlush();
}

// Saves the store at the end of a build; false when the database could not be written.
// A store whose saves are withheld (a drive stopped in its full scan) is not written: the
// database files stay as they were, which is no failure.
bool WriteDatabase(RecordStore& store, bool stamp_time) {
    BuildLog(u"--");
    if (store.SavesWithheld()) {
        BuildLog(u"Build stopped: the database files are kept as they were.");
        return true;
    }
    BuildLog(u"Writing database..");
    // A store the Ctrl-C handler saved first counts as written.
    const bool saved_before = store.SaveStarted();
    if (SaveRecordStore(store, stamp_time) || saved_before) {
        BuildLog(u"Database written.");
        return true;
    }
    BuildLog(u"ERROR: the database could not be written; the previous files are kept.");
    StatusOut(u"ERROR: the database could not be written; the previous files are kept.\n");
    return false;
}

// The exit code of a build that loaded the store and tried to save it.
uint32_t ExitCodeOfBuild(bool saved, bool stopped, bool asked, bool built_any) {
    if (!saved) {
        return kBuildExitFailed;
    }
    if (stopped) {
        BuildLog(u"Build stopped on request.");
        return kBuildExitStopped;
    }
    if (asked && !built_any) {
        BuildLog(u"ERROR: no drive was built.");
        return kBuildExitFailed;
    }
    return kBuildExitSucceeded;
}

bool LoadForBuild(RecordStore& store) {
    if (LoadRecordStore(Process().database_folder, store).Unreadable()) {
        // A save now would replace the database by what this build scans alone.
        BuildLog(u"ERROR: the database could not be read; nothing is built.");
        return false;
    }
    return true;
}

}  // namespace

BuildArgsError ParseBuildArgs(const Args& args, BuildArgs* out) {
    *out = BuildArgs{};
    for (size_t i = 2; i < args.size(); ++i) {
        const std::u16string& a = args[i];
        if (a == u"--delegate") {
            out->delegate = true;
        } else if (a == u"--remoteDrives") {
            out->remote_drives = true;
        } else if (a.size() == 1) {
            const char16_t c = a[0];
            if (c >= u'a' && c <= u'z') {
                out->drive = static_cast<char16_t>(c - u'a' + u'A');
            } else if (c >= u'A' && c <= u'Z') {
                out->drive = c;
            } else {
                return BuildArgsError::kInvalidDrive;
            }
        } else {
            return BuildArgsError::kUnrecognized;
        }
    }
    return BuildArgsError::kNone;
}

CBuildCommand::CBuildCommand(build::IVolumeAccess& access) : access_(access) {}

void CBuildCommand::OnStatusInfo(const std::u16string& line, const std::u16string&) {
    StatusOut(u"%s", line);
}

void CBuildCommand::Run(const Args& args, bool elevated) {
    Process().exit_code.store(RunAndTell(args, elevated));
}

uint32_t CBuildCommand::RunAndTell(const Args& args, bool elevated) {
    BuildArgs parsed;
    switch (ParseBuildArgs(args, &parsed)) {
        case BuildArgsError::kInvalidDrive:
            StatusOut(u"Invalid drive arg");
            PrintUsage();
            return kBuildExitBadArguments;
        case BuildArgsError::kUnrecognized:
            StatusOut(u"Unrecognized arg");
            PrintUsage();
            return kBuildExitBadArguments;
        case BuildArgsError::kNone:
            break;
    }
    ProcessState& p = Process();
    bool may_scan = elevated || parsed.remote_drives || build::IsAdministrator();
    if (!may_scan && parsed.drive != 0) {
        const uint32_t type = access_.Drives().DriveType(parsed.drive);
        may_scan = type == scan::kDriveRemote || type == scan::kDriveCdrom;
    }
    if (!may_scan) {
        if (parsed.delegate) {
            StatusOut(u"%s", Text(LauncherText::kCannotDelegateAgain));
            return kBuildExitNoRoute;
        }
        BuildRequest request;
        request.drive = parsed.drive;
        request.database_folder = p.database_folder;
        // Ctrl-C here asks the handed-over build to stop too.
        const LaunchResult r = BuildLauncher(*this).Run(request, &p.interrupted);
        NotifyMainWindows();
        if (!r.route_taken) {
            return kBuildExitNoRoute;
        }
        if (r.exit_code) {
            return *r.exit_code;
        }
        // Told nothing, and the database files did not change (the launcher judged them):
        // no success.
        StatusOut(u"%s", Text(LauncherText::kOutcomeUnknown));
        return kBuildExitFailed;
    }
    // The lock is taken before the build log is opened, so that a build refused because
    // another one runs never truncates the running build's log.
    build::BuildLock lock;
    const bool locked = lock.Acquire(build::BuildLockName(p.database_folder));
    if (!locked && !parsed.remote_drives) {
        StatusOut(kLockHeld);
        return kBuildExitLockHeld;
    }
    // Only the holder of the lock listens for stop requests (and clears an old one).
    build::BuildStopWatch stop_watch;
    if (locked) {
        stop_watch.Start(p.database_folder, &p.interrupted);
    }
    p.build_log.Open(p.database_folder + u"kavo.build.log", /*append=*/parsed.remote_drives);
    if (parsed.remote_drives) {
        BuildLog(u"--------------------------------");
    }
    BuildLog(u"%s", build::ProcessCommandLine());
    build::InstallBuildCrashFilter();
    uint32_t code = kBuildExitSucceeded;
    if (parsed.remote_drives) {
        BuildLog(u"----------");
        if (!locked) {
            StatusOut(kLockHeld);
            BuildLog(u"Failed to obtain build lock.");
            code = kBuildExitLockHeld;
        } else {
            code = NetworkBuild();
        }
    } else {
        code = LocalBuild(parsed);
    }
    stop_watch.Stop();
    lock.Release();
    if (!parsed.delegate) {
        NotifyMainWindows();
    }
    p.build_log.Close();
    return code;
}

uint32_t CBuildCommand::LocalBuild(const BuildArgs& args) {
    ProcessState& p = Process();
    const scan::IgnoreRules rules(scan::ReadIgnoreOptions(p.settings_path));
    const scan::VolumeStates states = scan::ReadVolumeStates(p.settings_path, access_.Drives());
    const bool all_drives = args.drive == 0;
    RecordStore store;
    if (!LoadForBuild(store)) {
        return kBuildExitFailed;
    }
    OpenDatabase open(store, /*stamp_time=*/all_drives);
    std::u16string built;
    std::vector<std::u16string> ignored;
    bool asked = false;
    auto build_drive = [&](char16_t letter) {
        asked = true;
        build::DriveBuildResult r =
            build::BuildOneDrive(letter, store, rules, access_, p.settings_path);
        if (r.built) {
            built.push_back(letter);
            ignored.insert(ignored.end(), r.ignored_folders.begin(), r.ignored_folders.end());
        }
    };
    if (!all_drives) {
        StatusOut(u" ");
        build_drive(args.drive);
    } else {
        for (char16_t letter :
             scan::SelectDrivesForBuild(states, access_.Drives(), &p.interrupted)) {
            if (p.interrupted.load()) {
                break;
            }
            build_drive(letter);
        }
    }
    // A stopped build has not covered every drive: the database time stays as it was.
    const bool stopped = p.interrupted.load();
    const bool stamp_time = all_drives && !stopped;
    open.SetStampTime(stamp_time);
    const bool saved = WriteDatabase(store, stamp_time);
    if (!store.SavesWithheld()) {
        // The ignored folders belong to records that were saved.
        scan::MergeIgnoreList(p.settings_path, built, ignored);
    }
    return ExitCodeOfBuild(saved, stopped, asked, !built.empty());
}

uint32_t CBuildCommand::NetworkBuild() {
    ProcessState& p = Process();
    RecordStore store;
    if (!LoadForBuild(store)) {
        return kBuildExitFailed;
    }
    OpenDatabase open(store, /*stamp_time=*/false);
    const scan::IgnoreRules rules(scan::ReadIgnoreOptions(p.settings_path));
    const scan::VolumeStates states = scan::ReadVolumeStates(p.settings_path, access_.Drives());
    bool asked = false;
    bool built_any = false;
    for (char16_t letter : scan::SelectNetworkDrives(states, access_.Drives(), &p.interrupted)) {
        if (p.interrupted.load()) {
            break;
        }
        asked = true;
        built_any |= build::BuildOneDrive(letter, store, rules, access_, p.settings_path).built;
    }
    const bool saved = WriteDatabase(store, /*stamp_time=*/false);
    return ExitCodeOfBuild(saved, p.interrupted.load(), asked, built_any);
}

}  // namespace kavo
