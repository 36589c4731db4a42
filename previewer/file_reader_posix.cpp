/*
 * Implements FileReader on POSIX with one file descriptor per reader, opened read-only and closed
 * when the reader is destroyed. OpenFileReader returns nullptr for a path that cannot be opened or
 * that names a folder.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/native_path_posix.h"
#include "previewer/file_reader.h"

namespace kavo::preview {
namespace {

class PosixFileReader : public FileReader {
  public:
    explicit PosixFileReader(int fd) : fd_(fd) {}
    // The reader owns the descriptor; copying is deleted so it is closed exactly once.
    ~PosixFileReader() override { ::close(fd_); }
    PosixFileReader(const PosixFileReader&) = delete;
    PosixFileReader& operator=(const PosixFileReader&) = delete;

    std::optional<uint64_t> Size() override {
        struct stat st;
        if (::fstat(fd_, &st) != 0) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(st.st_size);
    }
    std::optional<size_t> Read(uint8_t* buf, size_t n) override {
        const ssize_t got = ::read(fd_, buf, n);
        if (got < 0) {
            return std::nullopt;
        }
        return static_cast<size_t>(got);
    }

  private:
    int fd_;
};

}  // namespace

std::unique_ptr<FileReader> OpenFileReader(const std::u16string& path) {
    // O_CLOEXEC keeps the descriptor from passing into programs started with exec.
    const int fd = ::open(platform::NativePath(path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return nullptr;
    }
    struct stat st;
    // Opening a folder read-only succeeds on POSIX, so the mode check turns it into nullptr as the
    // interface promises.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<PosixFileReader>(fd);
}

}  // namespace kavo::preview
