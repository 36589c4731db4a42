/*
 * Draws icons through a strip of opaque tiles that is made on the first drawing DC. Each new
 * (icon, background) pair is painted into its tile once; after that, every draw of the pair is a
 * single BitBlt from the strip.
 */
#include "gui/list/icon_tiles_win.h"

namespace kavo::gui {

void IconTiles::Reset(HIMAGELIST images, int size) {
    images_ = images;
    size_ = size;
    slots_.Clear();
    dc_.Reset();
    strip_.Reset();
    failed_ = false;
}

bool IconTiles::Ready(HDC dc) {
    // A strip that could not be made is not tried again until Reset, so until then icons are drawn
    // straight from the image list.
    if (dc_ || failed_) {
        return !failed_;
    }
    win::MemoryDc mem(CreateCompatibleDC(dc));
    win::GdiObject strip(CreateCompatibleBitmap(dc, size_ * kCapacity, size_));
    if (!mem || !strip) {
        failed_ = true;
        return false;
    }
    SelectObject(mem.Get(), strip.Get());
    strip_ = std::move(strip);
    dc_ = std::move(mem);
    return true;
}

void IconTiles::Draw(HDC dc, int icon, int x, int y, COLORREF back) {
    if (!images_ || size_ <= 0) {
        return;
    }
    if (!Ready(dc)) {
        ImageList_DrawEx(images_, icon, dc, x, y, size_, size_, CLR_NONE, CLR_NONE,
                         ILD_TRANSPARENT);
        return;
    }
    const TileSlots::Slot slot = slots_.Find(icon, back);
    const int left = slot.index * size_;
    // A fresh tile gets the row colour first, so later copies of the tile match only rows filled
    // with that same colour.
    if (slot.fresh) {
        const RECT tile = {left, 0, left + size_, size_};
        win::GdiObject brush(CreateSolidBrush(back));
        FillRect(dc_.Get(), &tile, static_cast<HBRUSH>(brush.Get()));
        ImageList_DrawEx(images_, icon, dc_.Get(), left, 0, size_, size_, CLR_NONE, CLR_NONE,
                         ILD_TRANSPARENT);
    }
    BitBlt(dc, x, y, size_, size_, dc_.Get(), left, 0, SRCCOPY);
}

}  // namespace kavo::gui
