// How shell bitmaps are drawn: alpha classification, fitting, icon masks.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "base/bitmap_alpha.h"

namespace kavo {
namespace {

// Flattens BGRA quadruples into one byte vector, four bytes per pixel, in the given order.
std::vector<uint8_t> Pixels(std::initializer_list<std::array<uint8_t, 4>> px) {
    std::vector<uint8_t> out;
    for (const auto& p : px) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// If every alpha is 0 or none is 0, the pixels are opaque. Otherwise a colour channel above its
// pixel's alpha marks straight alpha; 200 > 128, or 9 on a fully transparent pixel. With every
// channel at or below its alpha, the pixels count as premultiplied. No pixels counts as opaque.
TEST(BitmapAlpha, Classify) {
    const struct {
        std::vector<uint8_t> bgra;
        AlphaMode mode;
    } cases[] = {
        {Pixels({{10, 20, 30, 0}, {10, 20, 30, 0}}), AlphaMode::kOpaque},  // no alpha
        {Pixels({{10, 20, 30, 255}, {1, 2, 3, 7}}), AlphaMode::kOpaque},   // none 0
        {Pixels({{0, 0, 0, 0}, {100, 50, 25, 128}}), AlphaMode::kPremultiplied},
        {Pixels({{0, 0, 0, 0}, {200, 50, 25, 128}}), AlphaMode::kStraight},  // 200 > 128
        {Pixels({{9, 0, 0, 0}, {10, 10, 10, 255}}), AlphaMode::kStraight},   // 9 > 0
        {{}, AlphaMode::kOpaque},
    };
    for (const auto& c : cases) {
        // The pixel count is the byte count divided by four.
        EXPECT_EQ(ClassifyAlpha(c.bgra.data(), c.bgra.size() / 4), c.mode) << c.bgra.size();
    }
}

// The aspect ratio is kept and a picture is never enlarged: 4000x3000 into 640x640 gives 640x480.
// A zero box still gives 1x1, while a zero-sized picture gives 0x0.
TEST(BitmapAlpha, FitInside) {
    EXPECT_EQ(FitInside(100, 50, 640, 480), (DrawSize{100, 50}));
    EXPECT_EQ(FitInside(4000, 3000, 640, 640), (DrawSize{640, 480}));
    EXPECT_EQ(FitInside(3000, 4000, 640, 640), (DrawSize{480, 640}));
    EXPECT_EQ(FitInside(10000, 1, 100, 100), (DrawSize{100, 1}));
    EXPECT_EQ(FitInside(4000, 3000, 0, 0), (DrawSize{1, 1}));
    EXPECT_EQ(FitInside(0, 30, 10, 10), (DrawSize{0, 0}));
}

// A set mask bit gives alpha 0 and a clear bit gives 255. Rows are read with the given 4-byte
// stride, so 0x40 in the second row marks its second pixel.
TEST(BitmapAlpha, MaskGivesAlphaOnlyWithoutOne) {
    // 2 x 2 pixels; mask rows of 4 bytes: top row 10......, bottom row 01......
    const uint8_t mask[8] = {0x80, 0, 0, 0, 0x40, 0, 0, 0};
    std::vector<uint8_t> px(16, 7);
    for (size_t i = 0; i < 4; ++i) {
        px[4 * i + 3] = 0;
    }
    AlphaFromMask(px.data(), 2, 2, mask, 4);
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[7], 255);
    EXPECT_EQ(px[11], 255);
    EXPECT_EQ(px[15], 0);
    std::vector<uint8_t> has(16, 7);  // alpha bytes already set: left alone
    AlphaFromMask(has.data(), 2, 2, mask, 4);
    EXPECT_EQ(has[3], 7);
}

}  // namespace
}  // namespace kavo
