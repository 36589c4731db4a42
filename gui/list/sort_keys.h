// Sorting by column header clicks: one key replaced or toggled, or with Ctrl a key added or
// moved to the end and toggled. Keys carry the column-table index in SortKey::column.
#pragma once

#include <vector>

#include "search/query.h"

namespace kavo::gui {

// False (and the keys unchanged) when the column cannot sort.
bool ApplyHeaderClick(std::vector<SortKey>& keys, int column_index, bool ctrl);

// Name ascending, the list's order before any click.
std::vector<SortKey> DefaultSortKeys();

// The sort term that puts these keys into a query ("/sort:name,-size"); empty for the
// default order.
std::u16string SortTermOfKeys(const std::vector<SortKey>& keys);

// The row's value differs from the previous row's under the last key: the group mark flips.
// marks[0] = 0, marks[i] = marks[i-1] ^ differs(i-1, i).
class GroupMarks {
  public:
    void Reset() {
        marks_.clear();
        marks_.shrink_to_fit();
    }
    // Marks up to `row`, computed on demand with `differs(previous_row, row)`.
    template <typename Differs>
    bool Mark(int row, Differs&& differs) {
        if (row < 0) {
            return false;
        }
        if (marks_.empty()) {
            marks_.push_back(0);
        }
        while (static_cast<int>(marks_.size()) <= row) {
            const int i = static_cast<int>(marks_.size());
            marks_.push_back(static_cast<uint8_t>(marks_.back() ^ (differs(i - 1, i) ? 1 : 0)));
        }
        return marks_[static_cast<size_t>(row)] != 0;
    }

  private:
    std::vector<uint8_t> marks_;
};

}  // namespace kavo::gui
