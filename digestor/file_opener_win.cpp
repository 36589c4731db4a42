/*
 * Opens the files of database records for the digest passes on Windows and reads them at offsets.
 * Open finds the record's drive slot through DriveOf, which asks once for the volume serial and
 * file system and opens a root handle. ChooseRoute, overridden by Routes, picks opening by id
 * through that handle or by path. A failed id open falls back to the path unless only ids are
 * allowed. Opened handles are wrapped as Win32OpenedFile, and the counters record which route
 * worked.
 */
#include "digestor/file_opener_win.h"

#include <cstring>

#include "base/text.h"
#include "platform/wide_win.h"

namespace kavo::digest {

namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

class Win32OpenedFile : public IOpenedFile {
  public:
    explicit Win32OpenedFile(win::FileHandle h) : h_(std::move(h)) {}

    bool Stat(uint64_t* size, PackedTime* time) override {
        BY_HANDLE_FILE_INFORMATION info;
        // A directory makes Stat fail just as a failed query does.
        if (!::GetFileInformationByHandle(h_.Get(), &info) ||
            (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return false;
        }
        *size = (uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        *time = FileTimeToPackedTime((uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) |
                                     info.ftLastWriteTime.dwLowDateTime);
        return true;
    }

    std::optional<size_t> ReadAt(uint64_t offset, uint8_t* buffer, size_t count) override {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // ReadFile takes a DWORD count, so one read asks for at most 2^30 bytes and may return
        // fewer than `count`. The OVERLAPPED offset makes the read positioned, not tied to the
        // handle's file pointer.
        const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        DWORD got = 0;
        if (!::ReadFile(h_.Get(), buffer, want, &got, &at)) {
            // Reading at or past the end of a synchronous handle fails with ERROR_HANDLE_EOF, and
            // that is reported as 0 bytes read.
            if (::GetLastError() == ERROR_HANDLE_EOF) {
                return 0;
            }
            return std::nullopt;
        }
        return got;
    }

  private:
    win::FileHandle h_;
};

using OpenFileByIdFn = HANDLE(WINAPI*)(HANDLE, void*, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD);

OpenFileByIdFn OpenFileByIdFunction() {
    // Looked up once at run time and kept in a function-local static. It is null when kernel32
    // does not export the function, and OpenId then fails.
    static const auto fn = reinterpret_cast<OpenFileByIdFn>(reinterpret_cast<void*>(
        ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "OpenFileById")));
    return fn;
}

}  // namespace

Win32FileOpener::Win32FileOpener(const LoadedDatabase& db, Routes routes)
    : db_(db), routes_(routes) {}

win::FileHandle Win32FileOpener::OpenPath(const std::u16string& path) {
    // The long-path form, so that paths of 260 units and more open too.
    // A path cut short by the database's path buffer has no drive and is never opened
    // (it would be taken relative to the current folder).
    if (path.size() < 3 || path[1] != u':' || path[2] != u'\\') {
        return {};
    }
    const std::u16string full = u"\\\\?\\" + path;
    return win::FileHandle(::CreateFileW(win::W(full), GENERIC_READ, kShareAll, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
}

win::FileHandle Win32FileOpener::OpenId(HANDLE root, uint64_t file_id) {
    const OpenFileByIdFn open_by_id = OpenFileByIdFunction();
    if (!open_by_id || root == INVALID_HANDLE_VALUE) {
        return {};
    }
    // FILE_ID_DESCRIPTOR: size, type 0 (FileIdType), the 64-bit id, padded to 24 bytes.
    uint8_t descriptor[24] = {};
    const uint32_t descriptor_size = sizeof descriptor;
    std::memcpy(descriptor, &descriptor_size, 4);
    // The id sits at offset 8 because the descriptor's union is 8-byte aligned after the 4-byte
    // size and 4-byte type. The zeroed type selects the plain file id.
    std::memcpy(descriptor + 8, &file_id, 8);
    return win::FileHandle(
        open_by_id(root, descriptor, GENERIC_READ, kShareAll, nullptr, FILE_FLAG_SEQUENTIAL_SCAN));
}

std::unique_ptr<IOpenedFile> Win32FileOpener::Wrap(win::FileHandle handle) {
    if (!handle) {
        return nullptr;
    }
    return std::make_unique<Win32OpenedFile>(std::move(handle));
}

Win32FileOpener::Drive& Win32FileOpener::DriveOf(uint32_t index) {
    // Indexes share slots modulo kDriveSlotCount, and the letter is derived the same way, so slot
    // 2 is "C:\". If GetVolumeInformationW fails, `now` stays empty. The root handle has no access
    // rights and needs FILE_FLAG_BACKUP_SEMANTICS to open a folder; it only anchors OpenFileById.
    Drive& d = drives_[index % kDriveSlotCount];
    if (!d.asked) {
        d.asked = true;
        const wchar_t root[] = {static_cast<wchar_t>(L'A' + index % kDriveSlotCount), L':', L'\\',
                                0};
        DWORD serial = 0;
        wchar_t fs[MAX_PATH + 1] = {};
        if (::GetVolumeInformationW(root, nullptr, 0, &serial, nullptr, nullptr, fs, MAX_PATH)) {
            d.now = CurrentVolume{serial, std::wstring_view(fs) == L"NTFS"};
        }
        d.root.Reset(::CreateFileW(root, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    }
    return d;
}

std::unique_ptr<IOpenedFile> Win32FileOpener::Open(const InputFile& file) {
    const uint32_t drive = DriveIndexOf(file.key);
    Drive& d = DriveOf(drive);
    OpenRoute route = ChooseRoute(file.key, db_.Drive(drive), d.now);
    if (routes_ == Routes::kPathOnly) {
        route = OpenRoute::kByPath;
    } else if (routes_ == Routes::kIdOnly) {
        route = OpenRoute::kById;
    }
    if (route == OpenRoute::kById) {
        win::FileHandle h = OpenId(d.root.Get(), FileIdOf(file.key));
        if (h) {
            ++by_id_;
            return Wrap(std::move(h));
        }
        if (routes_ == Routes::kIdOnly) {
            return nullptr;
        }
        // The id may be gone or reused; the path may still lead to the file, and the
        // caller's check tells whether it is the record's.
    }
    win::FileHandle h = OpenPath(PathOf(file));
    if (h) {
        ++by_path_;
    }
    return Wrap(std::move(h));
}

std::u16string Win32FileOpener::PathOf(const InputFile& file) {
    // An out-of-range record gives an empty path, which OpenPath refuses.
    if (file.record < 0 || file.record >= db_.RecordCount()) {
        return {};
    }
    return db_.PathOfRecord(file.record);
}

}  // namespace kavo::digest
