// Drawing shell bitmaps: the alpha handling on bitmaps made here, since a thumbnail source
// is not always there (Wine has none), and the image-file decoding used without one.
#include <windows.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include "previewer/thumb_view_win.h"
#include "tests/previewer/test_files.h"
#include "tests/support/test_support.h"

namespace kavo::preview {
namespace {

class Gdip {
  public:
    Gdip() {
        Gdiplus::GdiplusStartupInput in;
        Gdiplus::GdiplusStartup(&token_, &in, nullptr);
    }
    ~Gdip() { Gdiplus::GdiplusShutdown(token_); }

  private:
    ULONG_PTR token_ = 0;
};

// A 32-bit top-down bitmap of `w` x `h` pixels, every pixel `bgra`, the top-left one `corner`.
HBITMAP MakeBitmap(int w, int h, uint32_t bgra, uint32_t corner) {
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = w;
    bi.bmiHeader.biHeight = -h;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP b = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    auto* px = static_cast<uint32_t*>(bits);
    for (int i = 0; i < w * h; ++i) {
        px[i] = bgra;
    }
    px[0] = corner;
    return b;
}

// Draws into a white 64 x 64 canvas and reads back the pixel at (x, y) as 0xRRGGBB.
uint32_t DrawnPixel(HBITMAP bitmap, AlphaMode mode, int x, int y) {
    HDC screen = ::GetDC(nullptr);
    HDC mem = ::CreateCompatibleDC(screen);
    HBITMAP canvas = ::CreateCompatibleBitmap(screen, 64, 64);
    const HGDIOBJ old = ::SelectObject(mem, canvas);
    RECT client{0, 0, 64, 64};
    ::FillRect(mem, &client, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    DrawThumbnail(mem, bitmap, mode, client);
    const COLORREF c = ::GetPixel(mem, x, y);
    ::SelectObject(mem, old);
    ::DeleteObject(canvas);
    ::DeleteDC(mem);
    ::ReleaseDC(nullptr, screen);
    return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

bool Near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16}) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > 3 || d < -3) {
            return false;
        }
    }
    return true;
}

TEST(ThumbDraw, AlphaModesOnMadeBitmaps) {
    Gdip gdip;
    // Half-transparent pure red (alpha 128), with one fully transparent pixel.
    HBITMAP straight = MakeBitmap(16, 16, 0x80FF0000, 0x00000000);
    HBITMAP premultiplied = MakeBitmap(16, 16, 0x80800000, 0x00000000);
    HBITMAP opaque = MakeBitmap(16, 16, 0x00FF0000, 0x00FF0000);
    for (HBITMAP b : {straight, premultiplied, opaque}) {
        const BitmapPixels px = ReadPixels(b);
        ASSERT_EQ(px.width, 16);
        ASSERT_EQ(px.bgra.size(), 16u * 16 * 4);
    }
    auto classify = [](HBITMAP b) {
        const BitmapPixels px = ReadPixels(b);
        return ClassifyAlpha(px.bgra.data(), px.bgra.size() / 4);
    };
    EXPECT_EQ(classify(straight), AlphaMode::kStraight);
    EXPECT_EQ(classify(premultiplied), AlphaMode::kPremultiplied);
    EXPECT_EQ(classify(opaque), AlphaMode::kOpaque);
    // Either way half red over white is pink; outside the bitmap the window colour shows.
    EXPECT_TRUE(Near(DrawnPixel(straight, AlphaMode::kStraight, 8, 8), 0xFF7F7F))
        << std::hex << DrawnPixel(straight, AlphaMode::kStraight, 8, 8);
    EXPECT_TRUE(Near(DrawnPixel(premultiplied, AlphaMode::kPremultiplied, 8, 8), 0xFF7F7F))
        << std::hex << DrawnPixel(premultiplied, AlphaMode::kPremultiplied, 8, 8);
    EXPECT_TRUE(Near(DrawnPixel(straight, AlphaMode::kStraight, 0, 0), 0xFFFFFF));
    EXPECT_TRUE(Near(DrawnPixel(opaque, AlphaMode::kOpaque, 8, 8), 0xFF0000));
    const uint32_t window = ::GetSysColor(COLOR_WINDOW);
    const uint32_t window_rgb =
        (GetRValue(window) << 16) | (GetGValue(window) << 8) | GetBValue(window);
    EXPECT_TRUE(Near(DrawnPixel(opaque, AlphaMode::kOpaque, 40, 40), window_rgb));
    for (HBITMAP b : {straight, premultiplied, opaque}) {
        ::DeleteObject(b);
    }
}

TEST(ThumbDraw, LargeBitmapsAreScaledDownToFit) {
    Gdip gdip;
    HBITMAP wide = MakeBitmap(256, 128, 0x000000FF, 0x000000FF);  // blue
    // 256 x 128 into 64 x 64: drawn 64 x 32, so (10, 20) is blue and (10, 40) is not.
    EXPECT_TRUE(Near(DrawnPixel(wide, AlphaMode::kOpaque, 10, 20), 0x0000FF));
    EXPECT_FALSE(Near(DrawnPixel(wide, AlphaMode::kOpaque, 10, 40), 0x0000FF));
    ::DeleteObject(wide);
}

TEST(ThumbDraw, ImageFilesDecodeScaledAndPremultiplied) {
    Gdip gdip;
    test::TempFolder dir;
    // A 4 x 2 BMP of 24-bit pixels.
    std::string bmp = std::string("BM") + std::string(4, '\0') + std::string(4, '\0') +
                      std::string("\x36\0\0\0", 4) + std::string("\x28\0\0\0", 4) +
                      std::string("\x04\0\0\0", 4) + std::string("\x02\0\0\0", 4) +
                      std::string("\x01\0\x18\0", 4) + std::string(24, '\0');
    bmp += std::string(24, '\x40');
    test_files::Write(dir.File(u"small.bmp"), bmp);
    win::GdiObject decoded(DecodeImageFile(dir.File(u"small.bmp"), SIZE{100, 100}));
    ASSERT_TRUE(decoded);
    const BitmapPixels px = ReadPixels(static_cast<HBITMAP>(decoded.Get()));
    EXPECT_EQ(px.width, 4);
    EXPECT_EQ(px.height, 2);
    EXPECT_EQ(ClassifyAlpha(px.bgra.data(), px.bgra.size() / 4), AlphaMode::kOpaque);
    win::GdiObject fitted(DecodeImageFile(dir.File(u"small.bmp"), SIZE{2, 2}));
    ASSERT_TRUE(fitted);
    EXPECT_EQ(ReadPixels(static_cast<HBITMAP>(fitted.Get())).width, 2);
    EXPECT_EQ(DecodeImageFile(dir.File(u"missing.bmp"), SIZE{10, 10}), nullptr);
    EXPECT_TRUE(IsPlaceholder(nullptr));
}

}  // namespace
}  // namespace kavo::preview
