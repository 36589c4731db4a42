/*
 * Decides which saved window placement is applied and which is written back. RestorePlacement
 * parses the value, refuses bad sizes and normalises the show state. It keeps the rectangle if
 * UsableOnMonitor accepts it on any monitor, and otherwise centres it on the first non-empty
 * monitor. PlacementToSave builds the value written at exit.
 */
#include "gui/toolbar/placement_rules.h"

#include <algorithm>
#include <cstdint>

namespace kavo::gui {

bool UsableOnMonitor(const Rect& r, const Rect& m) {
    // Widened to 64 bits so that the 64- and 128-pixel offsets against monitor edges near the int
    // limits cannot overflow.
    const int64_t left = r.left, top = r.top, right = r.right, bottom = r.bottom;
    return left < int64_t{m.right} - 64 && right > int64_t{m.left} + 64 && top >= m.top &&
           top < int64_t{m.bottom} - 128 && bottom > int64_t{m.top} + 64;
}

std::optional<Placement> RestorePlacement(std::u16string_view value,
                                          std::span<const Rect> monitors) {
    std::optional<Placement> p = ParsePlacement(value);
    if (!p) {
        return std::nullopt;
    }
    Rect& r = p->normal;
    const int64_t w = int64_t{r.right} - r.left;
    const int64_t h = int64_t{r.bottom} - r.top;
    if (w <= 0 || h <= 0 || w > kMostPlacementSize || h > kMostPlacementSize) {
        return std::nullopt;
    }
    p->show = p->show == 3 ? 3 : 1;
    if (monitors.empty() || std::any_of(monitors.begin(), monitors.end(),
                                        [&](const Rect& m) { return UsableOnMonitor(r, m); })) {
        return p;
    }
    const auto screen = std::find_if(monitors.begin(), monitors.end(), [](const Rect& m) {
        return m.right > m.left && m.bottom > m.top;
    });
    if (screen == monitors.end()) {
        return p;
    }
    const Rect& m = *screen;
    // Example: a 2500 x 600 window lying off screen, with monitor (0,0)-(1920,1040), gives cw 1920
    // and ch 600, so the rectangle becomes (0,220)-(1920,820).
    const int64_t mw = int64_t{m.right} - m.left;
    const int64_t mh = int64_t{m.bottom} - m.top;
    const int64_t cw = std::min(w, mw);
    const int64_t ch = std::min(h, mh);
    r.left = static_cast<int>(m.left + (mw - cw) / 2);
    r.top = static_cast<int>(m.top + (mh - ch) / 2);
    r.right = static_cast<int>(r.left + cw);
    r.bottom = static_cast<int>(r.top + ch);
    return p;
}

Placement PlacementToSave(bool maximised, const Rect& normal) {
    return {maximised ? 3 : 1, normal};
}

}  // namespace kavo::gui
