// "/thumb.png" over the in-memory sockets with a fake renderer: which paths reach the
// renderer, what is sent, and that rendering runs on a thread of its own.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <set>
#include <thread>

#include "base/text.h"
#include "platform/socket_fake.h"
#include "settings/settings.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"
#include "web/web_search.h"

namespace kavo::web {
namespace {

const std::vector<uint8_t> kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0xFF, 0x7F};

class FakeRenderer final : public IThumbnailRenderer {
  public:
    struct Call {
        std::u16string path;
        int size = 0;
        std::thread::id thread;
    };

    std::unique_ptr<RenderThreadScope> EnterThread() override {
        std::lock_guard<std::mutex> g(mutex_);
        scope_thread_ = std::this_thread::get_id();
        return nullptr;
    }

    std::optional<std::vector<uint8_t>> RenderPng(const std::u16string& path, int size) override {
        std::unique_lock<std::mutex> g(mutex_);
        calls_.push_back({path, size, std::this_thread::get_id()});
        changed_.notify_all();
        changed_.wait(g, [&] { return open_; });
        return reply_;
    }

    // Renders wait until Open().
    void Hold() {
        std::lock_guard<std::mutex> g(mutex_);
        open_ = false;
    }
    void Open() {
        std::lock_guard<std::mutex> g(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    void Reply(std::optional<std::vector<uint8_t>> reply) {
        std::lock_guard<std::mutex> g(mutex_);
        reply_ = std::move(reply);
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> g(mutex_);
        return calls_;
    }
    std::thread::id ScopeThread() {
        std::lock_guard<std::mutex> g(mutex_);
        return scope_thread_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = true;
    std::optional<std::vector<uint8_t>> reply_ = kPng;
    std::vector<Call> calls_;
    std::thread::id scope_thread_;
};

// Every byte but letters and digits as %XX.
std::string UrlEncodeForTest(const std::u16string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : Utf16ToUtf8(text)) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            out.push_back(ch);
        } else {
            out += {'%', kHex[c >> 4], kHex[c & 15]};
        }
    }
    return out;
}

std::string HostPath(std::u16string windows_path) {
    ReplaceAll(windows_path, u'\\', u'/');
    return Utf16ToUtf8(windows_path);
}

// Every name below a folder, so that a test can tell that nothing was written.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
        names.insert(e.path().string());
    }
    return names;
}

class ThumbnailTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef _WIN32
        db_folder_ = dir_.Path();
#else
        // The database folder on a drive of its own, Q:, and the same folder again as R:.
        std::u16string host = dir_.Path();
        host.pop_back();
        ReplaceAll(host, u'\\', u'/');
        test::SetEnv(u"KAVO_DRIVE_Q", &host);
        test::SetEnv(u"KAVO_DRIVE_R", &host);
        db_folder_ = u"Q:\\";
#endif
        std::u16string deep = u"C:\\deep";
        for (int i = 0; i < 30; ++i) {
            deep += u"\\folder-with-a-long-name-" + ToDecimal(i);
        }
        deep_ = deep + u"\\pic.jpg";
        std::vector<test::Item> items = {
            {u"C:"},
            {u"C:\\Pictures\\"},
            {u"C:\\Pictures\\cat.jpg", 10, 100},
            {u"C:\\Pictures\\secret.jpg", 10, 100},
            {deep_, 10, 100},
            {db_folder_ + u"kavo.ini", 10, 100},
        };
#ifndef _WIN32
        items.push_back({u"R:\\kavo.ini", 10, 100});
#endif
        auto db = test::MakeDatabase(db_folder_, items);
        db->SetHidden(db->RecordOfPath(u"C:\\Pictures\\secret.jpg", true), kHiddenByUser);
        ASSERT_TRUE(db->SaveHiddenList(db_folder_));
        ASSERT_TRUE(db->PathOfRecord(db->RecordOfPath(deep_, true)).starts_with(kCutPathMark));
        Start();
    }

    void TearDown() override {
        if (fake_ != nullptr) {
            fake_->Open();  // a test that stopped early must not leave the renderer waiting
        }
        core_.reset();
        service_.reset();
#ifndef _WIN32
        test::SetEnv(u"KAVO_DRIVE_Q", nullptr);
        test::SetEnv(u"KAVO_DRIVE_R", nullptr);
#endif
    }

    void Start(bool with_renderer = true) {
        core_.reset();
        fake_ = nullptr;
        service_ = std::make_unique<WebSearchService>(db_folder_, db_folder_ + u"kavo.ini");
        if (with_renderer) {
            auto fake = std::make_unique<FakeRenderer>();
            fake_ = fake.get();
            service_->SetThumbnailRenderer(std::move(fake));
        }
        core_ = std::make_unique<HttpServerCore>(
            net_, [this](HttpRequest& r, HttpEvent e) { return service_->Handle(r, e); }, "1");
        ASSERT_EQ(core_->SetListeningAddress("0"), "");
    }

    platform::SocketId Send(const std::string& target) {
        const auto c = net_.Dial(core_->ListeningPort());
        net_.ClientSend(c, "GET " + target + " HTTP/1.1\r\n\r\n");
        return c;
    }

    // Passes until nothing is in flight, then a few more; what `c` received.
    std::string Finish(platform::SocketId c) {
        std::string out;
        for (int i = 0, quiet = 0; quiet < 10 && i < 30000; ++i) {
            core_->Poll(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            out += net_.ClientTake(c);
            quiet = i >= 2 && service_->SearchesInFlight() == 0 ? quiet + 1 : 0;
        }
        net_.ClientAbort(c);
        core_->Poll(0);
        return out;
    }

    std::string Get(const std::string& target) {
        return Finish(Send(target));
    }

    // The body of a chunked reply.
    static std::string Body(const std::string& reply) {
        std::string body;
        size_t p = reply.find("\r\n\r\n");
        if (p == std::string::npos || reply.find("Transfer-Encoding: chunked") > p) {
            return "(no chunked reply)";
        }
        p += 4;
        while (p < reply.size()) {
            const size_t eol = reply.find("\r\n", p);
            const size_t n = std::stoul(reply.substr(p, eol - p), nullptr, 16);
            if (n == 0) {
                break;
            }
            body += reply.substr(eol + 2, n);
            p = eol + 2 + n + 2;
        }
        return body;
    }

    static std::string Status(const std::string& reply) {
        return reply.substr(0, 15);
    }

    test::TempFolder dir_;
    std::u16string db_folder_;
    std::u16string deep_;
    platform::FakeSockets net_;
    std::unique_ptr<WebSearchService> service_;
    std::unique_ptr<HttpServerCore> core_;
    FakeRenderer* fake_ = nullptr;
};

TEST_F(ThumbnailTest, AnIndexedPathIsRenderedInMemoryOffThePollThread) {
    const std::string db_host = HostPath(dir_.Path());
    Get("/query.json?q=cat");  // the first load of the database writes the named searches
    const auto before = Listing(db_host);
    const struct {
        std::string file;
        std::u16string rendered;  // the record's own path; a folder's with its backslash
    } cases[] = {
        {"C%3A%5CPictures%5Ccat.jpg", u"C:\\Pictures\\cat.jpg"},
        {"c:/pictures/CAT.JPG", u"C:\\Pictures\\cat.jpg"},
        {"C:%5CPictures", u"C:\\Pictures\\"},
        {"C:%5CPictures%5C", u"C:\\Pictures\\"},
        {"C:", u"C:\\"},
    };
    for (const auto& c : cases) {
        const size_t calls = fake_->Calls().size();
        const std::string reply = Get("/thumb.png?file=" + c.file);
        EXPECT_EQ(Status(reply), "HTTP/1.1 200 OK") << c.file;
        EXPECT_NE(reply.find("\r\nContent-Type: image/png\r\n"), std::string::npos) << c.file;
        EXPECT_EQ(Body(reply), std::string(kPng.begin(), kPng.end())) << c.file;
        const auto made = fake_->Calls();
        ASSERT_EQ(made.size(), calls + 1) << c.file;
        EXPECT_EQ(made.back().path, c.rendered) << c.file;
        EXPECT_EQ(made.back().size, 48) << c.file;
        // Rendered on the thread the renderer set up, never on the poll thread.
        EXPECT_NE(made.back().thread, std::this_thread::get_id());
        EXPECT_EQ(made.back().thread, fake_->ScopeThread());
    }
    EXPECT_EQ(Listing(db_host), before);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / "kavo_thumbs"));

    // The size is the setting's, within its bounds.
    Settings(db_folder_ + u"kavo.ini").Set(settings::kThumbnailSize, 300);
    EXPECT_EQ(Status(Get("/thumb.png?file=C:%5CPictures%5Ccat.jpg")), "HTTP/1.1 200 OK");
    EXPECT_EQ(fake_->Calls().back().size, 256);
}

TEST_F(ThumbnailTest, PathsThatMayNotBeServedNeverReachTheRenderer) {
    const std::string deep = UrlEncodeForTest(deep_);
    const std::string cases[] = {
        "%5C%5Cserver%5Cshare%5Ccat.jpg",            // a network path
        "//server/share/cat.jpg",                    // the same with slashes
        "%5C%5C%3F%5CC:%5CPictures%5Ccat.jpg",       // \\?\ before an indexed path
        "%5C%5C.%5CC:%5CPictures%5Ccat.jpg",         // a device path
        "C:%5CPictures%5Cdog.jpg",                   // not indexed
        "C:%5CPictures%5Csecret.jpg",                // hidden
        UrlEncodeForTest(db_folder_ + u"kavo.ini"),  // in the database folder
#ifndef _WIN32
        "R:%5Ckavo.ini",  // the database folder under another drive letter
#endif
        UrlEncodeForTest(std::u16string(kCutPathMark) + u"Pictures\\cat.jpg"),  // a cut path
        deep,                  // a record whose path is too long to be written whole
        "",                    // empty
        "%FF%FE",              // not UTF-8
        "Pictures%5Ccat.jpg",  // relative
        std::string(kMaxThumbnailPathBytes + 1, 'a'),
    };
    for (const std::string& file : cases) {
        EXPECT_EQ(Status(Get("/thumb.png?file=" + file)), "HTTP/1.1 404 No") << file;
    }
    EXPECT_EQ(Status(Get("/thumb.png")), "HTTP/1.1 404 No");
    EXPECT_TRUE(fake_->Calls().empty());
    // Downloads follow the same rule.
    EXPECT_EQ(Status(Get("/" + deep)), "HTTP/1.1 404 No");
    EXPECT_EQ(Status(Get("/" + UrlEncodeForTest(db_folder_ + u"kavo.ini"))), "HTTP/1.1 404 No");
}

TEST_F(ThumbnailTest, NothingRenderedIs404) {
    for (auto reply : {std::optional<std::vector<uint8_t>>(),
                       std::optional<std::vector<uint8_t>>(std::vector<uint8_t>())}) {
        fake_->Reply(reply);
        EXPECT_EQ(Status(Get("/thumb.png?file=C:%5CPictures%5Ccat.jpg")), "HTTP/1.1 404 No");
    }
    EXPECT_EQ(fake_->Calls().size(), 2u);
    // Without a renderer every thumbnail is 404.
    Start(/*with_renderer=*/false);
    EXPECT_EQ(Status(Get("/thumb.png?file=C:%5CPictures%5Ccat.jpg")), "HTTP/1.1 404 No");
}

TEST_F(ThumbnailTest, ASlowRendererDoesNotHoldUpSearches) {
    fake_->Hold();
    const platform::SocketId thumb = Send("/thumb.png?file=C:%5CPictures%5Ccat.jpg");
    for (int i = 0; i < 30000 && fake_->Calls().empty(); ++i) {
        core_->Poll(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(fake_->Calls().size(), 1u);
    // The renderer is busy: a search is answered all the same, before the thumbnail.
    const platform::SocketId query = Send("/query.json?q=cat");
    std::string answer;
    for (int i = 0; i < 30000 && answer.find("0\r\n\r\n") == std::string::npos; ++i) {
        core_->Poll(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        answer += net_.ClientTake(query);
    }
    EXPECT_EQ(Body(answer), "[\"C:/Pictures/cat.jpg\"]");
    EXPECT_EQ(net_.ClientTake(thumb), "");
    fake_->Open();
    const std::string reply = Finish(thumb);
    EXPECT_EQ(Body(reply), std::string(kPng.begin(), kPng.end()));
}

}  // namespace
}  // namespace kavo::web
