// CThumbView: an image or video shown by its shell thumbnail, made at the client size and
// made again only when that size changes.
#pragma once

#include <windows.h>

#include <shobjidl.h>

#include "base/bitmap_alpha.h"
#include "previewer/views_win.h"

namespace kavo::preview {

// A 32-bit top-down copy of a bitmap's pixels (BGRA), empty when it cannot be read.
struct BitmapPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};
BitmapPixels ReadPixels(HBITMAP bitmap);

// Draws `bitmap` at the top left of `client` in the given mode: opaque bitmaps scaled down
// (HALFTONE) to fit when larger, premultiplied ones alpha-blended and straight ones drawn as
// ARGB through GDI+, both over the window colour.
void DrawThumbnail(HDC dc, HBITMAP bitmap, AlphaMode mode, const RECT& client);

// True for no bitmap or a 1 x 1 one, which a system without a thumbnail source hands back.
bool IsPlaceholder(HBITMAP bitmap);
// The image file decoded by GDI+ into a 32-bit premultiplied bitmap, scaled down to fit
// `area`; nullptr when GDI+ cannot read it.
HBITMAP DecodeImageFile(const std::u16string& path, SIZE area);
// The extensions of image files, as ".bmp.jpg." and so on.
std::u16string_view ImageExtensions();

class CThumbView : public CBaseView {
  public:
    explicit CThumbView(HWND window) : window_(window) {}
    void Load(const std::u16string& path) override;
    bool WantsBackgroundErase() override;
    RECT Paint(HDC dc, const RECT& client) override;

  private:
    HWND window_;
    win::ComPtr<IShellItemImageFactory> factory_;  // Windows 7 and later
    win::ComPtr<IExtractImage> extract_;           // earlier systems
    win::GdiObject bitmap_;
    SIZE made_for_{-1, -1};
    AlphaMode mode_ = AlphaMode::kOpaque;
    bool failed_ = false;
    int renders_ = 0;
};

}  // namespace kavo::preview
