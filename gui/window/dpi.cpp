/*
 * Converts sizes between 96 DPI and a window's DPI with integer arithmetic, and treats a DPI of
 * zero or below as 96.
 */
#include "gui/window/dpi.h"

#include <cstdint>

namespace kavo::gui {

namespace {

// Rounds half away from zero, using a 64-bit product so it cannot overflow: 7 at 144 DPI gives
// 1008, plus 48, divided by 96, which is 11. A denominator of zero or below returns the value
// unchanged.
int MulDivRounded(int value, int numerator, int denominator) {
    if (denominator <= 0) {
        return value;
    }
    const int64_t n = static_cast<int64_t>(value) * numerator;
    const int64_t half = denominator / 2;
    return static_cast<int>(n >= 0 ? (n + half) / denominator : (n - half) / denominator);
}

}  // namespace

int ScaleToDpi(int pixels, int dpi) {
    return MulDivRounded(pixels, dpi > 0 ? dpi : kDesignDpi, kDesignDpi);
}

int ScaleFromDpi(int pixels, int dpi) {
    return MulDivRounded(pixels, kDesignDpi, dpi > 0 ? dpi : kDesignDpi);
}

}  // namespace kavo::gui
