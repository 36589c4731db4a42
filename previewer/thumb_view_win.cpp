/*
 * Shows a file through its shell thumbnail. Load obtains an IShellItemImageFactory (version 6.1
 * and later, when shell32 exports the creator) or else an IExtractImage from the item's parent
 * folder. Paint asks that source for a bitmap only when the client size differs from made_for_.
 * When the result is a placeholder and the file has a known image extension, DecodeImageFile
 * decodes the file with GDI+ instead. Each new bitmap gets an alpha mode, and DrawThumbnail draws
 * it in that mode; when no bitmap was made, Paint writes a message with the path.
 */
#include "previewer/thumb_view_win.h"

#include <gdiplus.h>
#include <shlobj.h>

#include <cstdio>

#include "platform/system.h"
#include "platform/wide_win.h"
#include "previewer/texts.h"

namespace kavo::preview {

using win::W;

BitmapPixels ReadPixels(HBITMAP bitmap) {
    BitmapPixels out;
    BITMAP bm{};
    if (!::GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 || bm.bmHeight <= 0) {
        return out;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    // A negative height asks GetDIBits for top-down rows, so the first row of bgra is the top of
    // the image.
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    // The size is multiplied in size_t: a 1000 by 500 bitmap needs 2,000,000 bytes.
    out.bgra.resize(static_cast<size_t>(bm.bmWidth) * bm.bmHeight * 4);
    HDC dc = ::GetDC(nullptr);
    const int rows = ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), out.bgra.data(),
                                 &bi, DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    // A short copy counts as unreadable, so callers see width 0 instead of partly filled pixels.
    if (rows != bm.bmHeight) {
        return {};
    }
    out.width = bm.bmWidth;
    out.height = bm.bmHeight;
    return out;
}

void DrawThumbnail(HDC dc, HBITMAP bitmap, AlphaMode mode, const RECT& client) {
    BITMAP bm{};
    ::GetObjectW(bitmap, sizeof bm, &bm);
    const int cw = client.right - client.left;
    const int ch = client.bottom - client.top;
    // Blended pixels combine with what is already underneath, so the window colour is laid down
    // first; the opaque branch fills only the area its image leaves uncovered.
    if (mode != AlphaMode::kOpaque) {
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
    }
    if (mode == AlphaMode::kStraight) {
        const BitmapPixels px = ReadPixels(bitmap);
        if (px.width > 0) {
            // Wraps the copied pixels without another copy, with a stride of width * 4; the image
            // is drawn at its own size, not fitted to the client.
            Gdiplus::Bitmap argb(px.width, px.height, px.width * 4, PixelFormat32bppARGB,
                                 const_cast<BYTE*>(px.bgra.data()));
            Gdiplus::Graphics g(dc);
            g.DrawImage(&argb, client.left, client.top, px.width, px.height);
        }
        return;
    }
    HDC mem = ::CreateCompatibleDC(dc);
    const HGDIOBJ old = ::SelectObject(mem, bitmap);
    if (mode == AlphaMode::kPremultiplied) {
        // A constant alpha of 255 with AC_SRC_ALPHA blends by each pixel's own premultiplied
        // alpha, at the bitmap's own size.
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        ::AlphaBlend(dc, client.left, client.top, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth,
                     bm.bmHeight, blend);
    } else {
        const DrawSize size = FitInside(bm.bmWidth, bm.bmHeight, cw, ch);
        // The rest of the client area is not erased for this view: fill it here.
        const int saved = ::SaveDC(dc);
        ::ExcludeClipRect(dc, client.left, client.top, client.left + size.width,
                          client.top + size.height);
        ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
        ::RestoreDC(dc, saved);
        // HALFTONE needs the brush origin set after it is chosen; the previous stretch mode is put
        // back afterwards.
        const int old_mode = ::SetStretchBltMode(dc, HALFTONE);
        ::SetBrushOrgEx(dc, 0, 0, nullptr);
        ::StretchBlt(dc, client.left, client.top, size.width, size.height, mem, 0, 0, bm.bmWidth,
                     bm.bmHeight, SRCCOPY);
        ::SetStretchBltMode(dc, old_mode);
    }
    ::SelectObject(mem, old);
    ::DeleteDC(mem);
}

// A 0 by 0 bitmap also counts, as does a handle that GetObjectW cannot describe.
bool IsPlaceholder(HBITMAP bitmap) {
    BITMAP bm{};
    return bitmap == nullptr || !::GetObjectW(bitmap, sizeof bm, &bm) ||
           (bm.bmWidth <= 1 && bm.bmHeight <= 1);
}

HBITMAP DecodeImageFile(const std::u16string& path, SIZE area) {
    Gdiplus::Bitmap source(W(path));
    if (source.GetLastStatus() != Gdiplus::Ok) {
        return nullptr;
    }
    const DrawSize size = FitInside(static_cast<int>(source.GetWidth()),
                                    static_cast<int>(source.GetHeight()), area.cx, area.cy);
    if (size.width <= 0 || size.height <= 0) {
        return nullptr;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = size.width;
    bi.bmiHeader.biHeight = -size.height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP dib = ::CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (dib == nullptr) {
        return nullptr;
    }
    {
        // The GDI+ bitmap wraps the DIB section's own bits as premultiplied ARGB, so drawing fills
        // the returned bitmap directly; the block ends before the handle is returned, so the
        // Graphics and the wrapper are gone by then.
        Gdiplus::Bitmap target(size.width, size.height, size.width * 4, PixelFormat32bppPARGB,
                               static_cast<BYTE*>(bits));
        Gdiplus::Graphics g(&target);
        g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
        g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
        g.DrawImage(&source, 0, 0, size.width, size.height);
    }
    ::GdiFlush();
    return dib;
}

// Each extension is followed by a dot, so looking up an extension plus "." matches whole entries
// only: ".tif." is found, ".ti." is not.
std::u16string_view ImageExtensions() {
    return u".bmp.jpg.png.gif.jpeg.emf.wmf.ico.tif.tiff.";
}

void CThumbView::Load(const std::u16string& path) {
    path_ = path;
    using CreateItem = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
    // The creator is looked up at run time, so create_item is null where shell32 does not export
    // it.
    HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
    const auto create_item = reinterpret_cast<CreateItem>(
        reinterpret_cast<void*>(::GetProcAddress(shell, "SHCreateItemFromParsingName")));
    OSVERSIONINFOW v{};
    v.dwOSVersionInfoSize = sizeof v;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ::GetVersionExW(&v);
#pragma GCC diagnostic pop
    const bool seven = v.dwMajorVersion > 6 || (v.dwMajorVersion == 6 && v.dwMinorVersion >= 1);
    if (seven && create_item) {
        // The HRESULT is not checked, and the IExtractImage path below is not tried once this one
        // is taken.
        create_item(W(path), nullptr, IID_IShellItemImageFactory,
                    reinterpret_cast<void**>(factory_.Put()));
        return;
    }
    PIDLIST_ABSOLUTE pidl = nullptr;
    if (FAILED(::SHParseDisplayName(W(path), nullptr, &pidl, 0, nullptr))) {
        return;
    }
    win::ComPtr<IShellFolder> parent;
    PCUITEMID_CHILD child = nullptr;
    if (SUCCEEDED(::SHBindToParent(pidl, IID_IShellFolder, reinterpret_cast<void**>(parent.Put()),
                                   &child))) {
        // Asks the parent folder for an extractor for the one child item; child points into pidl,
        // so pidl is freed only after this call.
        parent->GetUIObjectOf(window_, 1, &child, IID_IExtractImage, nullptr,
                              reinterpret_cast<void**>(extract_.Put()));
    }
    ::CoTaskMemFree(pidl);
}

// Without a source, Paint draws nothing and the erase is the only drawing; with one, Paint itself
// fills whatever the image leaves uncovered.
bool CThumbView::WantsBackgroundErase() {
    return !factory_ && !extract_;
}

RECT CThumbView::Paint(HDC dc, const RECT& client) {
    // Each call gets its own number, so the opening and closing debug lines of one paint can be
    // paired.
    const int n = ++renders_;
    wchar_t line[64];
    std::swprintf(line, 64, L"CThumbView::Render[%d] { //", n);
    ::OutputDebugStringW((std::wstring(line) + W(path_) + L"\n").c_str());
    if (factory_ || extract_) {
        const SIZE size{client.right - client.left, client.bottom - client.top};
        // made_for_ starts at -1 by -1, so the first paint always builds a bitmap; later paints
        // build a new one only after a resize.
        if (size.cx != made_for_.cx || size.cy != made_for_.cy) {
            made_for_ = size;
            HBITMAP made = nullptr;
            if (factory_) {
                // SIIGBF_BIGGERSIZEOK lets the factory return a bitmap larger than size.
                factory_->GetImage(size, SIIGBF_BIGGERSIZEOK, &made);
            } else {
                wchar_t location[MAX_PATH] = L"";
                DWORD priority = 0;
                DWORD flags = IEIFLAG_ORIGSIZE | IEIFLAG_QUALITY;
                // Extract runs only after GetLocation succeeds; the request asks for the client
                // size at 24 bits per pixel.
                if (SUCCEEDED(
                        extract_->GetLocation(location, MAX_PATH, &priority, &size, 24, &flags))) {
                    extract_->Extract(&made);
                }
            }
            win::GdiObject shell_bitmap(made);
            // For example, "C:\a\photo.JPG" gives ".jpg", and ".jpg." is in ImageExtensions, so a
            // placeholder is replaced by a decode of the file at the client size.
            if (IsPlaceholder(made) && PlainExtension(path_) != u"" &&
                ImageExtensions().find(PlainExtension(path_) + u".") != std::u16string_view::npos) {
                // No thumbnail source for this image (a system without one hands back an
                // empty 1 x 1 bitmap): decode the image file itself.
                shell_bitmap.Reset(DecodeImageFile(path_, size));
                made = static_cast<HBITMAP>(shell_bitmap.Get());
            }
            bitmap_ = std::move(shell_bitmap);
            // failed_ is set only when neither the shell nor the decode gave a bitmap, which makes
            // Paint show the failure text.
            failed_ = made == nullptr;
            if (made) {
                const BitmapPixels px = ReadPixels(made);
                // IExtractImage output is always treated as opaque; factory output gets the mode
                // that ClassifyAlpha finds in its pixels.
                mode_ = extract_ ? AlphaMode::kOpaque
                                 : ClassifyAlpha(px.bgra.data(), px.bgra.size() / 4);
            }
        }
        if (bitmap_) {
            DrawThumbnail(dc, static_cast<HBITMAP>(bitmap_.Get()), mode_, client);
        } else if (failed_) {
            ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_WINDOW));
            // A new menu font for each failed paint; the old font is selected back before this one
            // is released.
            const win::GdiObject font = CreateMenuFont();
            const HGDIOBJ old = ::SelectObject(dc, font.Get());
            ::SetBkMode(dc, TRANSPARENT);
            const std::u16string text = Text(u"VIEW.FailedThumb") + path_;
            ::TextOutW(dc, 3, 3, W(text), static_cast<int>(text.size()));
            ::SelectObject(dc, old);
        }
    }
    std::swprintf(line, 64, L"CThumbView::Render[%d] }\n", n);
    ::OutputDebugStringW(line);
    return RECT{};
}

}  // namespace kavo::preview
