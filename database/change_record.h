// One change of the file tree, as every source of changes (the change journal reader, a
// folder watcher, the program's own file operations) hands it to the live database
// (database/live_database.h), and the listener that turns a scanner's reports into them.
//
// Finding the item a change is about:
//   - key != 0: the live record with that key, that folder flag and that name (compared
//     without case; a rename compares `old_name`);
//   - key == 0: the live record with that folder flag and name whose folder is `parent`.
//   When several records qualify, the first in name order is taken.
// The folder of a create, and the new folder of a rename, is `parent`: its key, or when the
// key is 0 its full path ("C:\Users\Ann", case-insensitive).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/kv_listener.h"
#include "database/record_values.h"

namespace kavo {

enum class ChangeKind : uint8_t {
    kCreate,  // a new item in `parent`; an item that is already there is updated instead
    kChange,  // size and time of an item changed
    kRename,  // an item got a new name and/or folder (`old_name` -> `name`, into `parent`)
    kDelete,  // an item (a folder with everything below it) is gone
};

struct ChangeParent {
    RecordKey key = 0;
    std::u16string path;  // used when key is 0
};

struct ChangeRecord {
    ChangeKind kind = ChangeKind::kCreate;
    bool is_folder = false;
    RecordKey key = 0;
    ChangeParent parent;
    std::u16string name;      // create, change, delete: the item's name; rename: the new one
    std::u16string old_name;  // rename: the name before
    PackedTime time = 0;      // create, change, rename
    SizeCode size = 0;        // create, change, rename; folders are always 0
};

ChangeRecord MakeCreate(RecordKey key,
                        RecordKey parent_key,
                        std::u16string_view name,
                        bool is_folder,
                        SizeCode size,
                        PackedTime time);
ChangeRecord MakeChange(RecordKey key,
                        std::u16string_view name,
                        bool is_folder,
                        SizeCode size,
                        PackedTime time);
ChangeRecord MakeRename(RecordKey key,
                        std::u16string_view old_name,
                        RecordKey new_parent_key,
                        std::u16string_view new_name,
                        bool is_folder,
                        SizeCode size,
                        PackedTime time);
ChangeRecord MakeDelete(RecordKey key, std::u16string_view name, bool is_folder);

// Whether a name may be stored: 1 to 255 units, none below 0x20, no "\" or "/". Other names
// are refused by the live database (a change naming one is ignored): they could not be told
// apart from the suffix of a name key, or would split paths.
bool IsStorableName(std::u16string_view name);

// A scan listener that collects the reports of one read of the change journal as change
// records, for one batch of LiveDatabase::Apply. OnRemoveVolume cannot be applied to a live
// database (the volume is then scanned in full by a build): it is counted, and the owner
// reloads the database after that build instead.
class ChangeCollector : public IKvListener {
  public:
    void OnDriveBuilt(char16_t) override {}
    void OnIgnoredFolder(std::u16string_view) override {}
    void OnRemoveVolume(char16_t drive_letter, uint32_t volume_number) override;
    void OnFileAdded(const ScanEntry& entry) override;
    void OnFileChanged(const ScanEntry& entry,
                       std::optional<std::u16string_view> old_name) override;
    void OnFileRemoved(const ScanEntry& entry) override;

    // The changes collected so far, in report order; the collector is empty afterwards.
    std::vector<ChangeRecord> Take();
    int VolumeResets() const { return volume_resets_; }

  private:
    std::vector<ChangeRecord> changes_;
    int volume_resets_ = 0;
};

}  // namespace kavo
