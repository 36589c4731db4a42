/*
 * Gives raw, sector-level access to an NTFS volume through the IRawVolume interface, built on one
 * volume handle. ReadAt widens each read to 4096-byte boundaries and goes through an aligned
 * bounce buffer when the caller's range or memory is not aligned. The other methods pass control
 * codes to the volume and copy the results out of their fixed output layouts with At. Files are
 * reached by record reference through OpenById, which prefers OpenFileById and falls back to
 * NtCreateFile relative to the volume. The volume handle, the bounce buffer and the record output
 * buffer belong to the object and are reused across calls, so an instance is not for concurrent
 * use.
 */
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>

#include "platform/raw_volume.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::platform {

namespace {

// Raw volume handles read whole sectors at sector offsets into aligned memory.
constexpr uint64_t kAlign = 4096;

// Copies through memcpy, so a field at any offset of a byte buffer can be read without alignment
// or aliasing concerns.
template <typename T>
T At(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// The native API's structures for NtCreateFile, as the system defines them.
struct NtUnicodeString {
    // Counts are in bytes, not characters.
    USHORT length;
    USHORT maximum_length;
    PWSTR buffer;
};
struct NtObjectAttributes {
    ULONG length;
    HANDLE root_directory;
    NtUnicodeString* object_name;
    ULONG attributes;
    PVOID security_descriptor;
    PVOID security_quality_of_service;
};
struct NtIoStatusBlock {
    union {
        LONG status;
        PVOID pointer;
    };
    ULONG_PTR information;
};

// Every method returns kRawOk or a Win32 error code; out-parameters are zeroed first where a
// failure could leave them half-set.
class Win32Volume final : public IRawVolume {
  public:
    explicit Win32Volume(win::FileHandle volume) : volume_(std::move(volume)) {}

    uint32_t ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override {
        *got = 0;
        if (size == 0)
            return kRawOk;
        // Example: offset 5000 and size 100 give first 4096 and last 8192, so span is 4096 and the
        // wanted bytes start 904 bytes in.
        const uint64_t first = offset & ~(kAlign - 1);
        const uint64_t last = (offset + size + kAlign - 1) & ~(kAlign - 1);
        const size_t span = static_cast<size_t>(last - first);
        // The caller's buffer is read into directly only when the offset, the length and the
        // address are all aligned; otherwise the read goes through bounce_.
        bool direct = first == offset && span == size &&
                      (reinterpret_cast<uintptr_t>(buffer) & (kAlign - 1)) == 0;
        uint8_t* target = static_cast<uint8_t*>(buffer);
        if (!direct) {
            // The extra kAlign lets the aligned start be found somewhere inside the vector,
            // whatever address the vector itself has.
            if (bounce_.size() < span + kAlign)
                bounce_.resize(span + kAlign);
            uintptr_t p = reinterpret_cast<uintptr_t>(bounce_.data());
            target = reinterpret_cast<uint8_t*>((p + kAlign - 1) & ~(kAlign - 1));
        }
        size_t done = 0;
        while (done < span) {
            LARGE_INTEGER pos;
            pos.QuadPart = static_cast<LONGLONG>(first + done);
            // Each piece is positioned explicitly, because the handle is synchronous and shares
            // one file pointer across calls.
            if (!::SetFilePointerEx(volume_.Get(), pos, nullptr, FILE_BEGIN))
                return ::GetLastError();
            // Reads go in pieces of at most 64 MiB, which also keeps each count within a DWORD.
            DWORD want = static_cast<DWORD>(std::min<size_t>(span - done, 1u << 26));
            DWORD n = 0;
            if (!::ReadFile(volume_.Get(), target + done, want, &n, nullptr)) {
                DWORD e = ::GetLastError();
                // Running past the end of the volume is not an error: the loop stops and only the
                // bytes actually read are reported.
                if (e == ERROR_HANDLE_EOF || e == ERROR_SECTOR_NOT_FOUND)
                    break;
                return e;
            }
            if (n == 0)
                break;
            done += n;
        }
        size_t skip = static_cast<size_t>(offset - first);
        // The result is clipped to the bytes read beyond the skipped lead-in and to the size asked
        // for; a read that ends before offset gives 0.
        size_t avail = done > skip ? std::min(done - skip, size) : 0;
        if (!direct && avail)
            std::memcpy(buffer, target + skip, avail);
        *got = avail;
        return kRawOk;
    }

    uint32_t GetVolumeData(NtfsVolumeData* out) override {
        // The buffer is 96 bytes, the size of the system's NTFS volume-data output, and the fields
        // are copied from their fixed offsets in it.
        uint8_t data[96] = {};
        DWORD n = 0;
        if (!::DeviceIoControl(volume_.Get(), FSCTL_GET_NTFS_VOLUME_DATA, nullptr, 0, data,
                               sizeof data, &n, nullptr))
            return ::GetLastError();
        out->volume_serial = At<uint64_t>(data, 0);
        out->total_clusters = At<uint64_t>(data, 16);
        out->bytes_per_sector = At<uint32_t>(data, 40);
        out->bytes_per_cluster = At<uint32_t>(data, 44);
        out->bytes_per_file_record_segment = At<uint32_t>(data, 48);
        out->mft_valid_data_length = At<uint64_t>(data, 56);
        out->mft_start_lcn = At<uint64_t>(data, 64);
        return kRawOk;
    }

    uint32_t GetFileRecord(uint64_t reference,
                           void* buffer,
                           size_t capacity,
                           size_t* record_size,
                           uint64_t* record_number) override {
        uint64_t in = reference;
        // The output starts with a 12-byte header (the reference and the record length) before the
        // record, so 16 spare bytes are added on top of capacity.
        if (record_out_.size() < capacity + 16)
            record_out_.resize(capacity + 16);
        DWORD n = 0;
        if (!::DeviceIoControl(volume_.Get(), FSCTL_GET_NTFS_FILE_RECORD, &in, sizeof in,
                               record_out_.data(), static_cast<DWORD>(record_out_.size()), &n,
                               nullptr))
            return ::GetLastError();
        if (n < 12)
            return ERROR_INVALID_DATA;
        uint32_t length = At<uint32_t>(record_out_.data(), 8);
        // The length must fit both in what the call returned and in the caller's buffer; otherwise
        // nothing is copied.
        if (length > n - 12 || length > capacity)
            return ERROR_INSUFFICIENT_BUFFER;
        *record_number = At<uint64_t>(record_out_.data(), 0) & 0x0000FFFFFFFFFFFFull;
        std::memcpy(buffer, record_out_.data() + 12, length);
        *record_size = length;
        return kRawOk;
    }

    uint32_t QueryJournal(UsnJournalData* out) override {
        // 56 bytes is the size of the system's journal-data output, read here at its fixed field
        // offsets.
        uint8_t data[56] = {};
        DWORD n = 0;
        if (!::DeviceIoControl(volume_.Get(), FSCTL_QUERY_USN_JOURNAL, nullptr, 0, data,
                               sizeof data, &n, nullptr))
            return ::GetLastError();
        out->journal_id = At<uint64_t>(data, 0);
        out->first_usn = At<int64_t>(data, 8);
        out->next_usn = At<int64_t>(data, 16);
        out->lowest_valid_usn = At<int64_t>(data, 24);
        out->max_usn = At<int64_t>(data, 32);
        out->maximum_size = At<uint64_t>(data, 40);
        out->allocation_delta = At<uint64_t>(data, 48);
        return kRawOk;
    }

    uint32_t CreateJournal(uint64_t maximum_size, uint64_t allocation_delta) override {
        uint64_t in[2] = {maximum_size, allocation_delta};
        DWORD n = 0;
        if (!::DeviceIoControl(volume_.Get(), FSCTL_CREATE_USN_JOURNAL, in, sizeof in, nullptr, 0,
                               &n, nullptr))
            return ::GetLastError();
        return kRawOk;
    }

    uint32_t ReadJournal(const ReadJournalRequest& request,
                         void* out,
                         size_t capacity,
                         size_t* got) override {
        // Packs the request into the system's 40-byte read-journal input layout, field by field,
        // so that the struct's own padding plays no part.
        uint8_t in[40];
        std::memcpy(in, &request.start_usn, 8);
        std::memcpy(in + 8, &request.reason_mask, 4);
        std::memcpy(in + 12, &request.return_only_on_close, 4);
        std::memcpy(in + 16, &request.timeout, 8);
        std::memcpy(in + 24, &request.bytes_to_wait_for, 8);
        std::memcpy(in + 32, &request.journal_id, 8);
        DWORD n = 0;
        if (!::DeviceIoControl(volume_.Get(), FSCTL_READ_USN_JOURNAL, in, sizeof in, out,
                               static_cast<DWORD>(capacity), &n, nullptr)) {
            *got = 0;
            return ::GetLastError();
        }
        *got = n;
        return kRawOk;
    }

    uint32_t FileSizeById(uint64_t reference, uint64_t* size) override {
        *size = 0;
        win::FileHandle file;
        // The opened handle is closed when file leaves scope.
        if (const uint32_t e = OpenById(reference, &file); e != kRawOk)
            return e;
        LARGE_INTEGER length;
        if (!::GetFileSizeEx(file.Get(), &length))
            return ::GetLastError();
        *size = static_cast<uint64_t>(length.QuadPart);
        return kRawOk;
    }

    std::optional<uint32_t> PathAttributes(const std::u16string& path) override {
        DWORD a = ::GetFileAttributesW(win::W(path));
        if (a == INVALID_FILE_ATTRIBUTES)
            return std::nullopt;
        return a;
    }

    bool FileExistsAt(const std::u16string& path) override {
        return ::GetFileAttributesW(win::W(path)) != INVALID_FILE_ATTRIBUTES;
    }

    // Backup semantics are needed to open a directory handle; access 0 is enough to query its file
    // index.
    std::optional<uint64_t> FolderFileIndex(const std::u16string& path) override {
        win::FileHandle folder(::CreateFileW(win::W(path), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                             nullptr));
        if (!folder)
            return std::nullopt;
        BY_HANDLE_FILE_INFORMATION info;
        if (!::GetFileInformationByHandle(folder.Get(), &info))
            return std::nullopt;
        return (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    }

  private:
    // Opens a file of the volume by its record reference: OpenFileById where the system
    // has it (Vista on), else NtCreateFile with FILE_OPEN_BY_FILE_ID relative to the volume.
    uint32_t OpenById(uint64_t reference, win::FileHandle* out) {
        // Only the size is asked for: no read right, and no other opener is in the way.
        constexpr DWORD kSizeAccess = FILE_READ_ATTRIBUTES | SYNCHRONIZE;
        constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
        using OpenFileByIdFn =
            HANDLE(WINAPI*)(HANDLE, void*, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD);
        // The lookup runs once per process; a null result means the system lacks OpenFileById and
        // the NtCreateFile path is used.
        static const auto open_by_id = reinterpret_cast<OpenFileByIdFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "OpenFileById")));
        if (open_by_id) {
            // FILE_ID_DESCRIPTOR: size, type 0 (FileIdType), the 64-bit id, padded to 24.
            uint8_t descriptor[24] = {};
            const uint32_t descriptor_size = sizeof descriptor;
            // The descriptor's first field holds its own size; the id goes at offset 8, after the
            // type field and its padding.
            std::memcpy(descriptor, &descriptor_size, 4);
            std::memcpy(descriptor + 8, &reference, 8);
            out->Reset(open_by_id(volume_.Get(), descriptor, kSizeAccess, kShareAll, nullptr, 0));
            return *out ? kRawOk : ::GetLastError();
        }
        using NtCreateFileFn =
            LONG(NTAPI*)(PHANDLE, ACCESS_MASK, NtObjectAttributes*, NtIoStatusBlock*,
                         PLARGE_INTEGER, ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
        static const auto nt_create_file = reinterpret_cast<NtCreateFileFn>(reinterpret_cast<void*>(
            ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile")));
        if (!nt_create_file)
            return ERROR_NOT_SUPPORTED;
        // The name is the 8 bytes of the reference; the volume handle is the root.
        NtUnicodeString name{8, 8, reinterpret_cast<PWSTR>(&reference)};
        NtObjectAttributes attributes{
            sizeof(NtObjectAttributes), volume_.Get(), &name, 0, nullptr, nullptr};
        NtIoStatusBlock status{};
        HANDLE h = nullptr;
        constexpr ULONG kFileOpen = 1;
        constexpr ULONG kOpenByFileId = 0x00002000;
        // Synchronous I/O is requested, because the access mask includes SYNCHRONIZE and the
        // handle is only used for blocking calls.
        constexpr ULONG kSynchronousIo = 0x00000020;
        const LONG result =
            nt_create_file(&h, kSizeAccess, &attributes, &status, nullptr, 0, kShareAll, kFileOpen,
                           kOpenByFileId | kSynchronousIo, nullptr, 0);
        // A negative NTSTATUS is a failure; it is mapped to a Win32 code so that callers see one
        // kind of error.
        if (result < 0) {
            using StatusToErrorFn = ULONG(NTAPI*)(LONG);
            static const auto to_error = reinterpret_cast<StatusToErrorFn>(reinterpret_cast<void*>(
                ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlNtStatusToDosError")));
            return to_error ? to_error(result) : ERROR_FILE_NOT_FOUND;
        }
        out->Reset(h);
        return kRawOk;
    }

    win::FileHandle volume_;
    // bounce_ grows to the largest unaligned read so far and is never shrunk.
    std::vector<uint8_t> bounce_;
    std::vector<uint8_t> record_out_;
};

}  // namespace

std::unique_ptr<IRawVolume> OpenRawVolume(const std::u16string& path, uint32_t* error) {
    // No overlapped flag is used, so the handle is synchronous, which ReadAt's SetFilePointerEx
    // and ReadFile sequence depends on.
    win::FileHandle volume(::CreateFileW(win::W(path), GENERIC_READ | GENERIC_WRITE,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                         0, nullptr));
    if (!volume) {
        *error = ::GetLastError();
        return nullptr;
    }
    *error = kRawOk;
    return std::make_unique<Win32Volume>(std::move(volume));
}

}  // namespace kavo::platform
