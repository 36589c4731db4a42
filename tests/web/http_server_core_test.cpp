// The HTTP server core over the in-memory sockets: request parsing and its limits, replies,
// keep-alive, files with ranges and conditions, Digest authorisation, time-outs and bounds.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "base/text.h"
#include "platform/file.h"
#include "platform/md5.h"
#include "platform/socket_fake.h"
#include "tests/support/test_support.h"
#include "web/http_server_core.h"

namespace kavo::web {
namespace {

using platform::SocketId;

// Given to the core as its wall clock, so every Date header the core writes is the same fixed
// text; WholeFileHead checks the Date field against it.
constexpr int64_t kWall = 1700000000;  // Tue, 14 Nov 2023 22:13:20 GMT

// Fixture that runs an HttpServerCore over in-memory FakeSockets. One callback records every event
// the core raises and passes only kRequest on to the swappable on_request_. Time comes from
// injected clocks, so the time-out tests move time by changing mono_ instead of waiting.
class CoreTest : public ::testing::Test {
  protected:
    // The server is started before each test body runs. Tests that replace on_request_ afterwards
    // still take effect, because the callback reads on_request_ on every call.
    void SetUp() override { Start(); }

    void Start() {
        // The callback stores each event as its integer value, so
        // DeclinedRequestsGet404AndHandlerEventsFlow can compare the raw sequence. Any event other
        // than kRequest gets 0 and never reaches on_request_.
        core_ = std::make_unique<HttpServerCore>(
            net_,
            [this](HttpRequest& r, HttpEvent e) {
                events_.push_back(static_cast<int>(e));
                return e == HttpEvent::kRequest ? on_request_(r) : 0;
            },
            "1");
        // Both clocks are lambdas that are read on each call. The monotonic one returns mono_
        // through this, so a later change to mono_ is seen on the next Poll with no further
        // set-up.
        core_->SetClocks([this] { return mono_; }, [] { return kWall; });
        // Port 0 lets the fake choose a port. ListeningPort reads that port back, and the check
        // below that it is nonzero shows the bind worked.
        ASSERT_EQ(core_->SetListeningAddress("127.0.0.1:0"), "");
        port_ = core_->ListeningPort();
        ASSERT_NE(port_, 0);
    }

    // Each Poll(0) is one pass that does not block. The tests rely on the default four passes to
    // carry a short request from read, through the handler, to a written reply.
    void Passes(int n = 4) {
        for (int i = 0; i < n; ++i) {
            core_->Poll(0);
        }
    }

    // Sends `request` on a new connection and returns everything that came back.
    std::string Exchange(std::string_view request, SocketId* client = nullptr) {
        // Dial, send, then poll: the reply is collected only after the passes have run. The tests
        // treat ClientTake as draining, so a later take on the same client returns only newer
        // bytes.
        const SocketId c = net_.Dial(port_);
        net_.ClientSend(c, request);
        Passes();
        // The client id is handed back only when asked for, so callers can check ServerClosed on
        // that connection afterwards.
        if (client) {
            *client = c;
        }
        return net_.ClientTake(c);
    }

    platform::FakeSockets net_;
    // Monotonic time in the same units as the HttpLimits time-outs. IdleAndHeadTimeouts adds 31 to
    // step past a 30 head limit.
    int64_t mono_ = 1000;
    std::vector<int> events_;
    // Default handler: it echoes the decoded Uri in X-Uri and sends "hi" without setting a length,
    // so the core chunks the reply. kHandlerReply is the exact result for a request to "/".
    std::function<int(HttpRequest&)> on_request_ = [](HttpRequest& r) {
        r.SendHeader("X-Uri", r.Uri());
        r.SendBody("hi");
        return kHandlerDone;
    };
    // core_ is declared after net_ and on_request_, so it is destroyed before them; its callback
    // captures this and it was built on net_.
    std::unique_ptr<HttpServerCore> core_;
    uint16_t port_ = 0;
};

// One chunk of two bytes ("2", then "hi"), then the zero-size chunk that ends the body.
// RepliesBeforeTheHandlerAndTheirClosing treats the presence of "X-Uri: /" as proof that the
// handler ran.
const std::string kHandlerReply =
    "HTTP/1.1 200 OK\r\nX-Uri: /\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nhi\r\n0\r\n\r\n";

// Rebuilds the plain-text error reply the core sends: the body is the code, the phrase and a
// newline. For 404, "404 Not Found\n" is 14 bytes, which gives Content-Length: 14. For 416 it
// gives the 36 that RangesConditionsAndHead expects.
std::string ErrorText(int code, const std::string& phrase) {
    const std::string body = std::to_string(code) + " " + phrase + "\n";
    return "HTTP/1.1 " + std::to_string(code) + " " + phrase +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nContent-Type: text/plain\r\n\r\n" + body;
}

// Each case goes out on a new connection and its reply is compared byte for byte. Then the closing
// rule is checked for that same connection.
TEST_F(CoreTest, RepliesBeforeTheHandlerAndTheirClosing) {
    struct Case {
        std::string request;
        std::string reply;
    };
    // Points worth noting: spaces after the colon before a length are skipped, but a sign or a hex
    // prefix gives 400. Both 9000 and 2000000 as a length give 413. DELETE, PUT and PROPFIND get
    // an empty 405 that carries Allow, while CONNECT and an absolute target get the plain-text
    // 405. OPTIONS * is answered by the core itself. 17000 bytes with no line end, and a
    // 16400-byte target, both give 413.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", kHandlerReply},
        {"GET / HTTP/1.1\n\n", kHandlerReply},
        {"GET / HTTP/1.0\r\n\r\n", kHandlerReply},
        {"BREW / HTTP/1.1\r\n\r\n", ErrorText(501, "Not Implemented")},
        {"BR(W / HTTP/1.1\r\n\r\n", ErrorText(400, "Bad Request")},
        // Methods that would change or list files are refused, never served as a GET.
        {"DELETE / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD, POST, OPTIONS\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"PUT / HTTP/1.1\r\nContent-Length: 0\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD, POST, OPTIONS\r\n"
         "Content-Length: 0\r\n\r\n"},
        {"PROPFIND / HTTP/1.1\r\n\r\n",
         "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD, POST, OPTIONS\r\n"
         "Content-Length: 0\r\n\r\n"},
        // A length is digits only.
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\nhello", ErrorText(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length:  5\r\n\r\nhello", kHandlerReply},
        {"POST / HTTP/1.1\r\nContent-Length: 0x5\r\n\r\nhello", ErrorText(400, "Bad Request")},
        // More headers than the bound: refused whole, the header past the bound included.
        {"POST / HTTP/1.1\r\n" +
             [] {
                 std::string h;
                 // Thirty X-n headers plus Transfer-Encoding make 31 headers. The expected reply
                 // is 431, not the 501 that a lone chunked header gets further down, so the header
                 // past the bound is never acted on.
                 for (int i = 0; i < 30; ++i)
                     h += "X-" + std::to_string(i) + ": x\r\n";
                 return h;
             }() +
             "Transfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         ErrorText(431, "Request Header Fields Too Large")},
        {"POST / HTTP/1.1\r\nContent-Length: 9000\r\n\r\n", ErrorText(413, "Payload Too Large")},
        {"GET / FTP/1.1\r\n\r\n", ErrorText(400, "Bad Request")},
        {"GET\r\n\r\n", ErrorText(400, "Bad Request")},
        {"GET x HTTP/1.1\r\n\r\n", ErrorText(400, "Bad Request")},
        {"GET /a\tb HTTP/1.1\r\n\r\n", ErrorText(400, "Bad Request")},
        {"GET /%00 HTTP/1.1\r\n\r\n", ErrorText(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", ErrorText(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n", ErrorText(413, "Payload Too Large")},
        {"POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab",
         ErrorText(400, "Bad Request")},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
         ErrorText(501, "Not Implemented")},
        {"GET / HTTP/2.0\r\n\r\n", ErrorText(505, "HTTP Version Not Supported")},
        {"CONNECT example.com:443 HTTP/1.1\r\n\r\n", ErrorText(405, "Method Not Allowed")},
        {"GET http://example.com/ HTTP/1.1\r\n\r\n", ErrorText(405, "Method Not Allowed")},
        {"OPTIONS * HTTP/1.1\r\n\r\n",
         "HTTP/1.1 200 OK\r\nAllow: GET, HEAD, POST, OPTIONS\r\nContent-Length: 0\r\n\r\n"},
        {std::string(17000, 'a'), ErrorText(413, "Payload Too Large")},
        {"GET /" + std::string(16400, 'a') + " HTTP/1.1\r\n\r\n",
         ErrorText(413, "Payload Too Large")},
    };
    // The label is cut to 40 characters, so the 17000-byte case does not flood the failure output.
    for (const Case& c : cases) {
        SocketId client;
        EXPECT_EQ(Exchange(c.request, &client), c.reply) << c.request.substr(0, 40);
        // Only kHandlerReply contains "X-Uri: /". The closing check then expects the connection to
        // stay open only for a handled request whose text has no "1.0" in it.
        const bool handled = c.reply.find("X-Uri: /") != std::string::npos;
        // Only handled 1.1 requests keep their connection.
        EXPECT_EQ(net_.ServerClosed(client), !handled || c.request.find("1.0") != std::string::npos)
            << c.request.substr(0, 40);
    }
}

// The head comes in four segments and nothing is written until the blank line is complete. The
// target /a//b/../c?x=1 must show up in X-Uri as /a/b/c: the path is collapsed and the query is
// dropped. The two pipelined requests must be answered in order, on a connection that stays open.
TEST_F(CoreTest, HeadSplitOverSegmentsAndPipelinedRequests) {
    const SocketId c = net_.Dial(port_);
    // The last piece ends the Host line with "\r" and "\n" but does not send the blank line, so
    // even after all four pieces no reply is due.
    for (const char* piece : {"GE", "T /a//b/../c?x=1 HT", "TP/1.1\r\nHost: h\r", "\n"}) {
        net_.ClientSend(c, piece);
        Passes(1);
        EXPECT_EQ(net_.ClientTake(c), "");
    }
    // The leading "\r\n" completes the first head. The two requests after it are pipelined in the
    // same segment.
    net_.ClientSend(c, "\r\nGET /second HTTP/1.1\r\n\r\nGET /third HTTP/1.1\r\n\r\n");
    Passes();
    const std::string out = net_.ClientTake(c);
    const size_t first = out.find("X-Uri: /a/b/c\r\n");
    const size_t second = out.find("X-Uri: /second\r\n");
    const size_t third = out.find("X-Uri: /third\r\n");
    ASSERT_NE(first, std::string::npos) << out;
    ASSERT_NE(second, std::string::npos) << out;
    ASSERT_NE(third, std::string::npos) << out;
    // The replies must be written in the order the requests arrived.
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_FALSE(net_.ServerClosed(c));
}

// Persistence rule: 1.1 keeps the connection unless Connection: close is sent. 1.0 closes unless
// Keep-Alive is asked for, and the mixed-case value still counts. A POST with an empty body
// behaves like a GET.
TEST_F(CoreTest, KeepAliveRule) {
    const struct {
        const char* request;
        bool kept;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nConnection: close\r\n\r\n", false},
        {"GET / HTTP/1.0\r\n\r\n", false},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", true},
    };
    for (const auto& c : cases) {
        SocketId client;
        Exchange(c.request, &client);
        EXPECT_EQ(net_.ServerClosed(client), !c.kept) << c.request;
    }
}

// Header names are matched regardless of case ("host" finds "HOST"), and "100-Continue" is
// honoured in mixed case. Uri is percent-decoded and has no query. RawTarget and QueryString keep
// the text exactly as sent. UserData yields "1", the same text passed as the core's third
// constructor argument.
TEST_F(CoreTest, RequestAccessorsBodiesAndExpectContinue) {
    std::string seen;
    on_request_ = [&](HttpRequest& r) {
        const std::string* host = r.Header("host");
        seen = r.Method() + "|" + r.Uri() + "|" + r.RawTarget() + "|" + r.Version() + "|" +
               r.QueryString().value_or("(none)") + "|" + (host ? *host : "(none)") + "|" +
               r.Body() + "|" + r.UserData();
        r.SendBody("ok");
        return kHandlerDone;
    };
    const std::string out = Exchange(
        "POST /p%20q/x.txt?a=%20b HTTP/1.1\r\nHOST: example\r\nExpect: 100-Continue\r\n"
        "Content-Length: 5\r\n\r\nhello");
    // rfind(x, 0) == 0 is a starts-with test: the interim 100 reply has to come before the final
    // 200.
    EXPECT_EQ(out.rfind("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n", 0), 0u) << out;
    EXPECT_EQ(seen, "POST|/p q/x.txt|/p%20q/x.txt?a=%20b|1.1|a=%20b|example|hello|1");

    // The body may arrive well after the head.
    const SocketId c = net_.Dial(port_);
    // Only two of the three declared body bytes are sent, so the handler is not called and nothing
    // is written back.
    net_.ClientSend(c, "POST / HTTP/1.1\r\nContent-Length: 3\r\n\r\nab");
    Passes();
    EXPECT_EQ(net_.ClientTake(c), "");
    net_.ClientSend(c, "c");
    Passes();
    EXPECT_NE(net_.ClientTake(c).find("ok"), std::string::npos);
    // The body field in seen is now "abc". Searching for "|abc|" skips the earlier fields and
    // leaves "|abc|1", the body followed by the user data.
    EXPECT_EQ(seen.substr(seen.find("|abc|")), "|abc|1");
}

// Variable returns the length of a found value, kVariableMissing when the name is absent, and
// kVariableTooLong when the value does not fit. Too long still gives the first 259 characters,
// while exactly 259 is returned whole. Names match regardless of case, '+' and %XX are decoded,
// and the query wins over the body: q comes from the query, not "not+this". A name absent from the
// query is looked up in the body.
TEST_F(CoreTest, FormVariables) {
    const std::string long_value(300, 'x');
    struct Case {
        std::string name;
        int result;
        std::string value;
    };
    const Case cases[] = {
        {"q", 7, "a b/c d"},
        {"Q", 7, "a b/c d"},
        {"from", 2, "10"},
        {"empty", 0, ""},
        {"body", 4, "only"},
        {"missing", kVariableMissing, ""},
        {"long", kVariableTooLong, std::string(259, 'x')},
        {"exact", 259, std::string(259, 'y')},
    };
    std::vector<std::pair<int, std::string>> got;
    on_request_ = [&](HttpRequest& r) {
        for (const Case& c : cases) {
            // Seeding with "junk" shows that Variable overwrites its output in every outcome, even
            // clearing it to "" when the name is missing.
            std::string v = "junk";
            const int n = r.Variable(c.name, &v);
            got.emplace_back(n, v);
        }
        return kHandlerDone;
    };
    const std::string body = "body=only&q=not+this";
    Exchange("POST /?q=a+b%2Fc%20d&from=10&empty=&long=" + long_value +
             "&exact=" + std::string(259, 'y') +
             " HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    ASSERT_EQ(got.size(), std::size(cases));
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].first, cases[i].result) << cases[i].name;
        EXPECT_EQ(got[i].second, cases[i].value) << cases[i].name;
    }
}

// When the handler declines, the core sends a 404 and keeps the 1.1 connection. The client's abort
// then produces the close event on the next pass.
TEST_F(CoreTest, DeclinedRequestsGet404AndHandlerEventsFlow) {
    on_request_ = [](HttpRequest&) { return kHandlerDeclined; };
    SocketId c;
    EXPECT_EQ(Exchange("GET /thumb.png HTTP/1.1\r\n\r\n", &c), ErrorText(404, "Not Found"));
    EXPECT_FALSE(net_.ServerClosed(c));
    net_.ClientAbort(c);
    Passes();
    // request, error reply, close
    EXPECT_EQ(events_, (std::vector<int>{103, 109, 106}));
}

// HEAD gets the same head a GET would, chunked header included, but none of the chunks.
TEST_F(CoreTest, HeadRequestsToTheHandlerGetNoBody) {
    const std::string out = Exchange("HEAD / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(out, "HTTP/1.1 200 OK\r\nX-Uri: /\r\nTransfer-Encoding: chunked\r\n\r\n");
}

// ---- files -------------------------------------------------------------------------------

class FileTest : public CoreTest {
  protected:
    // The file is 1000 bytes cycling through 'a' to 'z'. The expected ETag is the file's mtime in
    // lower-case hex, a dot and 1000, all in quotes; an mtime of 255 would give "ff.1000". The
    // handler maps the Uri, minus its leading slash, onto the temporary folder and returns
    // kHandlerFileFollows so the core serves the file.
    void SetUp() override {
        CoreTest::SetUp();
        content_.resize(1000);
        for (size_t i = 0; i < content_.size(); ++i) {
            content_[i] = static_cast<char>('a' + i % 26);
        }
        std::ofstream(Host(u"data.bin"), std::ios::binary) << content_;
        std::ofstream(Host(u"x.php"), std::ios::binary) << "<?php";
        // The sub folder exists so FoldersScriptsAndMissingFiles can request a folder both with
        // and without its trailing slash.
        platform::MakeDirectory(dir_.File(u"sub"));
        const auto st = platform::StatFile(dir_.File(u"data.bin"));
        ASSERT_TRUE(st);
        mtime_ = st->modified_unix;
        char tag[64];
        std::snprintf(tag, sizeof tag, "\"%lx.1000\"", static_cast<unsigned long>(mtime_));
        tag_ = tag;
        on_request_ = [this](HttpRequest& r) {
            r.SendFile(Utf16ToUtf8(dir_.Path()) + r.Uri().substr(1));
            return kHandlerFileFollows;
        };
    }
    // UTF-8 path for std::ofstream, with each backslash turned into '/'.
    std::string Host(const std::u16string& name) {
        std::string p = Utf16ToUtf8(dir_.File(name));
        for (char& ch : p) {
            if (ch == '\\')
                ch = '/';
        }
        return p;
    }
    // Twenty passes, with the output gathered after each one, so replies that span several passes
    // arrive whole.
    std::string Get(const std::string& path,
                    const std::string& headers = "",
                    const std::string& method = "GET") {
        const SocketId c = net_.Dial(port_);
        net_.ClientSend(c, method + " " + path + " HTTP/1.1\r\n" + headers + "\r\n");
        std::string out;
        for (int i = 0; i < 20; ++i) {
            core_->Poll(0);
            out += net_.ClientTake(c);
        }
        return out;
    }
    // The search starts at the "\r\n" before the name, so the name must begin a header line and
    // the status line can never match. name.size() + 4 steps over the CRLF, the colon and the
    // space. An absent header reads as "(none)", the value the cases expect for it.
    static std::string Field(const std::string& reply, const std::string& name) {
        const size_t p = reply.find("\r\n" + name + ": ");
        if (p == std::string::npos)
            return "(none)";
        const size_t start = p + name.size() + 4;
        return reply.substr(start, reply.find("\r\n", start) - start);
    }
    // Everything after the first blank line. A reply with no blank line gives "".
    static std::string Body(const std::string& reply) {
        const size_t p = reply.find("\r\n\r\n");
        return p == std::string::npos ? "" : reply.substr(p + 4);
    }

    test::TempFolder dir_;
    std::string content_;
    int64_t mtime_ = 0;
    std::string tag_;
};

TEST_F(FileTest, WholeFileHead) {
    const std::string out = Get("/data.bin");
    EXPECT_EQ(out.substr(0, out.find("\r\n")), "HTTP/1.1 200 OK");
    EXPECT_EQ(Field(out, "Date"), "Tue, 14 Nov 2023 22:13:20 GMT");
    EXPECT_EQ(Field(out, "Last-Modified"), http::HttpDate(mtime_));
    // The core spells the header name "Etag", and Field matches case-sensitively.
    EXPECT_EQ(Field(out, "Etag"), tag_);
    EXPECT_EQ(Field(out, "Content-Type"), "text/plain");
    EXPECT_EQ(Field(out, "Content-Length"), "1000");
    EXPECT_EQ(Field(out, "Connection"), "keep-alive");
    EXPECT_EQ(Field(out, "Accept-Ranges"), "bytes");
    EXPECT_EQ(Body(out), content_);
}

// HTML and SVG, even with an upper-case extension, are sent as attachments. Every file, whatever
// its type, carries nosniff and a sandbox policy.
TEST_F(FileTest, FilesAreNeverRunAsPagesOfTheServer) {
    std::ofstream(Host(u"page.html"), std::ios::binary) << "<script>alert(1)</script>";
    std::ofstream(Host(u"draw.SVG"), std::ios::binary) << "<svg/>";
    std::ofstream(Host(u"pic.png"), std::ios::binary) << "png";
    const struct {
        std::string path;
        std::string disposition;
    } cases[] = {
        {"/page.html", "attachment"},
        {"/draw.SVG", "attachment"},
        {"/pic.png", "(none)"},
        {"/data.bin", "(none)"},
    };
    for (const auto& c : cases) {
        const std::string out = Get(c.path);
        EXPECT_EQ(out.substr(0, 15), "HTTP/1.1 200 OK") << c.path;
        EXPECT_EQ(Field(out, "X-Content-Type-Options"), "nosniff") << c.path;
        EXPECT_EQ(Field(out, "Content-Security-Policy"), "sandbox") << c.path;
        EXPECT_EQ(Field(out, "Content-Disposition"), c.disposition) << c.path;
    }
}

// The client shuts down its sending side right after the request. The core must still write all
// 300000 bytes, and close only after that. Every seventh byte varies, so a lost or reordered piece
// would change the body.
TEST_F(FileTest, AHalfClosedClientStillGetsTheWholeFile) {
    std::string big(300000, 'z');
    for (size_t i = 0; i < big.size(); i += 7)
        big[i] = static_cast<char>('a' + i % 26);
    std::ofstream(Host(u"big.bin"), std::ios::binary) << big;
    const SocketId c = net_.Dial(port_);
    net_.ClientSend(c, "GET /big.bin HTTP/1.1\r\n\r\n");
    net_.ClientShutdown(c);
    std::string out;
    // The loop stops as soon as the server closes or after 400 passes. The extra take afterwards
    // collects the bytes written in the final pass.
    for (int i = 0; i < 400 && !net_.ServerClosed(c); ++i) {
        core_->Poll(0);
        out += net_.ClientTake(c);
    }
    out += net_.ClientTake(c);
    EXPECT_EQ(Body(out), big);
    EXPECT_TRUE(net_.ServerClosed(c));  // and closed once sent
}

// An end past the file is clipped (900-2000 becomes 900-999). The suffix form -100 and a reversed
// range are ignored, so the whole file comes back. A start equal to the size gives 416.
// If-None-Match honours an exact tag, a weak one, a list and "*". If-Modified-Since at or after
// the mtime gives 304 in all three short date forms, and unparseable text is ignored.
TEST_F(FileTest, RangesConditionsAndHead) {
    struct Case {
        std::string headers;
        std::string status;
        std::string length;
        std::string range;
        std::string body;
    };
    const std::string full = content_;
    const Case cases[] = {
        {"Range: bytes=0-99\r\n", "206 Partial Content", "100", "bytes 0-99/1000",
         full.substr(0, 100)},
        {"Range: bytes=900-2000\r\n", "206 Partial Content", "100", "bytes 900-999/1000",
         full.substr(900)},
        {"Range: bytes=500-\r\n", "206 Partial Content", "500", "bytes 500-999/1000",
         full.substr(500)},
        {"Range: bytes=-100\r\n", "200 OK", "1000", "(none)", full},
        {"Range: bytes=50-10\r\n", "200 OK", "1000", "(none)", full},
        {"Range: bytes=1000-\r\n", "416 Requested Range Not Satisfiable", "36", "(none)",
         "416 Requested Range Not Satisfiable\n"},
        {"If-None-Match: " + tag_ + "\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-None-Match: \"0.1000\"\r\n", "200 OK", "1000", "(none)", full},
        // A weak tag, a list and "*" are honoured too.
        {"If-None-Match: W/" + tag_ + "\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-None-Match: \"0.1000\", " + tag_ + "\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-None-Match: \"0.1000\",W/" + tag_ + " \r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-None-Match: *\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-None-Match: \"0.1000\", W/\"1.2\"\r\n", "200 OK", "1000", "(none)", full},
        {"If-Modified-Since: " + http::HttpDate(mtime_) + "\r\n", "304 Not Modified", "0", "(none)",
         ""},
        {"If-Modified-Since: " + http::HttpDate(mtime_ - 60) + "\r\n", "200 OK", "1000", "(none)",
         full},
        {"If-Modified-Since: 01/Jan/2099 00:00:00\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-Modified-Since: 01 Jan 2099 00:00:00\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-Modified-Since: 01-Jan-2099 00:00:00\r\n", "304 Not Modified", "0", "(none)", ""},
        {"If-Modified-Since: 01-Jan-1999 00:00:00\r\n", "200 OK", "1000", "(none)", full},
        {"If-Modified-Since: garbage\r\n", "200 OK", "1000", "(none)", full},
    };
    for (const Case& c : cases) {
        const std::string out = Get("/data.bin", c.headers);
        // Offset 9 skips "HTTP/1.1 ", leaving the code and the phrase up to the end of the line.
        EXPECT_EQ(out.substr(9, out.find("\r\n") - 9), c.status) << c.headers;
        EXPECT_EQ(Field(out, "Content-Length"), c.length) << c.headers;
        EXPECT_EQ(Field(out, "Content-Range"), c.range) << c.headers;
        EXPECT_EQ(Body(out), c.body) << c.headers;
    }
    // A HEAD for a range reports the range's length, 100, but sends no body.
    const std::string head = Get("/data.bin", "Range: bytes=0-99\r\n", "HEAD");
    EXPECT_EQ(Field(head, "Content-Length"), "100");
    EXPECT_EQ(Body(head), "");
}

// A folder without its slash is redirected to the slashed form. The slashed folder itself is 404,
// so no listing is made. A .php file is refused with 501, and a name that is not valid UTF-8 after
// decoding is 404.
TEST_F(FileTest, FoldersScriptsAndMissingFiles) {
    EXPECT_EQ(Get("/sub"),
              "HTTP/1.1 301 Moved Permanently\r\nLocation: /sub/\r\n"
              "Content-Length: 0\r\n\r\n");
    EXPECT_EQ(Get("/sub/"), ErrorText(404, "Not Found"));
    EXPECT_EQ(Get("/nothing.txt"), ErrorText(404, "Not Found"));
    EXPECT_EQ(Get("/x.php"), ErrorText(501, "Not Implemented"));
    EXPECT_EQ(Get("/%ff.txt"), ErrorText(404, "Not Found"));  // not UTF-8
}

// With a send window of 1000 bytes, the 200000-byte file has to go out over many passes. The
// pipelined second reply must not begin until the first body is complete. The loop stops after
// about both bodies plus their heads (201500 bytes) have arrived, or after 2000 passes.
TEST_F(FileTest, SlowReaderGetsTheFileInBoundedPieces) {
    std::string big(200000, 'z');
    std::ofstream(Host(u"big.bin"), std::ios::binary) << big;
    net_.SetSendWindow(1000);
    const SocketId c = net_.Dial(port_);
    net_.ClientSend(c, "GET /big.bin HTTP/1.1\r\n\r\nGET /data.bin HTTP/1.1\r\n\r\n");
    std::string out;
    for (int i = 0; i < 2000 && out.size() < 201500; ++i) {
        core_->Poll(0);
        out += net_.ClientTake(c);
    }
    // Searching from offset 10 skips the first status line, so the match found is the second
    // reply's.
    const size_t second = out.find("HTTP/1.1 200 OK", 10);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(Body(out.substr(0, second)), big);
    EXPECT_EQ(Body(out.substr(second)), content_);
}

// ---- authorisation -----------------------------------------------------------------------

std::string DigestHeader(const std::string& user,
                         const std::string& password,
                         const std::string& method,
                         const std::string& uri,
                         const std::string& header_uri,
                         const std::string& nonce,
                         bool upper = false,
                         const std::string& nc = "00000001") {
    // The hash uses uri, while the header carries header_uri; every call here passes the same text
    // for both. The response is MD5(ha1:nonce:nc:abcdef:auth:ha2), and the cnonce goes into the
    // header in single quotes, so the passing cases depend on the core reading it as abcdef. upper
    // turns the hex digest to upper case to show the comparison ignores case.
    const std::string ha1 = platform::Md5Hex(user + ":Kavo:" + password);
    const std::string ha2 = platform::Md5Hex(method + ":" + uri);
    std::string response = platform::Md5Hex(ha1 + ":" + nonce + ":" + nc + ":abcdef:auth:" + ha2);
    if (upper) {
        for (char& ch : response)
            ch = static_cast<char>(std::toupper(ch));
    }
    return "Authorization: Digest username=\"" + user + "\", realm=\"Kavo\", nonce=\"" + nonce +
           "\", uri=\"" + header_uri + "\", cnonce='abcdef', nc=" + nc + ", qop=auth, response=\"" +
           response + "\"\r\n";
}

// The nonce of a 401 challenge; empty when the reply is none.
std::string NonceOf(const std::string& reply) {
    // The nonce is searched for only after the WWW-Authenticate header, so a nonce elsewhere is
    // not taken. If that header is missing, the result is empty whatever the second search found.
    const std::string key = "nonce=\"";
    const size_t p = reply.find("WWW-Authenticate: Digest ");
    const size_t n = reply.find(key, p == std::string::npos ? 0 : p);
    if (p == std::string::npos || n == std::string::npos)
        return {};
    return reply.substr(n + key.size(), reply.find('"', n + key.size()) - n - key.size());
}

// The exact 401 the core sends. stale=true is appended only for a nonce that is unknown or out of
// date.
std::string Challenge(const std::string& nonce, bool stale = false) {
    return "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest qop=\"auth\", realm=\"Kavo\", "
           "nonce=\"" +
           nonce + "\"" + (stale ? ", stale=true" : "") + "\r\nContent-Length: 0\r\n\r\n";
}

// The first request has no header and gets the challenge with a 32-character nonce. Each case runs
// on a new connection and uses a new nc, because a count already used would fail on its own. A
// failed attempt gets a new nonce and a closed connection. Clearing the credentials turns checking
// off again.
TEST_F(CoreTest, DigestAuthorisation) {
    core_->SetCredentials("ann", "s3cret");
    const std::string target = "/query.json?q=a%20b";
    const std::string first = Exchange("GET " + target + " HTTP/1.1\r\n\r\n");
    const std::string nonce = NonceOf(first);
    ASSERT_EQ(nonce.size(), 32u) << first;
    EXPECT_EQ(first, Challenge(nonce));
    struct Case {
        std::string header;
        bool passes;
    };
    const Case cases[] = {
        {"", false},
        {"Authorization: Basic YW5uOnMzY3JldA==\r\n", false},
        {DigestHeader("ann", "s3cret", "GET", target, target, nonce), true},
        {DigestHeader("ann", "s3cret", "GET", target, target, nonce, true, "00000002"), true},
        {DigestHeader("ann", "wrong", "GET", target, target, nonce, false, "00000003"), false},
        {DigestHeader("bob", "s3cret", "GET", target, target, nonce, false, "00000004"), false},
        {DigestHeader("ann", "s3cret", "POST", target, target, nonce, false, "00000005"), false},
        // A header made for another address does not open this one.
        {DigestHeader("ann", "s3cret", "GET", "/other", "/other", nonce, false, "00000006"), false},
        // Only the target exactly as sent: not decoded, not without its query.
        {DigestHeader("ann", "s3cret", "GET", "/query.json?q=a b", "/query.json?q=a b", nonce,
                      false, "00000007"),
         false},
        {DigestHeader("ann", "s3cret", "GET", "/query.json", "/query.json", nonce, false,
                      "00000008"),
         false},
        {"Authorization: Digest username=\"ann\"\r\n", false},
    };
    for (const Case& c : cases) {
        SocketId client;
        const std::string out =
            Exchange("GET " + target + " HTTP/1.1\r\n" + c.header + "\r\n", &client);
        // Only the status line is compared here, since the handler's reply is not what this case
        // is about.
        if (c.passes) {
            EXPECT_EQ(out.substr(0, 17), "HTTP/1.1 200 OK\r\n") << c.header;
        } else {
            EXPECT_EQ(out, Challenge(NonceOf(out))) << c.header;
            EXPECT_NE(NonceOf(out), nonce);  // a fresh one each time
            EXPECT_TRUE(net_.ServerClosed(client));
        }
    }
    core_->SetCredentials("", "");
    EXPECT_EQ(Exchange("GET / HTTP/1.1\r\n\r\n"), kHandlerReply);
}

// The nc counts against one nonce: a count already used fails; a count ahead passes (3 after 1); a
// lower count not yet used passes (2), once only. Zero and non-hex text fail. After 0x50 (80), the
// used count 3 is too far behind to check and fails.
TEST_F(CoreTest, ACapturedLoginHeaderOpensNothingAgain) {
    core_->SetCredentials("ann", "s3cret");
    const std::string nonce = NonceOf(Exchange("GET / HTTP/1.1\r\n\r\n"));
    ASSERT_FALSE(nonce.empty());
    std::vector<std::string> bodies;
    on_request_ = [&](HttpRequest& r) {
        std::string q;
        r.Variable("q", &q);
        bodies.push_back(q);
        r.SendBody("ok");
        return kHandlerDone;
    };
    // Content-Length is always sent, even as 0, and the method goes into the hash, so every case
    // must sign with the method it sends.
    const auto request = [&](const std::string& method, const std::string& nc,
                             const std::string& body = "") {
        return Exchange(method + " / HTTP/1.1\r\n" +
                        DigestHeader("ann", "s3cret", method, "/", "/", nonce, false, nc) +
                        "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    struct Case {
        std::string method;
        std::string nc;
        std::string body;
        bool passes;
    };
    const Case cases[] = {
        {"GET", "00000001", "", true},
        {"GET", "00000001", "q=payroll", false},  // the same count again
        {"GET", "00000003", "q=payroll", true},   // a body is read for forms (POST) only
        {"GET", "00000002", "", true},            // behind, but not yet used
        {"GET", "00000002", "", false},
        {"GET", "00000000", "", false},
        {"GET", "0000004g", "", false},
        {"GET", "00000050", "", true},
        {"GET", "00000003", "", false},  // used, and too far behind now to tell
    };
    for (const Case& c : cases) {
        const std::string out = request(c.method, c.nc, c.body);
        EXPECT_EQ(out.substr(0, 15), c.passes ? "HTTP/1.1 200 OK" : "HTTP/1.1 401 Un")
            << c.nc << " " << c.body;
    }
    // Failed requests never reach the handler, so each entry comes from a passing GET. Its body is
    // never read as a form, so q stays "".
    for (const std::string& q : bodies) {
        EXPECT_EQ(q, "");
    }
    // A nonce the server did not make, or one made too long ago, gets a fresh challenge that
    // says so: a browser then asks again without asking its user.
    const std::string made_up = "0123456789abcdef0123456789abcdef";
    const std::string forged = Exchange(
        "GET / HTTP/1.1\r\n" + DigestHeader("ann", "s3cret", "GET", "/", "/", made_up) + "\r\n");
    EXPECT_EQ(forged, Challenge(NonceOf(forged), true));
    HttpLimits limits;
    limits.nonce_lifetime_s = -1;  // every nonce is out of date
    // With the lifetime below zero, the nonce that is still otherwise valid counts as out of date,
    // and the challenge carries stale=true.
    core_->SetLimits(limits);
    const std::string old = request("GET", "00000060");
    EXPECT_EQ(old, Challenge(NonceOf(old), true));
}

// ---- bounds and time-outs ----------------------------------------------------------------

TEST_F(CoreTest, TheBuffersOfAllConnectionsTogetherStayWithinTheBudget) {
    // Only the budget is changed; the other limits keep their default values.
    HttpLimits limits;
    limits.buffer_budget = 20000;
    core_->SetLimits(limits);
    std::vector<SocketId> slow;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(net_.Dial(port_));
    }
    // Each sends a head that never ends, a piece at a time.
    for (int round = 0; round < 6; ++round) {
        for (const SocketId c : slow) {
            net_.ClientSend(c,
                            round == 0 ? "GET /" + std::string(1500, 'a') : std::string(1500, 'a'));
        }
        Passes(2);
        EXPECT_LE(core_->BufferedBytes(), 20000u + 40u * 2048u) << round;
    }
    // A client that sends its whole request at once is still served.
    EXPECT_EQ(Exchange("GET / HTTP/1.1\r\n\r\n"), kHandlerReply);
}

TEST_F(CoreTest, IdleAndHeadTimeouts) {
    // The idle connection never sends. The kept one sends a full request and is answered before
    // the clock moves.
    const SocketId idle = net_.Dial(port_);
    const SocketId kept = net_.Dial(port_);
    Passes(1);
    net_.ClientSend(kept, "GET / HTTP/1.1\r\n\r\n");
    Passes(1);
    mono_ += 31;  // the head time-out has passed for the silent one only
    Passes(1);
    EXPECT_TRUE(net_.ServerClosed(idle));
    EXPECT_FALSE(net_.ServerClosed(kept));
    // slow does send data, at +20 and again at +20, but its head is still incomplete 40 after it
    // connected, and it is closed. Arriving bytes do not restart the head time-out.
    const SocketId slow = net_.Dial(port_);
    Passes(1);
    net_.ClientSend(slow, "GET / HT");
    mono_ += 20;
    Passes(1);
    net_.ClientSend(slow, "TP/1.1\r");
    mono_ += 20;
    Passes(1);
    EXPECT_TRUE(net_.ServerClosed(slow));
    // mono_ reaches 1332 here, 301 past the pass at 1031, which is beyond the 300 idle limit.
    mono_ += 300 - 40 + 1;  // the reply went out in the pass at +31
    Passes(1);
    EXPECT_TRUE(net_.ServerClosed(kept));
}

// The limits allow three connections. The clients connect at 1000, 1001 and 1002, and the first
// then sends at 1003, so clients[1] has been idle longest. The late fourth connection is served
// after clients[1] is closed, and the count stays at three.
TEST_F(CoreTest, FullServerClosesTheLongestIdleConnection) {
    core_->SetLimits({3, 30, 300});
    std::vector<SocketId> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(net_.Dial(port_));
        Passes(1);
        mono_ += 1;
    }
    net_.ClientSend(clients[0], "GET / HTTP/1.1\r\n\r\n");  // the first is busy again
    Passes(1);
    const SocketId late = net_.Dial(port_);
    net_.ClientSend(late, "GET / HTTP/1.1\r\n\r\n");
    Passes();
    EXPECT_EQ(net_.ClientTake(late), kHandlerReply);
    EXPECT_FALSE(net_.ServerClosed(clients[0]));
    EXPECT_TRUE(net_.ServerClosed(clients[1]));
    EXPECT_FALSE(net_.ServerClosed(clients[2]));
    EXPECT_EQ(core_->ConnectionCount(), 3u);
}

// Two hundred pipelined requests on one connection must not keep the other from being served.
// After two passes, other has its reply and fewer than six requests have been handled. After 400
// more, all 201 have been handled.
TEST_F(CoreTest, APipeliningClientIsServedInTurnWithOthers) {
    int handled = 0;
    on_request_ = [&](HttpRequest& r) {
        ++handled;
        r.SendBody("x");
        return kHandlerDone;
    };
    const SocketId greedy = net_.Dial(port_);
    const SocketId other = net_.Dial(port_);
    Passes(1);
    std::string many;
    for (int i = 0; i < 200; ++i) {
        many += "GET /q HTTP/1.1\r\n\r\n";
    }
    net_.ClientSend(greedy, many);
    net_.ClientSend(other, "GET / HTTP/1.1\r\n\r\n");
    Passes(2);  // read and handled, then written
    // One request each a pass, not the whole pipeline first.
    EXPECT_NE(net_.ClientTake(other).find("HTTP/1.1 200 OK"), std::string::npos);
    EXPECT_LE(handled, 5);
    Passes(400);
    EXPECT_EQ(handled, 201);
}

// A bare port, IPv4:port and localhost:port bind. An unknown host, 65535, trailing text, an empty
// spec, a missing host, a three-part address and an octet of 256 are refused, all with the same
// message. A second core cannot bind a port the first one holds.
TEST_F(CoreTest, ListeningAddresses) {
    const struct {
        const char* spec;
        bool ok;
    } cases[] = {
        {"8081", true},
        {"127.0.0.1:8082", true},
        {"localhost:8083", true},
        {"nohost:8084", false},
        {"65535", false},
        {"8085x", false},
        {"", false},
        {":8086", false},
        {"1.2.3:8087", false},
        {"256.1.1.1:8088", false},
    };
    for (const auto& c : cases) {
        // A new core for each spec, with a null callback, since no connection is ever made to it.
        HttpServerCore core(net_, nullptr, "1");
        EXPECT_EQ(core.SetListeningAddress(c.spec), c.ok ? "" : "Cannot bind to port") << c.spec;
    }
    HttpServerCore first(net_, nullptr, "1");
    HttpServerCore second(net_, nullptr, "1");
    EXPECT_EQ(first.SetListeningAddress("9000"), "");
    EXPECT_EQ(second.SetListeningAddress("9000"), "Cannot bind to port");
}

// ---- helpers -----------------------------------------------------------------------------

TEST(HttpHelpers, CollapseAndDecode) {
    // ".." at the root is dropped instead of climbing above it, and "//" collapses to one slash.
    // The backslash, triple-dot and drive-letter cases pin the exact outputs.
    const std::pair<const char*, const char*> collapse[] = {
        {"/a//b/../c", "/a/b/c"}, {"/../../etc", "/etc"}, {"/a\\..\\..\\b", "/a\\b"},
        {"/a/.../b", "/a/./b"},   {"/C:/x/", "/C:/x/"},   {"//", "/"},
    };
    for (const auto& [in, out] : collapse) {
        EXPECT_EQ(http::CollapsePath(in), out) << in;
    }
    // The flag decides whether '+' becomes a space. Malformed escapes ("%zz", and a "%4" cut
    // short) pass through unchanged, and lower-case hex ("%2f") is decoded.
    EXPECT_EQ(http::UrlDecode("a%20b+c%2f%zz%4", false), "a b+c/%zz%4");
    EXPECT_EQ(http::UrlDecode("a%20b+c", true), "a b c");
}

TEST(HttpHelpers, PatternsAndContentTypes) {
    // '|' separates alternatives, '$' ties the match to the end of the text, and matching ignores
    // case. '*' does not cross '/', '**' does, and '?' is any one character. Without '$', more
    // text may follow the match, as "a?c" against "abcdef" shows.
    const char* kScripts = "**.cgi$|**.pl$|**.php$";
    const std::pair<const char*, bool> scripts[] = {
        {"C:/www/x.php", true}, {"C:/www/X.PHP", true}, {"a/b.cgi", true},      {"run.pl", true},
        {"x.php.txt", false},   {"x.phps", false},      {"C:/pl/readme", false}};
    for (const auto& [text, match] : scripts) {
        EXPECT_EQ(http::MatchPattern(kScripts, text), match) << text;
    }
    EXPECT_TRUE(http::MatchPattern("/a/*/c$", "/a/b/c"));
    EXPECT_FALSE(http::MatchPattern("/a/*/c$", "/a/b/x/c"));
    EXPECT_TRUE(http::MatchPattern("/a/**/c$", "/a/b/x/c"));
    EXPECT_TRUE(http::MatchPattern("a?c", "abcdef"));
    // The extension is matched regardless of case, and only the last one counts (a.tar.gz is a
    // gunzip file). A name with no extension is text/plain.
    const std::pair<const char*, const char*> types[] = {
        {"index.HTML", "text/html"},
        {"a.shtml", "text/html"},
        {"s.css", "text/css"},
        {"x.js", "application/x-javascript"},
        {"p.JPEG", "image/jpeg"},
        {"d.json", "application/json"},
        {"x.ra", "audio/x-pn-realaudio"},
        {"m.mkv", "video/x-matroska"},
        {"noext", "text/plain"},
        {"a.tar.gz", "application/x-gunzip"},
    };
    for (const auto& [name, type] : types) {
        EXPECT_EQ(http::ContentType(name), type) << name;
    }
    EXPECT_EQ(http::ReasonPhrase(206), "Partial Content");
    // A 2xx code with no phrase of its own still gets text: "Server Error".
    EXPECT_EQ(http::ReasonPhrase(299), "Server Error");
}

TEST(HttpHelpers, Dates) {
    // Four input forms parse to the same instant, and the 29 February 2024 date checks leap-year
    // handling. A 1970 date, an unknown month, a bare day name and empty text all give no value.
    EXPECT_EQ(http::HttpDate(784111777), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(http::HttpDate(0), "Thu, 01 Jan 1970 00:00:00 GMT");
    const std::pair<const char*, int64_t> dates[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", 784111777}, {"06/Nov/1994 08:49:37", 784111777},
        {"06 Nov 1994 08:49:37", 784111777},          {"06-Nov-1994 08:49:37", 784111777},
        {"29 Feb 2024 23:59:59", 1709251199},
    };
    for (const auto& [text, t] : dates) {
        EXPECT_EQ(http::ParseHttpDate(text), std::optional<int64_t>(t)) << text;
    }
    for (const char* bad : {"06 Nov 1970 08:49:37", "06 Foo 1994 08:49:37", "Sunday", ""}) {
        EXPECT_FALSE(http::ParseHttpDate(bad)) << bad;
    }
}

TEST(HttpHelpers, Md5AndConstantTimeCompare) {
    // The first two are the well-known digests of "" and "abc", so they check Md5Hex on its own
    // before the Digest calculation below.
    EXPECT_EQ(platform::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    // The worked example of the Digest scheme's own description.
    const std::string ha1 = platform::Md5Hex("Mufasa:testrealm@host.com:Circle Of Life");
    const std::string ha2 = platform::Md5Hex("GET:/dir/index.html");
    EXPECT_EQ(
        platform::Md5Hex(ha1 + ":dcd98b7102dd2f0e8b11d0f600bfb0c093:00000001:0a4f113b:auth:" + ha2),
        "6629fae49393a05397450978507c4ef1");
    // Equal text in different case matches. A differing last character, or a differing length,
    // does not.
    EXPECT_TRUE(http::ConstantTimeEqualsIgnoreCase("abCD", "ABcd"));
    EXPECT_FALSE(http::ConstantTimeEqualsIgnoreCase("abcd", "abce"));
    EXPECT_FALSE(http::ConstantTimeEqualsIgnoreCase("abc", "abcd"));
}

}  // namespace
}  // namespace kavo::web
