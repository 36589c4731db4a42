// Sizes at the window's DPI: everything the window places is designed at 96 DPI and scaled;
// what it stores (column widths, the window's placement) is kept at 96 DPI, so that a value
// saved on one monitor or scaling means the same on another.
#pragma once

namespace kavo::gui {

inline constexpr int kDesignDpi = 96;

// `pixels` at 96 DPI scaled to `dpi` (rounded to the nearest pixel).
int ScaleToDpi(int pixels, int dpi);
// `pixels` at `dpi` back to 96 DPI.
int ScaleFromDpi(int pixels, int dpi);

}  // namespace kavo::gui
