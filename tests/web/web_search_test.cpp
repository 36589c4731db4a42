// The web search service over the in-memory sockets and a small database: routes, the
// result window, the JSON format, the page, and which files may be sent.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <mutex>
#include <thread>

#include "base/text.h"
#include "platform/socket_fake.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"
#include "web/web_search.h"

namespace kavo::web {
namespace {

// Fixture: a small database in a temporary folder, with one hidden file and seventy numbered
// items, served by WebSearchService through HttpServerCore over the in-memory sockets.
class WebSearchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The notepad size is 213 * 1024 - 100 = 218012 bytes, which size text rounds up to "213
        // KB", as JsonFormat expects.
        std::vector<test::Item> items = {
            {u"C:"},
            {u"C:\\Windows\\"},
            {u"C:\\Windows\\notepad.exe", 213 * 1024 - 100, 100},
            {u"C:\\Users\\Ann\\report.txt", 1, 100},
            {u"C:\\Users\\Ann\\secret report.txt", 2, 100},
        };
        // Names run from item100 to item169, so every number has three digits and the names sort
        // in numeric order; 5000 bytes shows as "5 KB".
        for (int i = 0; i < 70; ++i) {
            items.push_back({u"C:\\many\\item" + ToDecimal(100 + i) + u".txt", 5000, 100});
        }
        auto db = test::MakeDatabase(dir_.Path(), items);
        // The hidden list is saved to the folder that the service loads, so "secret report.txt" is
        // left out of every answer while "report.txt" stays.
        db->SetHidden(db->RecordOfPath(u"C:\\Users\\Ann\\secret report.txt", true), kHiddenByUser);
        ASSERT_TRUE(db->SaveHiddenList(dir_.Path()));
        service_ = std::make_unique<WebSearchService>(dir_.Path(), dir_.File(u"kavo.ini"));
        // The handler forwards every event to the service, and "1" is the user data that shows up
        // in the reply "server instance # 1".
        core_ = std::make_unique<HttpServerCore>(
            net_, [this](HttpRequest& r, HttpEvent e) { return service_->Handle(r, e); }, "1");
        // "0" has no colon, so the listener takes address 0 and port 0; an empty string means
        // success, and ListeningPort reads back whatever port the listener got.
        ASSERT_EQ(core_->SetListeningAddress("0"), "");
    }

    std::string Get(const std::string& target) {
        // Each Get opens a fresh connection, so no request ever follows another on a kept-alive
        // socket.
        const auto c = net_.Dial(core_->ListeningPort());
        net_.ClientSend(c, "GET " + target + " HTTP/1.1\r\n\r\n");
        std::string out;
        // Searches run on worker threads: pass until none is in flight, then a few more (the
        // fake sockets never wait, so the passes do).
        for (int i = 0, quiet = 0; quiet < 10 && i < 30000; ++i) {
            core_->Poll(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            out += net_.ClientTake(c);
            // Passes 0 and 1 never count as quiet, so a zero in-flight count seen before the
            // request has been taken up cannot end the loop; any pass with a search in flight
            // restarts the count.
            quiet = i >= 2 && service_->SearchesInFlight() == 0 ? quiet + 1 : 0;
        }
        // The client goes away and one more pass lets the core close its side, so connections do
        // not pile up across calls.
        net_.ClientAbort(c);
        core_->Poll(0);
        return out;
    }

    // The body of a chunked reply.
    std::string Body(const std::string& target) {
        const std::string out = Get(target);
        std::string body;
        size_t p = out.find("\r\n\r\n");
        // A reply with no blank line yields a marker text that cannot equal any expected body.
        if (p == std::string::npos)
            return "(no reply)";
        p += 4;
        while (p < out.size()) {
            const size_t eol = out.find("\r\n", p);
            // Each chunk is a hex size line, the data, and CRLF: for "5\r\nabcde\r\n0\r\n\r\n", p
            // skips "5\r\n", takes "abcde", skips the trailing CRLF, and stops at the 0 chunk.
            const size_t n = std::stoul(out.substr(p, eol - p), nullptr, 16);
            if (n == 0)
                break;
            body += out.substr(eol + 2, n);
            p = eol + 2 + n + 2;
        }
        return body;
    }

    // Entries are counted as commas plus one, which holds only because no test path contains a
    // comma.
    size_t Count(const std::string& json) {
        return json == "[]" ? 0
                            : static_cast<size_t>(std::count(json.begin(), json.end(), ',')) + 1;
    }

    test::TempFolder dir_;
    platform::FakeSockets net_;
    std::unique_ptr<WebSearchService> service_;
    std::unique_ptr<HttpServerCore> core_;
};

TEST_F(WebSearchTest, JsonFormat) {
    // Paths come back with forward slashes; with showSize the size is appended after a bar.
    EXPECT_EQ(Body("/query.json?q=notepad"), "[\"C:/Windows/notepad.exe\"]");
    EXPECT_EQ(Body("/query.json?q=notepad&showSize=1"), "[\"C:/Windows/notepad.exe|213 KB\"]");
    EXPECT_EQ(Body("/query.json?q=windows"), "[\"C:/Windows/\"]");
    EXPECT_EQ(Body("/query.json?q=report"), "[\"C:/Users/Ann/report.txt\"]");  // one hidden
    EXPECT_EQ(Body("/query.json?q=zzz"), "[]");
    EXPECT_NE(Get("/query.json?q=zzz").find("\r\nContent-Type: application/json; charset=utf-8"),
              std::string::npos);
}

// Each case gives the expected count and a name that must appear: the window holds 50 by default,
// to is an inclusive last index (to=5 gives indexes 0 to 5, six items), a negative from counts as
// 0, and a from past the 70 matches gives none.
TEST_F(WebSearchTest, ResultWindow) {
    const struct {
        std::string query;
        size_t count;
        std::string first;
    } cases[] = {
        {"q=item", 50, "item100"},
        {"q=item&from=10", 50, "item110"},
        {"q=item&from=60", 10, "item160"},
        {"q=item&to=5", 6, "item100"},
        {"q=item&from=0&to=200", 50, "item100"},
        {"q=item&from=-5", 50, "item100"},
        {"q=item&from=80", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string json = Body("/query.json?" + c.query + "");
        EXPECT_EQ(Count(json), c.count) << c.query;
        EXPECT_NE(json.find(c.first), std::string::npos) << c.query;
    }
    // A query longer than 259 bytes is searched whole, as the window and `kavo find` search
    // it: never as the empty query.
    EXPECT_EQ(Count(Body("/query.json?q=item+" + std::string(300, 'x'))), 0);
    // 150 extra terms make a query longer than 259 bytes whose every term "i" also matches each
    // item name, so the answer must equal that of q=item.
    std::string many = "item";
    for (int i = 0; i < 150; ++i) {
        many += "+i";
    }
    EXPECT_EQ(Body("/query.json?q=" + many), Body("/query.json?q=item"));
    EXPECT_NE(Body("/query.json?q="), Body("/query.json?q=item"));
}

TEST_F(WebSearchTest, PageAndOtherRoutes) {
    // The page reports all 70 found but loads only the first 50, keeps the showSize box checked,
    // and lists each path with Windows separators and its size in KB.
    const std::string page = Body("/?q=item&showSize=1");
    EXPECT_NE(page.find("<title>Kavo file search</title>"), std::string::npos);
    EXPECT_NE(page.find("var totalFoundCount=70;"), std::string::npos);
    EXPECT_NE(page.find("var firstLoadedCount=50;"), std::string::npos);
    EXPECT_NE(page.find("Found <b>70</b> items ("), std::string::npos);
    EXPECT_NE(page.find("Showing <label id='lblShowingCount'>50</label> items."),
              std::string::npos);
    EXPECT_NE(page.find("<li><a href=\"/C:/many/item100.txt\">C:\\many\\item100.txt</a> (5 KB)"),
              std::string::npos);
    EXPECT_NE(page.find("name=\"showSize\" value=\"1\" checked"), std::string::npos);
    const std::string folders = Body("/?q=windows");
    EXPECT_NE(folders.find("<li><a href=\"/C:/Windows/\">C:\\Windows\\</a></li>"),
              std::string::npos);
    const std::string none = Body("/?q=zzz");
    EXPECT_EQ(none.find("<li><a href=\"/"), std::string::npos);
    EXPECT_EQ(none.find("showMore\""), std::string::npos);
    // The quotes of the query come back escaped inside the input's value attribute.
    EXPECT_NE(Body("/?q=%22a%22zzz").find("value=\"&quot;a&quot;zzz\""), std::string::npos);
    // A route the service does not know gets a reply that carries the core's user data.
    EXPECT_EQ(Body("/anything"), "This is a reply from server instance # 1");
    EXPECT_EQ(Get("/thumb.png?file=C%3A%5Cx.png").substr(0, 22), "HTTP/1.1 404 Not Found");
}

TEST_F(WebSearchTest, ChangedFilesAreLoadedAtTheNextRequestAndTheNoticeNeverWaits) {
    EXPECT_EQ(Body("/query.json?q=fresh"), "[]");
    // Saved over the files of the loaded database (the store it saves holds both).
    test::MakeDatabase(dir_.Path(), {{u"C:"}, {u"C:\\new\\fresh.txt", 1, 100}});
    // The database in memory stays until its owner says the files changed.
    EXPECT_EQ(Body("/query.json?q=fresh"), "[]");
    // A request holds the lock for a whole load: the notice returns all the same.
    std::promise<void> held;
    std::promise<void> told;
    std::thread request([&] {
        std::lock_guard<std::mutex> g(service_->Lock());
        held.set_value();
        told.get_future().wait();
    });
    held.get_future().wait();
    service_->UnloadDatabase();
    told.set_value();
    request.join();
    // Only after the notice does a request load the files saved above.
    EXPECT_EQ(Body("/query.json?q=fresh"), "[\"C:/new/fresh.txt\"]");
}

TEST_F(WebSearchTest, APageFromALaterIndexCountsAndContinuesFromThere) {
    const std::string page = Body("/?q=item&from=10");
    EXPECT_NE(page.find("var firstIndex=10;"), std::string::npos);
    // The list numbering is one-based, so a page starting at index 10 begins at 11.
    EXPECT_NE(page.find("<ol id=\"ol\" start=\"11\">"), std::string::npos);
    EXPECT_NE(page.find("var firstLoadedCount=50;"), std::string::npos);
    EXPECT_NE(page.find("Showing <label id='lblShowingCount'>50</label> items."),
              std::string::npos);
    EXPECT_NE(page.find("+'&from='+shownTo()"), std::string::npos);
    const std::string last = Body("/?q=item&from=60");
    EXPECT_NE(last.find("var firstLoadedCount=10;"), std::string::npos);
    EXPECT_EQ(last.find("id=\"showMore\""), std::string::npos);  // all 70 reached
}

TEST_F(WebSearchTest, SearchesRunOffThePollThreadWithinBounds) {
    // While the database cannot be had (its owner holds the lock), searches wait on their
    // workers; the poll thread goes on serving everything else.
    std::unique_lock<std::mutex> owner(service_->Lock());
    std::vector<platform::SocketId> clients;
    // One request more than one address may have in flight; the lock held above keeps every search
    // waiting on its worker.
    for (int i = 0; i < kMaxSearchesPerClient + 1; ++i) {
        clients.push_back(net_.Dial(core_->ListeningPort()));
        net_.ClientSend(clients.back(), "GET /query.json?q=item HTTP/1.1\r\n\r\n");
    }
    for (int i = 0; i < 4; ++i) {
        core_->Poll(0);
    }
    // Four passes are enough for the core to accept every client and start its request.
    EXPECT_EQ(service_->SearchesInFlight(), static_cast<size_t>(kMaxSearchesPerClient));
    // One client (address) cannot queue more than its share.
    EXPECT_EQ(net_.ClientTake(clients.back()).substr(0, 34),
              "HTTP/1.1 503 Service Unavailable\r\n");
    const platform::SocketId other = net_.Dial(core_->ListeningPort());
    net_.ClientSend(other, "GET /anything HTTP/1.1\r\n\r\n");
    for (int i = 0; i < 4; ++i) {
        core_->Poll(0);
    }
    EXPECT_NE(net_.ClientTake(other).find("This is a reply from server instance # 1"),
              std::string::npos);
    // Searches of clients that went away are dropped.
    for (int i = 0; i < 4; ++i) {
        // The first four clients leave while their searches wait, so four searches must leave the
        // in-flight count.
        net_.ClientAbort(clients[static_cast<size_t>(i)]);
    }
    for (int i = 0; i < 4; ++i) {
        core_->Poll(0);
    }
    EXPECT_EQ(service_->SearchesInFlight(), static_cast<size_t>(kMaxSearchesPerClient - 4));
    owner.unlock();
    std::string reply;
    for (int i = 0; i < 30000 && service_->SearchesInFlight() > 0; ++i) {
        core_->Poll(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(service_->SearchesInFlight(), 0u);
    // clients[5] was neither aborted nor refused, which requires kMaxSearchesPerClient to be at
    // least 6 so that index 5 is among the searches kept.
    reply = net_.ClientTake(clients[5]);
    EXPECT_NE(reply.find("item100"), std::string::npos) << reply;
}

TEST(WebSearchFormat, SizeText) {
    // Sizes round up to whole kilobytes and get thousands separators: 1025 bytes gives 2 KB,
    // 1263616 / 1024 = 1234 gives "1,234 KB", and 5 << 40 bytes gives 5 << 30 KB.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "0 KB"},    {1, "1 KB"},           {1024, "1 KB"},
        {1025, "2 KB"}, {1263616, "1,234 KB"}, {int64_t{5} << 40, "5,368,709,120 KB"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(Utf16ToUtf8(WebSizeText(bytes)), text) << bytes;
    }
}

}  // namespace
}  // namespace kavo::web
