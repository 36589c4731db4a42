/*
 * Encodes and parses the messages between a window and the build service. A request is built as
 * text lines and turned into bytes by RequestMessageBytes, and ParseFollowRequest reads the lines
 * back and checks each key in a fixed order. Replies start with one kind byte. Change batches are
 * written by Writer as little-endian integers and counted UTF-16 strings, and read back by Reader,
 * whose failure is sticky so that one check after a record covers all its fields. ParseFollowReply
 * leaves its result at kMalformed unless a message checks out entirely.
 */
#include "live/follow_wire.h"

#include "base/text.h"

namespace kavo::live {

namespace {

constexpr std::u16string_view kHeader = u"kavo-follow-request";
// Loss kinds above this value are not accepted from the wire.
constexpr int kLastWireLoss = static_cast<int>(SourceLoss::kVolumeGone);

// Only "0" and "1" are accepted; on failure *out is left as it was.
bool ParseFlag(std::u16string_view v, bool* out) {
    if (v != u"0" && v != u"1") {
        return false;
    }
    *out = v == u"1";
    return true;
}

class Writer {
  public:
    explicit Writer(std::string* out) : out_(*out) {}
    void U8(uint8_t v) { out_.push_back(static_cast<char>(v)); }
    // Low byte first: U16(0x1234) writes 0x34 and then 0x12, and wider values are split the same
    // way.
    void U16(uint16_t v) {
        U8(static_cast<uint8_t>(v));
        U8(static_cast<uint8_t>(v >> 8));
    }
    void U32(uint32_t v) {
        U16(static_cast<uint16_t>(v));
        U16(static_cast<uint16_t>(v >> 16));
    }
    void U64(uint64_t v) {
        U32(static_cast<uint32_t>(v));
        U32(static_cast<uint32_t>(v >> 32));
    }
    // Longer texts than a u16 count can hold are cut; no name or path is that long.
    void Text(std::u16string_view s) {
        // A string of 70,000 units is written as a count of 65,535 followed by its first 65,535
        // units.
        const size_t n = s.size() > 0xFFFF ? 0xFFFF : s.size();
        U16(static_cast<uint16_t>(n));
        for (size_t i = 0; i < n; ++i) {
            U16(static_cast<uint16_t>(s[i]));
        }
    }

  private:
    std::string& out_;
};

class Reader {
  public:
    explicit Reader(std::string_view in) : in_(in) {}
    bool Ok() const { return ok_; }
    size_t Left() const { return in_.size() - at_; }
    // Once a read runs past the end, ok_ stays false and every later read returns 0.
    uint8_t U8() {
        if (!ok_ || at_ >= in_.size()) {
            ok_ = false;
            return 0;
        }
        return static_cast<uint8_t>(in_[at_++]);
    }
    uint16_t U16() {
        // The low byte is read in its own statement because the order of two U8 calls in one
        // expression would be unspecified. U32 and U64 do the same.
        const uint16_t lo = U8();
        return static_cast<uint16_t>(lo | (U8() << 8));
    }
    uint32_t U32() {
        const uint32_t lo = U16();
        return lo | (static_cast<uint32_t>(U16()) << 16);
    }
    uint64_t U64() {
        const uint64_t lo = U32();
        return lo | (static_cast<uint64_t>(U32()) << 32);
    }
    std::u16string Text() {
        const size_t n = U16();
        // The length is checked against the bytes left before anything is allocated.
        if (!ok_ || Left() < n * 2) {
            ok_ = false;
            return {};
        }
        std::u16string s(n, u'\0');
        for (size_t i = 0; i < n; ++i) {
            s[i] = static_cast<char16_t>(U16());
        }
        return s;
    }

  private:
    std::string_view in_;
    size_t at_ = 0;
    bool ok_ = true;
};

constexpr uint8_t kFolderFlag = 1;
constexpr uint8_t kParentPathFlag = 2;
// kind, flags, key, parent key (or an empty path and more), name, old name, time, size
constexpr size_t kSmallestRecordBytes = 1 + 1 + 8 + 2 + 2 + 2 + 4 + 4;

}  // namespace

std::optional<std::string> EncodeFollowRequest(const FollowRequest& r) {
    // The drive must be a capital letter, which is what ParseFollowRequest accepts.
    if (!(r.drive >= u'A' && r.drive <= u'Z')) {
        return std::nullopt;
    }
    std::u16string text(kHeader);
    text += u"\nversion=" + ToDecimalUnsigned(r.version);
    text += u"\ndrive=";
    text += r.drive;
    text += u"\njournal=" + ToDecimalUnsigned(r.start.journal_id);
    text += u"\nusn=" + ToDecimal(r.start.next_usn);
    text += r.ignore.exclude_hidden ? u"\nhidden=1" : u"\nhidden=0";
    text += r.ignore.exclude_by_name ? u"\nbyname=1" : u"\nbyname=0";
    text += u"\nnames=" + r.ignore.exclude_names;
    // The zero unit ends the message.
    text.push_back(u'\0');
    // A limit of 1,024 bytes allows 512 units, the zero included. Names holding a newline or a
    // zero are refused because either would break the line structure.
    if (text.size() * 2 > kMaxFollowRequestBytes ||
        r.ignore.exclude_names.find_first_of(std::u16string_view(u"\n\0", 2)) !=
            std::u16string::npos) {
        return std::nullopt;
    }
    return RequestMessageBytes(text);
}

bool IsFollowRequest(std::string_view bytes) {
    // The header line is compared together with its newline, so a longer first word does not
    // match.
    const std::string head = RequestMessageBytes(std::u16string(kHeader) + u"\n");
    return bytes.substr(0, head.size()) == head;
}

FollowRequestParse ParseFollowRequest(std::string_view bytes) {
    FollowRequestParse out;
    const RequestLines message = ReadRequestLines(bytes, kMaxFollowRequestBytes);
    if (!message.error.empty()) {
        out.error = message.error;
        return out;
    }
    const std::vector<std::u16string>& lines = message.lines;
    // Exactly eight lines, with the header first, in the order EncodeFollowRequest writes them.
    if (lines.size() != 8 || lines[0] != kHeader) {
        out.error = u"the request is not a follow request";
        return out;
    }
    FollowRequest r;
    std::u16string_view v = lines[1];
    uint64_t n = 0;
    if (!TakeKey(v, u"version") || !ParseDigits(v, 9, &n)) {
        out.error = u"the request has no protocol version";
        return out;
    }
    // Any version other than this service's is refused, and the refusal names both versions.
    if (n != kFollowProtocolVersion) {
        out.error = u"the request's protocol version " + std::u16string(v) +
                    u" is not the service's (" + ToDecimalUnsigned(kFollowProtocolVersion) + u")";
        return out;
    }
    v = lines[2];
    if (!TakeKey(v, u"drive") || v.size() != 1 || !(v[0] >= u'A' && v[0] <= u'Z')) {
        out.error = u"the request's drive is not a capital letter";
        return out;
    }
    r.drive = v[0];
    v = lines[3];
    if (!TakeKey(v, u"journal") || !ParseDigits(v, 20, &r.start.journal_id)) {
        out.error = u"the request has no journal id";
        return out;
    }
    v = lines[4];
    // The position is not negative, or -1 (from the journal's start).
    bool usn_ok = TakeKey(v, u"usn");
    const bool negative = usn_ok && !v.empty() && v[0] == u'-';
    if (negative) {
        v.remove_prefix(1);
    }
    // "usn=-1" gives -1, "usn=-2" is refused, and "usn=42" gives 42. A value above INT64_MAX is
    // refused before it is cast.
    usn_ok = usn_ok && ParseDigits(v, 19, &n) && n <= INT64_MAX && (!negative || n == 1);
    if (!usn_ok) {
        out.error = u"the request's position is not a USN";
        return out;
    }
    r.start.next_usn = negative ? -1 : static_cast<int64_t>(n);
    v = lines[5];
    if (!TakeKey(v, u"hidden") || !ParseFlag(v, &r.ignore.exclude_hidden)) {
        out.error = u"the request's hidden-items flag is not 0 or 1";
        return out;
    }
    v = lines[6];
    if (!TakeKey(v, u"byname") || !ParseFlag(v, &r.ignore.exclude_by_name)) {
        out.error = u"the request's exclude-by-name flag is not 0 or 1";
        return out;
    }
    v = lines[7];
    if (!TakeKey(v, u"names")) {
        out.error = u"the request has no name patterns";
        return out;
    }
    // The rest of the line is taken as it is, empty included.
    r.ignore.exclude_names = std::u16string(v);
    out.request = std::move(r);
    return out;
}

std::string EncodeFollowingReply() {
    return "A";
}

std::vector<std::string> EncodeChangeReplies(std::span<const ChangeRecord> changes) {
    std::vector<std::string> out;
    // 2,500 records make three messages, of 1,024, 1,024 and 452 records.
    for (size_t first = 0; first < changes.size(); first += kMaxRecordsPerMessage) {
        const size_t count = std::min(kMaxRecordsPerMessage, changes.size() - first);
        std::string m = "C";
        Writer w(&m);
        w.U8(kChangeBatchFormat);
        w.U32(static_cast<uint32_t>(count));
        for (const ChangeRecord& c : changes.subspan(first, count)) {
            // A parent is written by path only when it has no key and the path is not empty.
            // Otherwise its key is written, even when the key is 0.
            const bool by_path = c.parent.key == 0 && !c.parent.path.empty();
            w.U8(static_cast<uint8_t>(c.kind));
            w.U8(static_cast<uint8_t>((c.is_folder ? kFolderFlag : 0) |
                                      (by_path ? kParentPathFlag : 0)));
            w.U64(c.key);
            if (by_path) {
                w.Text(c.parent.path);
            } else {
                w.U64(c.parent.key);
            }
            w.Text(c.name);
            w.Text(c.old_name);
            w.U32(c.time);
            // The size goes out as its 32-bit pattern and is cast back to SizeCode on reading.
            w.U32(static_cast<uint32_t>(c.size));
        }
        out.push_back(std::move(m));
    }
    return out;
}

std::string EncodeLossReply(SourceLoss why, std::u16string_view detail) {
    std::string m = "L";
    // The kind goes out as one raw byte, and ParseFollowReply accepts values up to kLastWireLoss.
    m.push_back(static_cast<char>(why));
    return m + Utf16ToUtf8(detail);
}

std::string EncodeFollowRefusal(std::u16string_view reason) {
    return "R" + Utf16ToUtf8(reason);
}

FollowReply ParseFollowReply(std::string_view m) {
    FollowReply out;
    if (m.empty()) {
        return out;
    }
    const std::string_view rest = m.substr(1);
    switch (m[0]) {
        case 'A':
            // 'A' followed by anything else is malformed.
            if (rest.empty()) {
                out.kind = FollowReplyKind::kFollowing;
            }
            break;
        case 'C': {
            Reader r(rest);
            // The smallest record takes 24 bytes (1+1+8+2+2+2+4+4, with an empty parent path as
            // the smallest parent), so 100 bytes after the count allow at most 4 records.
            const uint8_t format = r.U8();
            const uint32_t count = r.U32();
            // Every record takes some bytes: a count the message cannot hold is malformed
            // before anything is reserved for it.
            if (!r.Ok() || format != kChangeBatchFormat || count == 0 ||
                count > r.Left() / kSmallestRecordBytes) {
                break;
            }
            std::vector<ChangeRecord> changes(count);
            for (ChangeRecord& c : changes) {
                const uint8_t kind = r.U8();
                const uint8_t flags = r.U8();
                // A kind beyond kDelete or an unknown flag bit makes the whole message malformed.
                if (kind > static_cast<uint8_t>(ChangeKind::kDelete) ||
                    (flags & ~(kFolderFlag | kParentPathFlag)) != 0) {
                    return out;
                }
                c.kind = static_cast<ChangeKind>(kind);
                c.is_folder = (flags & kFolderFlag) != 0;
                c.key = r.U64();
                if (flags & kParentPathFlag) {
                    c.parent.path = r.Text();
                } else {
                    c.parent.key = r.U64();
                }
                c.name = r.Text();
                c.old_name = r.Text();
                c.time = r.U32();
                c.size = static_cast<SizeCode>(r.U32());
                if (!r.Ok()) {
                    return out;
                }
            }
            // Bytes left after the last record make the message malformed.
            if (r.Left() != 0) {
                break;
            }
            out.kind = FollowReplyKind::kChanges;
            out.changes = std::move(changes);
            break;
        }
        case 'L':
            // A loss message needs its kind byte, while its detail may be empty.
            if (!rest.empty() && static_cast<unsigned char>(rest[0]) <= kLastWireLoss) {
                out.kind = FollowReplyKind::kLost;
                out.loss = static_cast<SourceLoss>(rest[0]);
                out.text = Utf8ToUtf16(rest.substr(1));
            }
            break;
        case 'R':
            // Any text, empty included, counts as a refusal.
            out.kind = FollowReplyKind::kRefused;
            out.text = Utf8ToUtf16(rest);
            break;
        default:
            break;
    }
    return out;
}

}  // namespace kavo::live
