/*
 * Finds lister plugin files by walking the lister folder recursively through a DirSource, which
 * keeps the walk testable without the real file system. Walk gathers the relative paths of the
 * ".wlx" files, skips reparse points, folders already seen and folders past the depth limit, and
 * FindPluginFiles sorts the result case-insensitively.
 */
#include "previewer/plugin_search.h"

#include <algorithm>

#include "base/case_map.h"

namespace kavo::preview {

// The name needs at least one unit before ".wlx", so ".wlx" alone is rejected.
bool IsPluginFileName(std::u16string_view name) {
    return name.size() >= 5 && EqualsIgnoreCase(name.substr(name.size() - 4), u".wlx");
}

namespace {

void Walk(const std::u16string& root,
          const std::u16string& relative,
          int depth,
          DirSource& source,
          std::vector<platform::FileIdentity>& seen,
          std::vector<std::u16string>& found) {
    const std::u16string folder = root + relative;
    // A folder whose identity is already known is skipped, which stops cycles and double listing.
    // A folder whose identity cannot be read is still listed but not remembered.
    if (const auto id = source.Identity(folder)) {
        if (std::find(seen.begin(), seen.end(), *id) != seen.end()) {
            return;
        }
        seen.push_back(*id);
    }
    const std::optional<std::vector<DirEntry>> entries = source.List(folder);
    if (!entries) {
        return;
    }
    for (const DirEntry& e : *entries) {
        // The dot entries are skipped here too, so a source that returns them cannot make the walk
        // re-enter the same folder or climb to its parent.
        if (e.name == u"." || e.name == u"..") {
            continue;
        }
        if (e.folder) {
            // The root is depth 0, so a folder 16 levels down is still listed but its subfolders
            // are not.
            if (!e.reparse && depth < kMaxPluginDepth) {
                Walk(root, relative + u"\\" + e.name, depth + 1, source, seen, found);
            }
        } else if (IsPluginFileName(e.name)) {
            // Relative paths start with a backslash ("\sub\b.wlx"), ready to append to the root.
            found.push_back(relative + u"\\" + e.name);
        }
    }
}

}  // namespace

std::vector<std::u16string> FindPluginFiles(const std::u16string& root, DirSource& source) {
    std::vector<platform::FileIdentity> seen;
    std::vector<std::u16string> found;
    Walk(root, u"", 0, source, seen, found);
    SortPluginPaths(found);
    return found;
}

void SortPluginPaths(std::vector<std::u16string>& paths) {
    std::stable_sort(paths.begin(), paths.end(),
                     [](const auto& a, const auto& b) { return CompareIgnoreCase(a, b) < 0; });
}

}  // namespace kavo::preview
