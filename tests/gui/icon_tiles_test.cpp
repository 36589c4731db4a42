/*
 * Drives TileSlots through a fixed sequence of icon and background pairs. Each lookup either
 * reuses the strip index the pair already has or hands out a fresh one.
 */
#include <gtest/gtest.h>

#include "gui/list/icon_tiles.h"

namespace kavo::gui {
namespace {

TEST(TileSlots, EachPairGetsATileKeptUntilTheStripIsFull) {
    struct Step {
        int icon;
        uint32_t back;
        int index;
        bool fresh;
    };
    // Capacity 3: the fourth new pair starts the strip again.
    const Step steps[] = {
        {5, 0xFFFFFF, 0, true},   {5, 0xFFFFFF, 0, false}, {5, 0x3399FF, 1, true},
        {7, 0xFFFFFF, 2, true},   {5, 0x3399FF, 1, false}, {-1, 0xFFFFFF, 0, true},
        {-1, 0xFFFFFF, 0, false}, {5, 0xFFFFFF, 1, true},
    };
    // Pairs (5,white), (5,blue) and (7,white) fill indices 0 to 2. The new pair (-1,white) wraps
    // to 0, after which (5,white) is fresh again, at 1.
    TileSlots slots(3);
    for (size_t i = 0; i < std::size(steps); ++i) {
        const TileSlots::Slot s = slots.Find(steps[i].icon, steps[i].back);
        EXPECT_EQ(s.index, steps[i].index) << i;
        EXPECT_EQ(s.fresh, steps[i].fresh) << i;
    }
    slots.Clear();
    EXPECT_TRUE(slots.Find(-1, 0xFFFFFF).fresh);
}

}  // namespace
}  // namespace kavo::gui
