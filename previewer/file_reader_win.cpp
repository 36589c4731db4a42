/*
 * Implements FileReader on Windows over a file handle held in win::FileHandle. OpenFileReader
 * opens with every share mode, so other processes may keep writing, renaming or deleting the file
 * while it is being read.
 */
#include <windows.h>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "previewer/file_reader.h"

namespace kavo::preview {
namespace {

class WinFileReader : public FileReader {
  public:
    explicit WinFileReader(win::FileHandle h) : h_(std::move(h)) {}

    std::optional<uint64_t> Size() override {
        LARGE_INTEGER size;
        if (!::GetFileSizeEx(h_.Get(), &size)) {
            return std::nullopt;
        }
        return static_cast<uint64_t>(size.QuadPart);
    }
    std::optional<size_t> Read(uint8_t* buf, size_t n) override {
        DWORD got = 0;
        // ReadFile takes a DWORD count, so a request is capped at 0x40000000 bytes; the caller
        // sees a short read and asks again, as ReadUpTo does.
        const DWORD want = static_cast<DWORD>(n > 0x40000000 ? 0x40000000 : n);
        if (!::ReadFile(h_.Get(), buf, want, &got, nullptr)) {
            return std::nullopt;
        }
        return static_cast<size_t>(got);
    }

  private:
    win::FileHandle h_;
};

}  // namespace

std::unique_ptr<FileReader> OpenFileReader(const std::u16string& path) {
    // Without FILE_FLAG_BACKUP_SEMANTICS CreateFileW cannot open a folder, so folders end in
    // nullptr here. FILE_FLAG_SEQUENTIAL_SCAN hints that reads go from start to end.
    win::FileHandle h(::CreateFileW(win::W(path), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) {
        return nullptr;
    }
    return std::make_unique<WinFileReader>(std::move(h));
}

}  // namespace kavo::preview
