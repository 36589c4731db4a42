// How the digest program opens the file of a record. A file id is used only where the key
// holds a real id of the very volume the drive letter names now; everything else is opened
// by its path. Either way the caller checks afterwards that the file opened is the record's.
#pragma once

#include <cstdint>
#include <optional>

#include "database/record_values.h"

namespace kavo::digest {

enum class OpenRoute { kById, kByPath };

// What the drive letter names now: the volume serial and whether it is NTFS; nullopt when
// the drive cannot be asked.
struct CurrentVolume {
    uint32_t serial = 0;
    bool ntfs = false;
};

// By id only when the record came from the master file table of the drive's own volume
// (volume number 0, an NTFS sequence number, a change journal known for the drive: a walk
// clears it and walker counters carry no sequence), and the drive letter still names the
// volume that was built (same serial, NTFS).
OpenRoute ChooseRoute(RecordKey key,
                      const DriveSlot& slot,
                      const std::optional<CurrentVolume>& now);

// The 64-bit file id of a key: record number and sequence number, drive and volume cleared.
constexpr uint64_t FileIdOf(RecordKey key) {
    return key & ~(uint64_t{0xFFFF} << 32);
}

}  // namespace kavo::digest
