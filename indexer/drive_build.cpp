/*
 * Builds one drive into the record store. BuildOneDrive checks the drive's serial, then either
 * scans the raw volume as NTFS or walks its folders. When the NTFS scan reads the volume,
 * ScanMountedVolumes then scans each volume mounted in the drive's folders. Every query to the
 * machine goes through IVolumeAccess, so SystemAccess passes calls to the scan functions and
 * another implementation can stand in for them. The route taken is logged through LogNtfsRoute and
 * the reason helpers, and the journal positions in the drive and volume slots carry over to the
 * next build. The interrupt flag is checked after all scanning; a stopped drive returns without
 * being marked built.
 */
#include "indexer/drive_build.h"
#include "indexer/stable_walk_keys.h"

#include <algorithm>

#include "indexer/build_platform.h"
#include "indexer/kv_to_db_listener.h"
#include "platform/system.h"
#include "process/process.h"
#include "process/status_out.h"
#include "settings/settings.h"

namespace kavo::build {

namespace {

// Forwards each query to the scan functions of the running machine and holds no state, so the one
// static instance from SystemVolumeAccess serves every build.
class SystemAccess final : public IVolumeAccess {
  public:
    scan::IDriveQueries& Drives() override { return scan::SystemDriveQueries(); }
    std::u16string DisplayName(char16_t letter) override { return scan::DriveDisplayName(letter); }
    std::vector<scan::MountPoint> MountPoints(char16_t letter) override {
        return scan::MountPointsOfDrive(letter);
    }
    uint64_t MountKey(const std::u16string& folder, uint32_t drive_index) override {
        return scan::MountKeyOf(folder, drive_index);
    }
    NtfsScanResult ScanNtfs(const std::u16string& device_path,
                            const NtfsVolumeTarget& target,
                            IKvListener& listener,
                            const IIgnoreRules& rules,
                            JournalState* state) override {
        return ScanNtfsVolume(device_path, target, listener, rules, state);
    }
    scan::WalkStats Walk(char16_t letter, IKvListener& listener) override {
        scan::WalkOptions options;
        // Vista or later lists folders with the basic large-fetch mode and earlier systems with
        // the standard one; the walk watches the process interrupt flag so it can stop partway
        // through a volume.
        options.mode = Process().vista_or_later ? scan::ListingMode::kBasicLargeFetch
                                                : scan::ListingMode::kStandard;
        options.interrupted = &Process().interrupted;
        return scan::WalkVolume(letter, listener, options);
    }
};

// A next_usn of 0 reads as no stored position. That happens after a serial or GUID change, with an
// empty store, or with force_full. Any other value means the scanner turned the stored position
// down.
const char16_t* FullScanReason(const JournalState& stored) {
    return stored.next_usn == 0 ? u"no journal position is stored"
                                : u"the stored journal position does not fit the volume's "
                                  u"journal, or the volume has no usable journal";
}

// Logs the route of an NTFS scan that reached the volume; true when it read the volume.
bool LogNtfsRoute(NtfsScanResult result, const JournalState& stored) {
    // Only kChangesOnly and kFullScan mean the volume was read; for every other result the caller
    // picks the fallback.
    switch (result) {
        case NtfsScanResult::kChangesOnly:
            BuildLog(u"Route: change journal (the stored journal position is valid)");
            return true;
        case NtfsScanResult::kFullScan:
            BuildLog(u"Route: full MFT scan (%s)", FullScanReason(stored));
            return true;
        default:
            return false;
    }
}

// The default case covers kMftFailed and any other failing result.
const char16_t* WalkReason(NtfsScanResult result) {
    switch (result) {
        case NtfsScanResult::kOpenFailed:
            return u"its raw volume could not be opened";
        case NtfsScanResult::kNotNtfs:
            return u"its raw volume does not read as NTFS";
        default:
            return u"its master file table could not be read";
    }
}

// Remote and CD-ROM drives are named by their type. Other drives are named by their file system,
// or called unknown when there is no volume information or its file-system name is empty.
std::u16string NonNtfsReason(char16_t letter, scan::IDriveQueries& drives) {
    const uint32_t type = drives.DriveType(letter);
    if (type == scan::kDriveRemote) {
        return u"a network drive";
    }
    if (type == scan::kDriveCdrom) {
        return u"a CD-ROM drive";
    }
    const std::optional<scan::VolumeInformation> info = drives.VolumeInfo(letter);
    if (!info || info->file_system.empty()) {
        return u"the file system is unknown";
    }
    return u"the file system is " + info->file_system;
}

bool SameGuid(const VolumeSlot& slot, const std::u16string& guid) {
    // The slot holds at most 36 characters; compare what it can hold.
    VolumeSlot probe;
    // SetGuid cuts the string the same way it was cut when stored, so two GUIDs that match up to
    // the slot's length compare equal.
    probe.SetGuid(guid);
    return probe.guid == slot.guid;
}

void ScanMountedVolumes(char16_t letter,
                        uint32_t drive_index,
                        RecordStore& store,
                        CKvToDbListener& listener,
                        const IIgnoreRules& rules,
                        IVolumeAccess& access,
                        bool force_full) {
    // Starts with every volume the store lists for this drive. Each volume still mounted is struck
    // off in the loop, so what is left afterwards is no longer mounted.
    std::vector<uint32_t> known = store.VolumesOfDrive(drive_index);
    for (const scan::MountPoint& mount : access.MountPoints(letter)) {
        if (Process().interrupted.load()) {
            return;  // stopped: the volumes not reached keep their records
        }
        const uint64_t key = access.MountKey(mount.folder, drive_index);
        const uint32_t number = store.GetVolumeNumber(key);
        // Struck off before the slot check and before the scan, so a volume that fails to scan is
        // never taken for an unmounted one.
        known.erase(std::remove(known.begin(), known.end(), number), known.end());
        if (number == 0) {
            BuildLog(u"Mounted volume %s skipped: all volume slots are taken", mount.folder);
            continue;
        }
        VolumeSlot& slot = store.Volume(number);
        // A different GUID under this mount key means another volume is there now. The old
        // volume's journal state does not apply to it, so the state is zeroed and the scan goes
        // full.
        if (!SameGuid(slot, mount.guid)) {
            slot.SetGuid(mount.guid);
            slot.journal_id = 0;
            slot.next_usn = 0;
        }
        NtfsVolumeTarget target;
        target.drive_letter = letter;
        target.volume_number = number;
        target.mount_key = key;
        target.mount_folder = mount.folder;
        // Trailing backslashes are stripped, so a folder given as "D:\mnt\data\\" becomes
        // "D:\mnt\data".
        while (!target.mount_folder.empty() && target.mount_folder.back() == u'\\') {
            target.mount_folder.pop_back();
        }
        // The drive's own full scan removed the records of every volume mounted in it, so
        // such a volume must be scanned in full too.
        JournalState state{slot.journal_id,
                           store.RecordCount() == 0 || force_full ? 0 : slot.next_usn};
        // A copy is kept because ScanNtfs updates state in place, and the route log must explain
        // the choice by what was stored.
        const JournalState stored = state;
        BuildLog(u"Mounted volume %s (volume %d)", mount.folder, number);
        const NtfsScanResult result =
            access.ScanNtfs(scan::VolumeDevicePath(mount.guid), target, listener, rules, &state);
        if (!LogNtfsRoute(result, stored)) {
            BuildLog(u"Route: none, the volume's records are kept (%s)", WalkReason(result));
            // With kMftFailed the raw volume opened but its MFT did not load. The zeroed state is
            // stored so the next build scans in full. Open failures and non-NTFS results leave the
            // slot untouched.
            if (result == NtfsScanResult::kMftFailed) {
                state = JournalState{};
            } else {
                continue;
            }
        }
        slot.journal_id = state.journal_id;
        slot.next_usn = state.next_usn;
    }
    // Volumes that are no longer mounted lose their records and their slot.
    if (Process().interrupted.load()) {
        return;
    }
    for (uint32_t number : known) {
        store.RemoveVolumeRecords(letter, number);
        // A default slot frees the number for another mount.
        store.Volume(number) = VolumeSlot{};
    }
}

// Used when the drive falls back to a folder walk. A next_usn of 0 in the drive slot and in each
// of its volume slots makes the next NTFS scan go full.
void ClearJournalStates(RecordStore& store, uint32_t drive_index) {
    DriveSlot& drive = store.Drive(drive_index);
    drive.journal_id = 0;
    drive.next_usn = 0;
    for (uint32_t number : store.VolumesOfDrive(drive_index)) {
        store.Volume(number).journal_id = 0;
        store.Volume(number).next_usn = 0;
    }
}

}  // namespace

// A function-local static, constructed on the first call.
IVolumeAccess& SystemVolumeAccess() {
    static SystemAccess access;
    return access;
}

DriveBuildResult BuildOneDrive(char16_t letter,
                               RecordStore& store,
                               const IIgnoreRules& rules,
                               IVolumeAccess& access,
                               const std::u16string& settings_path) {
    DriveBuildResult result;
    const Settings settings(settings_path);
    // BuildingDrive holds the letter while the build runs and is set back to empty before each of
    // the three returns.
    settings.Set(settings::kBuildingDrive, std::u16string(1, letter));
    BuildLog(u"--\nBuilding drive %c", letter);
    StatusOut(u"Building kavo for drive %c ...", letter);
    const uint32_t start = TickCount();
    // Expects an upper-case letter: 'A' gives 0 and 'C' gives 2.
    const uint32_t drive_index = static_cast<uint32_t>(letter - u'A');

    scan::IDriveQueries& drives = access.Drives();
    const std::optional<scan::VolumeInformation> info = drives.VolumeInfo(letter);
    const bool remote = drives.DriveType(letter) == scan::kDriveRemote;
    // A serial of 0 counts as no serial. A drive without volume information goes on only when it
    // is a network drive, which then takes kRemoteSerial.
    if ((info && info->serial == 0) || (!info && !remote)) {
        BuildLog(u"Error getting drive serial number: %c, build canceled.", letter);
        settings.Set(settings::kBuildingDrive, u"");
        return result;
    }
    const uint32_t serial = info ? info->serial : kRemoteSerial;
    DriveSlot& slot = store.Drive(drive_index);
    // A changed serial means another volume is in the drive, so its stored journal position is
    // dropped and the NTFS route scans in full.
    if (slot.serial != serial) {
        slot.serial = serial;
        slot.journal_id = 0;
        slot.next_usn = 0;
    }
    const std::u16string display_name = access.DisplayName(letter);
    CKvToDbListener listener(store);

    if (scan::IsNtfs(letter, drives)) {
        BuildLog(u"(NTFS Mode)");
        NtfsVolumeTarget target;
        target.drive_letter = letter;
        // An empty store forces next_usn to 0, and so a full scan, even when the slot still holds
        // a position.
        JournalState state{slot.journal_id, store.RecordCount() == 0 ? 0 : slot.next_usn};
        const JournalState stored = state;
        const NtfsScanResult scanned =
            access.ScanNtfs(scan::DriveDevicePath(letter), target, listener, rules, &state);
        if (LogNtfsRoute(scanned, stored)) {
            slot.journal_id = state.journal_id;
            slot.next_usn = state.next_usn;
            // force_full is set when the drive itself was scanned in full, because that scan
            // removed the records of its mounted volumes.
            ScanMountedVolumes(letter, drive_index, store, listener, rules, access,
                               /*force_full=*/scanned == NtfsScanResult::kFullScan);
        } else {
            BuildLog(
                u"Route: folder walk, no ignore rules apply (the volume reports NTFS but "
                u"%s)",
                WalkReason(scanned));
            ClearJournalStates(store, drive_index);
            // Wrapping the listener lets walked items keep the record numbers they had in the last
            // build.
            CStableWalkKeys stable(store, drive_index, listener);
            access.Walk(letter, stable);
        }
    } else {
        BuildLog(u"(Non-NTFS Mode)");
        BuildLog(u"Route: folder walk (%s)", NonNtfsReason(letter, drives));
        // Items keep their record numbers from the last build, so that what is kept by
        // record (digests) stays with its file.
        CStableWalkKeys stable(store, drive_index, listener);
        access.Walk(letter, stable);
    }

    // Checked once after all scanning, so an interrupt that cut short any scan above ends the
    // drive here.
    if (Process().interrupted.load()) {
        // Stopped on request. A volume cut short in its full scan keeps the store's saves
        // withheld, so the database keeps that drive's previous records; changes read from
        // a journal are whole up to the stored position and are kept.
        BuildLog(store.SavesWithheld()
                     ? u"Drive %c stopped during a full scan: the database keeps its previous "
                       u"records."
                     : u"Drive %c stopped: the changes read so far are kept.",
                 letter);
        settings.Set(settings::kBuildingDrive, u"");
        result.stopped = true;
        return result;
    }
    // Lifted only after a complete run, so the saves that OnRemoveVolume withheld during a full
    // scan are allowed again.
    store.WithholdSaves(false);
    slot.display_name = display_name;
    result.ignored_folders = listener.IgnoredFolders();
    // Stamps the drive slot with the build time and the built flag.
    listener.OnDriveBuilt(letter);
    // Unsigned subtraction gives the right span even when the tick count wrapped. An elapsed time
    // of 12500 ms shows as "(12s)".
    const uint32_t elapsed = TickCount() - start;
    StatusOut(u"Drive %c build done. (%ds)\n", letter, elapsed / 1000);
    BuildLog(u"Drive build done (%d ms)", elapsed);
    settings.Set(settings::kBuildingDrive, u"");
    result.built = true;
    return result;
}

}  // namespace kavo::build
