/*
 * Checks the folder tree's models against a small database built from path lists. One model is a
 * map from each node to its folder children in case-insensitive name order; others give labels,
 * paths and lookups. A snapshot records expanded and selected folders as paths and is replayed on
 * a reloaded database. The splitter sets the tree pane's width. The fixture builds the database in
 * a temporary folder and then the child map from it, and the tests only read both.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "base/text.h"
#include "gui/tree/folder_map.h"
#include "gui/tree/pane_splitter.h"
#include "gui/tree/tree_state.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

class TreeModel : public ::testing::Test {
  protected:
    // Parent folders are implied by deeper paths, so D:\Data exists as a folder although only its
    // file and subfolder are listed.
    void SetUp() override {
        db_ = test::MakeDatabase(dir_.Path(), {
                                                  {u"C:\\Windows\\System32\\"},
                                                  {u"C:\\Users\\Zed\\"},
                                                  {u"C:\\Users\\bob\\"},
                                                  {u"C:\\Users\\Ann\\notes.txt"},
                                                  {u"C:\\Program Files\\"},
                                                  {u"C:\\pagefile.sys"},
                                                  {u"D:\\Data\\b.txt"},
                                                  {u"D:\\Data\\Old\\"},
                                              });
        map_ = FolderChildMap(*db_);
    }
    int32_t Node(std::u16string_view path) const { return NodeOfPath(*db_, path); }
    // The labels of a node's children.
    std::vector<std::u16string> ChildLabels(int32_t node) const {
        std::vector<std::u16string> labels;
        for (const int32_t c : map_.Children(node)) {
            labels.push_back(NodeLabel(*db_, c, u"Inventory"));
        }
        return labels;
    }

    test::TempFolder dir_;
    std::unique_ptr<LoadedDatabase> db_;
    FolderChildMap map_;
};

// The root's children are the drive nodes, each given the fallback label passed to NodeLabel.
// Names sort case-insensitively, as Ann, bob, Zed, and files never appear. Node ids that are too
// large or negative have no children, and the map uses at most eight bytes per folder plus eight.
TEST_F(TreeModel, ChildrenInNameOrderWithoutFiles) {
    using L = std::vector<std::u16string>;
    const struct {
        std::u16string path;
        L children;
    } cases[] = {
        {u"\\", {u"Inventory", u"Inventory"}},  // the drives; no label kept in the database
        {u"C:\\", {u"Program Files", u"Users", u"Windows"}},
        {u"C:\\Users", {u"Ann", u"bob", u"Zed"}},
        {u"C:\\Users\\Ann", {}},
        {u"D:\\Data", {u"Old"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ChildLabels(Node(c.path)), c.children) << Utf16ToUtf8(c.path);
        EXPECT_EQ(map_.HasChildren(Node(c.path)), !c.children.empty());
    }
    EXPECT_TRUE(map_.Children(db_->RecordCount() + 5).empty());
    EXPECT_TRUE(map_.Children(-7).empty());
    EXPECT_LE(map_.Bytes(), 8u * static_cast<size_t>(db_->FolderRecordCount()) + 8u);
}

// The plain way: every folder's children gathered and sorted by lower-case name.
TEST_F(TreeModel, MatchesSortedReference) {
    // Folders whose parent is negative hang from kRootNode, as the drives do in the map.
    std::map<int32_t, std::vector<int32_t>> ref;
    for (int32_t f = 0; f < db_->FolderRecordCount(); ++f) {
        const int32_t p = db_->Parent(f);
        ref[p < 0 ? kRootNode : p].push_back(f);
    }
    for (auto& [node, kids] : ref) {
        std::sort(kids.begin(), kids.end(), [&](int32_t a, int32_t b) {
            return db_->LowerNameOfRecord(a) < db_->LowerNameOfRecord(b);
        });
        const auto got = map_.Children(node);
        EXPECT_EQ(std::vector<int32_t>(got.begin(), got.end()), kids) << node;
    }
}

// A drive node uses the passed label when given and otherwise its letter and colon; other folders
// ignore the passed label. Only drive nodes have a drive letter, and lookups ignore case and a
// trailing backslash. A file's record maps to its containing folder, and the ancestors to expand
// run from the drive down to the parent, none for a drive.
TEST_F(TreeModel, LabelsAndPaths) {
    const int32_t c = Node(u"C:\\");
    ASSERT_GE(c, 0);
    EXPECT_EQ(NodeLabel(*db_, kRootNode), u"KAVO");
    EXPECT_EQ(NodeLabel(*db_, c, u"Local Disk (C:)"), u"Local Disk (C:)");
    EXPECT_EQ(NodeLabel(*db_, c), u"C:");
    EXPECT_EQ(NodeLabel(*db_, Node(u"C:\\Program Files"), u"ignored"), u"Program Files");
    EXPECT_EQ(DriveLetterOfNode(*db_, c), u'C');
    EXPECT_EQ(DriveLetterOfNode(*db_, Node(u"C:\\Users")), 0);
    const struct {
        std::u16string path;  // also the expected NodePath
    } cases[] = {{u"\\"}, {u"C:\\"}, {u"D:\\"}, {u"C:\\Users\\Zed"}, {u"C:\\Windows\\System32"}};
    for (const auto& k : cases) {
        EXPECT_EQ(NodePath(*db_, Node(k.path)), k.path);
    }
    EXPECT_EQ(Node(u"c:\\users\\ZED\\"), Node(u"C:\\Users\\Zed"));
    EXPECT_EQ(Node(u"C:\\pagefile.sys"), kNoNode);  // a file is no node
    EXPECT_EQ(Node(u"C:\\Nowhere"), kNoNode);
    const int32_t notes = db_->RecordOfPath(u"C:\\Users\\Ann\\notes.txt", true);
    EXPECT_EQ(FolderNodeOf(*db_, notes), Node(u"C:\\Users\\Ann"));
    const std::vector<int32_t> up = AncestorsToExpand(*db_, Node(u"C:\\Users\\Ann"));
    EXPECT_EQ(up, (std::vector<int32_t>{c, Node(u"C:\\Users")}));
    EXPECT_TRUE(AncestorsToExpand(*db_, c).empty());
}

// The snapshot keeps paths, not node ids, so it survives a rebuild whose added folders such as A:
// and C:\Alpha shift every id. Expanded folders that vanished are dropped, and a vanished
// selection falls back to its nearest surviving ancestor.
TEST_F(TreeModel, RestoreAfterReloadByPaths) {
    const TreeSnapshot snap =
        MakeTreeSnapshot(*db_, {Node(u"C:\\"), Node(u"C:\\Users"), Node(u"D:\\Data")},
                         Node(u"C:\\Users\\bob"), Node(u"C:\\Users"));
    EXPECT_EQ(snap.selected, u"C:\\Users\\bob");
    // The reload lost D:\Data and C:\Users\bob but added folders before them.
    test::TempFolder other;
    auto db2 = test::MakeDatabase(
        other.Path(), {{u"A:\\x\\"}, {u"C:\\Alpha\\"}, {u"C:\\Users\\Ann\\"}, {u"D:\\Else\\"}});
    const TreeRestorePlan plan = PlanTreeRestore(*db2, snap);
    std::vector<std::u16string> expanded;
    for (const int32_t n : plan.expand) {
        expanded.push_back(NodePath(*db2, n));
    }
    EXPECT_EQ(expanded, (std::vector<std::u16string>{u"C:\\", u"C:\\Users"}));
    EXPECT_EQ(NodePath(*db2, plan.select), u"C:\\Users");  // the nearest one still there
    EXPECT_EQ(NodePath(*db2, plan.first_visible), u"C:\\Users");
    // A selection deep down expands its ancestors; the root and nothing at all.
    TreeSnapshot deep;
    deep.selected = u"C:\\Users\\Ann";
    const TreeRestorePlan p2 = PlanTreeRestore(*db2, deep);
    EXPECT_EQ(p2.expand,
              (std::vector<int32_t>{NodeOfPath(*db2, u"C:\\"), NodeOfPath(*db2, u"C:\\Users")}));
    deep.selected = u"\\";
    EXPECT_EQ(PlanTreeRestore(*db2, deep).select, kRootNode);
    EXPECT_EQ(PlanTreeRestore(*db2, TreeSnapshot{}).select, kNoNode);
    deep.selected = u"Q:\\gone";
    EXPECT_EQ(PlanTreeRestore(*db2, deep).select, kRootNode);
}

// The width is the start plus the pointer's movement, kept between 32 and four fifths of the
// client width: 200 moved by 700 in a 1000-wide client gives 900, cut to 800. The lower bound 32
// wins even in a 30-wide client, and extreme pointer values neither overflow nor wrap.
TEST(TreePaneSplitter, WidthStaysBetween32AndFourFifths) {
    const struct {
        int start, from, to, client, want;
    } cases[] = {
        {200, 200, 250, 1000, 250},     {200, 200, 900, 1000, 800},  // beyond 4/5 stops there
        {200, 200, 10, 1000, 32},       {200, 200, 200, 30, 32},     // a tiny window keeps 32
        {200, 0, INT32_MAX, 1000, 800}, {200, 0, INT32_MIN, 1000, 32},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DraggedTreeWidth(c.start, c.from, c.to, c.client), c.want)
            << c.start << " " << c.to << " " << c.client;
    }
    // The clamp takes a 64-bit width, and 500 allows at most 400.
    EXPECT_EQ(ClampTreeWidth(int64_t{1} << 40, 500), 400);
    // The splitter's hit zone is the four pixels left of the tree's edge: 196 to 199 for width
    // 200.
    EXPECT_TRUE(OnSplitter(199, 200));
    EXPECT_TRUE(OnSplitter(196, 200));
    EXPECT_FALSE(OnSplitter(195, 200));
    EXPECT_FALSE(OnSplitter(200, 200));
}

}  // namespace
}  // namespace kavo::gui
