// The shell's thumbnails as PNG bytes: the image factory of the file's shell item, else the
// file's large icon; encoded by GDI+ into a stream in memory.
#include "web/thumbnail_renderer.h"

#include <windows.h>

#include <gdiplus.h>
#include <objidl.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <algorithm>
#include <cstring>

#include "base/bitmap_alpha.h"
#include "platform/icon_image_win.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::web {

namespace {

using win::W;

struct IconTraits {
    using Type = HICON;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DestroyIcon(h); }
};
using IconHandle = win::UniqueHandle<IconTraits>;

// COM on this thread (apartment-threaded, without OLE1 DDE), undone by the owner when this
// call set it up or counted it.
class ComScope {
  public:
    ComScope()
        : hr_(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
    ~ComScope() {
        if (SUCCEEDED(hr_)) {
            ::CoUninitialize();
        }
    }
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    // A thread already in the multi-threaded apartment keeps it; the shell works there too.
    bool Usable() const { return SUCCEEDED(hr_) || hr_ == RPC_E_CHANGED_MODE; }

  private:
    HRESULT hr_;
};

// GDI+ for as long as the owner lives (startups are counted, each ended by its shutdown).
class GdiplusScope {
  public:
    GdiplusScope() {
        Gdiplus::GdiplusStartupInput input;
        ok_ = Gdiplus::GdiplusStartup(&token_, &input, nullptr) == Gdiplus::Ok;
    }
    ~GdiplusScope() {
        if (ok_) {
            Gdiplus::GdiplusShutdown(token_);
        }
    }
    GdiplusScope(const GdiplusScope&) = delete;
    GdiplusScope& operator=(const GdiplusScope&) = delete;
    bool Ok() const { return ok_; }

  private:
    ULONG_PTR token_ = 0;
    bool ok_ = false;
};

// Kept by the rendering thread, so that each render only counts COM and GDI+ up and down
// instead of setting them up and tearing them down (and unloading the shell's handlers).
class ShellThreadScope final : public RenderThreadScope {
    ComScope com_;
    GdiplusScope gdiplus_;
};

// 32-bit top-down BGRA pixels.
struct Pixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
};

std::optional<Pixels> ReadPixels(HBITMAP bitmap) {
    BITMAP bm{};
    if (bitmap == nullptr || !::GetObjectW(bitmap, sizeof bm, &bm) || bm.bmWidth <= 0 ||
        bm.bmHeight <= 0 || bm.bmWidth > 4096 || bm.bmHeight > 4096) {
        return std::nullopt;
    }
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = bm.bmWidth;
    bi.bmiHeader.biHeight = -bm.bmHeight;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    Pixels px;
    px.bgra.resize(static_cast<size_t>(bm.bmWidth) * static_cast<size_t>(bm.bmHeight) * 4);
    HDC dc = ::GetDC(nullptr);
    if (dc == nullptr) {
        return std::nullopt;
    }
    const int rows = ::GetDIBits(dc, bitmap, 0, static_cast<UINT>(bm.bmHeight), px.bgra.data(), &bi,
                                 DIB_RGB_COLORS);
    ::ReleaseDC(nullptr, dc);
    if (rows != bm.bmHeight) {
        return std::nullopt;
    }
    px.width = bm.bmWidth;
    px.height = bm.bmHeight;
    return px;
}

// The shell's thumbnail of `path` (Windows Vista and later), never an icon in its place.
std::optional<Pixels> ShellThumbnail(const std::u16string& path, int size) {
    // Looked up at run time: the program also starts on systems without it.
    using CreateItem = HRESULT(WINAPI*)(PCWSTR, IBindCtx*, REFIID, void**);
    HMODULE shell = ::GetModuleHandleW(L"shell32.dll");
    const auto create_item = shell ? reinterpret_cast<CreateItem>(reinterpret_cast<void*>(
                                         ::GetProcAddress(shell, "SHCreateItemFromParsingName")))
                                   : nullptr;
    if (create_item == nullptr) {
        return std::nullopt;
    }
    win::ComPtr<IShellItemImageFactory> factory;
    if (FAILED(create_item(W(path), nullptr, IID_IShellItemImageFactory,
                           reinterpret_cast<void**>(factory.Put()))) ||
        !factory) {
        return std::nullopt;
    }
    HBITMAP made = nullptr;
    if (FAILED(factory->GetImage(SIZE{size, size}, SIIGBF_THUMBNAILONLY, &made))) {
        if (made != nullptr) {
            ::DeleteObject(made);
        }
        return std::nullopt;
    }
    const win::GdiObject owner(made);
    std::optional<Pixels> px = ReadPixels(made);
    // A 1 x 1 image is no thumbnail (what a system without thumbnail handlers answers): the
    // icon shows the file instead.
    if (px && (px->width <= 1 || px->height <= 1)) {
        return std::nullopt;
    }
    return px;
}

// The file's large icon, with alpha from its mask when the icon has none.
std::optional<Pixels> IconPixels(const std::u16string& path) {
    SHFILEINFOW info{};
    if (!::SHGetFileInfoW(W(path), FILE_ATTRIBUTE_NORMAL, &info, sizeof info,
                          SHGFI_ICON | SHGFI_LARGEICON)) {
        return std::nullopt;
    }
    const IconHandle icon(info.hIcon);
    if (!icon) {
        return std::nullopt;
    }
    int edge = ::GetSystemMetrics(SM_CXICON);
    if (edge <= 0) {
        edge = 32;
    }
    const win::GdiObject bitmap(win::IconToBitmap(icon.Get(), edge));
    if (!bitmap) {
        return std::nullopt;
    }
    return ReadPixels(static_cast<HBITMAP>(bitmap.Get()));
}

std::optional<CLSID> PngEncoder() {
    UINT count = 0;
    UINT bytes = 0;
    if (Gdiplus::GetImageEncodersSize(&count, &bytes) != Gdiplus::Ok || count == 0 ||
        bytes < count * sizeof(Gdiplus::ImageCodecInfo)) {
        return std::nullopt;
    }
    // The codec records, then the texts they point to, in one block.
    std::vector<Gdiplus::ImageCodecInfo> block((bytes + sizeof(Gdiplus::ImageCodecInfo) - 1) /
                                               sizeof(Gdiplus::ImageCodecInfo));
    if (Gdiplus::GetImageEncoders(count, bytes, block.data()) != Gdiplus::Ok) {
        return std::nullopt;
    }
    for (UINT i = 0; i < count; ++i) {
        if (block[i].MimeType != nullptr && std::wcscmp(block[i].MimeType, L"image/png") == 0) {
            return block[i].Clsid;
        }
    }
    return std::nullopt;
}

// The pixels as PNG, their alpha read as the shell made it: none, premultiplied or straight.
std::optional<std::vector<uint8_t>> EncodePng(Pixels& px) {
    const AlphaMode mode = ClassifyAlpha(px.bgra.data(), px.bgra.size() / 4);
    if (mode == AlphaMode::kOpaque) {
        for (size_t i = 3; i < px.bgra.size(); i += 4) {
            px.bgra[i] = 0xFF;
        }
    }
    const std::optional<CLSID> encoder = PngEncoder();
    if (!encoder) {
        return std::nullopt;
    }
    win::ComPtr<IStream> stream;
    if (FAILED(::CreateStreamOnHGlobal(nullptr, /*fDeleteOnRelease=*/TRUE, stream.Put())) ||
        !stream) {
        return std::nullopt;
    }
    {
        Gdiplus::Bitmap bitmap(
            px.width, px.height, px.width * 4,
            mode == AlphaMode::kPremultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB,
            px.bgra.data());
        if (bitmap.GetLastStatus() != Gdiplus::Ok ||
            bitmap.Save(stream.Get(), &*encoder, nullptr) != Gdiplus::Ok) {
            return std::nullopt;
        }
    }
    STATSTG stat{};
    HGLOBAL memory = nullptr;
    if (FAILED(stream->Stat(&stat, STATFLAG_NONAME)) ||
        FAILED(::GetHGlobalFromStream(stream.Get(), &memory)) || memory == nullptr ||
        stat.cbSize.QuadPart == 0 || stat.cbSize.QuadPart > ::GlobalSize(memory)) {
        return std::nullopt;
    }
    const void* bytes = ::GlobalLock(memory);
    if (bytes == nullptr) {
        return std::nullopt;
    }
    const auto* begin = static_cast<const uint8_t*>(bytes);
    std::vector<uint8_t> png(begin, begin + static_cast<size_t>(stat.cbSize.QuadPart));
    ::GlobalUnlock(memory);
    return png;
}

class ShellThumbnailRenderer final : public IThumbnailRenderer {
  public:
    std::unique_ptr<RenderThreadScope> EnterThread() override {
        return std::make_unique<ShellThreadScope>();
    }

    std::optional<std::vector<uint8_t>> RenderPng(const std::u16string& path, int size) override {
        // Network and device paths never reach the shell (the service refuses them first).
        if (path.empty() || path.starts_with(u"\\\\")) {
            return std::nullopt;
        }
        size = std::clamp(size, kMinThumbnailSize, kMaxThumbnailSize);
        const ComScope com;
        if (!com.Usable()) {
            return std::nullopt;
        }
        const GdiplusScope gdiplus;
        if (!gdiplus.Ok()) {
            return std::nullopt;
        }
        // A folder comes with its final backslash, which only a drive root keeps.
        std::u16string parse = path;
        if (parse.size() > 3 && parse.back() == u'\\') {
            parse.pop_back();
        }
        std::optional<Pixels> px = ShellThumbnail(parse, size);
        if (!px) {
            px = IconPixels(parse);
        }
        if (!px) {
            return std::nullopt;
        }
        return EncodePng(*px);
    }
};

}  // namespace

std::unique_ptr<IThumbnailRenderer> MakeShellThumbnailRenderer() {
    return std::make_unique<ShellThumbnailRenderer>();
}

}  // namespace kavo::web
