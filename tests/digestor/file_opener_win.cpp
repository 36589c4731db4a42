/*
 * Writes a 20000-byte file, then reads its file index and last-write time through a separate
 * attributes-only handle. It opens the file twice, by path and by index relative to its folder's
 * handle, and checks each opened file the same way. Each must report a size and time that match
 * the record, give the same partial digest as the in-memory bytes, and read every byte in a full
 * digest.
 */
#include <windows.h>

#include <gtest/gtest.h>

#include "digestor/digest_run.h"
#include "digestor/file_opener_win.h"
#include "platform/file.h"
#include "platform/wide_win.h"
#include "tests/support/test_support.h"

namespace kavo::digest {
namespace {

// Both openers reach the same file, which reads and checks as the digest passes need.
TEST(Win32FileOpener, OpensByPathAndById) {
    test::TempFolder dir;
    const std::u16string path = dir.File(u"data.bin");
    std::vector<uint8_t> bytes(20000);
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The byte value wraps, so the content varies: i = 20 gives 260, stored as 4.
        bytes[i] = static_cast<uint8_t>(i * 13);
    }
    ASSERT_TRUE(platform::WriteWholeFile(path, bytes.data(), bytes.size()));

    win::FileHandle probe(::CreateFileW(win::W(path), FILE_READ_ATTRIBUTES, FILE_SHARE_READ,
                                        nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(probe);
    BY_HANDLE_FILE_INFORMATION info;
    ASSERT_TRUE(::GetFileInformationByHandle(probe.Get(), &info));
    // The id joins the high and low 32-bit halves of the file index.
    const uint64_t id = (uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
    const PackedTime time = FileTimeToPackedTime(
        (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime);

    // CreateFileW opens a directory only with FILE_FLAG_BACKUP_SEMANTICS; OpenId looks the id up
    // through this handle.
    win::FileHandle folder(::CreateFileW(win::W(dir.Path()), 0, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                                         nullptr));
    ASSERT_TRUE(folder);
    struct Route {
        const char* what;
        std::unique_ptr<IOpenedFile> file;
    } routes[] = {
        {"path", Win32FileOpener::Wrap(Win32FileOpener::OpenPath(path))},
        {"id", Win32FileOpener::Wrap(Win32FileOpener::OpenId(folder.Get(), id))},
    };
    // The record takes the time from the probe and the size from the written bytes.
    const InputFile record{1, time, SizeToCode(bytes.size()), 0};
    for (Route& r : routes) {
        ASSERT_TRUE(r.file) << r.what;
        uint64_t size = 0;
        PackedTime t = 0;
        ASSERT_TRUE(r.file->Stat(&size, &t)) << r.what;
        EXPECT_TRUE(MatchesRecord(record, size, t)) << r.what;
        EXPECT_EQ(PartialDigestOfFile(*r.file, size), PartialDigestOfBytes(bytes.data(), size))
            << r.what;
        std::vector<uint8_t> buffer;
        uint64_t read = 0;
        // The buffer starts empty; `read` counts the bytes the full pass actually read.
        EXPECT_TRUE(FullDigestOfFile(*r.file, size, buffer, nullptr, &read).has_value()) << r.what;
        EXPECT_EQ(read, bytes.size()) << r.what;
    }
    // A path cut short (no drive) is never opened relative to the current folder.
    EXPECT_FALSE(Win32FileOpener::OpenPath(u"data.bin"));
}

}  // namespace
}  // namespace kavo::digest
