// The small windows of the Database and Help commands: "Database Statistics" (dialog 106),
// "Go To Row" (133), the modeless "Tip of the Day" (114) and the about box. Their texts and
// rules come from small_dialogs.h.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "gui/dialogs/modeless_dialog_win.h"
#include "settings/settings.h"

namespace kavo::gui {

// Control ids (language files and tests find them by these).
enum : int {
    // Statistics (106)
    kIdStatIcon = 108,
    kIdStatAllItems = 1001,
    kIdStatFiles = 1002,
    kIdStatFolders = 1003,
    kIdStatLastBuild = 1004,
    kIdStatAllItemsLabel = 1026,
    kIdStatFoldersLabel = 1027,
    kIdStatFilesLabel = 1028,
    kIdStatLastBuildLabel = 1029,
    // Go to row (133)
    kIdGotoLabel = 1115,
    kIdGotoEdit = 1116,
    // Tip of the day (114)
    kIdTipClose = 8,
    kIdTipSideStrip = 1030,
    kIdTipBulb = 1032,
    kIdTipNext = 1035,
    kIdTipPrev = 1037,
    kIdTipShowAtStartup = 1039,
};

inline constexpr int kStatisticsDialogId = 106;
inline constexpr int kGoToRowDialogId = 133;
inline constexpr int kTipDialogId = 114;

// Database statistics over the loaded database: `records` and `folders` counts, and the
// database time (a PackedTime; 0 for a database never stamped by a full build). Modal.
void ShowStatisticsDialog(HWND owner, uint64_t records, uint64_t folders, uint32_t database_time);

// Asks for a row from 1 to `row_count` (the engine's current result count), starting with
// UIState/GotoRow; an entry out of range is refused with a message and the dialog stays.
// On OK the row is stored in UIState/GotoRow and returned (1-based); nullopt on Cancel.
std::optional<uint64_t> RunGoToRowDialog(HWND owner, const Settings& s, uint64_t row_count);

// Shows the tip of the day (one per process): created modeless over `owner` the first time,
// placed over the middle of the owner while hidden, always brought to the foreground.
// `language_tips` are the current language's tips (empty: the built-in ones); they are used
// only when the window is created. The window registers itself with `modeless` while it
// lives and writes Global/ShowTipOnStartup when it is closed. Null when it could not be made.
HWND ShowTipOfTheDay(HWND owner,
                     const Settings& s,
                     std::vector<std::u16string> language_tips,
                     const ModelessList& modeless);

// "About Kavo": a message box with the program's icon and version.
void ShowAboutDialog(HWND owner);

}  // namespace kavo::gui
