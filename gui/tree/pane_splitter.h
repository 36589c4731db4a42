// The tree pane is its own splitter: its right edge drags, and its width stays between a
// minimum and four fifths of the main window's client width.
#pragma once

#include <cstdint>

namespace kavo::gui {

inline constexpr int kTreePaneMinWidth = 32;
inline constexpr int kTreePaneInitialWidth = 200;
// The cursor is a sizing cursor this close to the pane's right edge (pixels).
inline constexpr int kSplitterGrip = 4;

// The width clamped to [32, client_width * 4 / 5]; when the client is so narrow that four
// fifths are below 32, the width is 32 (the pane never vanishes).
int ClampTreeWidth(int64_t width, int client_width);

// The width while dragging: the width at the start of the drag plus the mouse movement
// (x coordinates in the main window's client), clamped.
int DraggedTreeWidth(int start_width, int start_x, int x, int client_width);

// Whether a point at client x is on the splitter of a pane whose right edge is at `right`
// (within kSplitterGrip pixels inside the edge).
bool OnSplitter(int x, int right);

}  // namespace kavo::gui
