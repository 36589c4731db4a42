#include "gui/list/view_keeper.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavo::gui {
namespace {

// Rows as the keys of their records: before and after a swap that added, removed and
// reordered some.
ListViewState Place(const std::vector<uint64_t>& before,
                    const ListViewState& state,
                    const std::vector<uint64_t>& after) {
    const KeptView k = KeepView(state, static_cast<int32_t>(before.size()),
                                [&](int32_t r) { return before[static_cast<size_t>(r)]; });
    return PlaceKeptView(k, static_cast<int32_t>(after.size()),
                         [&](int32_t r) { return after[static_cast<size_t>(r)]; });
}

TEST(ViewKeeperTest, SelectionFocusAndTopFollowTheirRecords) {
    const std::vector<uint64_t> before = {10, 20, 30, 40, 50, 60};
    auto check = [&](const char* what, const ListViewState& state,
                     const std::vector<uint64_t>& after, const ListViewState& want) {
        EXPECT_EQ(Place(before, state, after), want) << what;
    };
    check("a row added above: everything moves down one", {2, 3, {{2, 3}}},
          {5, 10, 20, 30, 40, 50, 60}, {3, 4, {{3, 4}}});
    check("a selected row left: the rest stays selected", {0, 1, {{1, 3}}}, {10, 20, 40, 50, 60},
          {0, 1, {{1, 2}}});
    check("the focused and top rows left: the top keeps its place, no focus", {4, 4, {{4, 4}}},
          {10, 20, 30, 40}, {3, -1, {}});
    check("all rows selected stay all selected", {0, 0, {{0, 5}}}, {10, 60}, {0, 0, {{0, 1}}});
    check("reordered: ranges split where the records went", {0, 5, {{0, 0}, {5, 5}}},
          {60, 20, 10, 30}, {2, 0, {{0, 0}, {2, 2}}});
    EXPECT_EQ(Place({}, {0, -1, {}}, {1, 2}), ListViewState{}) << "nothing was shown";
}

TEST(ViewKeeperTest, AFewSelectedRowsOfALargeResultAreFoundNearTheirPlaces) {
    // A million rows, two selected, one row added at the top: the selection moves down one,
    // found without looking at every row (that took seconds under a large result).
    const int32_t n = 1000000;
    auto before = [](int32_t r) { return static_cast<uint64_t>(r) * 2 + 2; };
    const KeptView k = KeepView({500000, -1, {{500000, 500001}}}, n, before);
    int64_t looks = 0;
    const ListViewState placed = PlaceKeptView(k, n + 1, [&](int32_t r) {
        ++looks;
        return r == 0 ? uint64_t{1} : before(r - 1);
    });
    EXPECT_EQ(placed, (ListViewState{500001, -1, {{500001, 500002}}}));
    EXPECT_LT(looks, 100000);
}

}  // namespace
}  // namespace kavo::gui
