// What a folder watcher reports, turned into change records for the live index. A watcher of a
// drive root reports paths relative to the root, in the order things happened: added,
// removed, modified, and renames as an old-name and a new-name report. It knows no file ids,
// so the records name items by folder path and name (the live database gives new items keys
// of their drive), and it knows nothing of a removed item but its name, so a removal is a
// delete of a file and of a folder of that name (only one can exist). A file reported modified
// becomes a create too, which finds it (and takes its size and time) or adds it when the
// report of its creation was lost.
//
// A folder that appears is listed with everything below it: a folder moved in from elsewhere
// is reported alone, its content never is. Items the build's name rules leave out (hidden
// items when hidden items are excluded, names excluded by pattern) are left out here too.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/change_record.h"
#include "scan/ntfs_scan.h"

namespace kavo::live {

enum class FolderAction : uint8_t { kAdded, kRemoved, kModified, kRenamedOld, kRenamedNew };

struct FolderEvent {
    FolderAction action = FolderAction::kAdded;
    std::u16string path;  // relative to the watched root, "\"-separated
};

// What the file system says of an item now.
struct ItemFacts {
    uint32_t attributes = 0;  // FILE_ATTRIBUTE_* bits
    uint64_t size = 0;
    uint64_t last_write = 0;  // Windows file time
};

struct FolderEventContext {
    // The watched root with its backslash ("D:\").
    std::u16string root;
    // The item at a full path, or nothing when it is gone again.
    std::function<std::optional<ItemFacts>(const std::u16string& path)> facts;
    // Lists a folder (a full path ending in "\"): calls back for each item; false when it
    // cannot be listed. Null: folders that appear are not listed.
    std::function<bool(const std::u16string& folder,
                       const std::function<void(std::u16string_view, const ItemFacts&)>& item)>
        list;
    const IIgnoreRules* rules = nullptr;  // null: nothing left out by name
};

// The reports of one read as the system writes them (FILE_NOTIFY_INFORMATION entries: next
// entry offset, action, name length in bytes, the name's UTF-16 units; DWORD-aligned). A
// report that would run past `size`, or an offset that does not move forward, ends the
// reading; reports of unknown actions and empty names are left out.
std::vector<FolderEvent> ParseNotifyBuffer(const uint8_t* data, size_t size);

// The change records of one read of the watcher, in order.
std::vector<ChangeRecord> TranslateFolderEvents(std::span<const FolderEvent> events,
                                                const FolderEventContext& context);

}  // namespace kavo::live
