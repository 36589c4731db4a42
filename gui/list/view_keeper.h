// Keeps what the user sees of the list across a swap of the database under it (a live
// hand-over renumbers every record): the rows are told apart by their records' keys, so the
// selection, the focused row and the row at the top follow their files to wherever the new
// result puts them. A selected file that left the result is no longer selected; a top row
// that left gives way to the row now at its old place.
#pragma once

#include <cstdint>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gui/search_box/navigation_history.h"

namespace kavo::gui {

struct KeptView {
    bool valid = false;
    bool all_selected = false;
    int32_t top_row = 0;  // the old places, for when the files left
    int32_t focused_row = -1;
    uint64_t top_key = 0;
    uint64_t focused_key = 0;
    bool has_focused = false;
    // A few selected rows: their old places and keys. More: their keys.
    std::vector<std::pair<int32_t, uint64_t>> selected_rows;
    std::unordered_set<uint64_t> selected;
};

// `key_of_row(row)`: the key of the record shown in `row` (0 <= row < rows).
KeptView KeepView(const ListViewState& state,
                  int32_t rows,
                  const std::function<uint64_t(int32_t)>& key_of_row);

// The state to show over the new rows. The top and focused rows, and a selection of a few
// rows, are looked for near their old places (a few thousand rows either way); every new row
// is looked at only for a selection of many rows.
ListViewState PlaceKeptView(const KeptView& kept,
                            int32_t rows,
                            const std::function<uint64_t(int32_t)>& key_of_row);

}  // namespace kavo::gui
