/*
 * Chooses how a 32-bit BGRA bitmap is drawn, the size it is drawn at, and fills in alpha from a
 * 1-bit mask. None of these functions keeps any state.
 */
#include "base/bitmap_alpha.h"

#include <algorithm>

namespace kavo {

AlphaMode ClassifyAlpha(const uint8_t* bgra, size_t pixels) {
    bool any_zero = false;
    bool any_set = false;
    bool colour_above_alpha = false;
    for (size_t i = 0; i < pixels; ++i) {
        const uint8_t* p = bgra + 4 * i;
        const uint8_t a = p[3];
        if (a == 0) {
            any_zero = true;
        } else {
            any_set = true;
        }
        if (p[0] > a || p[1] > a || p[2] > a) {
            colour_above_alpha = true;
        }
    }
    // Transparency needs a mix of zero and non-zero alphas, so an empty bitmap also comes out
    // opaque. One pixel with alpha 0 and any non-zero colour byte makes the result straight.
    if (!any_zero || !any_set) {
        return AlphaMode::kOpaque;
    }
    return colour_above_alpha ? AlphaMode::kStraight : AlphaMode::kPremultiplied;
}

DrawSize FitInside(int bitmap_width, int bitmap_height, int area_width, int area_height) {
    if (bitmap_width <= 0 || bitmap_height <= 0) {
        return {0, 0};
    }
    if (bitmap_width <= area_width && bitmap_height <= area_height) {
        return {bitmap_width, bitmap_height};
    }
    const int64_t aw = std::max(area_width, 1);
    const int64_t ah = std::max(area_height, 1);
    // Scale by the tighter side: width ratio aw/bw against height ratio ah/bh.
    if (aw * bitmap_height <= ah * bitmap_width) {
        // Areas below 1 count as 1. For 400x200 into 100x100, 100*200 <= 100*400, so the width is
        // tighter and h = 20000 / 400 = 50, giving 100x50. The division rounds down, with 1 as the
        // floor.
        const int64_t h = aw * bitmap_height / bitmap_width;
        return {static_cast<int>(aw), static_cast<int>(std::max<int64_t>(h, 1))};
    }
    const int64_t w = ah * bitmap_width / bitmap_height;
    return {static_cast<int>(std::max<int64_t>(w, 1)), static_cast<int>(ah)};
}

void AlphaFromMask(uint8_t* bgra, int width, int height, const uint8_t* mask, size_t mask_stride) {
    const size_t pixels = static_cast<size_t>(std::max(width, 0)) * std::max(height, 0);
    // The mask is used only when every alpha byte is 0. Negative sizes give no pixels and no
    // writes.
    for (size_t i = 0; i < pixels; ++i) {
        if (bgra[4 * i + 3] != 0) {
            return;
        }
    }
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Pixel x = 10 reads bit 5 of the row's second byte.
            const bool transparent = (mask[y * mask_stride + x / 8] >> (7 - x % 8)) & 1;
            bgra[4 * (static_cast<size_t>(y) * width + x) + 3] = transparent ? 0 : 255;
        }
    }
}

}  // namespace kavo
