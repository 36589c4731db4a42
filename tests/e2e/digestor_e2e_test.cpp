// Digestor.exe under Wine over a walked drive built by the real kavo.exe: duplicates found
// by content and only by content, files changed since the build left out, digests reused
// without reading, a close during the full pass that loses nothing, a damaged kavo.hash
// rebuilt, and the main window told. The window is driven by digestor_driver.exe; a stand-in
// main window (digest_recorder.exe) records the message it gets.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "base/format.h"
#include "base/text.h"
#include "database/hash_file.h"
#include "database/loaded_database.h"
#include "search/digest_info.h"
#include "search/query.h"
#include "search/search_engine.h"
#include "tests/e2e/wine_harness.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {
namespace fs = std::filesystem;

using Lines = std::set<std::string>;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& b) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 gen(seed);
    std::vector<uint8_t> b(n);
    for (uint8_t& x : b) {
        x = static_cast<uint8_t>(gen());
    }
    return b;
}

Lines SplitLines(const std::string& s) {
    Lines out;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            out.insert(line);
    }
    return out;
}

uint32_t Crc32(const std::string& data) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : data) {
        c ^= b;
        for (int k = 0; k < 8; ++k) {
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
        }
    }
    return ~c;
}

void PutBe32(std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) {
        s.push_back(static_cast<char>(v >> (8 * i)));
    }
}

// A 24-bit bottom-up BMP as a PNG (stored deflate blocks), for the test artifacts.
bool BmpToPng(const std::string& bmp_path, const std::string& png_path) {
    const std::string bmp = ReadText(bmp_path);
    if (bmp.size() < 54 || bmp[0] != 'B' || bmp[1] != 'M') {
        return false;
    }
    auto le32 = [&](size_t at) {
        uint32_t v = 0;
        for (int i = 3; i >= 0; --i) {
            v = (v << 8) | static_cast<unsigned char>(bmp[at + static_cast<size_t>(i)]);
        }
        return v;
    };
    const uint32_t offset = le32(10);
    const uint32_t width = le32(18);
    const uint32_t height = le32(22);
    const uint32_t stride = (width * 3 + 3) / 4 * 4;
    if (width == 0 || height == 0 || bmp.size() < offset + static_cast<size_t>(stride) * height) {
        return false;
    }
    std::string raw;
    for (uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        const size_t row = offset + static_cast<size_t>(stride) * (height - 1 - y);
        for (uint32_t x = 0; x < width; ++x) {
            raw.push_back(bmp[row + 3 * x + 2]);
            raw.push_back(bmp[row + 3 * x + 1]);
            raw.push_back(bmp[row + 3 * x]);
        }
    }
    std::string z = "\x78\x01";
    uint32_t a = 1;
    uint32_t b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size(); at += 65535) {
        const size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n >= raw.size() ? 1 : 0);
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
    }
    PutBe32(z, (b << 16) | a);
    std::string png = "\x89PNG\r\n\x1a\n";
    auto chunk = [&](const char* type, const std::string& data) {
        PutBe32(png, static_cast<uint32_t>(data.size()));
        const std::string body = std::string(type) + data;
        png += body;
        PutBe32(png, Crc32(body));
    };
    std::string ihdr;
    PutBe32(ihdr, width);
    PutBe32(ihdr, height);
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    chunk("IHDR", ihdr);
    chunk("IDAT", z);
    chunk("IEND", "");
    std::ofstream(png_path, std::ios::binary) << png;
    return true;
}

class DigestorE2E : public ::testing::Test {
  protected:
    void SetUp() override {
        root_ = HostPath(drive_) + "k";
        fs::create_directories(root_);
        dbdir_ = WinePath(HostPath(db_));
    }

    // A walked drive K: with a raw device that does not read as NTFS (Wine would report no
    // serial number for a bare folder, which a build refuses).
    void MapDriveK() {
        const std::string device = HostPath(devices_) + "k.img";
        const std::string tools = fs::path(KAVO_WINE_RUN).parent_path().string();
        ASSERT_EQ(RunHost({tools + "/make-fat-device.py", device}).exit_code, 0);
        wine_.MapDrive('k', root_);
        wine_.MapRawDevice('k', device);
    }

    RunResult Kavo(const std::vector<std::string>& args) {
        std::vector<std::string> a = {"--dbdir", dbdir_};
        a.insert(a.end(), args.begin(), args.end());
        return wine_.Run("kavo.exe", a);
    }
    Lines Find(const std::string& query) { return SplitLines(Kavo({"find", query}).out); }

    // Runs Digestor through the driver; the driver's output.
    std::string Digest(const std::string& mode,
                       const std::map<std::string, std::string>& env = {}) {
        const RunResult r = wine_.Run(
            "digestor_driver.exe",
            {WinePath(WinePrefix::Win32Bin("Digestor.exe")), mode, "--dbdir", dbdir_}, env, 200);
        EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
        return Unix(r.out);
    }

    std::vector<HashEntry> HashEntries() { return ReadHashFile(db_.File(u"kavo.hash")).entries; }

    test::TempFolder db_;
    test::TempFolder devices_;
    test::TempFolder drive_;
    std::string root_;
    std::string dbdir_;
    WinePrefix wine_;
};

TEST_F(DigestorE2E, FindsDuplicatesByContentAndTellsTheMainWindow) {
    const std::vector<uint8_t> same = Random(20000, 1);
    WriteBytes(root_ + "/same1.bin", same);
    WriteBytes(root_ + "/a/same2.bin", same);
    WriteBytes(root_ + "/b/same3.bin", same);
    WriteBytes(root_ + "/other.bin", Random(20000, 2));  // equal size, other content
    std::vector<uint8_t> ends = same;  // first and last bytes as same1, another middle
    ends[10000] ^= 0xFF;
    WriteBytes(root_ + "/ends.bin", ends);
    std::vector<uint8_t> gap = same;  // differs only between the sampled pieces
    gap[3000] ^= 0xFF;
    WriteBytes(root_ + "/gap.bin", gap);
    WriteBytes(root_ + "/changed.bin", same);  // touched after the build
    MapDriveK();
    ASSERT_EQ(Kavo({"build", "K"}).exit_code, 0);
    fs::last_write_time(root_ + "/changed.bin",
                        fs::last_write_time(root_ + "/changed.bin") + std::chrono::hours(1));

    // The stand-in main window, until it is told to stop.
    const std::string messages = HostPath(db_) + "messages.txt";
    std::thread recorder([&] { wine_.Run("digest_recorder.exe", {WinePath(messages)}, {}, 200); });
    for (int i = 0; i < 300 && ReadText(messages).find("ready") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const std::string bmp = HostPath(db_) + "window.bmp";
    const std::string first = Digest("finish", {{"KAVO_DIGESTOR_SHOT", WinePath(bmp)}});
    const std::string artifacts = std::string(KAVO_NATIVE_BIN) + "/../artifacts";
    fs::create_directories(artifacts);
    EXPECT_TRUE(BmpToPng(bmp, artifacts + "/digestor-window.png")) << first;
    std::ofstream(messages + ".stop");
    recorder.join();
    EXPECT_NE(first.find("STATUS Hash completed.\n"), std::string::npos) << first;
    EXPECT_NE(first.find("LOG Skipped, changed since the database was built: K:\\changed.bin"),
              std::string::npos)
        << first;
    EXPECT_NE(ReadText(messages).find("0x8402 0 0"), std::string::npos) << ReadText(messages);

    const Lines three = {"K:\\a\\same2.bin", "K:\\b\\same3.bin", "K:\\same1.bin"};
    EXPECT_EQ(Find("/dup:3-3"), three);
    EXPECT_EQ(Find("/dup:2-2"), Lines{});
    EXPECT_EQ(Find("/dup:4-9"), Lines{});

    // The digest key as the main program computes it, natively from the same files.
    const std::unique_ptr<LoadedDatabase> db = LoadedDatabase::Load(db_.Path());
    DigestInformation info;
    info.Load(db->Keys(), db_.File(u"kavo.hash"));
    const int32_t same1 = db->RecordOfPath(u"k:\\same1.bin", /*files_too=*/true);
    ASSERT_GE(same1, 0);
    const uint32_t key = info.DigestKey(same1);
    EXPECT_GE(key, kSharedDigestBase);
    EXPECT_EQ(Find(Utf16ToUtf8(Format(u"/hash:%08X", key))), three);
    for (const char16_t* path :
         {u"k:\\other.bin", u"k:\\ends.bin", u"k:\\gap.bin", u"k:\\changed.bin"}) {
        const int32_t r = db->RecordOfPath(path, true);
        ASSERT_GE(r, 0);
        EXPECT_EQ(info.DuplicateCount(r), 0) << Utf16ToUtf8(path);
        EXPECT_NE(info.DigestKey(r), key) << Utf16ToUtf8(path);
    }
    EXPECT_EQ(info.DigestKey(db->RecordOfPath(u"k:\\changed.bin", true)), 0u);

    // The HASH and DCNT orders put the three together: last by digest key, first by count.
    std::vector<int32_t> files;
    for (int32_t r = db->FolderRecordCount(); r < db->RecordCount(); ++r) {
        files.push_back(r);
    }
    auto sorted = [&](const char16_t* sort) {
        std::vector<int32_t> v = files;
        SortRecords(*db, &info, v, ParseSortText(sort), false, true);
        return v;
    };
    const std::vector<int32_t> by_hash = sorted(u"/sort:hash");
    const std::vector<int32_t> by_count = sorted(u"/sort:dupcount");
    const size_t n = by_hash.size();
    Lines hash_tail;
    Lines count_head;
    for (size_t i = 0; i < 3; ++i) {
        hash_tail.insert(Utf16ToUtf8(db->PathOfRecord(by_hash[n - 1 - i])));
        count_head.insert(Utf16ToUtf8(db->PathOfRecord(by_count[i])));
    }
    EXPECT_EQ(hash_tail, three);
    EXPECT_EQ(count_head, three);

    // A damaged kavo.hash is refused whole and rebuilt from the files.
    const std::vector<HashEntry> good = HashEntries();
    {
        std::string bytes = ReadText(HostPath(db_) + "kavo.hash");
        bytes.resize(bytes.size() - 7);
        std::ofstream(HostPath(db_) + "kavo.hash", std::ios::binary) << bytes;
    }
    const std::string rebuilt = Digest("finish");
    EXPECT_NE(rebuilt.find("LOG kavo.hash is damaged (the length does not match the entry "
                           "count); its digests are computed again."),
              std::string::npos)
        << rebuilt;
    EXPECT_EQ(Find("/dup:3-3"), three);

    // An unchanged database: the digests are reused and no file is opened but the one that
    // changed since the build (it is tried again in every run, until a build sees it). The
    // other files are removed first, so a file read would show as a lost digest.
    for (const char* f :
         {"same1.bin", "a/same2.bin", "b/same3.bin", "other.bin", "ends.bin", "gap.bin"}) {
        fs::remove(root_ + "/" + f);
    }
    const std::string again = Digest("finish");
    EXPECT_NE(again.find("1 files skipped, 4 full digests kept, 1 files opened"), std::string::npos)
        << again;
    EXPECT_EQ(Find("/dup:3-3"), three);
    for (const HashEntry& e : good) {
        bool found = false;
        for (const HashEntry& now : HashEntries()) {
            if (now.key == e.key && e.partial != 0) {
                EXPECT_EQ(now, e);
                found = true;
            }
        }
        EXPECT_TRUE(found || e.partial == 0);
    }
}

TEST_F(DigestorE2E, ClosingDuringTheFullPassLosesNoFinishedDigest) {
    const std::vector<uint8_t> big = Random(48u << 20, 3);
    WriteBytes(root_ + "/x1.bin", big);
    WriteBytes(root_ + "/x2.bin", big);
    WriteBytes(root_ + "/x3.bin", big);
    const std::vector<uint8_t> small = Random(5000, 4);
    WriteBytes(root_ + "/s1.bin", small);
    WriteBytes(root_ + "/s2.bin", small);
    MapDriveK();
    ASSERT_EQ(Kavo({"build", "K"}).exit_code, 0);

    const std::string closed = Digest("close-in-full-pass");
    EXPECT_NE(closed.find("CLOSED-AT Full digests:"), std::string::npos) << closed;
    const std::vector<HashEntry> first = HashEntries();
    ASSERT_EQ(first.size(), 5u);
    size_t full_first = 0;
    for (const HashEntry& e : first) {
        EXPECT_NE(e.partial, 0u);  // the sampled pass had finished
        full_first += e.HasFullDigest() ? 1 : 0;
    }
    EXPECT_LT(full_first, 5u);

    const std::string finished = Digest("finish");
    EXPECT_NE(finished.find("STATUS Hash completed."), std::string::npos) << finished;
    const std::vector<HashEntry> second = HashEntries();
    ASSERT_EQ(second.size(), 5u);
    for (const HashEntry& e : second) {
        EXPECT_TRUE(e.HasFullDigest());
        for (const HashEntry& before : first) {
            if (before.key == e.key && before.HasFullDigest()) {
                EXPECT_EQ(before.full, e.full);
            }
        }
    }
    EXPECT_EQ(Find("/dup:3-3").size(), 3u);
    EXPECT_EQ(Find("/dup:2-2").size(), 2u);
}

// Digests stay with their files when a rebuild of the walked drive finds a new file before
// them: the duplicates found equal the groups md5sum makes of the same files, after the
// rebuild and after another Digestor run.
TEST_F(DigestorE2E, DigestsStayWithTheirFilesAcrossARebuildThatFindsNewFiles) {
    // Ten files of 4,096 random bytes with one date, one a copy of another.
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (int i = 0; i < 10; ++i) {
        const std::string path = root_ + "/set/f" + std::to_string(i) + ".bin";
        WriteBytes(path, Random(4096, i == 7 ? 103 : 100 + static_cast<uint32_t>(i)));
        fs::last_write_time(path, when);
    }
    // The md5sum groups of two or more, as paths on K:.
    auto md5_duplicates = [&] {
        const RunResult r =
            RunHost({"sh", "-c", "cd '" + root_ + "' && find . -type f | sort | xargs md5sum"});
        std::map<std::string, Lines> groups;
        std::istringstream in(r.out);
        for (std::string line; std::getline(in, line);) {
            std::string path = "K:" + line.substr(line.find("  ") + 3);
            for (char& c : path) {
                if (c == '/')
                    c = '\\';
            }
            groups[line.substr(0, 32)].insert(path);
        }
        Lines out;
        for (const auto& [digest, paths] : groups) {
            if (paths.size() > 1)
                out.insert(paths.begin(), paths.end());
        }
        return out;
    };
    MapDriveK();
    ASSERT_EQ(Kavo({"build", "K"}).exit_code, 0);
    Digest("finish");
    const Lines expected = {"K:\\set\\f3.bin", "K:\\set\\f7.bin"};
    ASSERT_EQ(md5_duplicates(), expected);
    EXPECT_EQ(Find("/dup:2-"), expected);
    // A new file at the root is listed before the folder's files.
    WriteBytes(root_ + "/a-new.bin", Random(4096, 999));
    fs::last_write_time(root_ + "/a-new.bin", when);
    ASSERT_EQ(Kavo({"build", "K"}).exit_code, 0);
    EXPECT_EQ(Find("/dup:2-"), md5_duplicates());
    Digest("finish");
    EXPECT_EQ(Find("/dup:2-"), md5_duplicates());
    EXPECT_EQ(Find("/dup:2-"), expected);
}

// The window reads the digest file for a query that asks about digests, although no digest
// column is shown: it finds what `kavo find` finds.
TEST_F(DigestorE2E, TheWindowFindsDuplicatesWithNoDigestColumnShown) {
    const std::vector<uint8_t> same = Random(8192, 7);
    WriteBytes(root_ + "/one.bin", same);
    WriteBytes(root_ + "/a/two.bin", same);
    WriteBytes(root_ + "/lone.bin", Random(8192, 8));
    MapDriveK();
    ASSERT_EQ(Kavo({"build", "K"}).exit_code, 0);
    Digest("finish");
    const Lines pair = {"K:\\a\\two.bin", "K:\\one.bin"};
    ASSERT_EQ(Find("/dup:2-"), pair);

    auto driver = [&](const std::vector<std::string>& args) {
        std::string out = wine_.Run("kavo-guidriver.exe", args, {}, 60).out;
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
            out.pop_back();
        return out;
    };
    BackgroundProgram gui({WinePrefix::Win32Bin("kavo.exe"), "--dbdir", dbdir_, "gui", "/dup:2-"});
    ASSERT_NE(driver({"wait-window", "60000"}), "none");
    EXPECT_EQ(driver({"wait-status", "Found 2 items", "30000"}).rfind("Found 2 items", 0), 0u);
    EXPECT_EQ(driver({"header"}).find("Hash"), std::string::npos);
    Lines shown;
    std::istringstream rows(driver({"rows", "5"}));
    for (std::string row; std::getline(rows, row);) {
        const size_t tab = row.find('\t');
        const size_t tab2 = row.find('\t', tab + 1);
        shown.insert(row.substr(tab + 1, tab2 - tab - 1) + "\\" + row.substr(0, tab));
    }
    EXPECT_EQ(shown, pair);
    driver({"close"});
    driver({"wait-gone", "20000"});
}

// The Digestor window at 100 %, 150 % and 200 % scaling, finished with its detailed log
// shown: kept as screenshots and looked at (nothing clipped, nothing overlapping).
TEST_F(DigestorE2E, WindowAtEachScaling) {
    WriteBytes(root_ + "/one.bin", Random(5000, 1));
    WriteBytes(root_ + "/two.bin", Random(5000, 1));
    MapDriveK();
    ASSERT_EQ(Kavo({"build", "K"}).exit_code, 0);
    const std::string artifacts = std::string(KAVO_NATIVE_BIN) + "/../artifacts";
    fs::create_directories(artifacts);
    DpiScope restore;
    for (const int dpi : {96, 144, 192}) {
        SetPrefixDpi(dpi);
        const std::string bmp = HostPath(db_) + "window.bmp";
        const std::string out = Digest("finish", {{"KAVO_DIGESTOR_SHOT", WinePath(bmp)}});
        EXPECT_NE(out.find("STATUS Hash completed.\n"), std::string::npos) << dpi << out;
        EXPECT_TRUE(BmpToPng(bmp, artifacts + "/digestor-dpi-" + std::to_string(dpi) + ".png"))
            << dpi;
    }
}

}  // namespace
}  // namespace kavo::e2e
