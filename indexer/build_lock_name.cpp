/*
 * Derives the kernel object names of a database folder's build lock and stop event by one rule:
 * "Global\", then the folder with its backslashes turned into slashes, then a suffix. It also
 * derives the session-namespace form of such a name.
 */
#include "indexer/build_platform.h"

#include <string_view>

namespace kavo::build {

namespace {

std::u16string GlobalFolderName(const std::u16string& database_folder, std::u16string_view tail) {
    std::u16string name = u"Global\\";
    for (char16_t c : database_folder) {
        // A backslash in a kernel object name separates namespaces; for example C:\Kavo gives
        // Global\C:/Kavo|KAVO_BUILD.
        name.push_back(c == u'\\' ? u'/' : c);
    }
    name += tail;
    return name;
}

}  // namespace

std::u16string BuildLockName(const std::u16string& database_folder) {
    return GlobalFolderName(database_folder, u"|KAVO_BUILD");
}

std::u16string BuildStopEventName(const std::u16string& database_folder) {
    return GlobalFolderName(database_folder, u"|KAVO_BUILD_STOP");
}

std::u16string SessionObjectName(const std::u16string& global_name) {
    constexpr std::u16string_view kPrefix = u"Global\\";
    // A name without the prefix comes back unchanged.
    if (global_name.compare(0, kPrefix.size(), kPrefix) == 0) {
        return global_name.substr(kPrefix.size());
    }
    return global_name;
}

}  // namespace kavo::build
