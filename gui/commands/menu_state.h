// What the menus show of the window's state as they open: which items are enabled and
// which are checked. The window gathers the state; the table here decides.
#pragma once

#include <cstdint>
#include <vector>

namespace kavo::gui {

struct MenuState {
    bool status_bar = true;         // the status bar is shown
    bool toolbar = true;            // the toolbar is shown
    bool folder_tree = false;       // the folder tree is shown
    bool nav_buttons = false;       // the navigation buttons are shown
    bool search_button = false;     // the search button is shown
    bool foreground_build = false;  // a build that holds the window runs
    bool explorer_list = true;      // the list is in the Explorer style (group colours need it)
    bool group_colors = false;
    bool thumbnails =
        false;  // the list shows thumbnails      // alternate row group colours are on
    bool previewer_open = false;  // a previewer window exists
    bool database_files = false;  // kavo.frs and kavo.nrs both exist in the database folder
    bool build_running = false;   // a build or a clean runs
    bool back = false;            // the navigation history can go back
    bool forward = false;         // ... forward
    bool up = false;              // the search is in a folder that has a parent
};

struct MenuItemState {
    uint16_t id;
    bool enabled;
    bool checked;
    bool operator==(const MenuItemState&) const = default;
};

// The items whose state depends on the window; every other item is enabled and unchecked.
std::vector<MenuItemState> MenuItemStates(const MenuState& s);

}  // namespace kavo::gui
