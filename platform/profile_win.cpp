#include <windows.h>

#include <string>
#include <vector>

#include "base/case_map.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::platform {

using win::U;
using win::W;

namespace {

// The private-profile API writes a new file in the ANSI code page, which would lose every
// name outside it. A file that starts with a UTF-16 byte-order mark is kept in UTF-16, so
// a missing file is created that way before the first write.
void EnsureUnicodeFile(const std::u16string& file) {
    win::FileHandle h(::CreateFileW(W(file), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (h) {
        static const unsigned char kBom[2] = {0xFF, 0xFE};
        DWORD written = 0;
        ::WriteFile(h.Get(), kBom, sizeof kBom, &written, nullptr);
    }
}

// Every write of a settings file by any of our processes holds this lock, named after the
// file: the private-profile API reads the whole file, changes it and writes it back, and two
// such rewrites at once (fifty previewer starts, say) leave a file with only the last
// writer's key. Global when this process may create global objects, else per session.
class ProfileWriteLock {
  public:
    explicit ProfileWriteLock(const std::u16string& file) {
        // FNV-1a over the file's upper-cased path: one name per file, whatever its case.
        uint64_t h = 14695981039346656037ull;
        for (const char16_t c : file) {
            h = (h ^ UpperUnit(c)) * 1099511628211ull;
        }
        std::wstring hex(16, L'0');
        for (int i = 15; i >= 0; --i, h >>= 4) {
            hex[static_cast<size_t>(i)] = L"0123456789abcdef"[h & 0xF];
        }
        for (const wchar_t* scope : {L"Global\\", L"Local\\"}) {
            const std::wstring name = scope + std::wstring(L"Kavo.Settings.") + hex;
            mutex_.Reset(::CreateMutexW(nullptr, FALSE, name.c_str()));
            if (mutex_) {
                break;
            }
        }
        if (mutex_) {
            // A holder that hangs delays a write, never stops it for good; an abandoned
            // lock is taken over.
            const DWORD w = ::WaitForSingleObject(mutex_.Get(), 10000);
            held_ = w == WAIT_OBJECT_0 || w == WAIT_ABANDONED;
        }
    }
    ~ProfileWriteLock() {
        if (held_) {
            ::ReleaseMutex(mutex_.Get());
        }
    }
    ProfileWriteLock(const ProfileWriteLock&) = delete;
    ProfileWriteLock& operator=(const ProfileWriteLock&) = delete;

  private:
    win::KernelHandle mutex_;
    bool held_ = false;
};

}  // namespace

std::u16string ProfileReadString(const std::u16string& file,
                                 const std::u16string& section,
                                 const std::u16string& key,
                                 const std::u16string& fallback,
                                 size_t buffer_units) {
    if (buffer_units == 0) {
        return {};
    }
    std::vector<wchar_t> buf(buffer_units, L'\0');
    const DWORD n = ::GetPrivateProfileStringW(W(section), W(key), W(fallback), buf.data(),
                                               static_cast<DWORD>(buffer_units), W(file));
    return std::u16string(U(buf.data(), n));
}

bool ProfileWriteString(const std::u16string& file,
                        const std::u16string& section,
                        const std::u16string& key,
                        const std::optional<std::u16string>& value) {
    const ProfileWriteLock lock(file);
    if (value) {
        EnsureUnicodeFile(file);
    }
    return ::WritePrivateProfileStringW(W(section), W(key), value ? W(*value) : nullptr, W(file)) !=
           0;
}

bool ProfileDeleteSection(const std::u16string& file, const std::u16string& section) {
    const ProfileWriteLock lock(file);
    return ::WritePrivateProfileStructW(W(section), nullptr, nullptr, 0, W(file)) != 0;
}

std::vector<std::u16string> ProfileSectionNames(const std::u16string& file, size_t buffer_units) {
    std::vector<wchar_t> buf(buffer_units + 2, L'\0');
    const DWORD n =
        ::GetPrivateProfileSectionNamesW(buf.data(), static_cast<DWORD>(buffer_units), W(file));
    std::vector<std::u16string> names;
    size_t i = 0;
    while (i < n && buf[i] != L'\0') {
        std::u16string name(U(&buf[i]));
        i += name.size() + 1;
        names.push_back(std::move(name));
    }
    return names;
}

bool ProfileWriteStruct(const std::u16string& file,
                        const std::u16string& section,
                        const std::u16string& key,
                        const void* data,
                        size_t size) {
    const ProfileWriteLock lock(file);
    EnsureUnicodeFile(file);
    return ::WritePrivateProfileStructW(W(section), W(key), const_cast<void*>(data),
                                        static_cast<UINT>(size), W(file)) != 0;
}

std::optional<std::vector<uint8_t>> ProfileReadStruct(const std::u16string& file,
                                                      const std::u16string& section,
                                                      const std::u16string& key,
                                                      size_t size) {
    std::vector<uint8_t> data(size);
    if (!::GetPrivateProfileStructW(W(section), W(key), data.data(), static_cast<UINT>(size),
                                    W(file))) {
        return std::nullopt;
    }
    return data;
}

}  // namespace kavo::platform
