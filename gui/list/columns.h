// The result list's column table and the settings that choose and size its columns.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

enum class SortDefault { kNone, kAscending, kDescending };
enum class ColumnAlign { kImage, kLeft, kRight };

// Extra row data a column needs (OR-ed into the list's extras mask).
enum : uint32_t {
    kExtraType = 1,
    kExtraCreated = 2,
    kExtraAttributes = 4,
    kExtraFileCount = 8,
    kExtraHash = 16,
    kExtraDupCount = 32,
};

struct ColumnInfo {
    const char16_t* code;   // four letters at most: NAME, PATH, ... (also the sort key code)
    const char16_t* title;  // English title; COL.<code> translates it
    int default_width;
    SortDefault sort;
    ColumnAlign align;
    uint32_t extras;
    uint32_t sort_key;  // the engine's key for this column, 0 when it cannot sort
};

constexpr int kColumnCount = 12;
enum ColumnIndex {
    kColName = 0,
    kColPath,
    kColDate,
    kColType,
    kColSize,
    kColCreated,
    kColAttributes,
    kColExt,
    kColFileCount,
    kColRowNumber,
    kColHash,
    kColDupCount,
};
const std::array<ColumnInfo, kColumnCount>& Columns();

// The title shown for a column (translated through COL.<code>).
std::u16string ColumnTitle(int index);

// UIState/Columns: column indices in display order, separated by commas. Indices outside
// 0-11 are skipped (and repeats); with none valid the default Name, Path, Size, Date.
std::vector<int> ParseShownColumns(std::u16string_view value);
std::u16string FormatShownColumns(const std::vector<int>& shown);
uint32_t ExtrasMask(const std::vector<int>& shown);

// Lv_DynColWidths / Lv_ColWidths: widths by display position; a value outside 1 to
// kMaxColumnWidth (or one that is not a number) is nullopt: that column keeps its width.
// Any width a window spanning several screens can show is kept.
inline constexpr int kMaxColumnWidth = 32767;
std::vector<std::optional<int>> ParseColumnWidths(std::u16string_view value);
std::u16string FormatColumnWidths(const std::vector<int>& widths);

// Columns stretched to a client width: each width scaled by client / total, the last one
// taking the rounding rest; at least 1 pixel each.
std::vector<int> StretchColumns(const std::vector<int>& widths, int client_width);

}  // namespace kavo::gui
