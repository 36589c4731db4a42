// The folder tree's data: each folder record's child folders, built once per loaded database
// on the load thread, and the texts and paths of the tree's nodes.
//
// Nodes are folder records (0 ... FolderRecordCount()-1) and the root, kRootNode. The root's
// children are the drives: the top-level folder records named like a drive ("C:"); the tops
// of orphaned branches are left out. Children are in the order the tree shows them, the
// order of their lower-case names (ordinal), which is the database's own record order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "database/loaded_database.h"

namespace kavo::gui {

// The tree's root item ("KAVO"); it stands for no record.
inline constexpr int32_t kRootNode = -1;

class FolderChildMap {
  public:
    FolderChildMap() = default;
    // Two passes over the folder records' parents, no sorting: a counting sort keeps the
    // record order, which is name order. Extra memory: 8 bytes per folder record and 8 more.
    explicit FolderChildMap(const LoadedDatabase& db);

    // The node's child folders in tree order; empty for an unknown node.
    std::span<const int32_t> Children(int32_t node) const;
    bool HasChildren(int32_t node) const { return !Children(node).empty(); }
    int32_t FolderCount() const { return folder_count_; }
    // Bytes held (for the benchmark's memory figure).
    size_t Bytes() const;

  private:
    int32_t folder_count_ = 0;
    // start_[f] ... start_[f + 1] - 1 index children_ for folder f; slot folder_count_ is
    // the root. size folder_count_ + 2.
    std::vector<uint32_t> start_;
    std::vector<int32_t> children_;
};

// Whether a top-level record's name is a drive ("c:"): the root's children.
bool IsDriveRecord(const LoadedDatabase& db, int32_t record);

// The text of a node: "KAVO" for the root; for a drive, the label kept for that drive in the
// database, else `inventory_name` (the volume inventory's display name), else "C:"; for
// other folders their name as on disk.
std::u16string NodeLabel(const LoadedDatabase& db,
                         int32_t node,
                         std::u16string_view inventory_name = {});

// The drive letter of a drive node ('C'), or 0 when the node is not a drive.
char16_t DriveLetterOfNode(const LoadedDatabase& db, int32_t node);

// The path that selecting the node searches in: "\" for the root, "C:\" for a drive (a bare
// "C:" would mean the drive's current folder), "C:\Windows" for other folders.
std::u16string NodePath(const LoadedDatabase& db, int32_t node);

// The node's folder record, or the parent folder of a file record; kRootNode when none.
int32_t FolderNodeOf(const LoadedDatabase& db, int32_t record);

// The nodes to expand, top first, so that `node` becomes visible: its ancestors below the
// root (the drive first), without the node itself. Empty for the root, a drive, or a folder
// of an orphaned branch (which the tree does not show).
std::vector<int32_t> AncestorsToExpand(const LoadedDatabase& db, int32_t node);

}  // namespace kavo::gui
