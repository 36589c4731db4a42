// Restoring UIState/WindowPlacement on a machine with several monitors. The value is
// parsed by ParsePlacement (gui/window/window_state.h); these rules decide what is applied.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "gui/window/window_state.h"

namespace kavo::gui {

// Width and height a restored rectangle may have at most (a larger one is refused).
inline constexpr int kMostPlacementSize = 32767;

// The placement to apply at the first show, or nullopt to leave the window as created:
//   - not five numbers, or a degenerate rectangle (right <= left, bottom <= top, or a side
//     above kMostPlacementSize): refused;
//   - a show state other than 3 (maximised) becomes 1 (normal): minimised or hidden never
//     comes back from the file;
//   - the rectangle is kept when it is usable on any monitor of `monitors` (work areas,
//     the primary one first): at least 64 pixels of it across the monitor's width, its top
//     edge on the monitor at least 128 pixels above its bottom, and its bottom at least 64
//     pixels below the monitor's top;
//   - otherwise (off every screen) it is centred on the first monitor (the first one that is
//     not empty), keeping its size as far as that monitor holds it.
// Without a monitor the rectangle is kept.
std::optional<Placement> RestorePlacement(std::u16string_view value,
                                          std::span<const Rect> monitors);

// Whether the rectangle is usable on the monitor (the rule above).
bool UsableOnMonitor(const Rect& r, const Rect& monitor);

// The value saved at exit: the show state forced to 3 or 1 by the maximised flag.
Placement PlacementToSave(bool maximised, const Rect& normal);

}  // namespace kavo::gui
