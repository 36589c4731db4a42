/*
 * Builds the folder tree's child lists as one flat array in counting-sort form, and derives the
 * labels, search paths and expansion chains of tree nodes from the loaded database. The
 * constructor groups folder records by parent slot: slot n is the root, and slot n + 1 collects
 * orphaned tops, which are dropped. Children then slices that array, and the free functions all
 * treat a top-level record named like a drive as a root child.
 */
#include "gui/tree/folder_map.h"

#include <algorithm>

#include "base/case_map.h"

namespace kavo::gui {

namespace {

bool IsDriveName(std::u16string_view lower) {
    return lower.size() == 2 && lower[1] == u':' && lower[0] >= u'a' && lower[0] <= u'z';
}

}  // namespace

FolderChildMap::FolderChildMap(const LoadedDatabase& db) : folder_count_(db.FolderRecordCount()) {
    const size_t n = static_cast<size_t>(folder_count_);
    const size_t root = n;
    const std::span<const int32_t> parents = db.Parents();
    // The slot of each folder's parent; drives go to the root, orphan tops nowhere.
    auto slot_of = [&](size_t f) -> size_t {
        const int32_t p = parents[f];
        if (p >= 0) {
            return static_cast<size_t>(p);
        }
        // Only records without a parent reach this test; a top record named like "c:" goes to the
        // root slot, any other name to slot n + 1, which is never counted or placed.
        return IsDriveName(db.LowerNameOfRecord(static_cast<int32_t>(f))) ? root : n + 1;
    };
    start_.assign(n + 2, 0);
    for (size_t f = 0; f < n; ++f) {
        const size_t s = slot_of(f);
        if (s <= root) {
            ++start_[s];
        }
    }
    // Running ends; placing backwards then leaves start_[s] at the first child of s.
    uint32_t total = 0;
    // Example with n = 3, record 0 a drive and records 1 and 2 its children: the counts are
    // start_[0] = 2 and start_[3] = 1, the running ends make start_ = {2, 2, 2, 3}, and start_[4]
    // = 3.
    for (size_t s = 0; s <= root; ++s) {
        total += start_[s];
        start_[s] = total;
    }
    start_[root + 1] = total;
    children_.resize(total);
    // Walking from the last record down and pre-decrementing keeps ascending record order in each
    // list; the example ends with start_ = {0, 2, 2, 2, 3} and children_ = {1, 2, 0}, the root's
    // list being {0}.
    for (size_t f = n; f-- > 0;) {
        const size_t s = slot_of(f);
        if (s <= root) {
            children_[--start_[s]] = static_cast<int32_t>(f);
        }
    }
    // Records of one name are consecutive and follow the name order; should a database not
    // keep that order, each list is sorted by name here.
    const std::span<const int32_t> names = db.NameEntryIndices();
    bool ordered = true;
    // The check stops at the first descending pair; only then is every slot, root included,
    // re-sorted, keeping record order among equal names.
    for (size_t f = 1; f < n && ordered; ++f) {
        ordered = names[f - 1] <= names[f];
    }
    if (!ordered) {
        for (size_t s = 0; s <= root; ++s) {
            std::stable_sort(children_.begin() + start_[s], children_.begin() + start_[s + 1],
                             [&](int32_t a, int32_t b) {
                                 return db.LowerNameOfRecord(a) < db.LowerNameOfRecord(b);
                             });
        }
    }
}

std::span<const int32_t> FolderChildMap::Children(int32_t node) const {
    const size_t s =
        node == kRootNode ? static_cast<size_t>(folder_count_) : static_cast<size_t>(node);
    // A default-built map has an empty start_, so every node is unknown; bad nodes are rejected
    // before s is used, and slot n + 1 is never reachable.
    if (start_.empty() || node < kRootNode || (node >= 0 && node >= folder_count_)) {
        return {};
    }
    return std::span<const int32_t>(children_).subspan(start_[s], start_[s + 1] - start_[s]);
}

size_t FolderChildMap::Bytes() const {
    // Capacity rather than size, so reserved but unused memory counts too.
    return start_.capacity() * sizeof(uint32_t) + children_.capacity() * sizeof(int32_t);
}

bool IsDriveRecord(const LoadedDatabase& db, int32_t record) {
    return record >= 0 && record < db.FolderRecordCount() && db.Parent(record) == -1 &&
           IsDriveName(db.LowerNameOfRecord(record));
}

char16_t DriveLetterOfNode(const LoadedDatabase& db, int32_t node) {
    return IsDriveRecord(db, node) ? UpperUnit(db.LowerNameOfRecord(node)[0]) : u'\0';
}

std::u16string NodeLabel(const LoadedDatabase& db,
                         int32_t node,
                         std::u16string_view inventory_name) {
    if (node == kRootNode) {
        return u"KAVO";
    }
    if (node < 0 || node >= db.RecordCount()) {
        return {};
    }
    if (const char16_t letter = DriveLetterOfNode(db, node)) {
        const std::u16string& label = db.DriveDisplayName(letter);
        if (!label.empty()) {
            return label;
        }
        if (!inventory_name.empty()) {
            return std::u16string(inventory_name);
        }
        return std::u16string{letter, u':'};
    }
    return db.NameOfRecord(node);
}

std::u16string NodePath(const LoadedDatabase& db, int32_t node) {
    if (node == kRootNode) {
        return u"\\";
    }
    if (const char16_t letter = DriveLetterOfNode(db, node)) {
        return std::u16string{letter, u':', u'\\'};
    }
    return db.PathOfRecord(node);
}

int32_t FolderNodeOf(const LoadedDatabase& db, int32_t record) {
    if (record < 0 || record >= db.RecordCount()) {
        return kRootNode;
    }
    return db.IsFolder(record) ? record : db.Parent(record);
}

std::vector<int32_t> AncestorsToExpand(const LoadedDatabase& db, int32_t node) {
    std::vector<int32_t> chain;
    if (node < 0 || node >= db.FolderRecordCount()) {
        return chain;
    }
    // Parent chains end (checked at load); the bound only guards against a damaged one.
    for (int32_t p = db.Parent(node); p >= 0 && chain.size() < kPathBufferUnits; p = db.Parent(p)) {
        chain.push_back(p);
    }
    std::reverse(chain.begin(), chain.end());
    // Example: for System32 (9) under Windows (5) under drive C: (0), the loop collects {5, 0} and
    // reversal gives {0, 5}, kept because 0 is a drive; a non-drive top drops the whole chain.
    if (!chain.empty() && !IsDriveRecord(db, chain.front())) {
        chain.clear();  // an orphaned branch: not in the tree
    }
    return chain;
}

}  // namespace kavo::gui
