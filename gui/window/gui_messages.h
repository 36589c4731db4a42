// The private window messages of the main window (class Kavo_Main_Window) and of its
// result list. The values are fixed: other programs and other instances send some of them.
#pragma once

#include <cstdint>

namespace kavo::gui {

inline constexpr char16_t kMainWindowClass[] = u"Kavo_Main_Window";
inline constexpr char16_t kPreviewerWindowClass[] = u"KvView_Main_Window";

enum : uint32_t {
    UM_DATABASE_CHANGED = 0x4FC8,
    UM_DATABASE_LOADED = 0x4FC9,
    UM_WAIT_LIST_WORKER = 0x4FCA,
    UM_SEARCH_DONE = 0x4FCB,
    UM_RESTORE_FOCUS = 0x4FCC,
    UM_SHOW_TIP = 0x4FCD,
    UM_FOLDER_ITEM_ACTIVATE = 0x4FCF,
    UM_QUERY_TREE_VISIBLE = 0x4FD0,
    UM_ITEM_OPENED = 0x4FD1,
    UM_INSTANCE_ACTIVATE = 0x4FD2,
    UM_TRAY_NOTIFY = 0x4FD3,
    UM_EXIT = 0x4FD4,
    UM_SEARCH_BOX_LOST_FOCUS = 0x4FD5,
    UM_SEARCH_BOX_GOT_FOCUS = 0x4FD6,
    UM_RELAYOUT = 0x4FD7,
    UM_TOGGLE_TREE = 0x4FD8,
    UM_SEARCH_IN_FOLDER = 0x4FD9,  // lParam: the folder's path
    UM_LOCATE_IN_TREE = 0x4FDA,    // lParam: a record
    UM_SEARCH_PARENT_OF = 0x4FDB,  // lParam: a record
    UM_SEARCH_SAME_HASH = 0x4FDC,  // lParam: a record
    UM_UNHIDE_SELECTED = 0x4FDD,
    UM_BUILD_THREAD_DONE = 0x4FDE,
    UM_SET_SEARCH_TEXT = 0x4FDF,
    UM_SHORTCUTS_CHANGED = 0x4FE0,
    UM_REFRESH_RESULTS = 0x4FEA,
    UM_RECORD_HISTORY = 0x4FEE,
    UM_HASH_INFO_CHANGED = 0x8402,
    UM_PREVIEWER_VISIBILITY = 0x8403,
};

// Within this process only: the build worker has status lines waiting (main_window_build).
inline constexpr uint32_t UM_BUILD_STATUS = 0x8000 + 0x4C1;  // WM_APP + 0x4C1
// Within this process only: a clean of the database ended (main_window_database).
inline constexpr uint32_t UM_CLEAN_DONE = 0x8000 + 0x4C2;
// Within this process only, sent: lParam a std::vector<int32_t> of records whose files the
// shell deleted (the list after a shell verb).
inline constexpr uint32_t UM_MARK_DELETED = 0x8000 + 0x4C3;
// Within this process only: the update check ended (wParam: the check's number).
inline constexpr uint32_t UM_UPDATE_CHECK_DONE = 0x8000 + 0x4C4;
// Within this process only: the live index handed over a database with the latest changes
// (main_window_live).
inline constexpr uint32_t UM_LIVE_DATABASE = 0x8000 + 0x4C5;
// Within this process only: a source of live changes stopped (wParam: the drive letter,
// lParam: its live::SourceLoss).
inline constexpr uint32_t UM_LIVE_SOURCE_LOST = 0x8000 + 0x4C6;
// Within this process only: the live index made on its own thread is ready to be kept
// (main_window_live).
inline constexpr uint32_t UM_LIVE_STARTED = 0x8000 + 0x4C7;
// Within this process only: the window was shown for the first time; what waited for it
// follows.
inline constexpr uint32_t UM_AFTER_FIRST_SHOW = 0x8000 + 0x4C8;
// Within this process only: the running search has its first rows (main_window_search).
inline constexpr uint32_t UM_SEARCH_FIRST_ROWS = 0x8000 + 0x4C9;
// Within this process only: a loaded database took its place; its first search runs now, as
// a message of its own (main_window_search).
inline constexpr uint32_t UM_SEARCH_LOADED = 0x8000 + 0x4CA;

// Messages the result list handles on its own window.
enum : uint32_t {
    LM_REPAINT = 20451,
    LM_REDRAW_ROW = 20452,
    LM_STRETCH_COLUMNS = 20453,
    LM_RECORD_OF_ROW = 20454,
    LM_SORT_DONE = 20455,
    LM_SORTING = 20458,          // 1 while a sort of the list runs
    LM_ROWS_PENDING = 20459,     // rows in view whose icon is not filled yet
    LM_THUMBNAILS_MADE = 20464,  // the loader has thumbnails for the list to take
    LM_APPEND_ROW_PATH = 20465,
};

// Messages whose lParam is a pointer of this process: sent by the UI thread itself through
// SendPointerMessage and honoured only inside that send; posted ones (from anywhere) are
// dropped by the message loop and ignored by the windows.
inline bool CarriesPointer(uint32_t message) {
    return message == UM_ITEM_OPENED || message == UM_SET_SEARCH_TEXT ||
           message == UM_MARK_DELETED || message == LM_APPEND_ROW_PATH ||
           message == UM_SEARCH_IN_FOLDER;
}

// WM_COPYDATA from a second start: the search text (UTF-16, no terminator required).
inline constexpr uintptr_t kCopyDataSearchText = 0x4B415654;  // "KAVT"

// The id of the global hotkey (WM_HOTKEY's wParam).
inline constexpr uintptr_t kGlobalHotkeyId = 0x4B48;  // "KH"

// Control ids.
enum : int {
    kIdList = 7686,
    kIdStatusBar = 8366,
    kIdSearchBox = 8367,
    kIdBuildAnimation = 8368,
    kIdNavBack = 1024,  // Go Back, Go Forward (1025), Go Up (1026)
    kIdSearchButton = 8369,
};

// Timers of the main window and the list.
enum : uintptr_t {
    kTimerSearchDelay = 1,
    kTimerEndMenu = 10,
    kTimerMenuCheck = 11,
    kTimerAutoBuild = 100,
    kTimerStatusAnimation = 456,
    kTimerCloseWait = 457,  // the longest wait for a build to stop when the window closes
    kTimerRowFill = 4567,
    kTimerSelectionStatus = 6001,
};

}  // namespace kavo::gui
