/*
 * Turns the folder tree's node numbers into paths before a reload, and after it turns those paths
 * back into nodes of the new database as a plan for the rebuilt tree. MakeTreeSnapshot records the
 * paths; PlanTreeRestore resolves each one through NodeOfPath and lists the nodes to expand, along
 * with the node to select and the node to scroll to. A path that no longer leads to a folder shown
 * in the tree is skipped, while a lost selection falls back to its nearest existing ancestor.
 */
#include "gui/tree/tree_state.h"

#include <unordered_set>

namespace kavo::gui {

namespace {

// A node counts as shown when it is the root, a drive, or a folder record for which
// AncestorsToExpand returns at least one node.
bool InTree(const LoadedDatabase& db, int32_t node) {
    if (node == kRootNode || IsDriveRecord(db, node)) {
        return true;
    }
    return node >= 0 && node < db.FolderRecordCount() && !AncestorsToExpand(db, node).empty();
}

}  // namespace

TreeSnapshot MakeTreeSnapshot(const LoadedDatabase& db,
                              const std::vector<int32_t>& expanded,
                              int32_t selected,
                              int32_t first_visible) {
    TreeSnapshot s;
    for (const int32_t node : expanded) {
        // Only the root and folder record numbers become paths; any other value is dropped.
        if (node == kRootNode || (node >= 0 && node < db.FolderRecordCount())) {
            s.expanded.push_back(NodePath(db, node));
        }
    }
    if (selected != kNoNode) {
        s.selected = NodePath(db, selected);
    }
    if (first_visible != kNoNode) {
        s.first_visible = NodePath(db, first_visible);
    }
    return s;
}

int32_t NodeOfPath(const LoadedDatabase& db, std::u16string_view path) {
    if (path == u"\\") {
        return kRootNode;
    }
    if (path.empty()) {
        return kNoNode;
    }
    const int32_t r = db.RecordOfPath(path);
    return r >= 0 && db.IsFolder(r) && InTree(db, r) ? r : kNoNode;
}

TreeRestorePlan PlanTreeRestore(const LoadedDatabase& db, const TreeSnapshot& snapshot) {
    TreeRestorePlan plan;
    std::unordered_set<int32_t> seen;
    // The set keeps each node to one entry, placed where it was first reached, so an ancestor
    // shared by several paths is expanded once; negative nodes are never added.
    auto add = [&](int32_t node) {
        if (node >= 0 && seen.insert(node).second) {
            plan.expand.push_back(node);
        }
    };
    // The node's ancestors go into the list ahead of the node itself, so each parent has its
    // children inserted before they are needed.
    auto reveal = [&](int32_t node) {
        for (const int32_t a : AncestorsToExpand(db, node)) {
            add(a);
        }
    };
    for (const std::u16string& path : snapshot.expanded) {
        const int32_t node = NodeOfPath(db, path);
        if (node != kNoNode) {
            reveal(node);
            add(node);
        }
    }
    if (!snapshot.selected.empty()) {
        // A folder deleted since: its nearest ancestor that is still there.
        std::u16string path = snapshot.selected;
        int32_t node = NodeOfPath(db, path);
        // Walks up one level per pass: "C:\a\b" becomes "C:\a", then "C:\" (the backslash after a
        // drive letter is kept), then "C:" without a separator, which becomes the root "\", where
        // the loop stops.
        while (node == kNoNode && !path.empty() && path != u"\\") {
            while (!path.empty() && path.back() == u'\\') {
                path.pop_back();
            }
            const size_t cut = path.rfind(u'\\');
            if (cut == std::u16string::npos) {
                path = u"\\";
            } else {
                path.resize(cut == 2 && path[1] == u':' ? cut + 1 : cut);
            }
            node = NodeOfPath(db, path);
        }
        if (node != kNoNode) {
            reveal(node);
            plan.select = node;
        }
    }
    if (!snapshot.first_visible.empty()) {
        const int32_t node = NodeOfPath(db, snapshot.first_visible);
        if (node != kNoNode) {
            reveal(node);
            plan.first_visible = node;
        }
    }
    return plan;
}

}  // namespace kavo::gui
