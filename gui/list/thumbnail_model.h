// The result list's thumbnails without the window: how a row's bitmap is drawn (the reading
// of its alpha and its place in the cell), and the queue between the list and its thumbnail
// loader thread.
//
// The loader never waits for the list: the list hands each row's path over with the row
// (Want), the loader takes rows (Next) and leaves the pixels it made in the queue (Made), and
// the list collects them (TakeMade) when told. So the list may stop the loader at any time:
// Close, then join its thread; the join ends once the loader has finished the row in hand.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace kavo::gui {

// What a row shows in thumbnails mode.
enum class ThumbnailState : uint8_t {
    kNotRequested = 0,
    kIconOnly = 1,       // no thumbnail: the row's system icon
    kOpaque = 2,         // draw the colour bytes as they are
    kPremultiplied = 3,  // alpha-blend
    kStraightAlpha = 4,  // draw as a 32-bit ARGB bitmap
    kUnclassified = 5,   // a bitmap not yet drawn: classify it first
};

// How a 32-bit BGRA bitmap (4 bytes a pixel, blue first; bytes after the last whole pixel
// are not looked at) is drawn, by the alpha byte of every pixel: when some are 0 and others
// not, kPremultiplied when no pixel has an alpha below one of its colour bytes, otherwise
// kStraightAlpha; when all are 0, or none is (an empty bitmap too), kOpaque.
ThumbnailState ClassifyThumbnail(std::span<const uint8_t> bgra);

struct CellRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};
struct CellPoint {
    int x = 0;
    int y = 0;
    bool operator==(const CellPoint&) const = default;
};

// The top-left corner of a `width` x `height` bitmap (or of the icon, `icon_size` square) in
// the list cell `cell`, for thumbnails of `thumbnail_size` (S) pixels:
// x = left + 4 + (S - width + 1) / 2, y = top + 1 + (S - height + 2) / 2; an image as tall as
// the icon and not above the cell moves up 2 pixels; one that would pass the cell's bottom
// ends there. Divisions truncate toward 0.
CellPoint ThumbnailPosition(const CellRect& cell,
                            int thumbnail_size,
                            int width,
                            int height,
                            int icon_size);

// A made thumbnail: top-down 32-bit BGRA pixels, width x height x 4 bytes. Empty when the
// row has no thumbnail (it shows its icon).
struct ThumbnailPixels {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;
    bool Empty() const { return width <= 0 || height <= 0 || bgra.empty(); }
};

// A row for the loader: the path to make the thumbnail of (folder path, "\", name).
struct ThumbnailTask {
    int32_t row = -1;
    std::u16string path;
    uint64_t generation = 0;  // the result it belongs to
};

struct ThumbnailResult {
    int32_t row = -1;
    ThumbnailPixels pixels;
};

// Thread-safe. The list's thread calls Want, Clear, TakeMade and Close; the loader's thread
// Next and Made.
class ThumbnailQueue {
  public:
    // Rows waiting at most; past it the oldest waiting row is dropped.
    static constexpr size_t kDefaultCapacity = 512;

    explicit ThumbnailQueue(size_t capacity = kDefaultCapacity);
    ThumbnailQueue(const ThumbnailQueue&) = delete;
    ThumbnailQueue& operator=(const ThumbnailQueue&) = delete;

    // --- the list's thread -------------------------------------------------------------------
    // A row was drawn without its thumbnail: it goes first (the rows drawn last are the ones
    // in view), moving there when it waits already, and the loader wakes. A row the loader is
    // making, or has made and the list has not taken, is not added again. A row dropped for
    // the capacity is simply asked for again when it is drawn again, so the list should call
    // Want at every drawing of a row that has no thumbnail yet. False when not added (closed,
    // a negative row, or made or being made).
    bool Want(int32_t row, std::u16string path);
    // A new result, or the database reloaded: rows waiting and rows made but not taken are
    // dropped, and so is the row being made when it ends.
    void Clear();
    // The thumbnails made for the current result since the last call, in the order made.
    std::vector<ThumbnailResult> TakeMade();
    // The list goes: Next returns nullopt from now on (at once when the loader waits), Want
    // and Made drop what they are given. Then join the loader's thread.
    void Close();

    // --- the loader's thread -----------------------------------------------------------------
    // Waits for a wanted row and takes it; nullopt once closed: the loader ends.
    std::optional<ThumbnailTask> Next();
    // The thumbnail of `task` (empty pixels: none). True when the list should be told (the
    // first thumbnail since its last TakeMade); false when it is told already, or when the
    // thumbnail was dropped (closed, or the result changed since the task was taken).
    bool Made(const ThumbnailTask& task, ThumbnailPixels pixels);

    size_t WaitingCount() const;
    bool Closed() const;

  private:
    struct Entry {
        int32_t row;
        std::u16string path;
    };

    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool closed_ = false;
    uint64_t generation_ = 1;
    std::list<Entry> waiting_;  // newest first
    std::unordered_map<int32_t, std::list<Entry>::iterator> waiting_rows_;
    int32_t in_hand_ = -1;  // the row being made, of generation_
    std::vector<ThumbnailResult> made_;
};

}  // namespace kavo::gui
