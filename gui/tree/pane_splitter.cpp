/*
 * Clamps and drags the tree pane's width in 64-bit arithmetic and tests the splitter strip.
 */
#include "gui/tree/pane_splitter.h"

#include <algorithm>

namespace kavo::gui {

int ClampTreeWidth(int64_t width, int client_width) {
    // A client width of 1000 allows at most 800; one of 30 gives 24, raised to 32.
    const int64_t most = std::max<int64_t>(int64_t{client_width} * 4 / 5, kTreePaneMinWidth);
    return static_cast<int>(std::clamp<int64_t>(width, kTreePaneMinWidth, most));
}

int DraggedTreeWidth(int start_width, int start_x, int x, int client_width) {
    return ClampTreeWidth(int64_t{start_width} + (int64_t{x} - start_x), client_width);
}

bool OnSplitter(int x, int right) {
    return x < right && int64_t{x} >= int64_t{right} - kSplitterGrip;
}

}  // namespace kavo::gui
