/*
 * Keeps walker record numbers stable across builds. The constructor indexes the drive's existing
 * volume-0 records by an identity made of the parent key, the kind and the lower-cased name, and
 * notes the highest number used. Translate maps each walker key through walked_, then to an old
 * key by identity, or else to a new number. Because an identity holds the parent's kept key, a
 * parent must be added before its children.
 */
#include "indexer/stable_walk_keys.h"

#include <algorithm>

#include "database/record_values.h"
#include "scan/walker.h"

namespace kavo {

// last_number_ starts one below kWalkerRootRecord, so on a drive with no records the first new
// number is the root record's.
CStableWalkKeys::CStableWalkKeys(const RecordStore& store, uint32_t drive_index, IKvListener& next)
    : next_(next), drive_index_(drive_index), last_number_(scan::kWalkerRootRecord - 1) {
    store.ForEachRecord(
        [&](std::u16string_view name_key, const NameRecord& name, const FileRecord& record) {
            // Only volume 0 is the walker's numbering; records of mounted volumes are left out.
            if (DriveIndexOf(record.key) != drive_index_ || VolumeNumberOf(record.key) != 0) {
                return;
            }
            last_number_ = std::max(last_number_, RecordNumberOf(record.key));
            // The name key holds the kind and the lower-cased name, then the capitals.
            const std::u16string_view kind_and_name = name_key.substr(0, 1u + name.length);
            std::u16string id = Identity(record.parent_key, {}, false);
            id += kind_and_name;
            old_.emplace(std::move(id), record.key);
        });
}

std::u16string CStableWalkKeys::Identity(RecordKey parent, std::u16string_view name, bool folder) {
    std::u16string id;
    // Packs the 64-bit key into four 16-bit units, lowest first: 0x0000000100000005 gives 5, 0, 1,
    // 0. The fixed width needs no separator before the name.
    for (int shift = 0; shift < 64; shift += 16) {
        id.push_back(static_cast<char16_t>((parent >> shift) & 0xFFFF));
    }
    if (!name.empty()) {
        const NameKeyInfo info = MakeNameKey(name, folder);
        id += std::u16string_view(info.key).substr(0, 1u + info.length);
    }
    return id;
}

ScanEntry CStableWalkKeys::Translate(const ScanEntry& entry, bool add) {
    ScanEntry out = entry;
    if (DriveIndexOf(entry.key) != drive_index_ || VolumeNumberOf(entry.key) != 0) {
        return out;  // not the walker's numbering
    }
    // The parent is translated first, so the item's identity uses its parent's kept key.
    if (entry.parent_key != 0) {
        const auto parent = walked_.find(entry.parent_key);
        if (parent != walked_.end()) {
            out.parent_key = parent->second;
        }
    }
    const auto known = walked_.find(entry.key);
    if (known != walked_.end()) {
        out.key = known->second;
        return out;
    }
    // A change or removal for a key never added passes through unchanged and gets no new number.
    if (!add) {
        return out;
    }
    const auto old = old_.find(Identity(out.parent_key, entry.name, entry.is_folder != 0));
    if (old != old_.end()) {
        out.key = old->second;
        old_.erase(old);  // one item per kept number
    } else {
        // If the drive's highest kept number was 40, the first new item gets 41.
        out.key = MakeRecordKey(++last_number_, drive_index_);
    }
    walked_.emplace(entry.key, out.key);
    return out;
}

void CStableWalkKeys::OnFileAdded(const ScanEntry& entry) {
    next_.OnFileAdded(Translate(entry, /*add=*/true));
}

void CStableWalkKeys::OnFileChanged(const ScanEntry& entry,
                                    std::optional<std::u16string_view> old_name) {
    next_.OnFileChanged(Translate(entry, /*add=*/false), old_name);
}

void CStableWalkKeys::OnFileRemoved(const ScanEntry& entry) {
    next_.OnFileRemoved(Translate(entry, /*add=*/false));
}

}  // namespace kavo
