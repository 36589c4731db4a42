// The journal follower over a journal Windows wrote (with Windows' own listing beside it in
// the shared data): read in two parts as new records come, applied through the live path.
#include "live/journal_follower.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "database/live_database.h"
#include "scan/journal_overlay.h"
#include "tests/support/test_support.h"

namespace kavo::live {
namespace {

constexpr uint64_t kJournalId = 0x01d4b29a6f9cc0e9ull;
constexpr int64_t kListedNextUsn = 29792;

std::vector<uint8_t> JournalBytes() {
    std::ifstream in(test::SharedDataHostPath("ntfs/dfir-usnjrnlj/usnjrnlj.bin"), std::ios::binary);
    std::vector<uint8_t> j{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    j.resize(kListedNextUsn);
    return j;
}

class Sink : public ILiveSink {
  public:
    void Push(std::vector<ChangeRecord> batch) override { batches.push_back(std::move(batch)); }
    void Lost(char16_t drive, SourceLoss why, const std::u16string&) override {
        lost.emplace_back(drive, why);
    }
    std::vector<std::vector<ChangeRecord>> batches;
    std::vector<std::pair<char16_t, SourceLoss>> lost;
};

NtfsVolumeTarget DriveD() {
    NtfsVolumeTarget t;
    t.drive_letter = u'D';
    return t;
}

TEST(JournalFollowerTest, FollowsNewRecordsAndAppliesThemWithoutOrphans) {
    const std::vector<uint8_t> all = JournalBytes();
    // The journal as it stood part way (records never cross a 4 KiB page), then whole.
    const std::vector<uint8_t> part(all.begin(), all.begin() + 4 * 4096);
    NoIgnoreRules rules;
    JournalFollower follower(nullptr, DriveD(), JournalState{kJournalId, -1}, rules);
    Sink sink;
    JournalOverlayVolume early(nullptr, part, kJournalId);
    ASSERT_TRUE(follower.ReadOnce(early, sink));
    const size_t first_batches = sink.batches.size();
    EXPECT_GT(follower.Position(), 0);
    EXPECT_LE(follower.Position(), 4 * 4096);
    JournalOverlayVolume later(nullptr, all, kJournalId);
    ASSERT_TRUE(follower.ReadOnce(later, sink));
    EXPECT_EQ(follower.Position(), kListedNextUsn);
    ASSERT_TRUE(follower.ReadOnce(later, sink));  // nothing new: nothing pushed
    EXPECT_TRUE(sink.lost.empty());
    ASSERT_EQ(first_batches, 1u);
    ASSERT_EQ(sink.batches.size(), 2u);

    // The volume's root as the database knows it: the folder the journal's top items name.
    RecordKey root = 0;
    for (const auto& b : sink.batches) {
        for (const ChangeRecord& c : b) {
            if ((c.parent.key & 0xFFFFFFFFull) == 5) {
                root = c.parent.key;
            }
        }
    }
    ASSERT_NE(root, 0u);
    NewRecord d;
    d.key = root;
    d.name = u"D:";
    d.is_folder = true;
    auto base = BuildLoadedDatabase(std::vector{d});
    LiveDatabase live(base);
    for (const auto& b : sink.batches) {
        live.Apply(b);
    }
    auto s = live.Current();
    std::set<std::u16string> paths;
    s->ForEachInNameOrder([&](int32_t id) { paths.insert(s->PathOfRecord(id, true)); });
    // The renames of the listing end in their last names; items whose folder the database
    // does not hold (the transaction log below $Extend) are not added.
    for (const char16_t* p : {u"D:\\test_dir\\", u"D:\\test_dir\\test_file_111.txt"}) {
        EXPECT_EQ(paths.count(p), 1u);
    }
    for (const std::u16string& p : paths) {
        EXPECT_EQ(p.find(u"New Text Document"), std::u16string::npos);
        EXPECT_EQ(p.find(u"test_file_1.txt"), std::u16string::npos);
        EXPECT_EQ(p.find(u"$TxfLog"), std::u16string::npos);
        EXPECT_EQ(p.find(u"New folder"), std::u16string::npos);
    }
    // The database folds into arrays that hold the same records.
    const int32_t count = s->RecordCount();
    EXPECT_TRUE(live.Merge().merged);
    EXPECT_EQ(live.Current()->RecordCount(), count);
}

TEST(JournalFollowerTest, AJournalThatCannotBeFollowedIsReportedLost) {
    const std::vector<uint8_t> all = JournalBytes();
    NoIgnoreRules rules;
    const struct {
        const char* what;
        JournalState start;
    } kCases[] = {
        {"re-created: another id", {kJournalId + 1, 8}},
        {"a position beyond the journal's end", {kJournalId, kListedNextUsn + 4096}},
    };
    for (const auto& c : kCases) {
        JournalFollower follower(nullptr, DriveD(), c.start, rules);
        JournalOverlayVolume volume(nullptr, all, kJournalId);
        Sink sink;
        EXPECT_FALSE(follower.ReadOnce(volume, sink)) << c.what;
        ASSERT_EQ(sink.lost.size(), 1u) << c.what;
        EXPECT_EQ(sink.lost[0].second, SourceLoss::kJournalGone) << c.what;
        EXPECT_TRUE(sink.batches.empty()) << c.what;
    }
    // A volume that cannot be opened: the thread reports it and ends.
    JournalFollower follower(
        [](std::u16string* e) -> std::unique_ptr<platform::IRawVolume> {
            *e = u"access denied";
            return nullptr;
        },
        DriveD(), JournalState{kJournalId, 8}, rules);
    Sink sink;
    follower.Start(sink);
    follower.Stop();
    ASSERT_EQ(sink.lost.size(), 1u);
    EXPECT_EQ(sink.lost[0].second, SourceLoss::kNotStarted);
}

}  // namespace
}  // namespace kavo::live
