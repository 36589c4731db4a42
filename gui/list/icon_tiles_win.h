// The result list's icons as opaque tiles: each (icon, background) pair is drawn from the
// system image list once, into a strip bitmap, and every row after that costs one BitBlt.
// Drawing an icon with an alpha channel from an image list makes and frees a temporary
// bitmap per call, which under Wine costs milliseconds per row and tens of milliseconds per
// screen after a jump.
#pragma once

#include <windows.h>

#include <commctrl.h>

#include "gui/list/icon_tiles.h"
#include "platform/unique_handle_win.h"

namespace kavo::gui {

class IconTiles {
  public:
    // Tiles of `images` (not owned; may be null) at `size` pixels; the tiles made before go.
    void Reset(HIMAGELIST images, int size);
    // Draws icon `icon` at (x, y) over the solid colour `back` (what the row is filled with).
    void Draw(HDC dc, int icon, int x, int y, COLORREF back);

  private:
    static constexpr int kCapacity = 256;
    bool Ready(HDC dc);

    HIMAGELIST images_ = nullptr;
    int size_ = 0;
    TileSlots slots_{kCapacity};
    // The strip goes after the DC that holds it (members end in reverse order).
    win::GdiObject strip_;
    win::MemoryDc dc_;
    bool failed_ = false;  // no strip could be made: icons are drawn directly
};

}  // namespace kavo::gui
