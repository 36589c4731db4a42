/*
 * Implements the file functions with Win32 calls on UTF-16 paths converted by W. ReplaceFileAtomic
 * moves a file over another with a short retry while the target is held open. FileWriter builds on
 * it: it writes a temporary file without sharing, flushes it and moves it over the target.
 * ReadWholeFile opens with full sharing, so writers are never blocked by a reader. TextLog writes
 * UTF-8 with a byte-order mark and CR LF line ends through binary-mode streams.
 */
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "base/text.h"
#include "platform/file.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::platform {

using win::W;

bool FileExists(const std::u16string& path) {
    return ::GetFileAttributesW(W(path)) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::u16string& path) {
    const DWORD a = ::GetFileAttributesW(W(path));
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The two 32-bit halves are joined: high 1 and low 0 give 4294967296 bytes. A folder gives
// nullopt.
std::optional<uint64_t> FileSize(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA d;
    if (!::GetFileAttributesExW(W(path), GetFileExInfoStandard, &d) ||
        (d.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return std::nullopt;
    }
    return (static_cast<uint64_t>(d.nFileSizeHigh) << 32) | d.nFileSizeLow;
}

bool MakeDirectory(const std::u16string& path) {
    return ::CreateDirectoryW(W(path), nullptr) != 0;
}

bool RemoveFile(const std::u16string& path) {
    return ::DeleteFileW(W(path)) != 0;
}

// Only sharing, access and lock errors are retried: 21 attempts with 50 ms sleeps between them,
// about one second in all. Any other error fails at once.
bool ReplaceFileAtomic(const std::u16string& from, const std::u16string& to) {
    // A reader that opened `to` without delete sharing (a scanner, a backup program) holds
    // the move off for a moment only.
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExW(W(from), W(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
            return true;
        }
        const DWORD error = ::GetLastError();
        if (attempt >= 20 || (error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED &&
                              error != ERROR_LOCK_VIOLATION)) {
            return false;
        }
        ::Sleep(50);
    }
}

// A hard link copies no data; where the volume refuses one, CopyFileW makes a full copy.
bool KeepCopy(const std::u16string& path, const std::u16string& copy) {
    ::DeleteFileW(W(copy));
    return ::CreateHardLinkW(W(copy), W(path), nullptr) || ::CopyFileW(W(path), W(copy), FALSE);
}

// Full sharing lets other programs write, rename or delete the file while it is read.
std::optional<std::vector<uint8_t>> ReadWholeFile(const std::u16string& path) {
    win::FileHandle h(::CreateFileW(W(path), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!h) {
        return std::nullopt;
    }
    LARGE_INTEGER size;
    // Sizes above SIZE_MAX / 2 are refused before allocating, which keeps the vector's size in
    // range on 32-bit builds.
    if (!::GetFileSizeEx(h.Get(), &size) || size.QuadPart < 0 ||
        static_cast<uint64_t>(size.QuadPart) > SIZE_MAX / 2) {
        return std::nullopt;
    }
    std::vector<uint8_t> data(static_cast<size_t>(size.QuadPart));
    size_t done = 0;
    while (done < data.size()) {
        // ReadFile takes a DWORD count, so reads go in pieces of at most 16 MiB (1 << 24).
        const DWORD want =
            static_cast<DWORD>(data.size() - done > (1u << 24) ? (1u << 24) : data.size() - done);
        DWORD got = 0;
        if (!::ReadFile(h.Get(), data.data() + done, want, &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            data.resize(done);  // the file shrank while we read it
            break;
        }
        done += got;
    }
    return data;
}

std::optional<FileIdentity> IdentityOf(const std::u16string& path) {
    // Backup semantics open folders too; no access right is needed to ask for the index.
    win::FileHandle h(::CreateFileW(W(path), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!h || !::GetFileInformationByHandle(h.Get(), &info)) {
        return std::nullopt;
    }
    FileIdentity id;
    // The volume serial number and the 64-bit file index together name one file: index high 2, low
    // 5 gives 0x200000005.
    id.volume = info.dwVolumeSerialNumber;
    id.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return id;
}

struct FileWriter::Impl {
    win::FileHandle h;
    std::u16string path;
    std::u16string tmp;
    bool failed = false;
};

FileWriter::FileWriter() : impl_(std::make_unique<Impl>()) {}
FileWriter::~FileWriter() {
    Discard();
}

// Share mode 0 keeps other programs out of the temporary file while it is written; CREATE_ALWAYS
// empties a stale one.
bool FileWriter::Open(const std::u16string& path) {
    Discard();
    impl_->path = path;
    impl_->tmp = path + u".tmp";
    impl_->h.Reset(::CreateFileW(W(impl_->tmp), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
    impl_->failed = !impl_->h;
    return !impl_->failed;
}

// Writes in pieces of at most 16 MiB; a zero-byte write counts as a failure, so the loop cannot
// spin.
bool FileWriter::Write(const void* data, size_t size) {
    if (!impl_->h || impl_->failed) {
        return false;
    }
    const uint8_t* p = static_cast<const uint8_t*>(data);
    while (size > 0) {
        const DWORD chunk = static_cast<DWORD>(size > (1u << 24) ? (1u << 24) : size);
        DWORD written = 0;
        if (!::WriteFile(impl_->h.Get(), p, chunk, &written, nullptr) || written == 0) {
            impl_->failed = true;
            return false;
        }
        p += written;
        size -= written;
    }
    return true;
}

// The data is flushed before the move. The handle is then closed, because it was opened without
// sharing and would block MoveFileExW.
bool FileWriter::Commit() {
    if (!impl_->h) {
        return false;
    }
    bool ok = !impl_->failed && ::FlushFileBuffers(impl_->h.Get());
    impl_->h.Reset();
    ok = ok && ReplaceFileAtomic(impl_->tmp, impl_->path);
    if (!ok) {
        ::DeleteFileW(W(impl_->tmp));
    }
    return ok;
}

// Commit has already reset the handle, so after a Commit this does nothing.
void FileWriter::Discard() {
    if (impl_ && impl_->h) {
        impl_->h.Reset();
        ::DeleteFileW(W(impl_->tmp));
    }
}

bool WriteWholeFile(const std::u16string& path, const void* data, size_t size) {
    FileWriter w;
    return w.Open(path) && w.Write(data, size) && w.Commit();
}

TextLog::TextLog() = default;
TextLog::~TextLog() = default;

// The logs are UTF-8 with a byte-order mark and CR LF line ends, so that every name (not only
// those of the ANSI code page) is written whole.
bool TextLog::Open(const std::u16string& path, bool append) {
    // Binary modes stop the run-time from changing line ends, so the CR LF that WriteLine adds
    // reaches the file unchanged.
    stream_.reset(::_wfopen(W(path), append ? L"ab" : L"wb"));
    if (!stream_) {
        return false;
    }
    // Seeks to the end before asking the position. A position of 0 means a new or empty file,
    // which gets the mark; appending to an existing log adds no second mark.
    std::fseek(stream_.get(), 0, SEEK_END);
    if (std::ftell(stream_.get()) == 0) {
        std::fputs("\xEF\xBB\xBF", stream_.get());
        std::fflush(stream_.get());
    }
    return true;
}

bool TextLog::IsOpen() const {
    return stream_ != nullptr;
}

// Every LF inside the text becomes CR LF, so "a\nb" is written as a, CR, LF, b, CR, LF.
void TextLog::WriteLine(std::u16string_view text) {
    if (!stream_) {
        return;
    }
    std::string line;
    for (const char c : Utf16ToUtf8(text)) {
        if (c == '\n') {
            line += '\r';
        }
        line += c;
    }
    line += "\r\n";
    std::fwrite(line.data(), 1, line.size(), stream_.get());
    std::fflush(stream_.get());
}

void TextLog::Close() {
    stream_.reset();
}

}  // namespace kavo::platform
