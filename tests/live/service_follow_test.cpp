// The journal follow through the build service: the wire format of requests and replies,
// and both ends over an in-memory connection with the service's follower reading a journal
// Windows wrote, as it grows; what arrives equals what a follower of the volume itself
// reads, and every way the follow can end reaches the client as the loss the feed acts on.
#include "live/service_follow.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <iterator>
#include <thread>

#include "base/text.h"
#include "database/database_files.h"
#include "database/loaded_database.h"
#include "database/record_store.h"
#include "live/follow_wire.h"
#include "live/live_feed.h"
#include "scan/journal_overlay.h"
#include "tests/live/follow_test_support.h"
#include "tests/live/memory_channel.h"
#include "tests/support/test_support.h"

namespace kavo::live {
namespace {

using namespace std::chrono_literals;
using test::AnyLoss;
using test::Dumps;
using test::JournalBytes;
using test::kJournalId;
using test::MakeConnection;
using test::MemoryEnd;
using test::Sink;

// A volume whose journal is recorded bytes that the test makes grow (or replaces, with
// another id) while it is followed.
class GrowingJournal final : public platform::IRawVolume {
  public:
    // Shared by the test and every volume the opener makes. Set swaps in a new overlay under the
    // lock: longer bytes stand for a grown journal, and another id for a re-created one.
    struct Bytes {
        std::mutex lock;
        std::unique_ptr<JournalOverlayVolume> volume;
        void Set(std::vector<uint8_t> j, uint64_t id) {
            std::lock_guard<std::mutex> l(lock);
            volume = std::make_unique<JournalOverlayVolume>(nullptr, std::move(j), id);
        }
    };
    // Every GrowingJournal made from the same Bytes reads whatever Set last put there.
    explicit GrowingJournal(std::shared_ptr<Bytes> b) : b_(std::move(b)) {}

    // Runs f on the current overlay under the Bytes lock and returns its result. Set must have
    // been called before the first read.
    template <typename F>
    auto With(F f) -> decltype(f(std::declval<JournalOverlayVolume&>())) {
        std::lock_guard<std::mutex> l(b_->lock);
        return f(*b_->volume);
    }

    // Each call forwards on its own, so a Set between two calls lets the second one see the new
    // journal.
    uint32_t ReadAt(uint64_t o, void* b, size_t s, size_t* g) override {
        return With([&](JournalOverlayVolume& v) { return v.ReadAt(o, b, s, g); });
    }
    uint32_t GetVolumeData(platform::NtfsVolumeData* out) override {
        return With([&](JournalOverlayVolume& v) { return v.GetVolumeData(out); });
    }
    uint32_t GetFileRecord(uint64_t r, void* b, size_t c, size_t* s, uint64_t* n) override {
        return With([&](JournalOverlayVolume& v) { return v.GetFileRecord(r, b, c, s, n); });
    }
    uint32_t QueryJournal(platform::UsnJournalData* out) override {
        return With([&](JournalOverlayVolume& v) { return v.QueryJournal(out); });
    }
    uint32_t CreateJournal(uint64_t m, uint64_t a) override {
        return With([&](JournalOverlayVolume& v) { return v.CreateJournal(m, a); });
    }
    uint32_t ReadJournal(const platform::ReadJournalRequest& r,
                         void* out,
                         size_t capacity,
                         size_t* got) override {
        return With([&](JournalOverlayVolume& v) { return v.ReadJournal(r, out, capacity, got); });
    }
    uint32_t FileSizeById(uint64_t r, uint64_t* s) override {
        return With([&](JournalOverlayVolume& v) { return v.FileSizeById(r, s); });
    }
    std::optional<uint32_t> PathAttributes(const std::u16string& p) override {
        return With([&](JournalOverlayVolume& v) { return v.PathAttributes(p); });
    }
    bool FileExistsAt(const std::u16string& p) override {
        return With([&](JournalOverlayVolume& v) { return v.FileExistsAt(p); });
    }
    std::optional<uint64_t> FolderFileIndex(const std::u16string& p) override {
        return With([&](JournalOverlayVolume& v) { return v.FolderFileIndex(p); });
    }

  private:
    std::shared_ptr<Bytes> b_;
};

// The service's end of one connection, on a thread of its own, as the pipe server runs it.
class ServiceEnd {
  public:
    // The thread waits without limit for one request. If the client goes first it just ends. A
    // request that does not parse gets a refusal carrying the parse error. Otherwise ServeFollow
    // runs with a 10 ms poll, and Close then lets the client find the connection ended.
    ServiceEnd(std::unique_ptr<MemoryEnd> end, JournalFollower::Opener open)
        : end_(std::move(end)), open_(std::move(open)) {
        thread_ = std::thread([this] {
            std::string request;
            if (end_->Receive(&request, IMessageChannel::kNoLimit) !=
                IMessageChannel::Got::kMessage) {
                return;
            }
            const FollowRequestParse parsed = ParseFollowRequest(request);
            if (!parsed.request) {
                end_->Send(EncodeFollowRefusal(parsed.error));
                return;
            }
            FollowServeOptions options;
            // A short poll, so the service sees growth of the journal soon after the test makes
            // it.
            options.poll = 10ms;
            ServeFollow(*parsed.request, *end_, open_, options);
            end_->Close();  // the pipe server disconnects
        });
    }
    // Joins, so the thread ends before end_ and open_ are destroyed.
    ~ServiceEnd() { Join(); }
    void Join() {
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    std::unique_ptr<MemoryEnd> end_;
    JournalFollower::Opener open_;
    std::thread thread_;
};

// Each open gives a new GrowingJournal over the same shared bytes; the error text is never set.
JournalFollower::Opener OpenGrowing(std::shared_ptr<GrowingJournal::Bytes> bytes) {
    return [bytes](std::u16string*) -> std::unique_ptr<platform::IRawVolume> {
        return std::make_unique<GrowingJournal>(bytes);
    };
}

// A connector that hands the client the one end it was given.
ServiceJournalSource::Connector ConnectTo(std::unique_ptr<MemoryEnd> end) {
    // The end sits in a shared_ptr so the connector can be copied as a std::function. The first
    // call moves the end out, so any later call gets an empty pointer.
    auto held = std::make_shared<std::unique_ptr<MemoryEnd>>(std::move(end));
    return [held](std::u16string*) -> std::unique_ptr<IMessageChannel> { return std::move(*held); };
}

// ---------------------------------------------------------------------------------------
// The wire format.

TEST(FollowWire, ChangeBatchesRoundTripInMessagesOfBoundedSize) {
    // Records that stress the encoding: a name with an accented letter and a character outside the
    // 16-bit range, a parent given only by path, and a 255-unit name with extreme numbers.
    ChangeRecord by_path = MakeCreate(0, 0, u"new \u00e9\U0001F600.txt", false, 12, 99);
    by_path.parent.path = u"D:\\Users\\Ann";
    ChangeRecord big =
        MakeChange(0x0005000000001234ull, std::u16string(255, u'x'), false, -3145728, 0xFFFFFFFFu);
    // All record kinds, including a delete with zero key and an empty name.
    const std::vector<ChangeRecord> kinds = {
        MakeCreate(0x0001000300000040ull, 0x0005000300000005ull, u"a.txt", false, 7, 1234),
        MakeCreate(0x0001000300000041ull, 0x0005000300000005ull, u"folder", true, 0, 1),
        by_path,
        big,
        MakeRename(0x0002000300000050ull, u"old name", 0x0005000300000005ull, u"new name", false, 1,
                   2),
        MakeDelete(0x0002000300000051ull, u"gone", true),
        MakeDelete(0, u"", false),
    };
    // Batch sizes: one, one of each kind, exactly one message's worth, and two messages' worth
    // plus 5, which must take 3 messages. The count is n / kMaxRecordsPerMessage rounded up.
    for (size_t n :
         {size_t{1}, kinds.size(), kMaxRecordsPerMessage, 2 * kMaxRecordsPerMessage + 5}) {
        std::vector<ChangeRecord> batch;
        for (size_t i = 0; i < n; ++i) {
            batch.push_back(kinds[i % kinds.size()]);
        }
        const std::vector<std::string> messages = EncodeChangeReplies(batch);
        EXPECT_EQ(messages.size(), (n + kMaxRecordsPerMessage - 1) / kMaxRecordsPerMessage) << n;
        std::vector<ChangeRecord> back;
        for (const std::string& m : messages) {
            EXPECT_LE(m.size(), kMaxFollowReplyBytes);
            FollowReply r = ParseFollowReply(m);
            ASSERT_EQ(r.kind, FollowReplyKind::kChanges) << n;
            back.insert(back.end(), r.changes.begin(), r.changes.end());
        }
        // The records come back whole and in order across the split into messages.
        EXPECT_EQ(Dumps(back), Dumps(batch)) << n;
    }
    // The other replies.
    EXPECT_EQ(ParseFollowReply(EncodeFollowingReply()).kind, FollowReplyKind::kFollowing);
    // A loss reply keeps its kind and its text, the accented letter included.
    const FollowReply lost =
        ParseFollowReply(EncodeLossReply(SourceLoss::kJournalGone, u"w\u00e9"));
    EXPECT_EQ(lost.kind, FollowReplyKind::kLost);
    EXPECT_EQ(lost.loss, SourceLoss::kJournalGone);
    EXPECT_EQ(lost.text, u"w\u00e9");
    const FollowReply refused = ParseFollowReply(EncodeFollowRefusal(u"no"));
    EXPECT_EQ(refused.kind, FollowReplyKind::kRefused);
    EXPECT_EQ(refused.text, u"no");
}

// A one-record delete batch is altered at single bytes, each named by the case that uses it, and
// each altered form must be refused as a whole.
TEST(FollowWire, RepliesThatCannotBeReadAreMalformed) {
    const std::string good =
        EncodeChangeReplies(std::vector{MakeDelete(0x0002000300000051ull, u"gone", true)})[0];
    std::string bad_kind = good;
    bad_kind[6] = 4;
    std::string bad_flags = good;
    bad_flags[7] = 4;
    std::string bad_format = good;
    bad_format[1] = 2;
    std::string huge_count = good;
    huge_count[5] = 0x7F;
    std::string long_name = good;
    long_name[24] = 0x7F;  // the name's count: more units than the message holds
    const struct {
        const char* what;
        std::string message;
    } kCases[] = {
        {"empty", ""},
        {"unknown kind byte", "X"},
        {"following with a tail", "Ax"},
        {"a batch cut short", good.substr(0, good.size() - 1)},
        {"a batch with bytes after its last record", good + "x"},
        {"an unknown change kind", bad_kind},
        {"unknown flags", bad_flags},
        {"another batch format", bad_format},
        {"a count the message cannot hold", huge_count},
        {"a name longer than the message", long_name},
        {"no records", std::string("C\x01\0\0\0\0", 6)},
        {"a loss without its kind", "L"},
        {"a loss of an unknown kind", "L\x05"},
        {"a loss the service never sends", "L\x04"},
    };
    // Every case must give kMalformed, never a partial reading.
    for (const auto& c : kCases) {
        EXPECT_EQ(ParseFollowReply(c.message).kind, FollowReplyKind::kMalformed) << c.what;
    }
}

// Little-endian UTF-16 bytes with a closing zero unit: u"D" gives 'D', 0, 0, 0.
std::string Utf16Bytes(const std::u16string& text) {
    std::string out;
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c & 0xFF));
        out.push_back(static_cast<char>(c >> 8));
    }
    out.append(2, '\0');
    return out;
}

// Checks that a follow request survives encoding and parsing, that the encoder refuses what a
// client cannot send, and that each bad request is refused with a reason.
TEST(FollowWire, RequestsRoundTripAndBadOnesAreRefusedWithTheirReason) {
    FollowRequest r;
    r.drive = u'D';
    // The largest journal id and a position of -1.
    r.start = {0xFFFFFFFFFFFFFFFFull, -1};
    r.ignore = {true, true, u"*.tmp:temp\\"};
    const std::optional<std::string> bytes = EncodeFollowRequest(r);
    ASSERT_TRUE(bytes);
    EXPECT_TRUE(IsFollowRequest(*bytes));
    const FollowRequestParse back = ParseFollowRequest(*bytes);
    ASSERT_TRUE(back.request) << Utf16ToUtf8(back.error);
    EXPECT_EQ(back.request->drive, u'D');
    EXPECT_EQ(back.request->start.journal_id, r.start.journal_id);
    EXPECT_EQ(back.request->start.next_usn, -1);
    EXPECT_TRUE(back.request->ignore.exclude_hidden);
    EXPECT_TRUE(back.request->ignore.exclude_by_name);
    EXPECT_EQ(back.request->ignore.exclude_names, r.ignore.exclude_names);
    // What a client cannot send.
    r.ignore.exclude_names = std::u16string(600, u'x');
    // 600 units of names are refused by the encoder, and so is a lower-case drive; the result is
    // no request at all.
    EXPECT_FALSE(EncodeFollowRequest(r));
    r.ignore.exclude_names.clear();
    r.drive = u'd';
    EXPECT_FALSE(EncodeFollowRequest(r));

    // head and tail make a valid request, and each case changes one part. Positions from 0 to 2^63
    // - 1 are accepted. -2, a leading zero, an id beyond 64 bits, a flag other than 0 or 1, a zero
    // unit inside, a missing closing zero, an odd byte count and more than 1,024 bytes are
    // refused.
    const std::u16string head = u"kavo-follow-request\nversion=1\ndrive=D\njournal=5\n";
    const std::u16string tail = u"\nhidden=0\nbyname=0\nnames=";
    const struct {
        const char* what;
        std::string bytes;
        const char16_t* reason;  // null: accepted
    } kCases[] = {
        {"a position of 0", Utf16Bytes(head + u"usn=0" + tail), nullptr},
        {"the largest position", Utf16Bytes(head + u"usn=9223372036854775807" + tail), nullptr},
        {"a position past the largest", Utf16Bytes(head + u"usn=9223372036854775808" + tail),
         u"not a USN"},
        {"a negative position other than -1", Utf16Bytes(head + u"usn=-2" + tail), u"not a USN"},
        {"a position with a leading zero", Utf16Bytes(head + u"usn=01" + tail), u"not a USN"},
        {"a build request", Utf16Bytes(u"kavo-build-request\nversion=1"), u"not a follow request"},
        {"another version",
         Utf16Bytes(u"kavo-follow-request\nversion=2\ndrive=D\njournal=5\nusn=0" + tail),
         u"protocol version 2"},
        {"a lower-case drive",
         Utf16Bytes(u"kavo-follow-request\nversion=1\ndrive=d\njournal=5\nusn=0" + tail),
         u"capital letter"},
        {"a journal id past 64 bits",
         Utf16Bytes(u"kavo-follow-request\nversion=1\ndrive=D\njournal=18446744073709551616"
                    u"\nusn=0" +
                    tail),
         u"journal id"},
        {"a flag of 2", Utf16Bytes(head + u"usn=0\nhidden=2\nbyname=0\nnames="), u"0 or 1"},
        {"a zero unit inside", Utf16Bytes(head + u"usn=0" + tail + std::u16string(1, u'\0')),
         u"zero unit before"},
        {"no terminating zero", Utf16Bytes(head + u"usn=0" + tail).substr(0, 40), u"zero unit"},
        {"an odd byte count", Utf16Bytes(head + u"usn=0" + tail) + "x", u"odd number"},
        {"more than 1,024 bytes", std::string(1026, 'A'), u"longer than 1,024 bytes"},
    };
    // An accepted case must give a request. A refused one must give none, with an error text
    // containing the expected piece.
    for (const auto& c : kCases) {
        const FollowRequestParse p = ParseFollowRequest(c.bytes);
        if (c.reason == nullptr) {
            EXPECT_TRUE(p.request) << c.what << ": " << Utf16ToUtf8(p.error);
        } else {
            EXPECT_FALSE(p.request) << c.what;
            EXPECT_NE(p.error.find(c.reason), std::u16string::npos)
                << c.what << ": " << Utf16ToUtf8(p.error);
        }
    }
    // A build request is told apart from a follow request.
    EXPECT_FALSE(IsFollowRequest(Utf16Bytes(u"kavo-build-request\nversion=1")));
}

// ---------------------------------------------------------------------------------------
// Both ends.

TEST(ServiceFollow, RecordsThroughTheServiceEqualThoseOfAFollowerOfTheVolume) {
    // Checks that what arrives through the service, while the journal grows, equals what a
    // follower of the volume itself reads.
    const std::vector<uint8_t> all = JournalBytes();
    const std::vector<uint8_t> part(all.begin(), all.begin() + 4 * 4096);
    NoIgnoreRules rules;

    // What a follower of the volume itself reads, as the journal stood part way and whole.
    NtfsVolumeTarget d;
    d.drive_letter = u'D';
    // The reference: a direct follower from position -1 reads the partial journal and then the
    // whole one. first_part is what the first read gave.
    JournalFollower direct(nullptr, d, JournalState{kJournalId, -1}, rules);
    Sink direct_sink;
    JournalOverlayVolume early(nullptr, part, kJournalId);
    ASSERT_TRUE(direct.ReadOnce(early, direct_sink));
    const size_t first_part = direct_sink.Changes().size();
    JournalOverlayVolume later(nullptr, all, kJournalId);
    ASSERT_TRUE(direct.ReadOnce(later, direct_sink));
    const std::vector<std::string> want = Dumps(direct_sink.Changes());
    // Both reads must add records, so the service path is checked on growth and not only on one
    // read.
    ASSERT_GT(first_part, 0u);
    ASSERT_GT(want.size(), first_part);

    // The same journal followed through the service, growing while it is followed.
    auto bytes = std::make_shared<GrowingJournal::Bytes>();
    // The service starts on the partial journal. The test waits until that much has arrived, then
    // swaps in the whole journal and waits for the rest.
    bytes->Set(part, kJournalId);
    auto [client_end, service_end] = MakeConnection();
    ServiceEnd service(std::move(service_end), OpenGrowing(bytes));
    ServiceJournalSource source(u'D', JournalState{kJournalId, -1}, scan::IgnoreOptions{},
                                ConnectTo(std::move(client_end)));
    EXPECT_EQ(source.Drive(), u'D');
    Sink sink;
    source.Start(sink);
    ASSERT_TRUE(sink.WaitFor(
        [&](const auto& changes, const auto&) { return changes.size() >= first_part; }));
    bytes->Set(all, kJournalId);
    ASSERT_TRUE(sink.WaitFor(
        [&](const auto& changes, const auto&) { return changes.size() >= want.size(); }));
    // Stop drops the client's end.
    source.Stop();
    service.Join();  // the client's end went: the service's follow ends
    // Exact equality: the same records, in the same order, with none repeated.
    EXPECT_EQ(Dumps(sink.Changes()), want);
    EXPECT_TRUE(sink.Losses().empty()) << "a client that stops reports no loss";
}

// Scripted service ends, for what the service's follower would not send by itself.
void Script(std::unique_ptr<MemoryEnd> end, const std::vector<std::string>& replies) {
    // Reads one request, which must parse, then sends the scripted replies as they are. An ASSERT
    // failure returns early, which also closes the end.
    std::string request;
    ASSERT_EQ(end->Receive(&request, IMessageChannel::kNoLimit), IMessageChannel::Got::kMessage);
    ASSERT_TRUE(ParseFollowRequest(request).request);
    for (const std::string& m : replies) {
        end->Send(m);
    }
    // `end` goes here: the connection breaks.
}

// Checks that each way a follow can end reaches the client as exactly one loss, with the expected
// kind and detail.
TEST(ServiceFollow, EveryEndOfAFollowReachesTheClientAsTheLossTheFeedActsOn) {
    const std::vector<uint8_t> all = JournalBytes();
    const std::vector<ChangeRecord> one = {MakeDelete(0x0002000300000051ull, u"gone", true)};
    const struct {
        const char* what;
        // Runs the service's end on the given end (null: the service cannot be reached).
        std::function<void(std::unique_ptr<MemoryEnd>)> service;
        SourceLoss want;
        const char16_t* detail;
        size_t changes;
    } kCases[] = {
        {"no service", nullptr, SourceLoss::kNotStarted, u"cannot be reached", 0},
        {"refused",
         [](auto end) { Script(std::move(end), {EncodeFollowRefusal(u"not a local volume")}); },
         SourceLoss::kNotStarted, u"not a local volume", 0},
        {"a service that closes at once", [](auto end) { Script(std::move(end), {}); },
         SourceLoss::kNotStarted, u"ended the connection", 0},
        {"the volume cannot be opened by the service",
         [](auto end) {
             // The opener fails with "access denied". The ServiceEnd's destructor joins its
             // thread, so this function returns only once the service has answered and closed.
             ServiceEnd s(std::move(end), [](std::u16string* e) {
                 *e = u"access denied";
                 return std::unique_ptr<platform::IRawVolume>();
             });
         },
         SourceLoss::kNotStarted, u"access denied", 0},
        {"the journal was re-created since the build",
         [&all](auto end) {
             // The journal carries another id than the client's start, so the follow is lost as
             // kJournalGone.
             auto bytes = std::make_shared<GrowingJournal::Bytes>();
             bytes->Set(all, kJournalId + 1);
             ServiceEnd s(std::move(end), OpenGrowing(bytes));
         },
         SourceLoss::kJournalGone, u"", 0},
        {"the service went after it began to follow",
         [&one](auto end) {
             // One change arrives before the connection breaks.
             Script(std::move(end), {EncodeFollowingReply(), EncodeChangeReplies(one)[0]});
         },
         SourceLoss::kServiceGone, u"ended the connection", 1},
        {"a reply that cannot be read",
         [](auto end) {
             // A batch cut short: the client cannot read it and reports kServiceGone.
             Script(std::move(end), {EncodeFollowingReply(), "C\x02"});
         },
         SourceLoss::kServiceGone, u"cannot be read", 0},
    };
    for (const auto& c : kCases) {
        auto [client_end, service_end] = MakeConnection();
        std::thread service;
        ServiceJournalSource::Connector connect;
        if (c.service) {
            // The service side runs on its own thread, because it blocks until the client's
            // request arrives.
            service = std::thread(c.service, std::move(service_end));
            connect = ConnectTo(std::move(client_end));
        } else {
            // A connector that gives no channel, as when the service cannot be reached.
            connect = [](std::u16string*) { return std::unique_ptr<IMessageChannel>(); };
        }
        // Drive E, position 8, so that the reported drive is shown to come from the source.
        ServiceJournalSource source(u'E', JournalState{kJournalId, 8}, scan::IgnoreOptions{},
                                    connect);
        Sink sink;
        source.Start(sink);
        // Waits for the first loss, then stops the source and joins the service side.
        ASSERT_TRUE(sink.WaitFor(AnyLoss)) << c.what;
        source.Stop();
        if (service.joinable()) {
            service.join();
        }
        const std::vector<Sink::Loss> lost = sink.Losses();
        // Exactly one loss per case, even after Stop.
        ASSERT_EQ(lost.size(), 1u) << c.what;
        EXPECT_EQ(lost[0].drive, u'E') << c.what;
        EXPECT_EQ(lost[0].why, c.want) << c.what;
        EXPECT_NE(lost[0].detail.find(c.detail), std::u16string::npos)
            << c.what << ": " << Utf16ToUtf8(lost[0].detail);
        EXPECT_EQ(sink.Changes().size(), c.changes) << c.what;
    }
}

// Checks that ServeFollow returns once the client sends anything or goes, after a first batch of
// changes.
TEST(ServiceFollow, TheServiceEndsAFollowWhoseClientWentOrSpoke) {
    const std::vector<uint8_t> all = JournalBytes();
    FollowRequest request;
    request.drive = u'D';
    request.start = {kJournalId, -1};
    FollowServeOptions options;
    options.poll = 10ms;
    for (const bool speaks : {false, true}) {
        auto bytes = std::make_shared<GrowingJournal::Bytes>();
        bytes->Set(all, kJournalId);
        auto [client_end, service_end] = MakeConnection();
        // ServeFollow runs directly on a raw pointer to the service end. service_end lives until
        // the end of the iteration, after the join.
        std::thread service([&, end = service_end.get()] {
            ServeFollow(request, *end, OpenGrowing(bytes), options);
        });
        std::string m;
        ASSERT_EQ(client_end->Receive(&m, 10s), IMessageChannel::Got::kMessage);
        EXPECT_EQ(ParseFollowReply(m).kind, FollowReplyKind::kFollowing);
        ASSERT_EQ(client_end->Receive(&m, 10s), IMessageChannel::Got::kMessage);
        EXPECT_EQ(ParseFollowReply(m).kind, FollowReplyKind::kChanges);
        if (speaks) {
            client_end->Send("x");  // anything from the client ends its follow
        } else {
            client_end.reset();  // the client's window closed
        }
        service.join();  // returns: the test would hang otherwise
        // Only the client that spoke still has its end. kQuiet with no wait shows that the service
        // sent nothing after the client spoke.
        if (client_end) {
            EXPECT_EQ(client_end->Receive(&m, 0ms), IMessageChannel::Got::kQuiet);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The feed's routes.

// A database of drive D: as a build of its MFT leaves it: the root the journal's items hang
// from, and the journal's id and position.
std::shared_ptr<LoadedDatabase> DatabaseOfD(const ::kavo::test::TempFolder& dir) {
    // Drive index 3 gets the journal's id, position -1, a serial and its built mark. The store is
    // saved in the temporary folder and loaded back from there.
    RecordStore s;
    LoadRecordStore(dir.Path(), s);
    ScanEntry root;
    root.key = 0x0005000300000005ull;  // record 5, sequence 5, drive index 3
    root.name = u"D:";
    root.is_folder = 1;
    s.AddRecord(root);
    s.Drive(3).journal_id = kJournalId;
    s.Drive(3).next_usn = -1;
    s.Drive(3).serial = 0x1234;
    s.Drive(3).built = 1;
    EXPECT_TRUE(SaveRecordStoreAt(s, false, 0));
    return LoadedDatabase::Load(dir.Path());
}

// Checks how the feed routes drive D when this process cannot open the raw volume. With a service
// it follows through the service. With none it watches the drive's root. If the service goes while
// following, a loss is reported and nothing is watched.
TEST(LiveFeedRoutes, AJournalThisProcessCannotReadIsFollowedByTheServiceElseWatched) {
    const std::vector<uint8_t> all = JournalBytes();
    enum class Service { kFollows, kAbsent, kGoesAway };
    const struct {
        const char* what;
        Service service;
        bool watched;      // the drive's root is watched in the end
        bool lost;         // a loss is reported (the drive is built again)
        bool has_changes;  // the journal's changes reach the database
    } kCases[] = {
        {"the service follows", Service::kFollows, false, false, true},
        {"no service", Service::kAbsent, true, false, false},
        {"the service goes while it follows", Service::kGoesAway, false, true, false},
    };
    for (const auto& c : kCases) {
        ::kavo::test::TempFolder dir;
        std::mutex lock;
        std::condition_variable changed;
        std::shared_ptr<LoadedDatabase> latest;
        std::vector<std::pair<char16_t, SourceLoss>> lost;
        std::u16string watched;
        std::unique_ptr<ServiceEnd> service;
        std::thread scripted;

        LiveSourceMakers makers;
        // The feed's own follower always fails to open the volume with "access denied", as in a
        // process without access to it.
        makers.journal = [](char16_t drive, JournalState start, const IIgnoreRules& rules) {
            NtfsVolumeTarget t;
            t.drive_letter = drive;
            return std::make_unique<JournalFollower>(
                [](std::u16string* e) {
                    *e = u"access denied";
                    return std::unique_ptr<platform::IRawVolume>();
                },
                t, start, rules);
        };
        // By case: a connector that gives nothing, a real service end over the whole journal, or a
        // script that confirms the follow and then closes. The service end and the scripted thread
        // are kept outside, so they outlive this call.
        makers.service = [&](char16_t drive, JournalState start,
                             const scan::IgnoreOptions& ignore) -> std::unique_ptr<ILiveSource> {
            if (c.service == Service::kAbsent) {
                return std::make_unique<ServiceJournalSource>(
                    drive, start, ignore,
                    [](std::u16string*) { return std::unique_ptr<IMessageChannel>(); });
            }
            auto [client_end, service_end] = MakeConnection();
            if (c.service == Service::kFollows) {
                auto bytes = std::make_shared<GrowingJournal::Bytes>();
                bytes->Set(all, kJournalId);
                service = std::make_unique<ServiceEnd>(std::move(service_end), OpenGrowing(bytes));
            } else {
                scripted = std::thread(Script, std::move(service_end),
                                       std::vector<std::string>{EncodeFollowingReply()});
            }
            return std::make_unique<ServiceJournalSource>(drive, start, ignore,
                                                          ConnectTo(std::move(client_end)));
        };
        // Records each drive that falls back to watching, and returns no source.
        makers.watcher = [&](char16_t drive, const IIgnoreRules*) -> std::unique_ptr<ILiveSource> {
            std::lock_guard<std::mutex> l(lock);
            watched.push_back(drive);
            changed.notify_all();
            return nullptr;
        };
        LiveFeedCallbacks callbacks;
        // Both callbacks write under the test's lock and wake the waiting test.
        callbacks.database = [&](std::shared_ptr<LoadedDatabase> db) {
            std::lock_guard<std::mutex> l(lock);
            latest = std::move(db);
            changed.notify_all();
        };
        callbacks.lost = [&](char16_t drive, SourceLoss why, const std::u16string&) {
            std::lock_guard<std::mutex> l(lock);
            lost.emplace_back(drive, why);
            changed.notify_all();
        };
        auto feed = std::make_unique<LiveFeed>(DatabaseOfD(dir), dir.File(u"kavo.ini"),
                                               std::move(callbacks), LiveIndexOptions{}, makers);
        // test_file_111.txt under "D:\test_dir\" can only come from the journal through the
        // service.
        auto has_changes = [&] {
            if (!latest) {
                return false;
            }
            for (int32_t r = 0; r < latest->RecordCount(); ++r) {
                if (latest->PathOfRecord(r, true) == u"D:\\test_dir\\test_file_111.txt") {
                    return true;
                }
            }
            return false;
        };
        {
            std::unique_lock<std::mutex> l(lock);
            // Waits up to 10 seconds for the outcome the case expects.
            EXPECT_TRUE(changed.wait_for(l, 10s, [&] {
                return (c.has_changes && has_changes()) || (c.watched && !watched.empty()) ||
                       (c.lost && !lost.empty());
            })) << c.what;
        }
        std::this_thread::sleep_for(50ms);  // nothing more comes
        // Destroying the feed stops its sources before the scripted thread is joined.
        feed.reset();
        if (scripted.joinable()) {
            scripted.join();
        }
        std::lock_guard<std::mutex> l(lock);
        EXPECT_EQ(has_changes(), c.has_changes) << c.what;
        // The drive is watched once, and only when no service answers.
        EXPECT_EQ(watched, c.watched ? u"D" : u"") << c.what;
        // A service that went yields exactly one kServiceGone for D, and no watching.
        ASSERT_EQ(lost.size(), c.lost ? 1u : 0u) << c.what;
        if (c.lost) {
            EXPECT_EQ(lost[0], std::make_pair(u'D', SourceLoss::kServiceGone)) << c.what;
        }
    }
}

}  // namespace
}  // namespace kavo::live
