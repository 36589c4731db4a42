/*
 * Gives the digest benchmark its local files on POSIX systems. ListLocalFiles walks a tree,
 * keeping regular files with their size and inode, and OpenLocalFile wraps a read-only descriptor
 * in PosixFile for positioned reads. POSIX has no call to open by id, so LocalIdOpener::Open
 * always gives null.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "base/text.h"
#include "digestor/local_files.h"

namespace kavo::digest {

namespace {

class PosixFile : public IOpenedFile {
  public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    bool Stat(uint64_t* size, PackedTime* time) override {
        struct stat st;
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            return false;
        }
        *size = static_cast<uint64_t>(st.st_size);
        *time = FileTimeToPackedTime(static_cast<uint64_t>(st.st_mtime) * 10000000u +
                                     116444736000000000ull);
        return true;
    }
    std::optional<size_t> ReadAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        // pread does not move the file offset. A short count is returned as it is, and 0 means the
        // end of the file.
        const ssize_t n = ::pread(fd_, buffer, count, static_cast<off_t>(offset));
        if (n < 0) {
            return std::nullopt;
        }
        return static_cast<size_t>(n);
    }

  private:
    int fd_;
};

}  // namespace

std::vector<LocalFile> ListLocalFiles(const std::u16string& root) {
    namespace fs = std::filesystem;
    std::vector<LocalFile> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator
             it(Utf16ToUtf8(root), fs::directory_options::skip_permission_denied, ec),
         end;
         it != end; it.increment(ec)) {
        // Any error, from the first open or a later step, ends the listing with the files found so
        // far.
        if (ec) {
            break;
        }
        struct stat st;
        // lstat does not follow links, so symbolic links, even to regular files, are left out.
        if (::lstat(it->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
            files.push_back({Utf8ToUtf16(it->path().string()), static_cast<uint64_t>(st.st_size),
                             static_cast<uint64_t>(st.st_ino)});
        }
    }
    return files;
}

std::unique_ptr<IOpenedFile> OpenLocalFile(const std::u16string& path) {
    const int fd = ::open(Utf16ToUtf8(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    return std::make_unique<PosixFile>(fd);
}

struct LocalIdOpener::Impl {};
LocalIdOpener::LocalIdOpener(const std::u16string&) : impl_(std::make_unique<Impl>()) {}
LocalIdOpener::~LocalIdOpener() = default;
std::unique_ptr<IOpenedFile> LocalIdOpener::Open(uint64_t) {
    return nullptr;
}

}  // namespace kavo::digest
