/*
 * Picks whether a record's file is opened by its file id or by its path.
 */
#include "digestor/open_route.h"

namespace kavo::digest {

OpenRoute ChooseRoute(RecordKey key,
                      const DriveSlot& slot,
                      const std::optional<CurrentVolume>& now) {
    // A volume number other than 0, or a zero sequence or journal id, means the key is not a
    // usable file id.
    const bool real_id = VolumeNumberOf(key) == 0 && SequenceOf(key) != 0 && slot.journal_id != 0;
    const bool same_volume = now && now->ntfs && now->serial == slot.serial && slot.serial != 0 &&
                             slot.serial != kRemoteSerial;
    return real_id && same_volume ? OpenRoute::kById : OpenRoute::kByPath;
}

}  // namespace kavo::digest
