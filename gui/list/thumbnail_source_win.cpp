/*
 * Asks the shell for a file's thumbnail and copies it out as 32-bit top-down pixels; every failing
 * step returns the empty ThumbnailPixels, and only a full copy fills it.
 */
#include "gui/list/thumbnail_source_win.h"

#include <windows.h>

#include <shobjidl.h>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

ThumbnailPixels ShellThumbnailPixels(const std::u16string& path, int size) {
    ThumbnailPixels out;
    using CreateItemFn = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
    // The lookup runs once, on the first call, as static initialisation; if shell32 lacks the
    // export, every call returns empty.
    static const auto create_item = reinterpret_cast<CreateItemFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"shell32.dll"), "SHCreateItemFromParsingName")));
    if (!create_item) {
        return out;
    }
    win::ComPtr<IShellItemImageFactory> factory;
    if (FAILED(create_item(win::W(path), nullptr, IID_IShellItemImageFactory,
                           reinterpret_cast<void**>(factory.Put()))) ||
        !factory) {
        return out;
    }
    HBITMAP bitmap = nullptr;
    // SIIGBF_THUMBNAILONLY keeps the shell from answering with an icon in place of a thumbnail.
    if (FAILED(factory->GetImage(SIZE{size, size}, SIIGBF_THUMBNAILONLY, &bitmap)) || !bitmap) {
        return out;
    }
    // Owns the bitmap from here on, so each return below frees it.
    win::GdiObject owned(bitmap);
    BITMAP bm = {};
    GetObjectW(bitmap, sizeof bm, &bm);
    // A 1 x 1 image is no thumbnail (what a system without thumbnails answers).
    if (bm.bmWidth <= 1 || bm.bmHeight <= 1 || bm.bmWidth > 4096 || bm.bmHeight > 4096) {
        return out;
    }
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;  // top-down
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // With both sides capped at 4096, this buffer is at most 4096 × 4096 × 4 bytes, 64 MiB.
    std::vector<uint8_t> pixels(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
    HDC dc = GetDC(nullptr);
    const int lines = GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), pixels.data(), &bi,
                                DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    // GetDIBits answers the number of scan lines it copied; fewer than the height, or 0 on
    // failure, gives no thumbnail.
    if (lines != bm.bmHeight) {
        return out;
    }
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    out.bgra = std::move(pixels);
    return out;
}

}  // namespace kavo::gui
