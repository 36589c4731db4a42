// Change records written by Windows, read as the change scan reads them, against Windows'
// own listing of the same journal (fsutil usn readjournal).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>

#include "base/text.h"
#include "scan/usn_record.h"
#include "tests/scan_ntfs/ntfs_test_support.h"
#include "tests/support/test_support.h"

namespace kavo::test {
namespace {

using ntfs::UsnRecord;

// Journal id handed both to the overlay volume and to the change scan as the journal to read.
constexpr uint64_t kJournalId = 0x01d4b29a6f9cc0e9ull;
// Offset at which fsutil's listing of this journal ends; records from here to the end of the file
// (three version-2 records) are not in the listing. The change test cuts the journal here, and the
// scan must report it as its next USN.
constexpr int64_t kListedNextUsn = 29792;

// Parses "key : value" lines into one map per record, where each "Usn" key starts a new map. Lines
// before the first "Usn" are dropped. A trailing '\r' is cut so CRLF text parses like LF, and the
// padding before the colon is trimmed, so "Major version    : 2" gives key "Major version" and
// value "2".
std::vector<std::map<std::string, std::string>> ReadFsutilListing() {
    std::ifstream in(SharedDataHostPath("ntfs/dfir-usnjrnlj/usnjrnlj.fsutil.txt"));
    std::vector<std::map<std::string, std::string>> out;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        size_t colon = line.find(" : ");
        if (colon == std::string::npos)
            continue;
        std::string key = line.substr(0, colon);
        while (!key.empty() && key.back() == ' ')
            key.pop_back();
        std::string value = line.substr(colon + 3);
        if (key == "Usn")
            out.emplace_back();
        if (!out.empty())
            out.back()[key] = value;
    }
    return out;
}

std::vector<uint8_t> JournalBytes() {
    return ReadHostFile(SharedDataHostPath("ntfs/dfir-usnjrnlj/usnjrnlj.bin"));
}

// Every record a version-0 read returns, through the same page walker as the image seam.
std::vector<std::vector<uint8_t>> ReadAllV2(const std::vector<uint8_t>& j, uint64_t end) {
    std::vector<std::vector<uint8_t>> out;
    // Reads past the end of the journal succeed and come back zero-filled. An offset at or beyond
    // the size copies nothing, and the whole request reads as zeros.
    auto read = [&](uint64_t offset, uint8_t* to, size_t size) {
        size_t n = offset < j.size() ? std::min<size_t>(size, j.size() - offset) : 0;
        std::memcpy(to, j.data() + offset, n);
        std::memset(to + n, 0, size - n);
        return true;
    };
    // Each call fills the buffer from `at` up to `end`. The walk then resumes from the next-USN
    // value that the call wrote into the buffer's first eight bytes.
    uint64_t at = 0;
    std::vector<uint8_t> buffer(10000);
    for (;;) {
        size_t got = 0;
        EXPECT_TRUE(
            ntfs::FillJournalOutput(read, at, end, 0xFFFFFFFF, buffer.data(), buffer.size(), &got));
        uint64_t next;
        std::memcpy(&next, buffer.data(), 8);
        // Records follow the 8-byte next-USN header, each one starting where the previous one's
        // record_length ends.
        for (size_t pos = 8; pos < got;) {
            UsnRecord r;
            EXPECT_TRUE(ntfs::DecodeUsnRecord(buffer.data() + pos, got - pos, &r));
            // A zero length ends the buffer; without this check, pos would stop advancing and the
            // loop would never end.
            if (r.record_length == 0)
                break;
            out.emplace_back(buffer.data() + pos, buffer.data() + pos + r.record_length);
            pos += r.record_length;
        }
        // Stops when a call returned only the header or when the next USN does not move forward,
        // so the same offset is never read twice.
        if (got <= 8 || next <= at)
            break;
        at = next;
    }
    return out;
}

std::string Hex(uint64_t v, int digits) {
    char b[40];
    // The width comes from `digits` and the output is zero-padded lowercase hex, so Hex(0x20, 8)
    // gives "00000020". The 40-byte buffer holds the widest use here (32 digits plus the
    // terminator).
    std::snprintf(b, sizeof b, "%0*llx", digits, static_cast<unsigned long long>(v));
    return b;
}

TEST(UsnJournal, WindowsRecordsDecodeAsFsutilListsThem) {
    std::vector<uint8_t> j = JournalBytes();
    // Pins the sample file so that the record counts below refer to known bytes.
    ASSERT_EQ(j.size(), 30056u);
    // The whole stream: 264 version-2 records; the 7 version-4 records are passed over.
    auto all = ReadAllV2(j, j.size());
    EXPECT_EQ(all.size(), 264u);
    size_t v4 = 0;
    // Walks the raw bytes without the decoder to count version-4 records. A zero length means the
    // rest of the 4096-byte page is padding, so pos jumps to the next page boundary; for example,
    // 5000 becomes (1 + 1) * 4096 = 8192.
    for (size_t pos = 0; pos + 8 <= j.size();) {
        uint32_t length;
        std::memcpy(&length, j.data() + pos, 4);
        if (length == 0) {
            pos = (pos / 4096 + 1) * 4096;
            continue;
        }
        // Byte 4 is the low byte of the record's major version field.
        if (j[pos + 4] == 4)
            ++v4;
        pos += length;
    }
    EXPECT_EQ(v4, 7u);

    auto listed = ReadFsutilListing();
    std::vector<std::map<std::string, std::string>> listed_v2;
    // Version-4 entries are dropped from the listing so that its order lines up index by index
    // with the version-2 records that the walker returns.
    for (auto& r : listed)
        if (r["Major version"] != "4")
            listed_v2.push_back(r);
    auto within = ReadAllV2(j, kListedNextUsn);
    ASSERT_EQ(within.size(), listed_v2.size());
    ASSERT_EQ(within.size(), 261u);
    for (size_t i = 0; i < within.size(); ++i) {
        UsnRecord r;
        ASSERT_TRUE(ntfs::DecodeUsnRecord(within[i].data(), within[i].size(), &r));
        auto& want = listed_v2[i];
        SCOPED_TRACE(want["Usn"]);
        EXPECT_EQ(r.major_version, 2);
        EXPECT_EQ(std::to_string(r.usn), want["Usn"]);
        EXPECT_EQ(Utf16ToUtf8(r.Name()), want["File name"]);
        // fsutil lists the name length in bytes, while name_units counts UTF-16 units.
        EXPECT_EQ(std::to_string(2 * r.name_units), want["File name length"]);
        // Only the leading "0x" and eight digits of the listed value are compared; any text after
        // them is ignored.
        EXPECT_EQ(Cat("0x", Hex(r.reason, 8)), want["Reason"].substr(0, 10));
        EXPECT_EQ(Cat("0x", Hex(r.file_attributes, 8)), want["File attributes"].substr(0, 10));
        // fsutil prints file IDs as 32 hex digits, so the 64-bit reference is compared zero-padded
        // to that width.
        EXPECT_EQ(Hex(r.file_reference, 32), want["File ID"]);
        EXPECT_EQ(Hex(r.parent_reference, 32), want["Parent file ID"]);
        EXPECT_EQ(Cat("0x", Hex(r.source_info, 8)), want["Source info"].substr(0, 10));
        EXPECT_EQ(std::to_string(r.security_id), want["Security ID"]);
    }
}

TEST(UsnJournal, SingleRecordsAndSmallExcerpts) {
    struct Case {
        const char* file;
        size_t v2_records;
    } cases[] = {
        {"ntfs/dfir-usnjrnlj/usn_1170953448.bin", 1}, {"ntfs/dfir-usnjrnlj/usn_1170990440.bin", 1},
        {"ntfs/dfir-usnjrnlj/usn_1170955904.bin", 0}, {"ntfs/dfir-usnjrnlj/usn_1170989584.bin", 0},
        {"ntfs/plaso-usnjrnl/UsnJrnl.raw", 19},       {"ntfs/pb-usnjrnl/usnjrnl.bin", 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto j = ReadHostFile(SharedDataHostPath(c.file));
        ASSERT_FALSE(j.empty());
        auto records = ReadAllV2(j, j.size());
        // Files with a count of 0 yield no version-2 record through the walker, yet the read must
        // still succeed.
        EXPECT_EQ(records.size(), c.v2_records);
        for (auto& bytes : records) {
            UsnRecord r;
            ASSERT_TRUE(ntfs::DecodeUsnRecord(bytes.data(), bytes.size(), &r));
            EXPECT_GT(r.name_units, 0);
        }
    }
    // Decodes the first sample file directly from byte 0, without the page walker.
    auto one = ReadHostFile(SharedDataHostPath("ntfs/dfir-usnjrnlj/usn_1170953448.bin"));
    UsnRecord r;
    ASSERT_TRUE(ntfs::DecodeUsnRecord(one.data(), one.size(), &r));
    EXPECT_EQ(r.usn, 1170953448);
    EXPECT_EQ(Utf16ToUtf8(r.Name()), "large_file.txt");
}

TEST(UsnJournal, DamagedRecordsAreRejected) {
    std::vector<uint8_t> j;
    AppendUsnRecord(&j, 0x1000000000040ull, 0x5000000000005ull, 0x80000100, 0x20, u"a.txt");
    // The good record is "a.txt": a 60-byte header plus 10 name bytes, padded to 72. In that
    // layout the name length is at offset 56 and the name offset at 58.
    const std::vector<uint8_t> good = j;
    UsnRecord r;
    ASSERT_TRUE(ntfs::DecodeUsnRecord(j.data(), j.size(), &r));
    struct Case {
        const char* what;
        size_t offset;
        uint16_t value;
        size_t available;
    } cases[] = {
        {"length below the header", 0, 40, 72},  {"length beyond the bytes", 0, 200, 72},
        {"name beyond the record", 56, 200, 72}, {"name offset inside the header", 58, 20, 72},
        {"odd name length", 56, 9, 72},          {"bytes shorter than a header", 0, 72, 59},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the good copy, so exactly one field is damaged at a time.
        j = good;
        std::memcpy(j.data() + c.offset, &c.value, 2);
        EXPECT_FALSE(ntfs::DecodeUsnRecord(j.data(), c.available, &r));
    }
    // A name of 260 units is refused, one of 259 accepted.
    for (size_t units : {259u, 260u}) {
        std::vector<uint8_t> big;
        AppendUsnRecord(&big, 0x40, 0x5, 0x80000100, 0x20, std::u16string(units, u'x'));
        EXPECT_EQ(ntfs::DecodeUsnRecord(big.data(), big.size(), &r), units == 259) << units;
    }
}

// The change scan over the real records up to the listing's end: every closed create is
// added, and the four rename pairs become renames with their old names.
TEST(UsnJournal, ChangeScanOfWindowsRecords) {
    std::vector<uint8_t> j = JournalBytes();
    // Truncating to the listing's end makes the scan see exactly the records that fsutil listed.
    j.resize(kListedNextUsn);
    JournalOverlayVolume volume(nullptr, j, kJournalId);
    RecordingListener listener;
    NoIgnoreRules rules;
    NtfsVolumeTarget target;
    target.drive_letter = u'D';
    int64_t next = 0;
    int64_t fetched = ReadJournalChanges(volume, target, listener, rules, kJournalId, &next);
    EXPECT_EQ(next, kListedNextUsn);

    // The read asks only for the reasons the scan acts on.
    int64_t want_fetched = 0;
    std::multiset<std::pair<std::string, std::string>> want_added;
    // Builds the expectations from fsutil's listing. fetched counts the records whose reason
    // shares a bit with kUsnReadMask. An add is expected for each record carrying both close
    // (0x80000000) and file-create (0x100); it is keyed by the low 64 bits of its File ID (the
    // last 16 of 32 hex digits) and its name.
    for (auto& r : ReadFsutilListing()) {
        if (r["Major version"] == "4")
            continue;
        uint32_t reason = static_cast<uint32_t>(std::stoul(r["Reason"].substr(2, 8), nullptr, 16));
        if (reason & ntfs::kUsnReadMask)
            ++want_fetched;
        if ((reason & 0x80000000) && (reason & 0x100))
            want_added.insert({r["File ID"].substr(16), r["File name"]});
    }
    std::multiset<std::pair<std::string, std::string>> added;
    for (const Call* c : listener.Of("add")) {
        // Keys carry the drive index (3 = D) in bits 32-47.
        EXPECT_EQ((c->entry.key >> 32) & 0xFFFF, 3u);
        EXPECT_EQ((c->entry.parent_key >> 32) & 0xFFFF, 3u);
        // Clears bits 32-47, where the drive index sits, and keeps the other bits of the
        // reference; a key of 0x0001000300000040 becomes 0x0001000000000040. The result can equal
        // the listed ID only when the reference's own bits 32-47 are zero.
        uint64_t reference = c->entry.key & 0xFFFF0000FFFFFFFFull;
        added.insert({Hex(reference, 16), Utf16ToUtf8(c->name)});
    }
    EXPECT_EQ(fetched, want_fetched);
    EXPECT_GT(fetched, 200);
    EXPECT_EQ(added, want_added);
    EXPECT_FALSE(want_added.empty());

    std::vector<std::pair<std::string, std::string>> renames;
    // Only change calls that carry an old name count as renames, kept in the order the scan
    // reported them.
    for (const Call* c : listener.Of("change"))
        if (c->old_name)
            renames.push_back({Utf16ToUtf8(*c->old_name), Utf16ToUtf8(c->name)});
    std::vector<std::pair<std::string, std::string>> want_renames = {
        {"New folder", "test_dir"},
        {"New Text Document.txt", "test_file_1.txt"},
        {"test_file_1.txt", "test_file_111.txt"},
        {"tracking.log.tmp", "tracking.log"},
    };
    EXPECT_EQ(renames, want_renames);
    EXPECT_TRUE(listener.Of("remove").empty());
}

}  // namespace
}  // namespace kavo::test
