// Feeds the messages of the journal follow through the build service to their readers: as a
// reply from the service (what a window reads) and as a request (what the service reads).
// A reply read as a change batch is written again and must read back the same; a request
// that is accepted must be written again byte for byte.
//   out/fuzz/bin/follow_reply_fuzz -max_len=65536 -max_total_time=300 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "live/follow_wire.h"

using namespace kavo;
using namespace kavo::live;

namespace {

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

bool Same(const ChangeRecord& a, const ChangeRecord& b) {
    return a.kind == b.kind && a.is_folder == b.is_folder && a.key == b.key &&
           a.parent.key == b.parent.key && a.parent.path == b.parent.path && a.name == b.name &&
           a.old_name == b.old_name && a.time == b.time && a.size == b.size;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const FollowReply reply = ParseFollowReply(bytes);
    if (reply.kind == FollowReplyKind::kChanges) {
        Check(!reply.changes.empty());
        std::vector<ChangeRecord> back;
        for (const std::string& m : EncodeChangeReplies(reply.changes)) {
            FollowReply again = ParseFollowReply(m);
            Check(again.kind == FollowReplyKind::kChanges);
            back.insert(back.end(), again.changes.begin(), again.changes.end());
        }
        Check(back.size() == reply.changes.size());
        for (size_t i = 0; i < back.size(); ++i) {
            Check(Same(back[i], reply.changes[i]));
        }
    }
    const FollowRequestParse request = ParseFollowRequest(bytes);
    Check(request.request.has_value() == request.error.empty());
    if (request.request) {
        Check(IsFollowRequest(bytes));
        const std::optional<std::string> written = EncodeFollowRequest(*request.request);
        Check(written && *written == bytes);
    }
    return 0;
}
