/*
 * Turns window sizes and visibility flags into rectangles for the search row, list, tree and
 * status bar. At clamps negative sizes to zero, so a window too small for its parts gets empty
 * rectangles rather than inverted ones.
 */
#include "gui/window/layout.h"

#include "gui/window/dpi.h"

#include <algorithm>

namespace kavo::gui {

namespace {
Rect At(int x, int y, int w, int h) {
    return {x, y, x + std::max(w, 0), y + std::max(h, 0)};
}
}  // namespace

LayoutResult ComputeLayout(const LayoutInput& in) {
    LayoutResult r;
    const auto S = [&](int px) { return ScaleToDpi(px, in.dpi); };
    const int button = in.search_button ? S(44) : 0;
    const int gap = in.top > 0 ? 3 : 2;
    const int y = in.top + gap;
    int edit_x = 2;
    if (in.nav_buttons) {
        edit_x = S(85);
        r.nav = At(1, y - 1 + (in.rebar_theme ? 1 : 0), S(81), in.edit_height + 3);
    }
    r.edit = At(edit_x, y, in.client_width - button - 2 - edit_x, in.edit_height);
    if (in.search_button) {
        r.search_button = At(in.client_width - button, y - 1, button - 1, in.edit_height + 2);
    }
    int tree = 0;
    if (in.tree_width > 0) {
        tree = in.tree_width;
        // The tree takes at most four fifths of the width, then at least 32 scaled pixels: at 96
        // DPI a client width of 100 turns a 200-pixel tree into 80.
        if (tree > in.client_width * 4 / 5) {
            tree = in.client_width * 4 / 5;
        }
        tree = std::max(tree, S(32));
    }
    const int list_top = r.edit.bottom + 2 + (in.rebar_theme ? 1 : 0);
    const int status_top = in.client_height - in.status_height;
    const int list_left = tree + (tree > 0 && in.rebar_theme ? 1 : 0);
    r.list = At(list_left, list_top, in.client_width - list_left, status_top - list_top);
    if (tree > 0) {
        r.tree = At(0, list_top - 1, tree, status_top - list_top + 1);
    }
    if (in.status_height > 0) {
        r.status = At(0, status_top, in.client_width, in.status_height);
    }
    return r;
}

int SearchBoxHeight(int text_height_at_100,
                    int zoom_percent,
                    int system_font_height,
                    int edge_height) {
    // Adding 99 before dividing rounds up: a height of 15 at 110 percent gives 1749 / 100 = 17.
    const int zoomed = (text_height_at_100 * zoom_percent + 99) / 100;
    return zoomed + std::min(zoomed, system_font_height) / 2 + 2 * edge_height - 3;
}

}  // namespace kavo::gui
