// Keeps the record numbers of a walked drive across builds. The directory walker numbers the
// items it finds in scan order, so one new file near the root would shift the number of every
// item after it; digests (kavo.hash), which are kept by record, would then name other files.
// This listener sits between the walker and the store: an item found under the same folder
// with the same name (letter case aside) and kind as in the store before the walk keeps that
// record's number; a new item gets a number above every number the drive used.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "database/kv_listener.h"
#include "database/record_store.h"

namespace kavo {

class CStableWalkKeys final : public IKvListener {
  public:
    // Reads the drive's records from `store` as they are before the walk; `next` receives
    // every call with the keys translated.
    CStableWalkKeys(const RecordStore& store, uint32_t drive_index, IKvListener& next);

    void OnDriveBuilt(char16_t drive_letter) override { next_.OnDriveBuilt(drive_letter); }
    void OnIgnoredFolder(std::u16string_view folder_path) override {
        next_.OnIgnoredFolder(folder_path);
    }
    void OnRemoveVolume(char16_t drive_letter, uint32_t volume_number) override {
        next_.OnRemoveVolume(drive_letter, volume_number);
    }
    void OnFileAdded(const ScanEntry& entry) override;
    void OnFileChanged(const ScanEntry& entry,
                       std::optional<std::u16string_view> old_name) override;
    void OnFileRemoved(const ScanEntry& entry) override;

  private:
    // The parent's kept key, the kind and the lower-cased name, as one string.
    static std::u16string Identity(RecordKey parent, std::u16string_view name, bool folder);
    ScanEntry Translate(const ScanEntry& entry, bool add);

    IKvListener& next_;
    uint32_t drive_index_;
    uint32_t last_number_;
    std::unordered_map<std::u16string, RecordKey> old_;  // identity -> key before the walk
    std::unordered_map<RecordKey, RecordKey> walked_;    // walker key -> kept key
};

}  // namespace kavo
