/*
 * Lists folders on Windows for the plugin search with FindFirstFileExW and FindNextFileW, taking
 * the folder and reparse bits from each entry's attributes; identities come from
 * platform::IdentityOf.
 */
#include <windows.h>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "previewer/plugin_search.h"

namespace kavo::preview {
namespace {

class WinDirSource : public DirSource {
  public:
    std::optional<std::vector<DirEntry>> List(const std::u16string& folder) override {
        WIN32_FIND_DATAW fd;
        // FindExInfoBasic leaves out short 8.3 names; the pattern "\*" matches every entry in the
        // folder.
        win::FindHandle h(::FindFirstFileExW(win::W(folder + u"\\*"), FindExInfoBasic, &fd,
                                             FindExSearchNameMatch, nullptr, 0));
        if (!h) {
            return std::nullopt;
        }
        std::vector<DirEntry> out;
        do {
            DirEntry e;
            e.name = win::U(fd.cFileName);
            e.folder = (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            // A junction or a folder symbolic link has both the folder and the reparse bit, and
            // the walk does not enter it.
            e.reparse = (fd.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
            if (e.name != u"." && e.name != u"..") {
                out.push_back(std::move(e));
            }
        } while (::FindNextFileW(h.Get(), &fd));
        return out;
    }
    std::optional<platform::FileIdentity> Identity(const std::u16string& folder) override {
        return platform::IdentityOf(folder);
    }
};

}  // namespace

DirSource& SystemDirSource() {
    static WinDirSource source;
    return source;
}

}  // namespace kavo::preview
