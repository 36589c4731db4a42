// An icon as a 32-bit image with alpha, for everything that draws or encodes shell icons
// beside real images (the previewer's thumbnails, the web server's thumbnails).
#pragma once

#include <windows.h>

namespace kavo::win {

// Draws `icon` at `size` x `size` pixels into a new 32-bit top-down DIB section. Icons made
// without an alpha channel get their alpha from the icon's mask. nullptr on failure; the
// caller owns the bitmap (GdiObject).
HBITMAP IconToBitmap(HICON icon, int size);

}  // namespace kavo::win
