// The result list's cache of row extras (icon, type name, creation date, attributes), for the
// rows near the view only: a fixed number of slots, each row in slot row % capacity, so the
// memory does not grow with the result count. The row worker writes it; the UI thread reads.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace kavo::gui {

struct RowExtras {
    int icon = -1;
    std::u16string type_name;
    std::u16string created;     // date text, empty when unknown
    std::u16string attributes;  // letters
};

class RowCache {
  public:
    explicit RowCache(size_t capacity = 2048) : slots_(capacity) {}

    // Every row pending; fills of an older generation are dropped.
    uint64_t Reset() {
        std::lock_guard<std::mutex> lock(mutex_);
        ++generation_;
        for (Slot& s : slots_) {
            s.row = -1;
        }
        return generation_;
    }
    uint64_t Generation() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return generation_;
    }
    bool Get(int32_t row, RowExtras* out) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const Slot& s = slots_[Index(row)];
        if (s.row != row) {
            return false;
        }
        if (out) {
            *out = s.extras;
        }
        return true;
    }
    bool Filled(int32_t row) const { return Get(row, nullptr); }
    // False when the generation is no longer current (the fill is dropped).
    bool Put(uint64_t generation, int32_t row, RowExtras extras) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (generation != generation_ || row < 0) {
            return false;
        }
        Slot& s = slots_[Index(row)];
        s.row = row;
        s.extras = std::move(extras);
        return true;
    }
    size_t Capacity() const { return slots_.size(); }

  private:
    struct Slot {
        int32_t row = -1;
        RowExtras extras;
    };
    size_t Index(int32_t row) const {
        return static_cast<size_t>(row < 0 ? 0 : row) % slots_.size();
    }

    mutable std::mutex mutex_;
    std::vector<Slot> slots_;
    uint64_t generation_ = 1;
};

}  // namespace kavo::gui
