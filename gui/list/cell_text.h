// The texts of the result list's cells and of the status bar: sizes, dates, attributes,
// extensions, counts. Pure functions over values, shared by the list and the status bar.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/text.h"
#include "database/record_values.h"

namespace kavo::gui {

// ceil(bytes / 1024) grouped, then " KB": 1 byte is "1 KB", 0 bytes "0 KB".
std::u16string PlainSizeText(int64_t bytes);
// Below 1024 bytes "%d bytes"; otherwise three significant places in KB, MB, GB or TB:
// 1536 -> "1.50 KB", 52428800 -> "50.0 MB", 500000000 -> "476 MB".
std::u16string HumanSizeText(int64_t bytes);
inline std::u16string SizeText(int64_t bytes, bool human) {
    return human ? HumanSizeText(bytes) : PlainSizeText(bytes);
}

// The Size cell: a file's size; a folder's total (`folder_total`, -1 unknown) only when
// folder sizes are shown; empty for a size the database does not know.
std::u16string SizeCellText(bool is_folder,
                            SizeCode code,
                            int64_t folder_total,
                            bool show_folder_size,
                            bool human);

// The Extension cell: a file's text after its last '.', empty for folders and names
// without a dot.
std::u16string_view ExtensionCellText(std::u16string_view name, bool is_folder);

// The letters A, D, H, R, S for archive, directory, hidden, read-only, system.
std::u16string AttributesText(uint32_t attributes);

// A file count or duplicate count cell: grouped, empty when unknown.
std::u16string CountCellText(int64_t count, int64_t unknown);

// "%08X" of a digest key; empty for 0.
std::u16string HashCellText(uint32_t key);

// The status bar texts.
std::u16string FoundStatusText(uint64_t count, int64_t elapsed_ms);  // "Found %s items (%d) ms"
std::u16string ReadyStatusText(uint64_t record_count);  // "Ready (Total 1,234,567 items)"
std::u16string SelectionStatusText(uint64_t count, std::u16string_view size_text);

// The window title: the search text + " - Kavo", or "Kavo"; with a database folder other
// than the program's, " (" + folder + ")" follows.
std::u16string WindowTitle(std::u16string_view search_text,
                           bool home_differs,
                           std::u16string_view database_folder);

}  // namespace kavo::gui
