/*
 * Holds the fixed table of the result list's twelve columns and converts the setting strings that
 * choose and size them. Columns() builds the table once, and the other functions index it by
 * column number. Every index they receive must therefore lie in 0 to kColumnCount - 1, which
 * ParseShownColumns ensures for what it returns. Shown columns and widths are both stored as
 * comma-separated decimals, written by the same joiner.
 */
#include "gui/list/columns.h"

#include <algorithm>

#include "base/text.h"
#include "lang/ui_text.h"
#include "search/query.h"

namespace kavo::gui {

const std::array<ColumnInfo, kColumnCount>& Columns() {
    using enum SortDefault;
    using enum ColumnAlign;
    // Rows must stay in ColumnIndex order, since indices read from settings address this array.
    // Fields are code, title, width, default sort, alignment, extras bits and sort key.
    static const std::array<ColumnInfo, kColumnCount> kTable = {{
        {u"NAME", u" Name", 250, kAscending, kImage, 0, kSortName},
        {u"PATH", u"Path", 410, kAscending, kImage, 0, kSortPath},
        {u"DATE", u"Date modified", 115, kDescending, kLeft, 0, kSortDate},
        {u"TYPE", u"Type", 140, kNone, kLeft, kExtraType, 0},
        {u"SIZE", u"Size", 105, kDescending, kRight, 0, kSortSize},
        {u"CDAT", u"Date created", 120, kNone, kLeft, kExtraCreated, 0},
        {u"ATTR", u"Attributes", 80, kNone, kLeft, kExtraAttributes, 0},
        {u"EXT", u"Extension", 65, kAscending, kLeft, 0, kSortExt},
        {u"FCNT", u"File count", 80, kDescending, kRight, kExtraFileCount, kSortFileCount},
        {u"RNUM", u"#", 60, kNone, kRight, 0, 0},
        {u"HASH", u"Hash", 76, kDescending, kLeft, kExtraHash, kSortHash},
        {u"DCNT", u"Duplicate count", 96, kDescending, kRight, kExtraDupCount, kSortDupCount},
    }};
    return kTable;
}

std::u16string ColumnTitle(int index) {
    const ColumnInfo& c = Columns()[static_cast<size_t>(index)];
    // The translation key is "COL." plus the code, e.g. COL.SIZE, with the English title as
    // fallback; `index` must be a valid column.
    return Tr(std::u16string(u"COL.") + c.code, c.title);
}

std::vector<int> ParseShownColumns(std::u16string_view value) {
    std::vector<int> shown;
    for (const std::u16string& part : Split(value, u',')) {
        const std::optional<int64_t> v = ParseInt64(part);
        // Non-numbers, out-of-range indices and repeats are dropped: "4,x,4,12,0" gives {4, 0}.
        if (!v || *v < 0 || *v >= kColumnCount) {
            continue;
        }
        const int index = static_cast<int>(*v);
        if (std::find(shown.begin(), shown.end(), index) == shown.end()) {
            shown.push_back(index);
        }
    }
    if (shown.empty()) {
        // The default display order is Name, Path, Size, Date.
        shown = {kColName, kColPath, kColSize, kColDate};
    }
    return shown;
}

std::u16string FormatShownColumns(const std::vector<int>& shown) {
    std::u16string out;
    for (const int c : shown) {
        if (!out.empty()) {
            out.push_back(u',');
        }
        out += ToDecimal(c);
    }
    return out;
}

uint32_t ExtrasMask(const std::vector<int>& shown) {
    uint32_t mask = 0;
    for (const int c : shown) {
        // Each shown column ORs in the extra row data it needs, so Type plus Hash gives 1 | 16 =
        // 17.
        mask |= Columns()[static_cast<size_t>(c)].extras;
    }
    return mask;
}

std::vector<std::optional<int>> ParseColumnWidths(std::u16string_view value) {
    std::vector<std::optional<int>> widths;
    // An empty value yields no positions at all, so every column keeps its width.
    if (value.empty()) {
        return widths;
    }
    for (const std::u16string& part : Split(value, u',')) {
        const std::optional<int64_t> v = ParseInt64(part);
        if (v && *v >= 1 && *v <= kMaxColumnWidth) {
            widths.push_back(static_cast<int>(*v));
        } else {
            // A bad entry still holds its position so later widths stay aligned: "100,x,50" gives
            // {100, nullopt, 50}.
            widths.push_back(std::nullopt);
        }
    }
    return widths;
}

std::u16string FormatColumnWidths(const std::vector<int>& widths) {
    // Widths use the same comma-joined decimal form as shown columns.
    return FormatShownColumns(widths);
}

std::vector<int> StretchColumns(const std::vector<int>& widths, int client_width) {
    int64_t total = 0;
    for (const int w : widths) {
        total += std::max(w, 0);
    }
    if (widths.empty() || total <= 0 || client_width <= 0) {
        // With no widths, no positive total or no client width, the input comes back unchanged;
        // negative widths count as 0 in the total.
        return widths;
    }
    std::vector<int> out;
    int64_t used = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        int w;
        if (i + 1 == widths.size()) {
            w = static_cast<int>(client_width - used);
        } else {
            // Scaling is done in 64 bits so width times client width cannot overflow. {100, 100,
            // 200} stretched to 1000 gives 250 and 250, and the last takes 1000 - 500 = 500.
            w = static_cast<int>(std::max<int64_t>(widths[i], 0) * client_width / total);
        }
        // Each column gets at least 1 pixel, even when that pushes the sum past client_width.
        w = std::max(w, 1);
        used += w;
        out.push_back(w);
    }
    return out;
}

}  // namespace kavo::gui
