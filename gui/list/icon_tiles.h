// Where the result list keeps its icons drawn onto a row background: a strip of `capacity`
// tiles, one per (icon, background colour) pair, handed out in turn. When the strip is full
// every tile is given up and the strip fills again from the first (a view shows few distinct
// icons at a time, so this is rare). The window side (icon_tiles_win.h) draws into the tiles.
#pragma once

#include <cstdint>
#include <unordered_map>

namespace kavo::gui {

class TileSlots {
  public:
    explicit TileSlots(int capacity);

    struct Slot {
        int index = 0;       // 0 ... capacity - 1
        bool fresh = false;  // the tile is empty: draw the icon into it first
    };
    // The tile of an icon over a background colour.
    Slot Find(int icon, uint32_t background);
    void Clear() { slots_.clear(); }
    int Capacity() const { return capacity_; }

  private:
    int capacity_;
    std::unordered_map<uint64_t, int> slots_;
};

}  // namespace kavo::gui
