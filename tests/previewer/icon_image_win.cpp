// Icons as 32-bit images: alpha from the icon's own alpha channel, or from its mask.
#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

#include "base/bitmap_alpha.h"
#include "platform/icon_image_win.h"
#include "platform/unique_handle_win.h"
#include "previewer/thumb_view_win.h"

namespace kavo::preview {
namespace {

// A 16 x 16 icon whose colour pixels are `bgra`; the mask is transparent in the left half.
HICON MakeIcon(uint32_t bgra) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = 16;
    bi.bmiHeader.biHeight = -16;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    for (int i = 0; i < 256; ++i) {
        static_cast<uint32_t*>(bits)[i] = bgra;
    }
    std::vector<uint8_t> mask_bits(16 * 2);  // rows of 16 bits, word-aligned to 2 bytes
    for (int y = 0; y < 16; ++y) {
        mask_bits[y * 2] = 0xFF;  // left 8 pixels transparent
    }
    HBITMAP mask = ::CreateBitmap(16, 16, 1, 1, mask_bits.data());
    ICONINFO ii{TRUE, 0, 0, mask, colour};
    HICON icon = ::CreateIconIndirect(&ii);
    ::DeleteObject(colour);
    ::DeleteObject(mask);
    return icon;
}

TEST(IconImage, AlphaFromTheIconOrItsMask) {
    const struct {
        uint32_t bgra;
        AlphaMode mode;
        int left_alpha;
        int right_alpha;
    } cases[] = {
        {0x000000FF, AlphaMode::kStraight, 0, 255},    // no alpha: the mask gives it
        {0x800000FF, AlphaMode::kOpaque, 0x80, 0x80},  // its own alpha everywhere
    };
    for (const auto& c : cases) {
        HICON icon = MakeIcon(c.bgra);
        ASSERT_NE(icon, nullptr);
        win::GdiObject bitmap(win::IconToBitmap(icon, 16));
        ::DestroyIcon(icon);
        ASSERT_TRUE(bitmap);
        const BitmapPixels px = ReadPixels(static_cast<HBITMAP>(bitmap.Get()));
        ASSERT_EQ(px.width, 16);
        EXPECT_EQ(px.bgra[4 * (8 * 16 + 2) + 3], c.left_alpha) << std::hex << c.bgra;
        EXPECT_EQ(px.bgra[4 * (8 * 16 + 12) + 3], c.right_alpha) << std::hex << c.bgra;
    }
    EXPECT_EQ(win::IconToBitmap(nullptr, 16), nullptr);
}

}  // namespace
}  // namespace kavo::preview
