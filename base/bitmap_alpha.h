// How a 32-bit bitmap from the shell should be drawn, and the size it is drawn at. Shared
// by every program that draws thumbnails or icons made by the shell.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo {

enum class AlphaMode {
    kOpaque,         // draw the colour bytes, ignore the alpha byte
    kPremultiplied,  // alpha-blend: colours are already multiplied by alpha
    kStraight,       // colours are not multiplied: draw as an ARGB bitmap
};

// Looks at the alpha byte of every pixel of a 32-bit BGRA bitmap (4 bytes a pixel): some
// pixels with alpha 0 and others not means transparency, premultiplied when no colour byte
// exceeds its pixel's alpha and straight otherwise; all alpha 0, or none 0, is opaque.
AlphaMode ClassifyAlpha(const uint8_t* bgra, size_t pixels);

struct DrawSize {
    int width = 0;
    int height = 0;
    bool operator==(const DrawSize&) const = default;
};
// The size a bitmap is drawn at in an area: its own when it fits, otherwise scaled down to
// fit inside keeping its aspect ratio (never below 1 pixel a side).
DrawSize FitInside(int bitmap_width, int bitmap_height, int area_width, int area_height);

// Gives an icon image made without an alpha channel (every alpha byte 0) its alpha from the
// icon's AND mask: opaque where the mask bit is 0, transparent where it is 1. `mask` holds
// rows of `mask_stride` bytes, top row first, one bit a pixel with the highest bit first.
// Does nothing when any alpha byte is already set.
void AlphaFromMask(uint8_t* bgra, int width, int height, const uint8_t* mask, size_t mask_stride);

}  // namespace kavo
