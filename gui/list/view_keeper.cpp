/*
 * Carries a list view's top row, focused row and selection across a change of rows by record keys.
 * KeepView reads the keys under the old state, and PlaceKeptView finds them again in the new rows.
 * Both reach the rows only through key_of_row, which must answer for every row below the count
 * each is given. FindNear is their bounded search outward from an old place.
 */
#include "gui/list/view_keeper.h"

#include <algorithm>

namespace kavo::gui {
namespace {

// How far from its old place a row is looked for.
constexpr int32_t kNearRows = 2048;
// Up to this many selected rows are each looked for near their old places; a larger
// selection is found by looking at every row once.
constexpr size_t kFewSelected = 64;

// Looks at the old place, then one row above, one below, two above and so on, up to kNearRows each
// way, so at equal distance the upper row wins. At 10 of 12 rows the order is 10, 9, 11, 8, 7, and
// so on. Returns -1 when the key is not within that band.
int32_t FindNear(int32_t old_row,
                 uint64_t key,
                 int32_t rows,
                 const std::function<uint64_t(int32_t)>& key_of_row) {
    if (rows <= 0) {
        return -1;
    }
    const int32_t at = std::clamp(old_row, 0, rows - 1);
    for (int32_t d = 0; d <= kNearRows; ++d) {
        if (at - d >= 0 && key_of_row(at - d) == key) {
            return at - d;
        }
        if (d > 0 && at + d < rows && key_of_row(at + d) == key) {
            return at + d;
        }
        // Stops once both directions have left the rows, so a short list costs no more than its
        // length.
        if (at - d < 0 && at + d >= rows) {
            break;
        }
    }
    return -1;
}

}  // namespace

KeptView KeepView(const ListViewState& state,
                  int32_t rows,
                  const std::function<uint64_t(int32_t)>& key_of_row) {
    KeptView k;
    if (rows <= 0) {
        return k;
    }
    k.valid = true;
    k.top_row = std::clamp(state.top_row, 0, rows - 1);
    k.top_key = key_of_row(k.top_row);
    k.focused_row = state.focused_row;
    if (state.focused_row >= 0 && state.focused_row < rows) {
        k.focused_key = key_of_row(state.focused_row);
        k.has_focused = true;
    }
    size_t count = 0;
    for (const auto& [first, last] : state.selection) {
        // A single range covering every row makes the selection "all", which PlaceKeptView
        // restores as all of the new rows without looking at any keys.
        if (first <= 0 && last >= rows - 1) {
            k.all_selected = true;
            return k;
        }
        const int32_t a = std::max(first, 0);
        const int32_t b = std::min(last, rows - 1);
        // Ranges are clipped to the rows before counting, so a range wholly outside counts 0;
        // (3,5) and (10,10) count 4, which is few.
        count += b >= a ? static_cast<size_t>(b - a) + 1 : 0;
    }
    const bool few = count <= kFewSelected;
    for (const auto& [first, last] : state.selection) {
        for (int32_t r = std::max(first, 0); r <= std::min(last, rows - 1); ++r) {
            if (few) {
                k.selected_rows.emplace_back(r, key_of_row(r));
            } else {
                k.selected.insert(key_of_row(r));
            }
        }
    }
    return k;
}

ListViewState PlaceKeptView(const KeptView& kept,
                            int32_t rows,
                            const std::function<uint64_t(int32_t)>& key_of_row) {
    ListViewState s;
    if (!kept.valid || rows <= 0) {
        return s;
    }
    auto add = [&s](int32_t r) {
        // Rows arrive in ascending order, so a row next to the last range extends it: 4, 5, 6, 9
        // give (4,6) and (9,9).
        if (!s.selection.empty() && s.selection.back().second + 1 == r) {
            s.selection.back().second = r;
        } else {
            s.selection.emplace_back(r, r);
        }
    };
    if (kept.all_selected) {
        s.selection.emplace_back(0, rows - 1);
    } else if (!kept.selected_rows.empty()) {
        // Looking at every row of a result of millions took seconds on the window's thread.
        std::vector<int32_t> found;
        for (const auto& [old_row, key] : kept.selected_rows) {
            const int32_t r = FindNear(old_row, key, rows, key_of_row);
            if (r >= 0) {
                found.push_back(r);
            }
        }
        std::sort(found.begin(), found.end());
        // Two old rows can find the same new row, and add must see each row only once.
        found.erase(std::unique(found.begin(), found.end()), found.end());
        for (int32_t r : found) {
            add(r);
        }
    } else if (!kept.selected.empty()) {
        for (int32_t r = 0; r < rows; ++r) {
            if (kept.selected.count(key_of_row(r)) != 0) {
                add(r);
            }
        }
    }
    const int32_t top = FindNear(kept.top_row, kept.top_key, rows, key_of_row);
    // If the top file left, the old top index stays, cut down to the new last row.
    s.top_row = top >= 0 ? top : std::min(kept.top_row, rows - 1);
    s.focused_row = -1;
    if (kept.has_focused) {
        s.focused_row = FindNear(kept.focused_row, kept.focused_key, rows, key_of_row);
    }
    return s;
}

}  // namespace kavo::gui
