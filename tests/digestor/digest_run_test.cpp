/*
 * Tests DigestRun, which gives each database file a digest of sampled pieces and a full MD5 digest
 * when its sample and size match another file's. FakeOpener serves files from memory by record
 * key, counts opens and can change a file after each read; World pairs it with a Listener, a list
 * of InputFile records and the entries the last run would have saved, so RunOnce chains runs as
 * the saved kavo.hash would. Further tests cover the sampling and full-read helpers, 64-bit sizes,
 * the choice of open route, progress texts, button states, folder arguments and the strict hash
 * file reader.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <thread>

#include "digestor/digest_run.h"
#include "digestor/digestor_home.h"
#include "digestor/digestor_texts.h"
#include "digestor/open_route.h"
#include "platform/file.h"
#include "platform/md5.h"
#include "tests/support/test_support.h"

namespace kavo::digest {
namespace {

// Files in memory, keyed by record key, with the opens and reads counted.
struct FakeFile {
    std::vector<uint8_t> bytes;
    PackedTime time = 100;
    // When false, Open returns null.
    bool opens = true;
    // When false, every ReadAt returns no value.
    bool reads = true;
    uint64_t size_override = 0;  // reported size, for sizes not held in memory
};

class FakeOpener : public IFileOpener {
  public:
    std::map<RecordKey, FakeFile> files;
    // Successful opens per key; failed opens are not counted.
    std::map<RecordKey, int> opens;
    // Called after each read, to change a file while it is read.
    std::function<void(RecordKey)> after_read;

    class Opened : public IOpenedFile {
      public:
        Opened(FakeOpener& o, RecordKey k) : o_(o), k_(k) {}
        // Always succeeds, reporting size_override when non-zero, else the held byte count, along
        // with the current time.
        bool Stat(uint64_t* size, PackedTime* time) override {
            // The file is looked up on every call, so changes made to files during a run show up
            // in the next Stat or read.
            const FakeFile& f = o_.files.at(k_);
            *size = f.size_override ? f.size_override : f.bytes.size();
            *time = f.time;
            return true;
        }
        std::optional<size_t> ReadAt(uint64_t offset, uint8_t* buffer, size_t count) override {
            const FakeFile& f = o_.files.at(k_);
            if (!f.reads) {
                return std::nullopt;
            }
            size_t n = 0;
            // A read at or past the end yields 0 bytes; one across the end is shortened, e.g. 4096
            // bytes asked at offset 8000 of 9000 give 1000.
            if (offset < f.bytes.size()) {
                n = std::min<size_t>(count, f.bytes.size() - static_cast<size_t>(offset));
                std::memcpy(buffer, f.bytes.data() + offset, n);
            }
            // The hook runs after the copy, so a change it makes affects only later calls.
            if (o_.after_read) {
                o_.after_read(k_);
            }
            return n;
        }

      private:
        FakeOpener& o_;
        RecordKey k_;
    };

    std::unique_ptr<IOpenedFile> Open(const InputFile& f) override {
        const auto it = files.find(f.key);
        // A missing key or opens == false gives null before anything is counted.
        if (it == files.end() || !it->second.opens) {
            return nullptr;
        }
        ++opens[f.key];
        return std::make_unique<Opened>(*this, f.key);
    }
    std::u16string PathOf(const InputFile& f) override {
        // Used only for text: "C:\file" plus the key's last digit.
        return u"C:\\file" + std::u16string(1, static_cast<char16_t>(u'0' + f.key % 10));
    }
    int TotalOpens() const {
        int n = 0;
        for (const auto& [k, c] : opens) {
            n += c;
        }
        return n;
    }
};

class Listener : public IDigestListener {
  public:
    std::vector<std::u16string> lines;
    std::vector<std::pair<Phase, uint32_t>> progress;
    // Status lines and progress steps are kept in order of arrival.
    void OnHashStatus(const std::u16string& text) override { lines.push_back(text); }
    void OnProgress(Phase phase, uint32_t done, uint32_t) override {
        progress.push_back({phase, done});
    }
};

// Same n and seed give the same bytes; the i >> 8 term stops the pattern from repeating every 256
// bytes, and another seed gives other content of the same size.
std::vector<uint8_t> Bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) {
        b[i] = static_cast<uint8_t>(i * 31 + seed + (i >> 8));
    }
    return b;
}

// MD5 of the whole buffer, for comparing with full digests.
Md5Digest Md5Of(const std::vector<uint8_t>& b) {
    platform::Md5 m;
    m.Update(b.data(), b.size());
    return m.Finish();
}

// A database of files and a runner that carries the digests from run to run.
struct World {
    FakeOpener opener;
    Listener listener;
    std::vector<InputFile> records;
    std::vector<HashEntry> saved_old;  // what the last save holds, in file order

    void Add(RecordKey key, std::vector<uint8_t> bytes, PackedTime time = 100) {
        // The record's time matches the file's, so the file agrees with its record until a test
        // changes one of them.
        records.push_back({key, time, SizeToCode(bytes.size()), static_cast<int32_t>(key)});
        opener.files[key] = {std::move(bytes), time};
    }
    // Runs and "saves": the next run's old entries are what kavo.hash would hold.
    DigestRun& RunOnce(PauseGate* gate = nullptr) {
        // Used when no gate is passed; the tests expect such a run to complete.
        PauseGate own;
        // Any earlier run is replaced; the returned reference points into w.run.
        run = std::make_unique<DigestRun>(records, saved_old, opener, listener);
        run->Run(gate ? *gate : own);
        std::vector<HashEntry> kept;
        std::vector<HashEntry> fresh;
        run->EntriesToSave(&kept, &fresh);
        // Kept entries go in reversed, then fresh ones follow; this list is the next run's old
        // entries.
        saved_old.assign(kept.rbegin(), kept.rend());
        saved_old.insert(saved_old.end(), fresh.begin(), fresh.end());
        return *run;
    }
    // Linear search over the saved entries; null when the key has none.
    const HashEntry* Find(RecordKey key) const {
        for (const HashEntry& e : saved_old) {
            if (e.key == key) {
                return &e;
            }
        }
        return nullptr;
    }
    std::unique_ptr<DigestRun> run;
};

TEST(DigestRun, OnlyFilesWithTheSameContentGetTheSameFullDigest) {
    World w;
    const std::vector<uint8_t> same = Bytes(20000, 1);
    std::vector<uint8_t> gap = same;  // differs only between the sampled pieces
    // Byte 3000 must lie outside every sampled piece for this file to share the sample.
    gap[3000] ^= 0xFF;
    w.Add(1, same);
    w.Add(2, same);
    w.Add(3, same);
    w.Add(4, gap);
    w.Add(5, Bytes(20000, 2));  // same size, other content
    w.Add(6, Bytes(5, 3));      // alone
    // An empty file gets partial 0 and is never opened.
    w.Add(7, {});               // empty
    DigestRun& run = w.RunOnce();
    EXPECT_TRUE(run.Completed());

    const Md5Digest md5 = Md5Of(same);
    for (RecordKey k : {1, 2, 3}) {
        ASSERT_TRUE(w.Find(k)) << k;
        EXPECT_EQ(w.Find(k)->full, md5) << k;
    }
    // The gap file shares the sampled digest and size, so it is read whole, and differs.
    EXPECT_EQ(w.Find(4)->partial, w.Find(1)->partial);
    EXPECT_TRUE(w.Find(4)->HasFullDigest());
    EXPECT_NE(w.Find(4)->full, md5);
    // No sample shared: no full digest, and the file is opened once only.
    EXPECT_FALSE(w.Find(5)->HasFullDigest());
    EXPECT_FALSE(w.Find(6)->HasFullDigest());
    // Opened once, for the sample only.
    EXPECT_EQ(w.opener.opens[5], 1);
    EXPECT_EQ(w.Find(7)->partial, 0u);
    EXPECT_EQ(w.opener.opens.count(7), 0u);
    // Four full digests: the three equal files and the gap file.
    EXPECT_EQ(run.Counters().full, 4u);
    // All seven count as hashed, the empty one included.
    EXPECT_EQ(run.Counters().hashed, 7u);
}

TEST(DigestRun, ASecondRunOverAnUnchangedDatabaseReadsNothing) {
    World w;
    w.Add(1, Bytes(9000, 1));
    w.Add(2, Bytes(9000, 1));
    w.Add(3, Bytes(100, 2));
    w.RunOnce();
    const std::vector<HashEntry> first = w.saved_old;
    // Open counts are reset, so only the second run's opens are seen.
    w.opener.opens.clear();
    DigestRun& second = w.RunOnce();
    // Records and files are unchanged since the saved entries, so nothing is opened.
    EXPECT_EQ(w.opener.TotalOpens(), 0);
    EXPECT_EQ(second.Counters().unchanged, 3u);
    // Two full digests carried over, from the equal pair; file 3 never had one.
    EXPECT_EQ(second.Counters().full_reused, 2u);
    for (const HashEntry& e : first) {
        ASSERT_TRUE(w.Find(e.key));
        // Every entry comes back equal to its first-run value.
        EXPECT_EQ(*w.Find(e.key), e);
    }
}

TEST(DigestRun, AFileThatIsNotAsItsRecordSaysGetsNoDigest) {
    struct Case {
        const char* what;
        void (*change)(FakeFile&);
    } cases[] = {
        {"newer time", [](FakeFile& f) { f.time += 1; }},
        {"other size", [](FakeFile& f) { f.bytes.push_back(0); }},
        {"cannot open", [](FakeFile& f) { f.opens = false; }},
        {"cannot read", [](FakeFile& f) { f.reads = false; }},
    };
    for (const Case& c : cases) {
        World w;
        w.Add(1, Bytes(9000, 1));
        w.Add(2, Bytes(9000, 1));
        // Only file 2 is changed; file 1 stays as its record says.
        c.change(w.opener.files[2]);
        DigestRun& run = w.RunOnce();
        // Each kind of mismatch counts one skip.
        EXPECT_EQ(run.Counters().skipped, 1u) << c.what;
        EXPECT_EQ(w.Find(2)->partial, 0u) << c.what;
        EXPECT_FALSE(w.Find(2)->HasFullDigest()) << c.what;
        EXPECT_FALSE(w.Find(1)->HasFullDigest()) << c.what;  // no partner left
    }
}

TEST(DigestRun, AFileChangedAfterItsDigestWasKeptIsHashedAgain) {
    World w;
    w.Add(1, Bytes(9000, 1));
    w.Add(2, Bytes(9000, 1));
    w.RunOnce();
    ASSERT_TRUE(w.Find(2)->HasFullDigest());
    // The build saw the change: the record's time moved, the file now differs.
    w.opener.files[2].bytes = Bytes(9000, 9);
    w.opener.files[2].time = 200;
    // records[1] is file 2; its time now agrees with the file, so it is not skipped but hashed
    // again.
    w.records[1].time = 200;
    w.RunOnce();
    // The new content no longer matches file 1, so no full digest is kept.
    EXPECT_FALSE(w.Find(2)->HasFullDigest());
    EXPECT_NE(w.Find(2)->partial, w.Find(1)->partial);
    EXPECT_EQ(w.Find(2)->time, 200u);
}

TEST(DigestRun, AFileChangingWhileItIsReadGetsNoFullDigest) {
    World w;
    w.Add(1, Bytes(3u << 20, 1));
    w.Add(2, Bytes(3u << 20, 1));
    PauseGate gate;
    // The sampled pass opens file 2 once; the change comes during its full read.
    w.run = std::make_unique<DigestRun>(w.records, w.saved_old, w.opener, w.listener);
    w.opener.after_read = [&](RecordKey k) {
        // From file 2's second open on, its time reads 300.
        if (k == 2 && w.opener.opens[2] == 2) {
            w.opener.files[2].time = 300;
        }
    };
    w.run->Run(gate);
    std::vector<HashEntry> kept, fresh;
    w.run->EntriesToSave(&kept, &fresh);
    // The test expects file 1 first and file 2 second among the fresh entries.
    ASSERT_EQ(fresh.size(), 2u);
    // File 1 keeps the full digest it got even though its partner changed.
    EXPECT_TRUE(fresh[0].HasFullDigest());
    EXPECT_FALSE(fresh[1].HasFullDigest());
    // File 2 loses its sample digest as well.
    EXPECT_EQ(fresh[1].partial, 0u);
}

TEST(DigestRun, StoppingEarlyKeepsEveryDigestAlreadyKnown) {
    World w;
    for (RecordKey k = 1; k <= 6; ++k) {
        w.Add(k, Bytes(9000, static_cast<uint8_t>(k % 2)));  // two groups of three
    }
    w.RunOnce();
    const std::vector<HashEntry> before = w.saved_old;
    // A new pair joins; the run stops during its full pass.
    w.Add(7, Bytes(20000, 5));
    w.Add(8, Bytes(20000, 5));
    PauseGate gate;
    w.opener.after_read = [&](RecordKey k) {
        // The stop comes during file 8's second open, after file 7 has been read whole.
        if (k == 8 && w.opener.opens[8] == 2) {
            gate.Stop();
        }
    };
    DigestRun& stopped = w.RunOnce(&gate);
    EXPECT_FALSE(stopped.Completed());
    for (const HashEntry& e : before) {
        ASSERT_TRUE(w.Find(e.key)) << e.key;
        EXPECT_EQ(w.Find(e.key)->full, e.full) << e.key;
    }
    EXPECT_TRUE(w.Find(7)->HasFullDigest());
    EXPECT_FALSE(w.Find(8)->HasFullDigest());

    // Stopped during the sampled pass, before reaching anything: every old entry stays.
    w.records.erase(w.records.begin(), w.records.begin() + 6);
    PauseGate stop_now;
    // Stopped before Run begins.
    stop_now.Stop();
    w.RunOnce(&stop_now);
    // All eight old entries survive, those of records now gone included.
    EXPECT_EQ(w.saved_old.size(), 8u);
    // A complete run drops the files no longer in the database, and finishes file 8.
    w.opener.after_read = nullptr;
    // A complete run keeps entries only for the two current records.
    w.RunOnce();
    ASSERT_EQ(w.saved_old.size(), 2u);
    // File 8 is now read whole and equals file 7.
    EXPECT_EQ(w.Find(7)->full, w.Find(8)->full);
}

TEST(DigestRun, PauseHoldsTheThreadWithoutSuspendingIt) {
    World w;
    for (RecordKey k = 1; k <= 50; ++k) {
        w.Add(k, Bytes(100, static_cast<uint8_t>(k)));
    }
    PauseGate gate;
    // Paused before the run starts, so the thread must open nothing.
    gate.SetPaused(true);
    w.run = std::make_unique<DigestRun>(w.records, w.saved_old, w.opener, w.listener);
    std::thread t([&] { w.run->Run(gate); });
    // No opens during these 50 ms show the gate holding the thread.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(w.opener.TotalOpens(), 0);
    gate.SetPaused(false);
    t.join();
    EXPECT_TRUE(w.run->Completed());
    // Each of the 50 files of distinct content is opened once, for its sample.
    EXPECT_EQ(w.opener.TotalOpens(), 50);

    // Stop releases a paused thread.
    World v;
    v.Add(1, Bytes(100, 1));
    PauseGate paused;
    paused.SetPaused(true);
    v.run = std::make_unique<DigestRun>(v.records, v.saved_old, v.opener, v.listener);
    std::thread u([&] { v.run->Run(paused); });
    // Stopping a paused gate lets Run return, with Completed() false.
    paused.Stop();
    u.join();
    EXPECT_FALSE(v.run->Completed());
}

TEST(DigestRun, OldEntriesOfAnEarlierFormatKeepTheirFullDigests) {
    World w;
    w.Add(1, Bytes(9000, 1));
    w.Add(2, Bytes(9000, 1));
    w.RunOnce();
    for (HashEntry& e : w.saved_old) {
        e.partial = 0;  // as the strict reader gives a version-0 file
    }
    w.opener.opens.clear();
    DigestRun& run = w.RunOnce();
    // Both files are hashed again, because their partial digests were cleared.
    EXPECT_EQ(run.Counters().hashed, 2u);
    // Their full digests are still reused from the old entries.
    EXPECT_EQ(run.Counters().full_reused, 2u);
    // Sampled again (one open each), not read whole again.
    EXPECT_EQ(w.opener.opens[1], 1);
    EXPECT_EQ(w.opener.opens[2], 1);
}

TEST(DigestRun, SizesAreSixtyFourBit) {
    // A file of exactly 4 GiB: its size code, its sample and the record check.
    const uint64_t four_gib = uint64_t{1} << 32;
    InputFile f{1, 100, SizeToCode(four_gib), 0};
    EXPECT_TRUE(MatchesRecord(f, four_gib, 100));
    EXPECT_FALSE(MatchesRecord(f, 0, 100));
    // Sizes that do not agree with the record's size code fail the check.
    EXPECT_FALSE(MatchesRecord(f, four_gib + 1024, 100));
    std::vector<uint64_t> offsets;
    // The callback only records offsets and reports every read as complete.
    PartialDigestSample(four_gib, [&](uint64_t off, uint8_t*, size_t n) {
        offsets.push_back(off);
        return n;
    });
    // Three pieces expected: one at 0, one near the middle and one ending near the end of the
    // file.
    EXPECT_EQ(offsets,
              (std::vector<uint64_t>{0, 2730 + (0x100000000ull - 8192) / 2, four_gib - 2732}));
    // A file that yields more than its size grew while it was read: no digest.
    class Grows : public IOpenedFile {
      public:
        // Stat fails and every read returns the full count asked for, so the file never seems to
        // end.
        bool Stat(uint64_t*, PackedTime*) override { return false; }
        std::optional<size_t> ReadAt(uint64_t, uint8_t*, size_t count) override { return count; }
    } grows;
    std::vector<uint8_t> buffer;
    uint64_t read = 0;
    // Declared size 10, but the first read yields a whole kFullReadBlock, more than 10, so there
    // is no digest and read reports that one block.
    EXPECT_FALSE(FullDigestOfFile(grows, 10, buffer, nullptr, &read).has_value());
    EXPECT_EQ(read, kFullReadBlock);
}

TEST(DigestRun, TheSampleOfAnOpenedFileIsTheSampleOfItsBytes) {
    // Small files are read whole in one read, larger ones in three pieces.
    for (const size_t size : {1, 8191, 8192, 9000, 32768, 32769, 100000}) {
        FakeOpener opener;
        opener.files[1] = {Bytes(size, 7), 100};
        const auto file = opener.Open({1, 100, SizeToCode(size), 0});
        ASSERT_TRUE(file);
        // Reading the opened file must give the same sample as computing it over the bytes in
        // memory.
        EXPECT_EQ(PartialDigestOfFile(*file, size),
                  PartialDigestOfBytes(opener.files[1].bytes.data(), size))
            << size;
        opener.files[1].bytes.resize(size - 1);  // ends before its size: no digest
        EXPECT_FALSE(PartialDigestOfFile(*file, size).has_value()) << size;
    }
}

TEST(OpenRoute, IdOnlyForRealIdsOfTheSameVolume) {
    DriveSlot ntfs;
    ntfs.serial = 0x1234;
    ntfs.journal_id = 77;
    DriveSlot walked;
    walked.serial = 0x1234;
    const CurrentVolume same{0x1234, true};
    const CurrentVolume other{0x9999, true};
    const CurrentVolume fat{0x1234, false};
    const RecordKey mft = MakeRecordKey(500, 2, 0, 3);
    struct Case {
        const char* what;
        RecordKey key;
        const DriveSlot* slot;
        std::optional<CurrentVolume> now;
        OpenRoute route;
    } cases[] = {
        {"mft record", mft, &ntfs, same, OpenRoute::kById},
        {"walker counter", MakeRecordKey(1500, 2), &ntfs, same, OpenRoute::kByPath},
        {"walked drive", mft, &walked, same, OpenRoute::kByPath},
        {"mounted volume", MakeRecordKey(500, 2, 1, 3), &ntfs, same, OpenRoute::kByPath},
        {"other volume now", mft, &ntfs, other, OpenRoute::kByPath},
        {"not ntfs now", mft, &ntfs, fat, OpenRoute::kByPath},
        {"drive gone", mft, &ntfs, std::nullopt, OpenRoute::kByPath},
    };
    // Only the first case, an MFT key on the volume the slot names, with a journal id, opens by
    // id; every other case opens by path.
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseRoute(c.key, *c.slot, c.now), c.route) << c.what;
    }
    // FileIdOf puts the fourth MakeRecordKey argument at bit 48 above the first.
    EXPECT_EQ(FileIdOf(MakeRecordKey(500, 2, 1, 3)), 500u | (uint64_t{3} << 48));
}

TEST(DigestorTexts, ProgressAndNumbers) {
    EXPECT_EQ(WithThousands(0), u"0");
    EXPECT_EQ(WithThousands(999), u"999");
    EXPECT_EQ(WithThousands(1000), u"1,000");
    EXPECT_EQ(WithThousands(1234567), u"1,234,567");
    // 1234 of 56789 is 2.17 percent, shown as 2%.
    EXPECT_EQ(ProgressText(1234, 56789), u"1,234/56,789 (2%)");
    // 0 of 0 gives 0% rather than dividing by zero.
    EXPECT_EQ(ProgressText(0, 0), u"0/0 (0%)");
    EXPECT_EQ(ProgressText(1, 1), u"1/1 (100%)");
    EXPECT_EQ(Text("DIGESTOR.COMPLETED"), u"Hash completed.");
    // An unknown key comes back as the key itself.
    EXPECT_EQ(Text("NO.SUCH"), u"NO.SUCH");

    // 100,000 files over 100 pixels: 1,000 a pixel.
    EXPECT_TRUE(ShouldMoveBar(500, 100000, 100, 0));  // below one pixel's worth
    // 1500 - 1000 is 500 files since the last move, under one pixel's 1000, so no move.
    EXPECT_FALSE(ShouldMoveBar(1500, 100000, 100, 1000));
    // 2000 - 1000 reaches the 1000 files of one pixel.
    EXPECT_TRUE(ShouldMoveBar(2000, 100000, 100, 1000));
    EXPECT_TRUE(ShouldMoveBar(99800, 100000, 100, 99700));  // fewer than 256 left
    EXPECT_TRUE(ShouldMoveBar(100000, 100000, 100, 100000));
}

TEST(DigestorTexts, ButtonStatesAndArguments) {
    EXPECT_EQ(PressButton(RunState::kReady).next, RunState::kRunning);
    EXPECT_EQ(PressButton(RunState::kRunning).action, ButtonAction::kPause);
    EXPECT_EQ(PressButton(RunState::kPaused).next, RunState::kRunning);
    EXPECT_EQ(PressButton(RunState::kFinished).action, ButtonAction::kClose);
    EXPECT_EQ(Text(ButtonTextKey(RunState::kRunning)), u"Pause");

    const std::u16string args[] = {u"--dbdir", u"C:\\db"};
    // The flag must match exactly, and the folder gets a trailing separator.
    EXPECT_EQ(DbdirArgument(args, 2), u"C:\\db\\");
    const std::u16string loose[] = {u"--DBDIR", u"C:\\db"};
    // The flag differs in case, so it is ignored.
    EXPECT_EQ(DbdirArgument(loose, 2), u"");
    // A flag without its value gives "".
    EXPECT_EQ(DbdirArgument(args, 1), u"");

    // A folder given explicitly wins, with a trailing separator added.
    EXPECT_EQ(DigestorBaseFolder(u"D:\\x", u"C:\\app\\", true, u"C:\\Users\\a\\.kavo\\"),
              u"D:\\x\\");
    // Without one, the fourth argument is used when the third is true, otherwise .kavo under the
    // second.
    EXPECT_EQ(DigestorBaseFolder(u"", u"C:\\app\\", true, u"C:\\Users\\a\\.kavo\\"),
              u"C:\\Users\\a\\.kavo\\");
    EXPECT_EQ(DigestorBaseFolder(u"", u"C:\\app\\", false, u"C:\\Users\\a\\.kavo\\"),
              u"C:\\app\\.kavo\\");
}

TEST(StrictHashFile, DamagedFilesAreRefusedWhole) {
    test::TempFolder dir;
    const std::u16string path = dir.File(u"kavo.hash");
    HashEntry a;
    a.key = 1;
    a.time = 5;
    a.size = 9000;
    a.partial = 77;
    a.full[3] = 1;
    HashEntry b = a;
    b.key = 2;
    // Two entries with the same digests and different keys.
    ASSERT_TRUE(WriteHashFile(path, {}, {a, b}));
    const std::vector<uint8_t> good = *platform::ReadWholeFile(path);
    std::u16string problem;
    EXPECT_EQ(ParseHashFileStrict(good, &problem).entries.size(), 2u);
    // A good file gives no problem text.
    EXPECT_TRUE(problem.empty());

    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    } cases[] = {
        {"truncated", [](std::vector<uint8_t>& v) { v.resize(v.size() - 1); }},
        {"cut in the header", [](std::vector<uint8_t>& v) { v.resize(100); }},
        {"longer", [](std::vector<uint8_t>& v) { v.push_back(0); }},
        {"count", [](std::vector<uint8_t>& v) { v[27648] = 3; }},
        {"version", [](std::vector<uint8_t>& v) { v[0] = 2; }},
        {"reserved", [](std::vector<uint8_t>& v) { v[5000] = 1; }},
        {"key twice", [](std::vector<uint8_t>& v) { v[27652 + 36] = 1; }},
        {"full without partial",
         [](std::vector<uint8_t>& v) { std::memset(v.data() + 27652 + 16, 0, 4); }},
    };
    // Any of these damages makes the whole file refused: no entries, and a problem text.
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        c.damage(bad);
        EXPECT_TRUE(ParseHashFileStrict(bad, &problem).entries.empty()) << c.what;
        EXPECT_FALSE(problem.empty()) << c.what;
    }
    // Version 0: taken, with the partial digests cleared.
    std::vector<uint8_t> v0 = good;
    // A version-0 file is accepted.
    v0[0] = 0;
    const HashFile old = ParseHashFileStrict(v0, &problem);
    ASSERT_EQ(old.entries.size(), 2u);
    EXPECT_EQ(old.entries[0].partial, 0u);
    // Its full digest is kept even though the partial one is cleared.
    EXPECT_TRUE(old.entries[0].HasFullDigest());

    bool unreadable = true;
    // A missing file gives no entries and no problem text, and is not reported as unreadable.
    EXPECT_TRUE(ReadHashFileStrict(dir.File(u"none"), &problem, &unreadable).entries.empty());
    EXPECT_FALSE(unreadable);
    EXPECT_TRUE(problem.empty());
}

}  // namespace
}  // namespace kavo::digest
