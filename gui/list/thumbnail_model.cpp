/*
 * Holds the window-free parts of thumbnail drawing and the queue between the list's thread and the
 * loader. One mutex guards the queue's state. Tasks carry the generation they were taken in, and
 * Clear bumps it, so work begun for an older result is dropped.
 */
#include "gui/list/thumbnail_model.h"

#include <algorithm>
#include <utility>

#include "base/bitmap_alpha.h"

namespace kavo::gui {

ThumbnailState ClassifyThumbnail(std::span<const uint8_t> bgra) {
    switch (ClassifyAlpha(bgra.data(), bgra.size() / 4)) {
        case AlphaMode::kPremultiplied:
            return ThumbnailState::kPremultiplied;
        case AlphaMode::kStraight:
            return ThumbnailState::kStraightAlpha;
        case AlphaMode::kOpaque:
            break;
    }
    return ThumbnailState::kOpaque;
}

CellPoint ThumbnailPosition(const CellRect& cell,
                            int thumbnail_size,
                            int width,
                            int height,
                            int icon_size) {
    CellPoint p;
    // Example: S 48, width 40 and a cell left of 10 give x = 10 + 4 + 9 / 2 = 18.
    p.x = cell.left + 4 + (thumbnail_size - width + 1) / 2;
    p.y = cell.top + 1 + (thumbnail_size - height + 2) / 2;
    // Example: S 48, an icon of 32 and a cell top of 0 give y = 1 + 18 / 2 = 10, then 8.
    if (height == icon_size && p.y >= cell.top) {
        p.y -= 2;
    }
    if (p.y + height > cell.bottom) {
        p.y = cell.bottom - height;
    }
    return p;
}

ThumbnailQueue::ThumbnailQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

bool ThumbnailQueue::Want(int32_t row, std::u16string path) {
    {
        std::lock_guard<std::mutex> g(mutex_);
        // Rows in hand or made but not yet taken are refused, so a row is not queued again while
        // its thumbnail is pending.
        if (closed_ || row < 0 || row == in_hand_ ||
            std::any_of(made_.begin(), made_.end(),
                        [row](const ThumbnailResult& r) { return r.row == row; })) {
            return false;
        }
        // A waiting row takes the newer path and is spliced to the front; the map's iterator stays
        // valid because splicing moves no list nodes.
        if (const auto it = waiting_rows_.find(row); it != waiting_rows_.end()) {
            it->second->path = std::move(path);
            waiting_.splice(waiting_.begin(), waiting_, it->second);
        } else {
            waiting_.push_front({row, std::move(path)});
            waiting_rows_[row] = waiting_.begin();
            if (waiting_.size() > capacity_) {
                waiting_rows_.erase(waiting_.back().row);
                waiting_.pop_back();
            }
        }
    }
    wake_.notify_one();
    return true;
}

void ThumbnailQueue::Clear() {
    std::lock_guard<std::mutex> g(mutex_);
    ++generation_;
    waiting_.clear();
    waiting_rows_.clear();
    // Forgetting the row in hand lets it be wanted again at once; the loader's old task still
    // ends, and Made then drops it by its generation.
    in_hand_ = -1;
    made_.clear();
}

std::vector<ThumbnailResult> ThumbnailQueue::TakeMade() {
    std::lock_guard<std::mutex> g(mutex_);
    return std::exchange(made_, {});
}

void ThumbnailQueue::Close() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        closed_ = true;
        waiting_.clear();
        waiting_rows_.clear();
        made_.clear();
    }
    wake_.notify_all();
}

std::optional<ThumbnailTask> ThumbnailQueue::Next() {
    std::unique_lock<std::mutex> g(mutex_);
    wake_.wait(g, [this] { return closed_ || !waiting_.empty(); });
    if (closed_) {
        return std::nullopt;
    }
    Entry e = std::move(waiting_.front());
    waiting_.pop_front();
    waiting_rows_.erase(e.row);
    in_hand_ = e.row;
    // The task keeps the current generation so that Made can tell whether a Clear came in between.
    return ThumbnailTask{e.row, std::move(e.path), generation_};
}

bool ThumbnailQueue::Made(const ThumbnailTask& task, ThumbnailPixels pixels) {
    std::lock_guard<std::mutex> g(mutex_);
    if (closed_ || task.generation != generation_) {
        return false;
    }
    if (in_hand_ == task.row) {
        in_hand_ = -1;
    }
    // Only the first result after a TakeMade asks for a notification, so one message collects a
    // burst of results.
    const bool tell = made_.empty();
    made_.push_back({task.row, std::move(pixels)});
    return tell;
}

size_t ThumbnailQueue::WaitingCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return waiting_.size();
}

bool ThumbnailQueue::Closed() const {
    std::lock_guard<std::mutex> g(mutex_);
    return closed_;
}

}  // namespace kavo::gui
