// Thumbnails of indexed files as PNG images in memory, for "/thumb.png". The web search
// service holds one renderer and calls it from one thread of its own; the Windows renderer
// asks the shell (thumbnail_renderer_win.cpp), and other builds have none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavo::web {

// The smallest and largest thumbnail edge in pixels (the ThumbnailSize setting's bounds).
constexpr int kMinThumbnailSize = 32;
constexpr int kMaxThumbnailSize = 256;

// What a renderer keeps set up on a thread while that thread renders (COM, GDI+). Made and
// destroyed on that thread.
class RenderThreadScope {
  public:
    virtual ~RenderThreadScope() = default;
};

class IThumbnailRenderer {
  public:
    virtual ~IThumbnailRenderer() = default;

    // Called once by a thread that is going to render, before its first RenderPng; the
    // thread keeps the result until it renders no more. nullptr: nothing to keep.
    virtual std::unique_ptr<RenderThreadScope> EnterThread() { return nullptr; }

    // The PNG bytes of the thumbnail of `path` (a whole local path; a folder's ends with
    // "\"), at most `size` x `size` pixels (`size` is clamped to the bounds above); the
    // file's icon when the file has no thumbnail. nullopt when nothing could be made.
    // Writes no file. May take long (the shell reads the file).
    virtual std::optional<std::vector<uint8_t>> RenderPng(const std::u16string& path, int size) = 0;
};

// The shell's renderer on Windows; nullptr in builds without one.
std::unique_ptr<IThumbnailRenderer> MakeShellThumbnailRenderer();

}  // namespace kavo::web
