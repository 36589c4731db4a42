/*
 * Runs WalkVolume over small folder trees built in a temporary folder, always reporting them as
 * drive Q, and checks what a RecordingListener received. The tests cover the counts in WalkStats,
 * the removal of the volume's earlier entries, and keys that number items from 1024 in report
 * order. They also cover each item's parent, size and time, and a level-by-level order that holds
 * even when a wide level is listed on several threads. The last tests check how an interrupt or a
 * missing root ends the walk.
 */
#include "scan/walker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "base/text.h"
#include "database/record_values.h"
#include "platform/file.h"
#include "platform/system.h"
#include "tests/scan/recording_listener.h"
#include "tests/support/test_support.h"

namespace kavo::scan {
namespace {

using test::RecordedEntry;
using test::RecordingListener;

// Puts the drive's index in the upper 32 bits: Q − A is 16, so kDriveQ is 16 << 32, or
// 0x1000000000. Keys below OR a walker number into the low bits.
constexpr uint64_t kDriveQ = static_cast<uint64_t>(u'Q' - u'A') << 32;

// A failed ASSERT here only leaves this helper; the calling test goes on.
void WriteFile(const std::u16string& path, std::string_view bytes) {
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes.data(), bytes.size()));
}

// root: top.txt (5 bytes), "Ünïcode name.TXT", alpha\ (one.bin, deep\ (two)), beta\ (empty)
class WalkerTest : public ::testing::Test {
  protected:
    // Builds 3 folders (alpha, beta, deep) and 4 files, so a walk reports 8 items including the
    // root.
    void SetUp() override {
        const std::u16string& r = tmp_.Path();
        WriteFile(r + u"top.txt", "hello");
        WriteFile(r + u"\u00dcn\u00efcode name.TXT", "");
        ASSERT_TRUE(platform::MakeDirectory(r + u"alpha"));
        ASSERT_TRUE(platform::MakeDirectory(r + u"beta"));
        WriteFile(r + u"alpha\\one.bin", std::string(1000, 'x'));
        ASSERT_TRUE(platform::MakeDirectory(r + u"alpha\\deep"));
        WriteFile(r + u"alpha\\deep\\two", "2");
    }

    // The drive letter is Q whatever drive the temporary folder is on; only o.root decides what is
    // read.
    WalkStats Walk(RecordingListener& l) {
        WalkOptions o;
        o.root = tmp_.Path();
        o.log = false;
        return WalkVolume(u'Q', l, o);
    }

    test::TempFolder tmp_;
};

TEST_F(WalkerTest, ReportsEveryItemUnderItsFolderWithWalkerNumbers) {
    RecordingListener l;
    const WalkStats stats = Walk(l);
    EXPECT_EQ(stats.folders, 3u);
    EXPECT_EQ(stats.files, 4u);
    EXPECT_EQ(stats.unlisted, 0u);
    // A walk first drops the volume's earlier entries, with exactly one call for letter Q and
    // volume 0.
    ASSERT_EQ(l.removed_volumes.size(), 1u);
    EXPECT_EQ(l.removed_volumes[0], std::make_pair(u'Q', 0u));

    ASSERT_EQ(l.added.size(), 8u);
    const RecordedEntry& root = l.added[0];
    EXPECT_EQ(root.name, u"Q:");
    // The root takes the first number, 1024, has no parent (0) and carries time 0.
    EXPECT_EQ(root.key, kDriveQ | 1024);
    EXPECT_EQ(root.parent_key, 0u);
    EXPECT_TRUE(root.is_folder);
    EXPECT_EQ(root.time, 0u);

    // Numbers run 1,025, 1,026, ... in report order.
    for (size_t i = 0; i < l.added.size(); ++i) {
        // The i-th report gets number 1024 + i; the eighth item (i = 7), for example, is kDriveQ |
        // 1031.
        EXPECT_EQ(l.added[i].key, kDriveQ | (1024 + i)) << i;
    }
    struct Want {
        std::u16string name, parent;
        bool folder;
        int32_t size;
    };
    const Want wants[] = {
        {u"top.txt", u"Q:", false, 5},       {u"\u00dcn\u00efcode name.TXT", u"Q:", false, 0},
        {u"alpha", u"Q:", true, 0},          {u"beta", u"Q:", true, 0},
        {u"one.bin", u"alpha", false, 1000}, {u"deep", u"alpha", true, 0},
        {u"two", u"deep", false, 1},
    };
    // Every item was just written, so its packed time must lie between now − 600 and now + 2 in
    // packed units.
    const uint32_t now = FileTimeToPackedTime(platform::NowFileTime());
    for (const Want& w : wants) {
        // Looking items up by name relies on every name in this tree being unique.
        const RecordedEntry* e = l.Find(w.name);
        ASSERT_NE(e, nullptr) << testing::PrintToString(w.name);
        const RecordedEntry* parent = l.Find(w.parent);
        ASSERT_NE(parent, nullptr);
        EXPECT_EQ(e->parent_key, parent->key);
        EXPECT_EQ(e->is_folder, w.folder);
        EXPECT_EQ(e->size, w.size);
        EXPECT_LE(e->time, now + 2);
        EXPECT_GE(e->time + 600, now);
    }
}

// Keys grow in report order, so comparing two keys compares the items' report positions.
TEST_F(WalkerTest, ListsOneLevelCompletelyBeforeTheNext) {
    RecordingListener l;
    Walk(l);
    std::map<std::u16string, uint64_t> key;
    for (const RecordedEntry& e : l.added) {
        key[e.name] = e.key;
    }
    // Everything in the root, including both level-1 folders, comes before anything inside
    // alpha; deep's content comes last.
    for (const char16_t* top : {u"top.txt", u"alpha", u"beta"}) {
        EXPECT_LT(key[top], key[u"one.bin"]);
        EXPECT_LT(key[top], key[u"deep"]);
    }
    EXPECT_LT(key[u"deep"], key[u"two"]);
    // two is the only item on the deepest level, so it must be reported last.
    EXPECT_EQ(key[u"two"], l.added.back().key);
}

// A level wider than the listing look-ahead: the folders are listed on several threads,
// yet reported as one thread would, in level order, each folder's items together and the
// folders of the next level in the order of their parents.
TEST(WalkerWideLevel, ReportsInLevelOrderWhateverThreadListedAFolder) {
    test::TempFolder tmp;
    const std::u16string& r = tmp.Path();
    // Each folder fN holds a.txt, b.txt and sub, with sub\c.txt below it. That gives 2 folders, 3
    // files and 5 reports per fN, plus the one root.
    constexpr int kFolders = 700;
    for (int i = 0; i < kFolders; ++i) {
        const std::u16string f = r + u"f" + ToDecimal(i);
        ASSERT_TRUE(platform::MakeDirectory(f));
        WriteFile(f + u"\\a.txt", "a");
        WriteFile(f + u"\\b.txt", "bb");
        ASSERT_TRUE(platform::MakeDirectory(f + u"\\sub"));
        WriteFile(f + u"\\sub\\c.txt", "ccc");
    }
    RecordingListener l;
    WalkOptions o;
    o.root = r;
    o.log = false;
    const WalkStats stats = WalkVolume(u'Q', l, o);
    EXPECT_EQ(stats.folders, 2u * kFolders);
    EXPECT_EQ(stats.files, 3u * kFolders);
    ASSERT_EQ(l.added.size(), 1 + 5u * kFolders);
    std::vector<uint64_t> parents;  // the parent of each reported item, in report order
    for (size_t i = 0; i < l.added.size(); ++i) {
        ASSERT_EQ(l.added[i].key, kDriveQ | (1024 + i)) << i;
        parents.push_back(l.added[i].parent_key);
    }
    // Each folder's items are consecutive, and the blocks come in the order in which their
    // folders were reported.
    std::vector<uint64_t> folder_order = {kDriveQ | 1024};
    for (const RecordedEntry& e : l.added) {
        if (e.is_folder && e.key != (kDriveQ | 1024)) {
            folder_order.push_back(e.key);
        }
    }
    std::vector<uint64_t> block_order;
    // Collapses runs of equal parents into one block each. The loop starts at 1 because the root's
    // parent is 0. A folder whose items were split would show up twice here.
    for (size_t i = 1; i < parents.size(); ++i) {
        if (block_order.empty() || block_order.back() != parents[i]) {
            block_order.push_back(parents[i]);
        }
    }
    std::vector<uint64_t> listed;  // folders that have items, in report order
    for (const uint64_t f : folder_order) {
        // The search skips index 0, the root's parent 0, so only real folders count as listed.
        if (std::find(parents.begin() + 1, parents.end(), f) != parents.end()) {
            listed.push_back(f);
        }
    }
    // Equal lists mean each folder's items form one block, and the blocks follow the order in
    // which their folders were reported.
    EXPECT_EQ(block_order, listed);
}

TEST_F(WalkerTest, InterruptStopsBeforeTheNextFolder) {
    RecordingListener l;
    // The flag is already set before the walk starts, so the walk stops after reporting the root.
    std::atomic<bool> stop{true};
    WalkOptions o;
    o.root = tmp_.Path();
    o.log = false;
    o.interrupted = &stop;
    const WalkStats stats = WalkVolume(u'Q', l, o);
    EXPECT_TRUE(stats.interrupted);
    ASSERT_EQ(l.added.size(), 1u);  // only the root
}

TEST(WalkerFailure, MissingRootIsReportedAndTheWalkEnds) {
    RecordingListener l;
    WalkOptions o;
    // The path is on drive Q and does not exist; the walk is expected to count one unlisted folder
    // and report only the root.
    o.root = u"Q:\\no\\such\\folder\\kavo-walker\\";
    o.log = false;
    const WalkStats stats = WalkVolume(u'Q', l, o);
    EXPECT_EQ(stats.unlisted, 1u);
    EXPECT_EQ(l.added.size(), 1u);
}

}  // namespace
}  // namespace kavo::scan
