// The Volumes page of the options dialog (112) as data: the drive list with its display and
// size texts from an inventory given as data, the check states kept in VolumeStates, the
// "Check all" box and "Reset defaults".
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

// One drive as the system describes it (the window side asks GetLogicalDrives,
// GetDriveTypeW, GetVolumeInformationW, GetDiskFreeSpaceExW and the shell).
struct DriveInfo {
    char16_t letter = u'C';
    uint32_t type = 3;            // DRIVE_REMOVABLE 2, DRIVE_FIXED 3, DRIVE_REMOTE 4, DRIVE_CDROM 5
    std::u16string display_name;  // the shell's display name of the drive
    std::u16string file_system;   // empty when the volume information could not be read
    bool has_marker = false;      // the root holds _kavoignore
    std::optional<uint64_t> total_bytes;  // both known, or the size text stays empty
    std::optional<uint64_t> free_bytes;
};

struct VolumeItem {
    char16_t letter = u'C';
    std::u16string display_text;
    std::u16string size_text;  // "12.3 / 100 GB", empty when unknown
    bool fixed = false;
    bool ntfs = false;
    bool enabled = true;  // false when the root holds _kavoignore
    bool checked = false;
    bool operator==(const VolumeItem&) const = default;
};

// VolumeStates as stored: per letter the character after it, 0 when the letter is not
// mentioned (a capital followed by any character; a later mention wins).
using StoredVolumeStates = std::array<char16_t, 26>;
StoredVolumeStates ParseStoredVolumeStates(std::u16string_view value);

struct VolumesPage {
    std::vector<VolumeItem> items;  // in letter order
    StoredVolumeStates stored{};    // what the settings held
    bool operator==(const VolumesPage&) const = default;
};

// The list: drives of types 2 to 5 with letters A to Z, in letter order, one item each.
// Display text: the display name (control characters and direction overrides made visible),
// " (" file system ")" when the file system is known and not NTFS, then " (Removable)" or
// " (Remote)". Check state: a fixed NTFS drive is checked unless stored "0"; any other only
// when stored "1".
VolumesPage MakeVolumesPage(std::span<const DriveInfo> drives, std::u16string_view stored);

// "used / total GB": each in tenths of a GB rounded down, "%.1f" below 100, whole from 100 on.
std::u16string VolumeSizeText(uint64_t total_bytes, uint64_t free_bytes);

enum class CheckAllState { kUnchecked, kChecked, kIndeterminate };
// Checked when every item is (also for an empty list), unchecked when none is.
CheckAllState CheckAllStateOf(std::span<const VolumeItem> items);
// A click on "Check all": checked or indeterminate unchecks every enabled item, unchecked
// checks every enabled item.
void ClickCheckAll(std::vector<VolumeItem>& items);
// "Reset defaults": exactly the fixed NTFS drives checked, enabled or not.
void ResetVolumeDefaults(std::vector<VolumeItem>& items);
// A click on an item's box; disabled items do not change. False when nothing changed.
bool ToggleVolume(std::vector<VolumeItem>& items, size_t index);

// The VolumeStates value after OK: in letter order, every listed drive as letter + "1" or
// "0", and every letter not listed with its stored state ("0" stays off, any other mention
// on), so that a drive that is away now keeps what was chosen for it.
std::u16string VolumeStatesText(const VolumesPage& page);

}  // namespace kavo::gui
