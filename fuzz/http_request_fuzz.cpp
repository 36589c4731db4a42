// Random bytes as requests through the server core over the in-memory sockets: the input
// is cut into segments (a 0xFF byte ends one), each sent on one connection with poll passes
// between them, with Digest authorisation switched on when the first byte is odd; the end is
// a half-close. "/pending" is answered in a later pass.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>

#include "platform/socket_fake.h"
#include "web/http_server_core.h"

namespace {

// A file of 1,000 bytes for the file replies, made once.
const std::string& SampleFile() {
    static const std::string path = [] {
        std::string p = "/tmp/kavo-http-fuzz-" + std::to_string(::getpid()) + ".txt";
        if (std::FILE* f = std::fopen(p.c_str(), "wb")) {
            for (int i = 0; i < 1000; ++i)
                std::fputc('A' + i % 26, f);
            std::fclose(f);
        }
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 64 * 1024) {
        return 0;
    }
    using namespace kavo;
    platform::FakeSockets net;
    int polls = 0;
    web::HttpServerCore core(
        net,
        [&polls](web::HttpRequest& r, web::HttpEvent e) {
            // "/pending" is answered later, as a search on a worker is: on every other pass.
            if (e == web::HttpEvent::kPoll && r.Uri() == "/pending") {
                if (++polls % 2 != 0)
                    return 0;
                r.SendBody("late");
                return 1;
            }
            if (e != web::HttpEvent::kRequest)
                return 0;
            if (r.Uri() == "/pending")
                return web::kHandlerPending;
            std::string v;
            r.Variable("q", &v);
            if (r.Uri() == "/decline")
                return web::kHandlerDeclined;
            if (r.Uri().rfind("/file", 0) == 0) {
                // Ranges, conditions, HEAD, folders and missing files on a real file.
                r.SendFile(r.Uri() == "/file" ? SampleFile() : SampleFile() + r.Uri());
                return web::kHandlerFileFollows;
            }
            r.SendHeader("X-Uri", r.Uri());
            r.SendBody(v);
            return web::kHandlerDone;
        },
        "1");
    if (size > 0 && (data[0] & 1)) {
        core.SetCredentials("ann", "pw");
    }
    int64_t now = 0;
    core.SetClocks([&now] { return now; }, [] { return int64_t{1700000000}; });
    if (!core.SetListeningAddress("0").empty()) {
        return 0;
    }
    const auto c = net.Dial(core.ListeningPort());
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    while (!rest.empty()) {
        const size_t cut = rest.find('\xFF');
        net.ClientSend(c, rest.substr(0, cut));
        rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
        core.Poll(0);
        net.ClientTake(c);
        now += 7;
    }
    net.ClientShutdown(c);
    for (int i = 0; i < 4; ++i)
        core.Poll(0);
    return 0;
}
