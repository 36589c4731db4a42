/*
 * Turns header clicks into edits of the sort key list in place, and turns keys into a query term.
 * Both read the column table for each column's default direction and sort key.
 */
#include "gui/list/sort_keys.h"

#include <algorithm>

#include "gui/list/columns.h"

namespace kavo::gui {

bool ApplyHeaderClick(std::vector<SortKey>& keys, int column_index, bool ctrl) {
    if (column_index < 0 || column_index >= kColumnCount) {
        return false;
    }
    const ColumnInfo& c = Columns()[static_cast<size_t>(column_index)];
    // A column sorts only when it has both a default direction and a nonzero sort key.
    if (c.sort == SortDefault::kNone || c.sort_key == 0) {
        return false;
    }
    const bool default_ascending = c.sort == SortDefault::kAscending;
    const SortKey fresh{column_index, default_ascending, c.sort_key};
    if (!ctrl) {
        // Without Ctrl, {name+} and a click on name gives {name-}, but {name+, size-} and a click
        // on name gives {name+}: the toggle needs exactly one key.
        if (keys.size() == 1 && keys[0].column == column_index) {
            keys[0].ascending = !keys[0].ascending;
        } else {
            keys = {fresh};
        }
        return true;
    }
    const auto it = std::find_if(keys.begin(), keys.end(),
                                 [&](const SortKey& k) { return k.column == column_index; });
    if (it == keys.end()) {
        keys.push_back(fresh);
        return true;
    }
    // With Ctrl, {name+, size-} and a click on name gives {size-, name-}.
    SortKey moved = *it;
    keys.erase(it);
    moved.ascending = !moved.ascending;
    keys.push_back(moved);
    return true;
}

std::vector<SortKey> DefaultSortKeys() {
    return {SortKey{kColName, true, kSortName}};
}

std::u16string SortTermOfKeys(const std::vector<SortKey>& keys) {
    if (keys.empty() || (keys.size() == 1 && keys[0].key == kSortName && keys[0].ascending)) {
        return {};
    }
    static constexpr struct {
        uint32_t key;
        const char16_t* word;
    } kWords[] = {{kSortName, u"name"},         {kSortSize, u"size"},
                  {kSortDate, u"date"},         {kSortPath, u"path"},
                  {kSortExt, u"ext"},           {kSortHash, u"hash"},
                  {kSortDupCount, u"dupcount"}, {kSortFileCount, u"filecount"}};
    std::u16string out = u"/sort:";
    for (const SortKey& k : keys) {
        // Keys whose sort key has no word in the table add nothing to the term.
        for (const auto& w : kWords) {
            if (w.key == k.key) {
                out += w.word;
                out.push_back(k.ascending ? u'+' : u'-');
            }
        }
    }
    return out;
}

}  // namespace kavo::gui
