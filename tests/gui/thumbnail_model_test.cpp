// The result list's thumbnails: alpha classification, placement in the cell, and the queue
// between the list and its loader.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "gui/list/thumbnail_model.h"

namespace kavo::gui {
namespace {

using S = ThumbnailState;

TEST(ThumbnailModel, Classification) {
    const struct {
        std::vector<uint8_t> bgra;
        S state;
        const char* what;
    } cases[] = {
        {{}, S::kOpaque, "empty"},
        {{1, 2, 3}, S::kOpaque, "less than a pixel"},
        {{10, 20, 30, 0, 40, 50, 60, 0}, S::kOpaque, "every alpha 0"},
        {{10, 20, 30, 255, 40, 50, 60, 1}, S::kOpaque, "no alpha 0"},
        {{0, 0, 0, 0, 10, 20, 30, 255}, S::kPremultiplied, "transparent and opaque"},
        {{0, 0, 0, 0, 64, 64, 64, 64}, S::kPremultiplied, "colour equal to alpha"},
        {{0, 0, 0, 0, 65, 10, 10, 64}, S::kStraightAlpha, "blue above alpha"},
        {{0, 0, 0, 0, 10, 10, 65, 64}, S::kStraightAlpha, "red above alpha"},
        {{0, 0, 9, 0, 10, 10, 10, 255}, S::kStraightAlpha, "colour under alpha 0"},
        {{0, 0, 0, 0, 10, 10, 10, 255, 200}, S::kPremultiplied, "a partial pixel ignored"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyThumbnail(c.bgra), c.state) << c.what;
    }
}

TEST(ThumbnailModel, Position) {
    const struct {
        CellRect cell;
        int size, width, height, icon;
        CellPoint at;
        const char* what;
    } cases[] = {
        // A 32 x 32 icon in a 48-pixel column: 8 pixels each side of it.
        {{0, 0, 300, 52}, 48, 32, 32, 32, {12, 8}, "icon centred"},
        {{10, 100, 300, 152}, 48, 32, 32, 32, {22, 108}, "icon in a later row"},
        {{0, 0, 300, 52}, 48, 48, 36, 32, {4, 8}, "wide thumbnail"},
        {{0, 0, 300, 52}, 48, 35, 47, 32, {11, 2}, "odd sizes round up"},
        {{0, 0, 300, 40}, 48, 48, 48, 32, {4, -8}, "taller than the row ends at its bottom"},
        {{0, 0, 300, 34}, 32, 32, 32, 32, {4, 0}, "icon as large as the column"},
        {{0, 0, 300, 300}, 48, 64, 64, 32, {-3, -6}, "larger than the column"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ThumbnailPosition(c.cell, c.size, c.width, c.height, c.icon), c.at) << c.what;
    }
}

std::vector<int32_t> Drain(ThumbnailQueue& q) {
    std::vector<int32_t> rows;
    while (q.WaitingCount() > 0) {
        const std::optional<ThumbnailTask> t = q.Next();
        rows.push_back(t->row);
        q.Made(*t, {});
    }
    return rows;
}

TEST(ThumbnailQueue, NewestFirstOnceEach) {
    ThumbnailQueue q(/*capacity=*/4);
    for (const int32_t row : {1, 2, 3, 2}) {
        EXPECT_TRUE(q.Want(row, u"C:\\f" + std::u16string(1, static_cast<char16_t>(u'0' + row))));
    }
    EXPECT_FALSE(q.Want(-1, u"C:\\x"));
    EXPECT_EQ(q.WaitingCount(), 3u);
    // Past the capacity the oldest goes (row 1): it is asked for again when drawn again.
    EXPECT_TRUE(q.Want(4, u"C:\\f4"));
    EXPECT_TRUE(q.Want(5, u"C:\\f5"));
    const std::optional<ThumbnailTask> first = q.Next();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->row, 5);
    EXPECT_EQ(first->path, u"C:\\f5");
    // Being made, then made and not yet taken: not wanted again.
    EXPECT_FALSE(q.Want(5, u"C:\\f5"));
    EXPECT_TRUE(q.Made(*first, {}));
    EXPECT_FALSE(q.Want(5, u"C:\\f5"));
    EXPECT_EQ(Drain(q), (std::vector<int32_t>{4, 2, 3}));
    const std::vector<ThumbnailResult> made = q.TakeMade();
    ASSERT_EQ(made.size(), 4u);
    EXPECT_EQ(made[0].row, 5);
    EXPECT_TRUE(made[0].pixels.Empty());
    // Taken: the list has the row's state now, and may ask again after dropping it.
    EXPECT_TRUE(q.Want(5, u"C:\\f5"));
}

TEST(ThumbnailQueue, TheListIsToldOncePerBatch) {
    ThumbnailQueue q;
    q.Want(1, u"C:\\a");
    q.Want(2, u"C:\\b");
    const auto a = q.Next();
    ThumbnailPixels px{1, 1, {1, 2, 3, 4}};
    EXPECT_TRUE(q.Made(*a, px));
    const auto b = q.Next();
    EXPECT_FALSE(q.Made(*b, {}));  // told already
    const auto made = q.TakeMade();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].pixels.bgra, px.bgra);
    q.Want(3, u"C:\\c");
    EXPECT_TRUE(q.Made(*q.Next(), {}));
}

TEST(ThumbnailQueue, ANewResultDropsWhatBelongsToTheOldOne) {
    ThumbnailQueue q;
    q.Want(1, u"C:\\old1");
    q.Want(2, u"C:\\old2");
    q.Want(3, u"C:\\old3");
    const auto in_hand = q.Next();
    q.Made(*q.Next(), {});
    q.Clear();
    EXPECT_EQ(q.WaitingCount(), 0u);
    EXPECT_TRUE(q.TakeMade().empty());
    // The row that was being made is of the old result: its thumbnail is dropped, and the
    // same row of the new result may be wanted at once.
    EXPECT_TRUE(q.Want(in_hand->row, u"C:\\new"));
    EXPECT_FALSE(q.Made(*in_hand, {}));
    EXPECT_TRUE(q.TakeMade().empty());
    const auto fresh = q.Next();
    EXPECT_EQ(fresh->path, u"C:\\new");
}

TEST(ThumbnailQueue, ALoaderThreadEndsWhenTheListCloses) {
    ThumbnailQueue q;
    std::vector<int32_t> seen;
    std::thread loader([&] {
        while (const std::optional<ThumbnailTask> t = q.Next()) {
            q.Made(*t, ThumbnailPixels{1, 1, {0, 0, 0, static_cast<uint8_t>(t->row)}});
        }
    });
    for (int32_t row = 0; row < 20; ++row) {
        q.Want(row, u"C:\\f");
    }
    std::vector<int32_t> rows;
    while (rows.size() < 20) {
        for (const ThumbnailResult& r : q.TakeMade()) {
            EXPECT_EQ(r.pixels.bgra[3], r.row);
            rows.push_back(r.row);
        }
        std::this_thread::yield();
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows.front(), 0);
    EXPECT_EQ(std::unique(rows.begin(), rows.end()), rows.end());
    // The loader waits for work; closing wakes it and it ends.
    q.Close();
    loader.join();
    EXPECT_FALSE(q.Want(1, u"C:\\f"));
    EXPECT_FALSE(q.Next());
    EXPECT_TRUE(q.Closed());
}

}  // namespace
}  // namespace kavo::gui
