/*
 * Lists and opens the files of a local Windows folder tree. ListLocalFiles trims trailing
 * backslashes from the root and hands it to ListInto, which walks the tree depth-first. For each
 * file it records the path, the size and, when the file can be opened for its attributes, its
 * 64-bit file index. OpenLocalFile opens a file by path, while LocalIdOpener keeps a handle to a
 * folder so that Open can reach files by index; both wrap the result through Win32FileOpener.
 */
#include <windows.h>

#include "digestor/file_opener_win.h"
#include "digestor/local_files.h"
#include "platform/wide_win.h"

namespace kavo::digest {

namespace {

void ListInto(const std::u16string& folder, std::vector<LocalFile>& out) {
    WIN32_FIND_DATAW data;
    win::FindHandle find(::FindFirstFileW(win::W(folder + u"\\*"), &data));
    if (!find) {
        return;
    }
    do {
        const std::u16string name(win::U(data.cFileName));
        if (name == u"." || name == u"..") {
            continue;
        }
        const std::u16string path = folder + u"\\" + name;
        // Reparse points are tested before directories, so linked or junctioned folders are never
        // descended into.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            continue;
        }
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            ListInto(path, out);
            continue;
        }
        LocalFile f;
        f.path = path;
        // Joined from two 32-bit halves: high 1 and low 5 give 4294967301.
        f.size = (uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow;
        win::FileHandle h(::CreateFileW(win::W(path), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
        BY_HANDLE_FILE_INFORMATION info;
        // If the open or query fails, id is left as constructed and the file is still listed.
        if (h && ::GetFileInformationByHandle(h.Get(), &info)) {
            f.id = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
        }
        out.push_back(std::move(f));
    } while (::FindNextFileW(find.Get(), &data));
}

}  // namespace

std::vector<LocalFile> ListLocalFiles(const std::u16string& root) {
    std::vector<LocalFile> files;
    std::u16string folder = root;
    // Without trimming, a root of "C:\" would become the pattern "C:\\*"; trimmed to "C:", it
    // lists "C:\*".
    while (!folder.empty() && folder.back() == u'\\') {
        folder.pop_back();
    }
    ListInto(folder, files);
    return files;
}

std::unique_ptr<IOpenedFile> OpenLocalFile(const std::u16string& path) {
    return Win32FileOpener::Wrap(Win32FileOpener::OpenPath(path));
}

struct LocalIdOpener::Impl {
    win::FileHandle root;
};

LocalIdOpener::LocalIdOpener(const std::u16string& folder) : impl_(std::make_unique<Impl>()) {
    // Access 0 with backup semantics opens the folder itself, only as a handle that ids are
    // resolved against.
    impl_->root.Reset(::CreateFileW(win::W(folder), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

LocalIdOpener::~LocalIdOpener() = default;

std::unique_ptr<IOpenedFile> LocalIdOpener::Open(uint64_t id) {
    return Win32FileOpener::Wrap(Win32FileOpener::OpenId(impl_->root.Get(), id));
}

}  // namespace kavo::digest
