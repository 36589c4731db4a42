/*
 * Lists folders on POSIX for the plugin search, using opendir and readdir, with lstat and stat to
 * fill in each entry's type. Symbolic links play the part of reparse points, and identities come
 * from platform::IdentityOf.
 */
#include <dirent.h>
#include <sys/stat.h>

#include "base/text.h"
#include "platform/native_path_posix.h"
#include "previewer/plugin_search.h"

namespace kavo::preview {
namespace {

class PosixDirSource : public DirSource {
  public:
    std::optional<std::vector<DirEntry>> List(const std::u16string& folder) override {
        const std::string native = platform::NativePath(folder);
        DIR* d = ::opendir(native.c_str());
        if (d == nullptr) {
            return std::nullopt;
        }
        std::vector<DirEntry> out;
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            struct stat st;
            // lstat reports a symbolic link as a link, not as its target; an entry that vanished
            // or cannot be examined is left out.
            if (::lstat((native + "/" + name).c_str(), &st) != 0) {
                continue;
            }
            DirEntry entry;
            entry.name = Utf8ToUtf16(name);
            entry.reparse = S_ISLNK(st.st_mode);
            struct stat target;
            // A link to a folder counts as a folder and as a reparse point, so the walk neither
            // enters it nor takes it as a plugin file; a dangling link counts as a file.
            entry.folder = S_ISDIR(st.st_mode) ||
                           (entry.reparse && ::stat((native + "/" + name).c_str(), &target) == 0 &&
                            S_ISDIR(target.st_mode));
            out.push_back(std::move(entry));
        }
        ::closedir(d);
        return out;
    }
    std::optional<platform::FileIdentity> Identity(const std::u16string& folder) override {
        return platform::IdentityOf(folder);
    }
};

}  // namespace

// A function-local static, built on the first call and shared by every later one.
DirSource& SystemDirSource() {
    static PosixDirSource source;
    return source;
}

}  // namespace kavo::preview
