// kavo web with real clients: curl against the native kavo and against kavo.exe under Wine,
// and headless Chromium driving the search page. Loopback only; every wait is bounded.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "base/text.h"
#include "database/loaded_database.h"
#include "platform/md5.h"
#include "tests/e2e/server_process.h"
#include "tests/e2e/wine_harness.h"
#include "tests/search/test_db.h"
#include "tests/support/test_support.h"

namespace kavo::e2e {
namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Curl fills this from curl's output. Head is the header block with "\r\n" added at both ends, so
// every header line, the first and the last alike, sits between two CRLFs for Header's pattern.
// Status stays 0 when no status line was found.
struct Reply {
    int status = 0;
    std::string head;
    std::string body;
    std::string Header(const std::string& name) const {
        // Case-blind match of "name: value" between two CRLFs; the value runs to the next CR. The
        // first matching line wins. A missing header gives the string "(none)", so tests can
        // assert absence with a plain equality.
        const std::regex re("\r\n" + name + ": ([^\r]*)\r\n", std::regex::icase);
        std::smatch m;
        return std::regex_search(head, m, re) ? std::string(m[1]) : "(none)";
    }
};

// curl with the head of the (last) reply kept apart from the body.
Reply Curl(const std::string& url, const std::vector<std::string>& extra = {}) {
    // -s hides progress, -i puts the reply head into the output that is split below, --max-time
    // bounds curl itself, and -g turns off URL globbing, so brackets and braces in paths go out
    // literally.
    std::vector<std::string> argv = {"curl", "-s", "-i", "--max-time", "30", "-g"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    argv.push_back(url);
    const RunResult r = RunHost(argv, {}, 40);
    Reply reply;
    std::string out = r.out;
    // With Digest, curl shows the 401 first: keep the last reply.
    size_t start = 0;
    // Each pass takes one head up to the blank line. If that head is a 401 and what follows starts
    // with another status line, curl has retried with Digest. Parsing then resumes after the blank
    // line. For "HTTP/1.1 401…\r\n\r\nHTTP/1.1 200…\r\n\r\n[…]" the kept head is the 200 and the
    // body is "[…]".
    while (true) {
        const size_t end = out.find("\r\n\r\n", start);
        if (end == std::string::npos)
            break;
        // The CRLFs added around the head let Header match the status line's neighbour and the
        // last header line too.
        reply.head = "\r\n" + out.substr(start, end - start) + "\r\n";
        reply.body = out.substr(end + 4);
        // Only a 401 followed directly by another reply is skipped. A 401 with a body of its own
        // ends the loop and is kept as the reply.
        if (reply.head.find("HTTP/1.1 401") != std::string::npos &&
            reply.body.rfind("HTTP/1.1 ", 0) == 0) {
            start = end + 4;
            continue;
        }
        break;
    }
    std::smatch m;
    // Takes the first three-digit code in the kept head. Output without a head, for example a
    // refused connection, leaves status 0, which PrivateByDefault checks for.
    if (std::regex_search(reply.head, m, std::regex("HTTP/1\\.1 ([0-9]{3})"))) {
        reply.status = std::stoi(m[1]);
    }
    return reply;
}

// Sends `request` on a fresh connection to 127.0.0.1:`port`, optionally half-closes, and
// reads until the server closes or `timeout_s` passes.
std::string RawExchange(uint16_t port,
                        const std::string& request,
                        bool half_close = false,
                        int timeout_s = 20) {
    // Failures return marker strings rather than aborting. StatusOf turns them into 0, so a test
    // reports a plain status mismatch.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return "(no socket)";
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return "(no connection)";
    }
    size_t sent = 0;
    // Loops because send may take only part of the buffer. MSG_NOSIGNAL makes a peer that already
    // closed give an error instead of a SIGPIPE. Sending stops on error, but whatever the server
    // already replied, such as an early 413 or 431, is still read below.
    while (sent < request.size()) {
        const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            break;
        sent += static_cast<size_t>(n);
    }
    // SHUT_WR tells the server the request is complete while the read side stays open for the
    // reply.
    if (half_close)
        ::shutdown(fd, SHUT_WR);
    std::string out;
    const auto deadline = Clock::now() + std::chrono::seconds(timeout_s);
    // Polls in 200 ms slices until the deadline. If the server never closes the connection, the
    // read lasts the full timeout and returns everything received so far.
    while (Clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 200) <= 0)
            continue;
        char buf[65536];
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // recv returning 0 means the server closed, which is the normal end of a reply here. An
        // error ends the read the same way.
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

int StatusOf(const std::string& reply) {
    // atoi stops at the first non-digit, so "HTTP/1.1 404 Not Found" gives 404. Anything not
    // starting with "HTTP/1.1 ", including RawExchange's marker strings, gives 0.
    return reply.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(reply.c_str() + 9) : 0;
}

// The indexed tree, seen as drive Z: both from Wine (Z: is the host's root) and natively
// (KAVO_DRIVE_Z empty).
class WebFixture : public ::testing::Test {
  protected:
    // Set in this process as well, so the database calls made in-process below resolve the same Z:
    // paths that the launched servers use.
    void SetUp() override {
        ::setenv("KAVO_DRIVE_Z", "", 1);
        // host_ ends in '/', so relative names are simply appended. With host_ "/tmp/r/files/", z_
        // is "Z:/tmp/r/files/".
        host_ = HostPath(root_) + "files/";
        z_ = "Z:" + host_;  // forward slashes, as in addresses
        fs::create_directories(host_ + "docs");
        fs::create_directories(host_ + "many");
        fs::create_directories(host_ + "db");
        // 1000 bytes cycling A..Z, so byte i is 'A' + i % 26; byte 27 is 'B'. Whole and ranged
        // downloads are compared against this string, and error replies are checked not to contain
        // it.
        content_.resize(1000);
        for (size_t i = 0; i < content_.size(); ++i)
            content_[i] = static_cast<char>('A' + i % 26);
        std::ofstream(host_ + "docs/report.txt", std::ios::binary) << content_;
        std::ofstream(host_ + "docs/notes 2015.txt") << "notes";
        std::ofstream(host_ + "secret.txt") << "hidden";
        std::ofstream(host_ + "unindexed.txt") << "not in the database";
        // A file inside the database folder, expected to give 404 when asked for by address.
        std::ofstream(host_ + "db/kavo.ini") << "[WebServer]\r\npassword=pw\r\n";
        // Names that differ only in case (a case-sensitive folder): the capital one hidden.
        fs::create_directories(host_ + "twins");
        // Both twins exist only on a host folder that tells case apart. The records below list
        // both paths.
        std::ofstream(host_ + "twins/Secret.txt") << "hidden";
        std::ofstream(host_ + "twins/secret.txt") << "shown";
        fs::create_directories(host_ + "db/sub");
        std::ofstream(host_ + "db/sub/kavo.ini") << "[WebServer]\r\npassword=sub\r\n";
        fs::create_directories(host_ + "Program Files/x/deep");
        std::ofstream(host_ + "Program Files/x/deep/y.txt") << "y";
        std::ofstream(host_ + "docs/page.html") << "<script>alert(document.cookie)</script>";
        std::ofstream(host_ + "docs/draw.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
        // Each item gives a path, a size and a stamp. The size is taken as given rather than read
        // from disk: big.bin is recorded as 10 << 20 = 10485760 bytes before any file exists.
        // Stamp 0x81000000 has the top bit set and must sort above 700000000 and 10000000.
        std::vector<test::Item> items = {
            {Win(host_ + "docs/report.txt"), 1000, 100},
            {Win(host_ + "docs/notes 2015.txt"), 5, 100},
            {Win(host_ + "secret.txt"), 6, 100},
            {Win(host_ + "db/kavo.ini"), 30, 100},
            {Win(host_ + "db/sub/kavo.ini"), 30, 100},
            {Win(host_ + "twins/secret.txt"), 5, 100},
            {Win(host_ + "twins/Secret.txt"), 6, 100},
            {Win(host_ + "Program Files/x/deep/y.txt"), 1, 100},
            {Win(host_ + "docs/page.html"), 40, 100},
            {Win(host_ + "docs/draw.svg"), 40, 100},
            {Win(host_ + "docs/big.bin"), 10 << 20, 100},  // written by the test that needs it
            // Stamps after 2045 (the top bit set) sort as the newest.
            {Win(host_ + "dated/when1978.dat"), 1, 10000000},
            {Win(host_ + "dated/when2046.dat"), 1, 0x81000000u},
            {Win(host_ + "dated/when2000.dat"), 1, 700000000},
        };
        // item000…item119 at 2000 bytes each, shown as "2 KB". 120 results take windows of 50, 50
        // and 20, which the paging and "Show more" tests rely on.
        for (int i = 0; i < 120; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "many/item%03d.txt", i);
            items.push_back({Win(host_ + name), 2000, 100});
        }
        db_folder_ = Win(host_ + "db/");
        auto db = test::MakeDatabase(db_folder_, items);
        // More than 120 because the named files and their folders are records too.
        ASSERT_GT(db->RecordCount(), 120);
        const int32_t secret = db->RecordOfPath(Win(host_ + "secret.txt"), true);
        ASSERT_GE(secret, 0);
        db->SetHidden(secret, kHiddenByUser);
        // This only proves that some twin record exists. The loop below picks the exact-case one.
        const int32_t twin = db->RecordOfPath(Win(host_ + "twins/Secret.txt"), true);
        ASSERT_GE(twin, 0);
        // Whichever twin the case-blind lookup found, hide the capital one.
        for (int32_t r = 0; r < db->RecordCount(); ++r) {
            // A u16string equality is case-exact, so only the record spelled "Secret.txt" is
            // marked, whichever one the lookup above returned.
            if (db->PathOfRecord(r) == Win(host_ + "twins/Secret.txt")) {
                db->SetHidden(r, kHiddenByUser);
            }
        }
        // Saved into the database folder, so both hidden marks are seen by the servers launched
        // later.
        ASSERT_TRUE(db->SaveHiddenList(db_folder_));
    }

    // Turns a host path into a UTF-16 Z: path with backslashes. "/tmp/r/files/a.txt" becomes
    // u"Z:\tmp\r\files\a.txt".
    static std::u16string Win(const std::string& host) {
        std::string p = "Z:" + host;
        for (char& c : p) {
            if (c == '/')
                c = '\\';
        }
        return Utf8ToUtf16(p);
    }

    // Port 0 lets the system pick a free port. The real one comes back through Launch into port_.
    std::unique_ptr<ServerProcess> StartServer(bool wine, const std::vector<std::string>& extra) {
        std::vector<std::string> args = {"web", "--ip", "127.0.0.1", "--port", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        return Launch(wine, args);
    }

    // Runs kavo with the database folder and `args`; waits until it serves or ends.
    std::unique_ptr<ServerProcess> Launch(bool wine, const std::vector<std::string>& args) {
        // Under Wine the binary runs through the Wine launcher with the prefix in the environment.
        // Natively the drive variable is set empty, as in SetUp.
        std::vector<std::string> argv;
        std::map<std::string, std::string> env;
        if (wine) {
            argv = {KAVO_WINE_RUN, WinePrefix::Win32Bin("kavo.exe")};
            env["KAVO_WINEPREFIX"] = WinePrefix::Prefix();
        } else {
            argv = {std::string(KAVO_NATIVE_BIN) + "/kavo"};
            env["KAVO_DRIVE_Z"] = "";
        }
        argv.push_back("--dbdir");
        // Passes db_folder_ as it currently stands, so a test that respells it before starting,
        // such as docs/../db/, launches the server with that spelling.
        argv.push_back(Utf16ToUtf8(db_folder_));
        argv.insert(argv.end(), args.begin(), args.end());
        auto server = std::make_unique<ServerProcess>(argv, env);
        // WaitStarted's result becomes port_. A server that fails to start leaves port_ at 0,
        // which WebserverTakesItsSettingsAndSaysWhenThePortIsTaken checks before restoring the
        // earlier port.
        port_ = server->WaitStarted();
        return server;
    }

    // Built from port_ at the time of the call, so every URL targets the most recently launched
    // server.
    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

    test::TempFolder root_;
    std::string host_;
    std::string z_;
    std::u16string db_folder_;
    std::string content_;
    uint16_t port_ = 0;
};

// Collects every double-quoted run in order, ignoring commas and brackets. This holds for arrays
// of plain path strings that contain no escaped quote.
std::vector<std::string> JsonItems(const std::string& json) {
    std::vector<std::string> out;
    const std::regex item("\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(json.begin(), json.end(), item);
         it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1]);
    }
    return out;
}

// The parameter picks Wine (true) or native (false) for every TEST_P, through StartServer and
// Launch.
class WebE2E : public WebFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(WebE2E, SearchesAndFilesWithoutAuthentication) {
    auto server = StartServer(GetParam(), {});
    ASSERT_NE(port_, 0);

    // The array format: files with and without sizes, folders with a final slash.
    EXPECT_EQ(Curl(Url("/query.json?q=report")).body, "[\"" + z_ + "docs/report.txt\"]");
    // showSize appends "|size" to each file. report.txt's 1000 bytes show as "1 KB".
    const Reply sized = Curl(Url("/query.json?q=report&showSize=1"));
    EXPECT_EQ(sized.body, "[\"" + z_ + "docs/report.txt|1 KB\"]");
    EXPECT_EQ(sized.Header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(Curl(Url("/query.json?q=docs")).body, "[\"" + z_ + "docs/\"]");
    EXPECT_EQ(Curl(Url("/query.json?q=nothingiscalledthis")).body, "[]");

    // The 50-result window.
    std::vector<std::string> all;
    // Windows at 0, 50 and 100 return 50, 50 and 20 items. Together they are the reference order
    // for the slices below.
    for (const char* from : {"0", "50", "100"}) {
        const auto part = JsonItems(Curl(Url(std::string("/query.json?q=item&from=") + from)).body);
        all.insert(all.end(), part.begin(), part.end());
    }
    ASSERT_EQ(all.size(), 120u);
    // from=10 gives the 50 items from index 10, which are all[10] up to all[59].
    const auto from10 = JsonItems(Curl(Url("/query.json?q=item&from=10")).body);
    EXPECT_EQ(from10, std::vector<std::string>(all.begin() + 10, all.begin() + 60));
    // to is inclusive: to=5 yields indices 0 through 5, six items.
    const auto to5 = JsonItems(Curl(Url("/query.json?q=item&to=5")).body);
    EXPECT_EQ(to5, std::vector<std::string>(all.begin(), all.begin() + 6));
    // A span of 201 asked for is cut to the 50-result window.
    const auto to200 = JsonItems(Curl(Url("/query.json?q=item&from=0&to=200")).body);
    EXPECT_EQ(to200, std::vector<std::string>(all.begin(), all.begin() + 50));
    // A query longer than 259 bytes is searched whole, as the window and `kavo find` search
    // it, never as the empty query.
    EXPECT_EQ(Curl(Url("/query.json?q=" + std::string(300, 'a'))).body, "[]");
    // Appends 150 "+m" terms (a '+' is a space in a query string), 304 bytes in all. Every item
    // path holds "m" in "many/", so each extra term keeps all 120 and the reply must equal plain
    // "item".
    std::string many = "item";
    for (int i = 0; i < 150; ++i)
        many += "+m";
    EXPECT_EQ(Curl(Url("/query.json?q=" + many)).body, Curl(Url("/query.json?q=item")).body);

    // The page.
    const Reply page = Curl(Url("/?q=item"));
    EXPECT_EQ(page.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(page.body.find("<title>Kavo file search</title>"), std::string::npos);
    EXPECT_NE(page.body.find("Found <b>120</b> items"), std::string::npos);
    EXPECT_NE(page.body.find("id=\"showMore\""), std::string::npos);
    // Counts result links. The page lists only the first 50 of 120, which is why showMore is
    // present.
    const std::regex li("<li><a href=\"/");
    EXPECT_EQ(std::distance(std::sregex_iterator(page.body.begin(), page.body.end(), li),
                            std::sregex_iterator()),
              50);
    // With no results the page has no item links and no showMore element at all.
    const Reply empty_page = Curl(Url("/?q=nothingiscalledthis"));
    EXPECT_EQ(empty_page.body.find("<li><a href=\"/"), std::string::npos);
    EXPECT_EQ(empty_page.body.find("showMore\""), std::string::npos);

    // Downloads.
    const std::string file = Url("/" + z_ + "docs/report.txt");
    // The body must equal content_ byte for byte: all 1000 bytes of report.txt.
    const Reply whole = Curl(file);
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content_);
    EXPECT_EQ(whole.Header("Content-Type"), "text/plain");
    // The Etag is kept for the If-None-Match request below.
    const std::string tag = whole.Header("Etag");
    // curl -r sends Range: bytes=0-99. The server answers 206 with 100 of the 1000 bytes.
    const Reply part = Curl(file, {"-r", "0-99"});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.Header("Content-Range"), "bytes 0-99/1000");
    EXPECT_EQ(part.body, content_.substr(0, 100));
    // The same tag the server sent makes it answer 304 with an empty body, declared by
    // Content-Length 0.
    const Reply same = Curl(file, {"-H", "If-None-Match: " + tag});
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.Header("Content-Length"), "0");
    // -I sends HEAD. The headers still declare the full 1000 bytes, while no body follows.
    const Reply head = Curl(file, {"-I"});
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), "1000");
    EXPECT_EQ(head.body, "");
    // %20 stands for the space in "notes 2015.txt". The server decodes it before looking up the
    // record.
    EXPECT_EQ(Curl(Url("/" + z_ + "docs/notes%202015.txt")).body, "notes");
    // A folder address without a final slash is redirected to the slash form.
    const Reply folder = Curl(Url("/" + z_ + "docs"));
    EXPECT_EQ(folder.status, 301);
    EXPECT_EQ(folder.Header("Location"), "/" + z_ + "docs/");
    // Not a record, hidden, inside the database folder, a thumbnail: 404.
    for (const char* path : {"unindexed.txt", "secret.txt", "db/kavo.ini", "nothing"}) {
        // The reasons in turn: no record, hidden by the user, inside the database folder, and no
        // such path.
        EXPECT_EQ(Curl(Url("/" + z_ + std::string(path))).status, 404) << path;
    }
    // x is no record, so the thumbnail is refused the same way as the files above.
    EXPECT_EQ(Curl(Url("/thumb.png?file=x")).status, 404);
    // A path that is neither a query, the page, a thumbnail nor a drive path gets this fixed text.
    EXPECT_EQ(Curl(Url("/other")).body, "This is a reply from server instance # 1");

    // Stop's output is passed through Unix() before being searched, so the "\n" line ends here
    // match under Wine as well.
    const std::string out = Unix(server->Stop());
    EXPECT_NE(out.find("Press any key to exit.\nBye.\n"), std::string::npos) << out;
}

TEST_P(WebE2E, TheDatabaseFolderUnderAnotherSpellingIsNotSent) {
    // The server knows its folder as .../docs/../db/; the address names .../db/ itself.
    db_folder_ = Win(host_ + "docs/../db/");
    auto server = StartServer(GetParam(), {});
    ASSERT_NE(port_, 0);
    EXPECT_EQ(Curl(Url("/" + z_ + "db/kavo.ini")).status, 404);
    // Files outside the database folder are still served under the respelled folder.
    EXPECT_EQ(Curl(Url("/" + z_ + "docs/report.txt")).status, 200);
    server->Stop();
}

TEST_P(WebE2E, HostileRequestsGetNothingTheyShouldNot) {
    // The server knows its folder under another spelling; a folder below it is guarded too.
    db_folder_ = Win(host_ + "docs/../db/");
    // 10 << 20 bytes, matching the size recorded for big.bin, for the half-close download below.
    const std::string big(10u << 20, 'b');
    std::ofstream(host_ + "docs/big.bin", std::ios::binary) << big;
    auto server = StartServer(GetParam(), {});
    ASSERT_NE(port_, 0);
    const std::string twins = Url("/" + z_ + "twins/");
    // The hidden twin is never sent under its shown twin's record.
    for (const char* name : {"Secret.txt", "SECRET.TXT", "secret.txt"}) {
        // Each spelling may be refused or answered with the shown twin. Only the hidden file's
        // content is ruled out.
        const Reply r = Curl(twins + name);
        EXPECT_NE(r.body, "hidden") << name;
        EXPECT_TRUE(r.status == 404 || r.body == "shown") << name << " " << r.status;
    }
    EXPECT_EQ(Curl(twins + "secret.txt").body, "shown");
    for (const char* path :
         {"db/kavo.ini", "db/sub/kavo.ini", "db/./sub/kavo.ini", "docs/../db/sub/kavo.ini"}) {
        // --path-as-is keeps curl from collapsing "./" and "../", so the server sees the raw dot
        // segments.
        EXPECT_EQ(Curl(Url("/" + z_ + path), {"--path-as-is"}).status, 404) << path;
    }
    // Pages and drawings are downloads in a sandbox; text is shown as it is.
    const Reply html = Curl(Url("/" + z_ + "docs/page.html"));
    // HTML is sent as an attachment under a sandbox policy with no content sniffing. SVG, checked
    // next, is an attachment too, while plain text has no Content-Disposition.
    EXPECT_EQ(html.Header("Content-Disposition"), "attachment");
    EXPECT_EQ(html.Header("Content-Security-Policy"), "sandbox");
    EXPECT_EQ(html.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(Curl(Url("/" + z_ + "docs/draw.svg")).Header("Content-Disposition"), "attachment");
    const Reply text = Curl(Url("/" + z_ + "docs/report.txt"));
    EXPECT_EQ(text.Header("Content-Disposition"), "(none)");
    EXPECT_EQ(text.Header("X-Content-Type-Options"), "nosniff");
    // Conditions with a weak tag or a list.
    const std::string tag = text.Header("Etag");
    EXPECT_EQ(Curl(Url("/" + z_ + "docs/report.txt"), {"-H", "If-None-Match: W/" + tag}).status,
              304);
    EXPECT_EQ(
        Curl(Url("/" + z_ + "docs/report.txt"), {"-H", "If-None-Match: \"x\", " + tag}).status,
        304);
    // Methods not served, and malformed heads.
    const std::string file = "/" + z_ + "docs/report.txt";
    // 30 filler header lines, X-0 through X-29. With the chunked header they make the head too
    // large, and the server answers 431.
    std::string many;
    for (int i = 0; i < 30; ++i)
        many += "X-" + std::to_string(i) + ": x\r\n";
    // Each case is a raw request and the status it must get. DELETE, PUT and PROPFIND get 405;
    // BREW gets 501; a signed Content-Length gets 400; the 31-header head gets 431; a declared
    // body of 1048576 bytes gets 413.
    const struct {
        std::string request;
        int status;
    } cases[] = {
        {"DELETE " + file + " HTTP/1.1\r\n\r\n", 405},
        {"PUT " + file + " HTTP/1.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"PROPFIND " + file + " HTTP/1.1\r\n\r\n", 405},
        {"BREW " + file + " HTTP/1.1\r\n\r\n", 501},
        {"POST /query.json HTTP/1.1\r\nContent-Length: +5\r\n\r\nq=abc", 400},
        {"POST /query.json HTTP/1.1\r\n" + many + "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         431},
        {"POST /query.json HTTP/1.1\r\nContent-Length: 1048576\r\n\r\n", 413},
    };
    // Each case uses a new connection. content_ is the report.txt text, so finding it in any reply
    // would mean the file was sent despite the error status.
    for (const auto& c : cases) {
        const std::string reply = RawExchange(port_, c.request);
        EXPECT_EQ(StatusOf(reply), c.status) << c.request.substr(0, 30);
        EXPECT_EQ(reply.find(content_), std::string::npos) << c.request.substr(0, 30);
    }
    // A client that half-closes after its request gets the whole reply.
    const std::string got =
        RawExchange(port_, "GET /" + z_ + "docs/big.bin HTTP/1.1\r\n\r\n", true, 60);
    // With the write side shut after the request, the whole 10 MiB reply must still arrive within
    // 60 seconds.
    EXPECT_EQ(StatusOf(got), 200);
    const size_t body = got.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // The body is everything after the first blank line, and its length must equal the 10485760
    // bytes written.
    EXPECT_EQ(got.size() - body - 4, big.size());
    // The date order: a stamp after 2045 is the newest.
    EXPECT_EQ(Curl(Url("/query.json?q=when+/sort:date-")).body,
              "[\"" + z_ + "dated/when2046.dat\",\"" + z_ + "dated/when2000.dat\",\"" + z_ +
                  "dated/when1978.dat\"]");
    server->Stop();
}

// Digest with a nonce of the server's own and request counts that are used once.
TEST_P(WebE2E, ACapturedLoginHeaderIsGoodForOneRequest) {
    // This server takes user ann with password pw, so every request below needs Digest.
    auto server = StartServer(GetParam(), {"--username", "ann", "--password", "pw"});
    ASSERT_NE(port_, 0);
    // The first request has no credentials. Its 401 carries the challenge's 32-hex-digit nonce,
    // which the headers below reuse.
    const std::string first = RawExchange(port_, "GET / HTTP/1.1\r\n\r\n");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(first, m, std::regex("nonce=\"([0-9a-f]{32})\""))) << first;
    const std::string nonce = m[1];
    // Builds the Digest answer with qop=auth: HA1 = MD5(user:realm:password), HA2 =
    // MD5(method:uri), response = MD5(HA1:nonce:nc:cnonce:qop:HA2). Changing nc or nonce changes
    // the response, so each header is valid for exactly one nc and nonce.
    const auto header = [&](const std::string& nc, const std::string& n) {
        const std::string ha1 = platform::Md5Hex("ann:Kavo:pw");
        const std::string ha2 = platform::Md5Hex("GET:/");
        const std::string response =
            platform::Md5Hex(ha1 + ":" + n + ":" + nc + ":c0ffee:auth:" + ha2);
        return "Authorization: Digest username=\"ann\", realm=\"Kavo\", nonce=\"" + n +
               "\", uri=\"/\", cnonce=\"c0ffee\", nc=" + nc + ", qop=auth, response=\"" + response +
               "\"\r\n";
    };
    // nc 00000001 on a fresh nonce is the first use, which gets 200.
    const std::string ok = RawExchange(
        port_, "GET / HTTP/1.1\r\n" + header("00000001", nonce) + "Connection: close\r\n\r\n");
    EXPECT_EQ(StatusOf(ok), 200);
    // The same header again, with a search in the body: refused.
    const std::string replay =
        RawExchange(port_, "GET / HTTP/1.1\r\n" + header("00000001", nonce) +
                               "Content-Length: 9\r\nConnection: close\r\n\r\nq=payroll");
    // The same nonce and nc, now with a body, is refused, and without stale=true, unlike the
    // unknown nonce below.
    EXPECT_EQ(StatusOf(replay), 401);
    EXPECT_EQ(replay.find("stale=true"), std::string::npos);
    // A nonce the server never made: asked again, marked stale.
    const std::string stale = RawExchange(
        port_, "GET / HTTP/1.1\r\n" + header("00000002", std::string(32, 'a')) + "\r\n");
    // A nonce of 32 'a' digits that the server never issued gets a new challenge marked
    // stale=true.
    EXPECT_EQ(StatusOf(stale), 401);
    EXPECT_NE(stale.find(", stale=true\r\n"), std::string::npos) << stale;
    // curl follows the challenge as a browser does.
    EXPECT_EQ(Curl(Url("/query.json?q=report"), {"--digest", "-u", "ann:pw"}).status, 200);
    server->Stop();
}

TEST_P(WebE2E, DigestAuthentication) {
    // A password with a space in it must round-trip through curl's -u and the server's check.
    auto server = StartServer(GetParam(), {"--username", "ann", "--password", "pw 1"});
    ASSERT_NE(port_, 0);
    const std::string url = Url("/query.json?q=report");
    const Reply none = Curl(url);
    EXPECT_EQ(none.status, 401);
    // The challenge must have exactly this form and order: qop first, then realm, then a
    // 32-hex-digit nonce.
    EXPECT_TRUE(std::regex_search(
        none.head, std::regex("\r\nWWW-Authenticate: Digest qop=\"auth\", realm=\"Kavo\", "
                              "nonce=\"[0-9a-f]{32}\"\r\n")))
        << none.head;
    const Reply good = Curl(url, {"--digest", "-u", "ann:pw 1"});
    EXPECT_EQ(good.status, 200);
    EXPECT_EQ(good.body, "[\"" + z_ + "docs/report.txt\"]");
    // A wrong password and an unknown user both get 401.
    EXPECT_EQ(Curl(url, {"--digest", "-u", "ann:wrong"}).status, 401);
    EXPECT_EQ(Curl(url, {"--digest", "-u", "bob:pw 1"}).status, 401);
}

TEST_P(WebE2E, WebserverTakesItsSettingsAndSaysWhenThePortIsTaken) {
    // Address, port and credentials from the settings; a word it does not know is skipped.
    std::ofstream(host_ + "db/kavo.ini")
        << "[WebServer]\r\nip=127.0.0.1\r\nport=0\r\nuserName=ann\r\npassword=pw\r\n";
    // The webserver command is given no address, port or credentials on its command line. All of
    // them come from the kavo.ini written just above.
    auto server = Launch(GetParam(), {"webserver", "--verbose"});
    ASSERT_NE(port_, 0);
    const std::string url = Url("/query.json?q=report");
    EXPECT_EQ(Curl(url).status, 401);
    EXPECT_EQ(Curl(url, {"--digest", "-u", "ann:pw"}).status, 200);
    // A second server on the same address and port cannot bind.
    const uint16_t taken = port_;
    // Launch overwrites port_. When the bind fails, WaitStarted's 0 lands there, which is what the
    // next line checks.
    auto second = Launch(GetParam(), {"web", "--ip", "127.0.0.1", "--port", std::to_string(taken)});
    EXPECT_EQ(port_, 0);
    // The second server must end on its own within 60 seconds, with the bind error in its output.
    EXPECT_TRUE(second->WaitExit(60));
    EXPECT_NE(Unix(second->Stop()).find("Failed to start web server:\nCannot bind to port\n"),
              std::string::npos);
    // Restores the first server's port so that Url targets it again.
    port_ = taken;
    EXPECT_EQ(Curl(url, {"--digest", "-u", "ann:pw"}).status, 200);
}

// With no address and no password the server listens on this computer only and says so;
// an address beyond it without a password is served with a warning.
TEST_P(WebE2E, PrivateByDefault) {
    // (The fixture's settings hold a password: the command line takes it away.)
    auto server = Launch(GetParam(), {"web", "--port", "0", "--password", ""});
    ASSERT_NE(port_, 0);
    const std::string other = "http://127.0.0.2:" + std::to_string(port_) + "/query.json?q=report";
    EXPECT_EQ(Curl(Url("/query.json?q=report")).status, 200);
    EXPECT_EQ(Curl(other).status, 0);  // refused: another address of this machine
    const std::string said = Unix(server->Stop());
    EXPECT_NE(said.find("Serving this computer only (127.0.0.1)."), std::string::npos) << said;
    EXPECT_NE(said.find("Web server started at 127.0.0.1:"), std::string::npos) << said;

    auto open = Launch(GetParam(), {"web", "--ip", "0.0.0.0", "--port", "0", "--password", ""});
    ASSERT_NE(port_, 0);
    EXPECT_EQ(Curl("http://127.0.0.2:" + std::to_string(port_) + "/query.json?q=report").status,
              200);
    const std::string warned = Unix(open->Stop());
    EXPECT_NE(warned.find("Warning: 0.0.0.0 is served without a password"), std::string::npos)
        << warned;
}

// The Native and Wine names end each test's name, for example
// Both/WebE2E.DigestAuthentication/Wine.
INSTANTIATE_TEST_SUITE_P(Both, WebE2E, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "Wine" : "Native";
});

// ---- headless Chromium over the DevTools pipe --------------------------------------------

std::string Base64Decode(const std::string& in) {
    std::string out;
    // value gathers 6-bit digits, and bits counts the collected bits beyond a whole byte. Starting
    // at -8, four digits give bits -2, 4 (emit a byte, then -4), 2 (emit, then -6) and 0 (emit,
    // then -8): three bytes.
    int value = 0;
    int bits = -8;
    for (const char c : in) {
        int d;
        if (c >= 'A' && c <= 'Z')
            d = c - 'A';
        else if (c >= 'a' && c <= 'z')
            d = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            d = c - '0' + 52;
        else if (c == '+')
            d = 62;
        else if (c == '/')
            d = 63;
        else
            continue;
        // Characters outside the alphabet, '=' padding among them, were skipped above, so they
        // never shift value.
        value = (value << 6) | d;
        bits += 6;
        if (bits >= 0) {
            // The & 0xFF mask keeps only the byte that is due, whatever older bits value still
            // holds above it.
            out.push_back(static_cast<char>((value >> bits) & 0xFF));
            bits -= 8;
        }
    }
    return out;
}

// Ctrl-C: the handler says so and the server stops (natively; under Wine a signal does not
// reach a program as a console event).
// A 24-bit bitmap of `width` x `height` pixels in two colours.
void WriteBmp(const std::string& path, int width, int height) {
    // BMP rows are padded to a multiple of 4 bytes. Width 5 needs 15 bytes, stored as 16, while
    // width 200 gives exactly 600.
    const int stride = (width * 3 + 3) / 4 * 4;
    // 600 × 100 = 60000 bytes of pixels for 200 × 100. Adding the 54-byte headers gives 60054, the
    // size recorded for picture.bmp.
    const uint32_t image = static_cast<uint32_t>(stride * height);
    std::string b = "BM";
    // BMP fields are little-endian, so the low byte is pushed first.
    const auto u32 = [&b](uint32_t v) {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const auto u16 = [&b](uint16_t v) {
        b.push_back(static_cast<char>(v & 0xFF));
        b.push_back(static_cast<char>(v >> 8));
    };
    // File header: total size, a reserved zero, and pixel data starting at 54, which is the
    // 14-byte file header plus the 40-byte info header.
    u32(54 + image);
    u32(0);
    u32(54);
    // Info header: its own size, width, a positive height (rows stored bottom-up), 1 plane, 24
    // bits per pixel, no compression, the image size, the two resolution fields, and zero for both
    // colour counts.
    u32(40);
    u32(static_cast<uint32_t>(width));
    u32(static_cast<uint32_t>(height));
    u16(1);
    u16(24);
    u32(0);
    u32(image);
    u32(2835);
    u32(2835);
    u32(0);
    u32(0);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < stride; ++x) {
            // Pixels are stored as blue, green, red byte triples, and x / 3 is the pixel index.
            // The left half sets only the red byte to 0xFF; the right half and the row padding set
            // blue and green to 0xC0 with red 0.
            const bool red = x / 3 < width / 2;
            b.push_back(static_cast<char>(x % 3 == 2 ? (red ? 0xFF : 0) : (red ? 0 : 0xC0)));
        }
    }
    std::ofstream(path, std::ios::binary) << b;
}

// Reads four bytes as a big-endian number. A PNG's IHDR width sits at offset 16 and its height at
// 20, after the 8-byte signature and the chunk's length and type.
uint32_t BigEndian32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<uint8_t>(s[at + i]);
    return v;
}

// /thumb.png from kavo.exe web under Wine: the shell's rendering of an image of the database
// as a PNG no larger than ThumbnailSize, on the server's thumbnail worker while searches go
// on; refused (404) for a file that is not a record, for a path outside the records and for
// the database folder's own files.
TEST_F(WebFixture, ThumbnailsUnderWineOnlyForTheDatabasesFiles) {
    // This database gets its own folder with ThumbnailSize=64, so the fixture's db folder and its
    // records stay out of this test.
    const std::string db = host_ + "thumbdb/";
    fs::create_directories(db);
    std::ofstream(db + "kavo.ini") << "[Options]\r\nThumbnailSize=64\r\n";
    WriteBmp(host_ + "docs/picture.bmp", 200, 100);
    WriteBmp(host_ + "outside.bmp", 20, 20);
    db_folder_ = Win(db);
    // Records picture.bmp at its real 60054 bytes, report.txt, and the folder's own kavo.ini,
    // which must be refused even though it is a record.
    ASSERT_GT(test::MakeDatabase(db_folder_, {{Win(host_ + "docs/picture.bmp"), 60054, 100},
                                              {Win(host_ + "docs/report.txt"), 1000, 100},
                                              {Win(db + "kavo.ini"), 30, 100}})
                  ->RecordCount(),
              0);
    // Wine only, since thumbnails come from the shell there.
    auto server = StartServer(/*wine=*/true, {});
    ASSERT_NE(port_, 0);
    const Reply png = Curl(Url("/thumb.png?file=" + z_ + "docs/picture.bmp"));
    EXPECT_EQ(png.status, 200);
    EXPECT_EQ(png.Header("Content-Type"), "image/png");
    ASSERT_GT(png.body.size(), 24u);
    EXPECT_EQ(png.body.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // Width and height are read from the PNG's IHDR chunk, at the offsets that BigEndian32
    // describes.
    const uint32_t width = BigEndian32(png.body, 16);
    const uint32_t height = BigEndian32(png.body, 20);
    // Where the shell has no thumbnail handler (Wine) the file's icon stands for it: never
    // the shell's 1 x 1 placeholder.
    EXPECT_GT(width, 1u);
    EXPECT_GT(height, 1u);
    // The 200 × 100 picture must come back scaled so that its longer side is at most 64.
    EXPECT_LE(std::max(width, height), 64u) << width << "x" << height;
    std::ofstream(ArtifactsDir() + "/web-thumbnail.png", std::ios::binary) << png.body;
    // A file without a picture is shown by its icon.
    EXPECT_EQ(Curl(Url("/thumb.png?file=" + z_ + "docs/report.txt")).status, 200);
    // These must all get 404. In order: a file that is no record, the same file reached through a
    // dot segment, the database folder's own file, a missing record, a path on another drive, and
    // a bare "..".
    for (const std::string& file :
         {z_ + "outside.bmp", z_ + "docs/../outside.bmp", z_ + "thumbdb/kavo.ini",
          z_ + "docs/nothing.bmp", std::string("C:/windows/win.ini"), std::string("..")}) {
        EXPECT_EQ(Curl(Url("/thumb.png?file=" + file)).status, 404) << file;
    }
    // Searches still answer after the thumbnail requests.
    EXPECT_EQ(Curl(Url("/query.json?q=picture")).body, "[\"" + z_ + "docs/picture.bmp\"]");
    server->Stop();
}

TEST_F(WebFixture, CtrlCIsHandledAndStopsTheServer) {
    // Runs the native server only: false picks the native launch.
    auto server = StartServer(false, {});
    ASSERT_NE(port_, 0);
    server->Interrupt();
    // The server must end within 10 seconds with no key pressed, print the handler's line and exit
    // with status 0.
    EXPECT_TRUE(server->WaitExit(10));  // no key pressed
    const std::string out = server->Stop();
    EXPECT_NE(out.find("Ctrl-C handled\n"), std::string::npos) << out;
    EXPECT_EQ(server->ExitStatus(), 0) << out;
}

// Runs headless Chromium with --remote-debugging-pipe. DevTools reads commands from the child's
// descriptor 3 and writes replies and events to descriptor 4, each message being NUL-terminated
// JSON.
class Chromium {
  public:
    explicit Chromium(const std::string& profile) {
        int to[2];
        int from[2];
        // If a pipe cannot be made, pid_, to_ and from_ stay -1. Call then fails its write and
        // returns an empty string, which the tests' empty-field asserts catch.
        if (::pipe(to) != 0 || ::pipe(from) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(to[0], 3);
            ::dup2(from[1], 4);
            // The browser's stdin and output go to /dev/null, so they cannot mix with the test's
            // own output.
            const int devnull = ::open("/dev/null", O_RDWR);
            ::dup2(devnull, 0);
            ::dup2(devnull, 1);
            ::dup2(devnull, 2);
            // Closes every descriptor from 5 to 1023, the unused pipe ends among them, so the
            // browser keeps only 0 to 4.
            for (int fd = 5; fd < 1024; ++fd)
                ::close(fd);
            const std::string dir = "--user-data-dir=" + profile;
            ::execl("/usr/bin/chromium", "chromium", "--headless", "--no-sandbox", "--disable-gpu",
                    "--disable-quic", "--no-first-run", "--disable-background-networking",
                    "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
                    "--window-size=1000,1200", dir.c_str(), "about:blank",
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(to[0]);
        ::close(from[1]);
        // The parent writes commands into to_ and reads messages from from_. The other pipe ends
        // were closed just above, so only the child holds them.
        to_ = to[1];
        from_ = from[0];
    }
    // Asks the browser to close, waits up to 50 × 100 ms = 5 s for it to exit, then sends SIGKILL
    // and reaps it.
    ~Chromium() {
        if (pid_ > 0) {
            Call("Browser.close", "{}");
            int status = 0;
            for (int i = 0; i < 50 && ::waitpid(pid_, &status, WNOHANG) != pid_; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        if (to_ >= 0)
            ::close(to_);
        if (from_ >= 0)
            ::close(from_);
    }

    // Sends one command and returns its reply message (empty after 30 s without one).
    std::string Call(const std::string& method,
                     const std::string& params,
                     const std::string& session = "") {
        // Ids start at 1 and rise by one per call, so each reply can be matched to its own
        // command.
        const int id = next_id_++;
        std::string msg =
            "{\"id\":" + std::to_string(id) + ",\"method\":\"" + method + "\",\"params\":" + params;
        if (!session.empty())
            msg += ",\"sessionId\":\"" + session + "\"";
        msg += "}";
        // The trailing NUL ends the message on the DevTools pipe.
        msg.push_back('\0');
        if (::write(to_, msg.data(), msg.size()) != static_cast<ssize_t>(msg.size()))
            return {};
        // A message counts as the reply only if it begins with exactly {"id":N,.
        const std::string key = "{\"id\":" + std::to_string(id) + ",";
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (Clock::now() < deadline) {
            size_t end;
            // Splits complete messages off buffer_. Any message that is not this reply, events and
            // older replies alike, is dropped here, and later calls cannot see it.
            while ((end = buffer_.find('\0')) != std::string::npos) {
                std::string m = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                if (m.rfind(key, 0) == 0)
                    return m;
            }
            pollfd p{from_, POLLIN, 0};
            // Waits in 200 ms slices until the 30-second deadline. A partial message stays in
            // buffer_ until its NUL arrives.
            if (::poll(&p, 1, 200) > 0) {
                char buf[65536];
                const ssize_t n = ::read(from_, buf, sizeof buf);
                // End of file or a read error means the browser is gone, and the call returns
                // empty.
                if (n <= 0)
                    return {};
                buffer_.append(buf, static_cast<size_t>(n));
            }
        }
        return {};
    }

    // A string field of a message (std::regex would recurse over a screenshot's length).
    static std::string Field(const std::string& msg, const std::string& name) {
        // Takes the first "name":" in the message, and the value runs to the next quote. This
        // suits ids and base64 data, which hold neither quotes nor backslashes.
        const std::string key = "\"" + name + "\":\"";
        const size_t start = msg.find(key);
        if (start == std::string::npos)
            return {};
        const size_t begin = start + key.size();
        const size_t end = msg.find('"', begin);
        return end == std::string::npos ? std::string() : msg.substr(begin, end - begin);
    }

  private:
    // The browser's process id, or -1 when the fork never ran.
    pid_t pid_ = -1;
    // Write end of the command pipe (the child's descriptor 3), or -1.
    int to_ = -1;
    // Read end of the reply pipe (the child's descriptor 4), or -1.
    int from_ = -1;
    int next_id_ = 1;
    // Bytes read but not yet ended by a NUL. They carry over from one Call to the next.
    std::string buffer_;
};

// The value of a JavaScript expression in the page, as JSON text.
std::string Evaluate(Chromium& c, const std::string& session, const std::string& expression) {
    // Escapes quotes and backslashes so the expression fits inside a JSON string. Other control
    // characters pass as they are, so expressions must not contain them.
    std::string escaped;
    for (char ch : expression) {
        if (ch == '"' || ch == '\\')
            escaped.push_back('\\');
        escaped.push_back(ch);
    }
    const std::string r = c.Call(
        "Runtime.evaluate", "{\"expression\":\"" + escaped + "\",\"returnByValue\":true}", session);
    std::smatch m;
    // Takes the text after "value": up to the first comma or brace. A number comes back as 50, a
    // boolean as true, and a string keeps its JSON quotes, such as "\"50\"". A result with no
    // value field gives "(none)".
    if (std::regex_search(r, m, std::regex("\"value\":([^,}]*)")))
        return m[1];
    return "(none)";
}

// Polls the expression until it gives `want` (at most `seconds`).
bool WaitFor(Chromium& c,
             const std::string& session,
             const std::string& expression,
             const std::string& want,
             int seconds = 20) {
    // Each round costs one DevTools call plus a 100 ms pause, until the deadline.
    const auto deadline = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < deadline) {
        if (Evaluate(c, session, expression) == want)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

TEST_P(WebE2E, ChromiumShowsMoreItems) {
    if (!fs::exists("/usr/bin/chromium")) {
        GTEST_SKIP() << "no chromium";
    }
    auto server = StartServer(GetParam(), {});
    ASSERT_NE(port_, 0);
    test::TempFolder profile;
    // A fresh profile for every run, so the thumbnail cookie and the page state start empty.
    Chromium chrome(HostPath(profile));
    // createTarget opens the search page. attachToTarget with flatten gives a sessionId, which
    // every later page-level call passes.
    const std::string target =
        chrome.Call("Target.createTarget", "{\"url\":\"" + Url("/?q=item&showSize=1") + "\"}");
    const std::string target_id = Chromium::Field(target, "targetId");
    ASSERT_FALSE(target_id.empty()) << target;
    const std::string attached = chrome.Call(
        "Target.attachToTarget", "{\"targetId\":\"" + target_id + "\",\"flatten\":true}");
    const std::string session = Chromium::Field(attached, "sessionId");
    ASSERT_FALSE(session.empty()) << attached;

    // Counts the result list items. The first page must reach 50 before anything else runs.
    const std::string count = "document.querySelectorAll('#ol li').length";
    ASSERT_TRUE(
        WaitFor(chrome, session, "document.readyState=='complete'&&" + count + "==50", "true"));
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('lblShowingCount').textContent"),
              "\"50\"");
    // Ctrl+M ticks "Thumbnails", keeps the choice in a cookie and puts an image before every
    // item; a second Ctrl+M takes them away again.
    const std::string ctrl_m =
        "{\"type\":\"rawKeyDown\",\"modifiers\":2,\"windowsVirtualKeyCode\":77,"
        "\"key\":\"m\",\"code\":\"KeyM\"}";
    const std::string images = "document.querySelectorAll('#ol li img').length";
    // DevTools modifiers 2 is Ctrl, and 77 is the virtual-key code for M, matching key "m".
    chrome.Call("Input.dispatchKeyEvent", ctrl_m, session);
    EXPECT_TRUE(WaitFor(chrome, session, images, "50"));
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('chkThumbnails').checked"),
              "true");
    EXPECT_EQ(Evaluate(chrome, session, "document.cookie.indexOf('$thumb=1')>=0"), "true");
    chrome.Call("Input.dispatchKeyEvent", ctrl_m, session);
    EXPECT_TRUE(WaitFor(chrome, session, images, "0"));
    EXPECT_EQ(Evaluate(chrome, session, "document.cookie.indexOf('$thumb=0')>=0"), "true");

    // A click on "Show more" fetches the next 50 from /query.json.
    Evaluate(chrome, session, "document.getElementById('showMore').click();1");
    EXPECT_TRUE(WaitFor(chrome, session, count, "100"));
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('lblShowingCount').textContent"),
              "\"100\"");
    EXPECT_TRUE(WaitFor(chrome, session, "document.getElementById('showMore').className", "\"\""));
    // Items loaded from /query.json show their sizes and link to the files.
    EXPECT_EQ(Evaluate(chrome, session,
                       "document.querySelectorAll('#ol li')[60].textContent.indexOf('(2 KB)')>0"),
              "true");
    // "Auto show more": scrolled to the bottom, the page loads the last 20 by itself.
    Evaluate(chrome, session, "document.getElementById('chkAutoShowMore').click();1");
    Evaluate(chrome, session, "window.scrollTo(0,document.body.scrollHeight);1");
    // With "Auto show more" ticked, scrolling to the end fetches the last 20 items. After that the
    // button is hidden.
    EXPECT_TRUE(WaitFor(chrome, session, count, "120"));
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('showMore').style.display"),
              "\"none\"");
    // The first links were turned into searches of their folders or file addresses.
    EXPECT_EQ(Evaluate(chrome, session,
                       "decodeURIComponent(document.querySelectorAll('#ol "
                       "a')[0].getAttribute('href')).indexOf('/" +
                           z_ + "many/item')==0"),
              "true");

    // The screenshot comes back base64-encoded in the data field. Bytes 1 to 3 of a PNG's
    // signature spell "PNG".
    const std::string shot = chrome.Call("Page.captureScreenshot", "{\"format\":\"png\"}", session);
    const std::string png = Base64Decode(Chromium::Field(shot, "data"));
    ASSERT_GT(png.size(), 1000u);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    const std::string artifacts = std::string(KAVO_NATIVE_BIN) + "/../artifacts";
    fs::create_directories(artifacts);
    std::ofstream(artifacts + (GetParam() ? "/web-search-page-wine.png" : "/web-search-page.png"),
                  std::ios::binary)
        << png;

    // "Go up" on a folder search searches the folder above it.
    std::string many = z_ + "many/";
    // z_ is the folder above many/, so it is what "Go up" from many/ must put in the search box.
    std::string up = z_;
    // Turns both paths into the backslash form that the page shows, for example "Z:/t/files/many/"
    // into "Z:\t\files\many\".
    for (std::string* p : {&many, &up}) {
        std::replace(p->begin(), p->end(), '/', '\\');
    }
    // Percent-encodes every character except letters and digits, the surrounding quotes included.
    // For example '"' becomes %22 and '\' becomes %5C.
    std::string encoded;
    for (const unsigned char c : "\"" + many + "\"") {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", c);
        encoded += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    // Loads the search for the quoted many/ folder as a fresh page.
    Evaluate(chrome, session, "location.href='" + Url("/?q=" + encoded) + "';1");
    ASSERT_TRUE(WaitFor(chrome, session,
                        "document.readyState=='complete'&&location.search.indexOf('many')>0",
                        "true"));
    Evaluate(chrome, session, "goUp();1");
    std::string want = "\"";
    for (const char c : up) {
        if (c == '\\')
            want += '\\';
        want += c;
    }
    want += "\"";
    // The expression yields '' until the page has left the many/ search and finished loading, so a
    // read of the old page never matches.
    EXPECT_TRUE(WaitFor(chrome, session,
                        "location.search.indexOf('many')<0&&document.readyState=='complete'?"
                        "document.getElementById('txt').value:''",
                        want))
        << Evaluate(chrome, session, "document.getElementById('txt').value");
}

// Std::string of a JavaScript string literal's JSON form.
std::string JsonText(const std::string& s) {
    // Produces the JSON string form that Evaluate returns for a page string. It is compared
    // directly with the textContent and value results.
    std::string out = "\"";
    for (const char c : s) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

TEST_P(WebE2E, ChromiumFoldersWithASpaceAndPagesFromLaterIndices) {
    if (!fs::exists("/usr/bin/chromium")) {
        GTEST_SKIP() << "no chromium";
    }
    auto server = StartServer(GetParam(), {});
    ASSERT_NE(port_, 0);
    test::TempFolder profile;
    Chromium chrome(HostPath(profile));
    // "program" finds the "Program Files" folder, and the page must list exactly one item.
    const std::string target =
        chrome.Call("Target.createTarget", "{\"url\":\"" + Url("/?q=program") + "\"}");
    const std::string target_id = Chromium::Field(target, "targetId");
    ASSERT_FALSE(target_id.empty()) << target;
    const std::string session =
        Chromium::Field(chrome.Call("Target.attachToTarget",
                                    "{\"targetId\":\"" + target_id + "\",\"flatten\":true}"),
                        "sessionId");
    ASSERT_FALSE(session.empty());
    const std::string count = "document.querySelectorAll('#ol li').length";
    ASSERT_TRUE(
        WaitFor(chrome, session, "document.readyState=='complete'&&" + count + "==1", "true"));
    // The folder as the page shows it: backslashes, a final backslash, and the space kept.
    std::string folder = z_ + "Program Files/";
    std::replace(folder.begin(), folder.end(), '/', '\\');
    EXPECT_EQ(Evaluate(chrome, session, "document.querySelector('#ol a').textContent"),
              JsonText(folder));
    // A click on the folder lists its children only: x, not x's own subtree.
    Evaluate(chrome, session, "document.querySelector('#ol a').click();1");
    // The click starts a new search whose address holds "Program". This waits for it before
    // reading the box.
    ASSERT_TRUE(WaitFor(chrome, session,
                        "document.readyState=='complete'&&location.search.indexOf('Program')>0",
                        "true"));
    ASSERT_TRUE(WaitFor(chrome, session, "document.getElementById('ol')!=null", "true"));
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('txt').value"), JsonText(folder));
    EXPECT_EQ(Evaluate(chrome, session, count), "1");
    EXPECT_EQ(Evaluate(chrome, session, "document.querySelector('#ol a').textContent"),
              JsonText(folder + "x\\"));
    // "Go up" from a typed path with a space takes the whole path.
    Evaluate(chrome, session,
             "document.getElementById('txt').value=" + JsonText(folder + "x\\") +
                 ";document.getElementById('frm').submit();1");
    // x%5C is "x\" as encoded in the address, the sign that the typed search was submitted.
    ASSERT_TRUE(WaitFor(chrome, session,
                        "document.readyState=='complete'&&location.search.indexOf('x%5C')>0",
                        "true"));
    // Going up from "…Program Files\x\" must give the whole "…Program Files\" path, with its space
    // kept.
    Evaluate(chrome, session, "goUp();1");
    EXPECT_TRUE(WaitFor(chrome, session,
                        "location.search.indexOf('x%5C')<0&&document.readyState=='complete'?"
                        "document.getElementById('txt').value:''",
                        JsonText(folder)))
        << Evaluate(chrome, session, "document.getElementById('txt').value");
    EXPECT_TRUE(WaitFor(chrome, session, count, "1"));

    // A page from index 10: "Show more" goes on from 60, and "Showing" counts what is listed.
    Evaluate(chrome, session, "location.href='" + Url("/?q=item&from=10") + "';1");
    // The && chain yields false until the page is loaded, and the list's count after that, so a
    // result of 50 means the page from index 10 is complete.
    ASSERT_TRUE(WaitFor(
        chrome, session,
        "document.readyState=='complete'&&location.search.indexOf('from')>0&&" + count, "50"));
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('lblShowingCount').textContent"),
              "\"50\"");
    Evaluate(chrome, session, "document.getElementById('showMore').click();1");
    EXPECT_TRUE(WaitFor(chrome, session, count, "100"));
    // 100 distinct link texts show that the fetched 50 do not repeat the first 50.
    EXPECT_EQ(Evaluate(chrome, session,
                       "new Set(Array.from(document.querySelectorAll('#ol a')).map(function(a)"
                       "{return a.textContent;})).size"),
              "100");
    // The page started at index 10, so links 0 to 49 are item010 to item059, and link 50 is
    // item060: "Show more" went on from 60.
    EXPECT_EQ(Evaluate(chrome, session,
                       "document.querySelectorAll('#ol a')[50].textContent.indexOf('item060')>0"),
              "true");
    EXPECT_EQ(Evaluate(chrome, session, "document.getElementById('lblShowingCount').textContent"),
              "\"100\"");
    // The screenshot is saved under a name that tells the Wine run from the native one.
    const std::string shot = chrome.Call("Page.captureScreenshot", "{\"format\":\"png\"}", session);
    const std::string png = Base64Decode(Chromium::Field(shot, "data"));
    const std::string artifacts = std::string(KAVO_NATIVE_BIN) + "/../artifacts";
    fs::create_directories(artifacts);
    std::ofstream(artifacts + (GetParam() ? "/web-page-from-10-wine.png" : "/web-page-from-10.png"),
                  std::ios::binary)
        << png;
}

}  // namespace
}  // namespace kavo::e2e
