// Finding lister plugin files below the lister folder, and the order they are offered in.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file.h"

namespace kavo::preview {

struct DirEntry {
    std::u16string name;
    bool folder = false;
    bool reparse = false;  // a junction, symbolic link or other reparse point
};

// The file system as the search sees it.
class DirSource {
  public:
    virtual ~DirSource() = default;
    // The entries of a folder (without "." and ".."); nullopt when it cannot be listed.
    virtual std::optional<std::vector<DirEntry>> List(const std::u16string& folder) = 0;
    virtual std::optional<platform::FileIdentity> Identity(const std::u16string& folder) = 0;
};

// The real file system (FindFirstFileW on Windows).
DirSource& SystemDirSource();

constexpr int kMaxPluginDepth = 16;

// True for names of at least 5 units ending in ".wlx" without regard to case.
bool IsPluginFileName(std::u16string_view name);

// Every plugin file in `root` and its subfolders, as paths relative to it ("\a.wlx",
// "\sub\b.wlx"), sorted for offering. Reparse points are not entered, a folder already seen
// (same volume and file index) is not listed again, and folders deeper than kMaxPluginDepth
// below the root are left out.
std::vector<std::u16string> FindPluginFiles(const std::u16string& root, DirSource& source);

// Plugins are offered in the order of their relative paths, without regard to case.
void SortPluginPaths(std::vector<std::u16string>& relative_paths);

// Whether plugins from a folder may run in this process: never in an elevated process from a
// folder that a user without administrator rights could write to.
inline bool MayLoadPlugins(bool elevated, bool folder_writable_only_by_admins) {
    return !elevated || folder_writable_only_by_admins;
}

}  // namespace kavo::preview
