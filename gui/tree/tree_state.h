// What the folder tree keeps across a database reload. Record numbers change with every
// load, so the state is kept as paths (NodePath) and found again in the new database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/loaded_database.h"
#include "gui/tree/folder_map.h"

namespace kavo::gui {

struct TreeSnapshot {
    std::vector<std::u16string> expanded;  // expanded nodes (drives are always expanded)
    std::u16string selected;               // empty: nothing selected
    std::u16string first_visible;          // the node at the top of the view; empty: none
};

// Node -> path for a snapshot (the root is "\").
TreeSnapshot MakeTreeSnapshot(const LoadedDatabase& db,
                              const std::vector<int32_t>& expanded,
                              int32_t selected,
                              int32_t first_visible);

inline constexpr int32_t kNoNode = -2;

struct TreeRestorePlan {
    // Nodes to expand, each after its parent: the remembered ones that still exist, and the
    // ancestors of the selected and first visible nodes (children are inserted only when an
    // item is expanded, so an item can be selected only below expanded ones).
    std::vector<int32_t> expand;
    int32_t select = kNoNode;         // kRootNode for the root; kNoNode: select nothing
    int32_t first_visible = kNoNode;  // kNoNode: leave the scroll position
};

// The plan for the rebuilt tree. Paths that no longer name a folder are dropped; a selected
// folder that is gone is replaced by its nearest existing ancestor.
TreeRestorePlan PlanTreeRestore(const LoadedDatabase& db, const TreeSnapshot& snapshot);

// The node of a path from NodePath: "\" the root; kNoNode when no folder has that path.
int32_t NodeOfPath(const LoadedDatabase& db, std::u16string_view path);

}  // namespace kavo::gui
