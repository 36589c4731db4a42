/*
 * Turns the window state gathered by the main window into the enabled and checked state of each
 * menu item that depends on it. PutMenuStates applies this table to a menu as it opens and skips
 * ids that menu does not hold. Build items go grey while a build or a clean runs, and Clean All
 * also goes grey without database files.
 */
#include "gui/commands/menu_state.h"

#include "gui/commands/commands.h"

namespace kavo::gui {

// The folder tree goes grey only during a build that holds the window, so a background build
// leaves it usable.
std::vector<MenuItemState> MenuItemStates(const MenuState& s) {
    const bool idle = !s.build_running;
    return {
        {kCmdStatusBar, true, s.status_bar},
        {kCmdToolbar, true, s.toolbar},
        {kCmdFolderTree, !s.foreground_build, s.folder_tree},
        {kCmdNavigationButtons, true, s.nav_buttons},
        {kCmdSearchButton, true, s.search_button},
        // With the old-style list the item stays enabled and says why it cannot be used.
        {kCmdAltRowColors, true, s.explorer_list && s.group_colors},
        {kCmdPreviewWindow, true, s.previewer_open},
        {kCmdThumbnails, true, s.explorer_list && s.thumbnails},
        {kCmdBuildAll, idle, false},
        {kCmdRebuildAll, idle, false},
        {kCmdCleanAll, idle && s.database_files, false},
        {kCmdGoBack, s.back, false},
        {kCmdGoForward, s.forward, false},
        {kCmdGoUp, s.up, false},
    };
}

}  // namespace kavo::gui
