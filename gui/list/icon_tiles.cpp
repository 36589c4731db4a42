/*
 * Maps each (icon, background) pair to a tile index, numbering new pairs in the order they arrive.
 */
#include "gui/list/icon_tiles.h"

#include <algorithm>

namespace kavo::gui {

TileSlots::TileSlots(int capacity) : capacity_(std::max(capacity, 1)) {}

TileSlots::Slot TileSlots::Find(int icon, uint32_t background) {
    const uint64_t key = (static_cast<uint64_t>(static_cast<uint32_t>(icon)) << 32) | background;
    if (const auto it = slots_.find(key); it != slots_.end()) {
        return {it->second, false};
    }
    // A full strip forgets every pair, so the new pair gets tile 0 and is marked fresh.
    if (static_cast<int>(slots_.size()) >= capacity_) {
        slots_.clear();
    }
    const int index = static_cast<int>(slots_.size());
    slots_.emplace(key, index);
    return {index, true};
}

}  // namespace kavo::gui
