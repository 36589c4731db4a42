/*
 * Builds the four kinds of change record and turns a scanner's reports into them. Each Make* sets
 * only the fields its kind uses and forces a folder's size to 0. ChangeCollector appends one
 * record per file report and hands the whole batch over with Take.
 */
#include "database/change_record.h"

namespace kavo {

ChangeRecord MakeCreate(RecordKey key,
                        RecordKey parent_key,
                        std::u16string_view name,
                        bool is_folder,
                        SizeCode size,
                        PackedTime time) {
    ChangeRecord c;
    c.kind = ChangeKind::kCreate;
    c.is_folder = is_folder;
    c.key = key;
    c.parent.key = parent_key;
    c.name = name;
    // Folders always carry size 0, whatever was passed; a folder reported with size 4096 is stored
    // with 0.
    c.size = is_folder ? 0 : size;
    c.time = time;
    return c;
}

ChangeRecord MakeChange(RecordKey key,
                        std::u16string_view name,
                        bool is_folder,
                        SizeCode size,
                        PackedTime time) {
    ChangeRecord c;
    c.kind = ChangeKind::kChange;
    c.is_folder = is_folder;
    c.key = key;
    c.name = name;
    c.size = is_folder ? 0 : size;
    c.time = time;
    return c;
}

ChangeRecord MakeRename(RecordKey key,
                        std::u16string_view old_name,
                        RecordKey new_parent_key,
                        std::u16string_view new_name,
                        bool is_folder,
                        SizeCode size,
                        PackedTime time) {
    ChangeRecord c;
    c.kind = ChangeKind::kRename;
    c.is_folder = is_folder;
    c.key = key;
    c.parent.key = new_parent_key;
    c.old_name = old_name;
    c.name = new_name;
    c.size = is_folder ? 0 : size;
    c.time = time;
    return c;
}

// A delete sets no parent, size or time, so those fields keep their defaults of 0 and empty.
ChangeRecord MakeDelete(RecordKey key, std::u16string_view name, bool is_folder) {
    ChangeRecord c;
    c.kind = ChangeKind::kDelete;
    c.is_folder = is_folder;
    c.key = key;
    c.name = name;
    return c;
}

bool IsStorableName(std::u16string_view name) {
    // The length bounds are checked before the units are scanned. The loop then refuses control
    // units below 0x20 and both separators, so "a\b" and "a/b" are not storable.
    if (name.empty() || name.size() > kMaxNameLength) {
        return false;
    }
    for (char16_t u : name) {
        if (u < 0x20 || u == u'\\' || u == u'/') {
            return false;
        }
    }
    return true;
}

void ChangeCollector::OnRemoveVolume(char16_t, uint32_t) {
    // A removed volume only raises the count, and no record is made for it.
    ++volume_resets_;
}

void ChangeCollector::OnFileAdded(const ScanEntry& e) {
    changes_.push_back(MakeCreate(e.key, e.parent_key, e.name, e.is_folder != 0, e.size, e.time));
}

void ChangeCollector::OnFileChanged(const ScanEntry& e,
                                    std::optional<std::u16string_view> old_name) {
    // An old name that is present, even an empty one, makes the report a rename. Without one, the
    // report becomes a change of size and time.
    if (old_name) {
        changes_.push_back(
            MakeRename(e.key, *old_name, e.parent_key, e.name, e.is_folder != 0, e.size, e.time));
    } else {
        changes_.push_back(MakeChange(e.key, e.name, e.is_folder != 0, e.size, e.time));
    }
}

void ChangeCollector::OnFileRemoved(const ScanEntry& e) {
    changes_.push_back(MakeDelete(e.key, e.name, e.is_folder != 0));
}

std::vector<ChangeRecord> ChangeCollector::Take() {
    std::vector<ChangeRecord> out;
    // Swapping hands the records over in report order and leaves changes_ empty for the next
    // batch. volume_resets_ is not reset.
    out.swap(changes_);
    return out;
}

}  // namespace kavo
