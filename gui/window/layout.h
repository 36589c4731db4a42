// The main window's layout as arithmetic over sizes: the search row on top, the result list
// (with the folder tree on its left when shown) and the status bar at the bottom.
#pragma once

#include "gui/window/window_state.h"

namespace kavo::gui {

struct LayoutInput {
    int client_width = 0;
    int client_height = 0;
    int top = 0;  // height of a rebar or ribbon above the search row
    int edit_height = 20;
    int status_height = 0;  // 0 when the status bar is hidden
    bool nav_buttons = false;
    bool search_button = false;
    int tree_width = 0;  // 0 when the tree is hidden
    bool rebar_theme = false;
    int dpi = 96;  // the window's: every fixed size below is scaled from 96 DPI
};

struct LayoutResult {
    Rect edit;
    Rect nav;  // empty without navigation buttons
    Rect search_button;
    Rect list;
    Rect tree;  // empty without tree
    Rect status;
};

LayoutResult ComputeLayout(const LayoutInput& in);

// The search box's height: the zoomed text height (rounded up), half of the smaller of it
// and the system font's height, two edges, minus 3.
int SearchBoxHeight(int text_height_at_100,
                    int zoom_percent,
                    int system_font_height,
                    int edge_height);

}  // namespace kavo::gui
