/*
 * Renders an icon into a 32-bit top-down DIB section and fills in its alpha. It draws only the
 * icon's colour image. It then scales the icon's AND mask into a 1-bit DIB and reads those bits
 * into a buffer. If the icon's colour bitmap carries no alpha of its own, every alpha byte is
 * cleared and AlphaFromMask derives them from the mask bits. HasOwnAlpha makes that choice by
 * reading back the colour bitmap.
 */
#include "platform/icon_image_win.h"

#include <vector>

#include "base/bitmap_alpha.h"

namespace kavo::win {

namespace {

// True when the icon's colour image is 32-bit with some alpha byte set.
bool HasOwnAlpha(HICON icon) {
    // GetIconInfo gives copies of the icon's bitmaps that the caller must delete; both are deleted
    // below once the call has succeeded.
    ICONINFO ii{};
    if (!::GetIconInfo(icon, &ii)) {
        return false;
    }
    bool has = false;
    BITMAP bm{};
    if (ii.hbmColor && ::GetObjectW(ii.hbmColor, sizeof bm, &bm) && bm.bmBitsPixel == 32) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = bm.bmWidth;
        // The negative height asks for top-down rows.
        bi.bmiHeader.biHeight = -bm.bmHeight;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        std::vector<uint8_t> px(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
        HDC dc = ::GetDC(nullptr);
        if (::GetDIBits(dc, ii.hbmColor, 0, static_cast<UINT>(bm.bmHeight), px.data(), &bi,
                        DIB_RGB_COLORS)) {
            // Checks byte 3 of each 4-byte pixel, the alpha byte, and stops at the first one that
            // is nonzero.
            for (size_t i = 3; i < px.size() && !has; i += 4) {
                has = px[i] != 0;
            }
        }
        ::ReleaseDC(nullptr, dc);
    }
    if (ii.hbmColor) {
        ::DeleteObject(ii.hbmColor);
    }
    if (ii.hbmMask) {
        ::DeleteObject(ii.hbmMask);
    }
    return has;
}

}  // namespace

// DI_IMAGE draws the colour image without applying the mask; transparency is carried only in the
// alpha bytes.
HBITMAP IconToBitmap(HICON icon, int size) {
    if (icon == nullptr || size <= 0) {
        return nullptr;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size;
    bi.bmiHeader.biHeight = -size;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) {
        return nullptr;
    }
    HDC dc = ::CreateCompatibleDC(nullptr);
    const HGDIOBJ old = ::SelectObject(dc, dib);
    const bool drawn = ::DrawIconEx(dc, 0, 0, icon, size, size, 0, nullptr, DI_IMAGE) != 0;
    // The mask, one bit a pixel in rows of whole 32-bit words.
    const size_t stride = ((static_cast<size_t>(size) + 31) / 32) * 4;
    std::vector<uint8_t> mask(stride * size, 0);
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[2];
    } mono{};
    mono.header.biSize = sizeof mono.header;
    mono.header.biWidth = size;
    mono.header.biHeight = -size;
    mono.header.biPlanes = 1;
    mono.header.biBitCount = 1;
    mono.header.biCompression = BI_RGB;
    mono.colours[1] = RGBQUAD{255, 255, 255, 0};  // bit 1: white, transparent
    HBITMAP mask_bitmap = ::CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&mono),
                                             DIB_RGB_COLORS, nullptr, nullptr, 0);
    if (mask_bitmap) {
        HDC mask_dc = ::CreateCompatibleDC(nullptr);
        // The mask DIB is deselected before GetDIBits reads it, and the GDI flush below completes
        // drawing before the colour bits are touched.
        const HGDIOBJ old_mask = ::SelectObject(mask_dc, mask_bitmap);
        // The icon's AND mask, scaled to the size (a monochrome icon keeps its AND mask in
        // the upper half of a bitmap twice as tall).
        ICONINFO ii{};
        if (::GetIconInfo(icon, &ii)) {
            BITMAP bm{};
            ::GetObjectW(ii.hbmMask, sizeof bm, &bm);
            const int and_height = ii.hbmColor ? bm.bmHeight : bm.bmHeight / 2;
            HDC src = ::CreateCompatibleDC(nullptr);
            const HGDIOBJ old_src = ::SelectObject(src, ii.hbmMask);
            ::StretchBlt(mask_dc, 0, 0, size, size, src, 0, 0, bm.bmWidth, and_height, SRCCOPY);
            ::SelectObject(src, old_src);
            ::DeleteDC(src);
            ::DeleteObject(ii.hbmMask);
            if (ii.hbmColor) {
                ::DeleteObject(ii.hbmColor);
            }
        }
        ::SelectObject(mask_dc, old_mask);
        ::GetDIBits(mask_dc, mask_bitmap, 0, static_cast<UINT>(size), mask.data(),
                    reinterpret_cast<BITMAPINFO*>(&mono), DIB_RGB_COLORS);
        ::DeleteDC(mask_dc);
        ::DeleteObject(mask_bitmap);
    }
    ::GdiFlush();
    ::SelectObject(dc, old);
    ::DeleteDC(dc);
    // The DIB is freed only after the DCs have let go of it.
    if (!drawn) {
        ::DeleteObject(dib);
        return nullptr;
    }
    if (!HasOwnAlpha(icon)) {
        // Drawing may have set the alpha bytes; only the mask tells what is transparent.
        auto* px = static_cast<uint8_t*>(bits);
        for (size_t i = 0; i < static_cast<size_t>(size) * size; ++i) {
            px[4 * i + 3] = 0;
        }
        AlphaFromMask(px, size, size, mask.data(), stride);
    }
    return dib;
}

}  // namespace kavo::win
