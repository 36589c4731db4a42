/*
 * Turns a build request into a UTF-16 text message and back, and builds and reads the service's
 * replies, each tagged by its first byte. EncodeBuildRequest refuses any folder text that
 * ParseBuildRequest would refuse, so a client never sends a request that fails on the folder
 * check. ParseBuildRequest checks five lines in a fixed order, each a key followed by its value,
 * and stops at the first fault with a reason for the refusal reply. ServiceBuildArguments turns an
 * accepted request into the build's arguments, and ParseReply leaves any reply it cannot read as
 * kMalformed.
 */
#include "indexer/build_request.h"

#include "base/text.h"

namespace kavo {

namespace {

constexpr std::u16string_view kHeader = u"kavo-build-request";

bool IsLetter(char16_t c) {
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

}  // namespace

// The checks run in order and the first failure is returned: "C:\data\" passes, "C:\data" fails on
// the trailing backslash, and "C:\a\\b\" fails on its empty component.
std::u16string CheckDatabaseFolderText(std::u16string_view f) {
    if (f.size() < 3 || !IsLetter(f[0]) || f[1] != u':' || f[2] != u'\\') {
        return u"the database folder is not an absolute folder on a drive";
    }
    if (f.back() != u'\\') {
        return u"the database folder does not end with a backslash";
    }
    if (f.size() > 248) {
        return u"the database folder is too long";
    }
    for (size_t i = 0; i < f.size(); ++i) {
        const char16_t c = f[i];
        if (c < 0x20 || c == 0x7F) {
            return u"the database folder holds a control character";
        }
        if (c == u'"') {
            return u"the database folder holds a quote";
        }
        // i > 1 lets the colon at index 1 of "X:" through; a colon anywhere after it is refused.
        if (i > 1 && std::u16string_view(u":*?<>|/").find(c) != std::u16string_view::npos) {
            return u"the database folder holds a character that a folder name cannot have";
        }
    }
    // Components between backslashes, after "X:\".
    size_t start = 3;
    // f ends in a backslash, so find always finds one and end is never npos: "C:\a\b\" gives the
    // parts "a" and "b", then start reaches 7, the size.
    while (start < f.size()) {
        const size_t end = f.find(u'\\', start);
        const std::u16string_view part = f.substr(start, end - start);
        if (part.empty() || part == u"." || part == u"..") {
            return u"the database folder has an empty, \".\" or \"..\" component";
        }
        if (part.back() == u' ' || part.back() == u'.') {
            return u"the database folder has a name ending in a space or a dot";
        }
        start = end + 1;
    }
    return u"";
}

std::optional<std::string> EncodeBuildRequest(const BuildRequest& r) {
    if (!CheckDatabaseFolderText(r.database_folder).empty()) {
        return std::nullopt;
    }
    // A drive of 0 stands for all drives and is sent as '*'; any other value must be a capital
    // letter.
    if (r.drive != 0 && !(r.drive >= u'A' && r.drive <= u'Z')) {
        return std::nullopt;
    }
    std::u16string text(kHeader);
    text += u"\nversion=" + ToDecimalUnsigned(r.version);
    text += u"\ndrive=";
    text += r.drive == 0 ? u'*' : r.drive;
    text += r.remote_drives ? u"\nremote=1" : u"\nremote=0";
    text += u"\ndbdir=" + r.database_folder;
    text.push_back(u'\0');
    // Each UTF-16 unit is two bytes, so text of 512 units including the zero fits exactly in 1,024
    // bytes and 513 units do not.
    if (text.size() * 2 > kMaxRequestBytes) {
        return std::nullopt;
    }
    return RequestMessageBytes(text);
}

RequestParse ParseBuildRequest(std::string_view bytes) {
    RequestParse out;
    const RequestLines message = ReadRequestLines(bytes, kMaxRequestBytes);
    if (!message.error.empty()) {
        out.error = message.error;
        return out;
    }
    const std::vector<std::u16string>& lines = message.lines;
    // Exactly five lines with the header first; anything else is not a build request.
    if (lines.size() != 5 || lines[0] != kHeader) {
        out.error = u"the request is not a build request";
        return out;
    }
    BuildRequest r;
    std::u16string_view v = lines[1];
    uint64_t version = 0;
    // After TakeKey, v holds the text after the key, which the later checks compare directly.
    if (!TakeKey(v, u"version") || !ParseDigits(v, 9, &version)) {
        out.error = u"the request has no protocol version";
        return out;
    }
    r.version = static_cast<uint32_t>(version);
    // The reason quotes the digits as sent, for example "the request's protocol version 2 is not
    // the service's (1)".
    if (r.version != kBuildProtocolVersion) {
        out.error = u"the request's protocol version " + std::u16string(v) +
                    u" is not the service's (" + ToDecimalUnsigned(kBuildProtocolVersion) + u")";
        return out;
    }
    v = lines[2];
    if (!TakeKey(v, u"drive") || v.size() != 1 ||
        !(v[0] == u'*' || (v[0] >= u'A' && v[0] <= u'Z'))) {
        out.error = u"the request's drive is not a capital letter or *";
        return out;
    }
    // '*' maps back to 0, the value EncodeBuildRequest writes as '*'.
    r.drive = v[0] == u'*' ? 0 : v[0];
    v = lines[3];
    if (!TakeKey(v, u"remote") || !(v == u"0" || v == u"1")) {
        out.error = u"the request's remote-drives flag is not 0 or 1";
        return out;
    }
    r.remote_drives = v == u"1";
    v = lines[4];
    if (!TakeKey(v, u"dbdir")) {
        out.error = u"the request has no database folder";
        return out;
    }
    // The same folder check as on encoding, so the service refuses with the same reason a client
    // would have got.
    const std::u16string problem = CheckDatabaseFolderText(v);
    if (!problem.empty()) {
        out.error = problem;
        return out;
    }
    r.database_folder = std::u16string(v);
    out.request = std::move(r);
    return out;
}

std::vector<std::u16string> ServiceBuildArguments(const BuildRequest& r) {
    std::vector<std::u16string> args = {u"build", u"--dbfolder", r.database_folder, u"--delegate"};
    if (r.drive != 0) {
        args.push_back(std::u16string(1, r.drive));
    }
    if (r.remote_drives) {
        args.push_back(u"--remoteDrives");
    }
    return args;
}

std::string EncodeOutputReply(std::string_view bytes) {
    return "O" + std::string(bytes);
}

std::string EncodeExitReply(uint32_t exit_code) {
    // Exit code 3 becomes "E3"; ParseReply reads it back only as decimal digits.
    return "E" + Utf16ToUtf8(ToDecimalUnsigned(exit_code));
}

std::string EncodeRefusalReply(std::u16string_view reason) {
    return "R" + Utf16ToUtf8(reason);
}

ReplyMessage ParseReply(std::string_view m) {
    ReplyMessage out;
    // An empty message has no kind byte and stays kMalformed.
    if (m.empty()) {
        return out;
    }
    const std::string_view rest = m.substr(1);
    switch (m[0]) {
        case 'O':
            // An 'O' message with no bytes after the kind byte stays kMalformed.
            if (!rest.empty()) {
                out.kind = ReplyKind::kOutput;
                out.output = std::string(rest);
            }
            break;
        case 'E':
            // At most ten digits, then a range test: 4294967295 is accepted, while 9999999999
            // passes the length test but exceeds 0xFFFFFFFF and stays kMalformed.
            if (!rest.empty() && rest.size() <= 10 &&
                rest.find_first_not_of("0123456789") == std::string_view::npos) {
                const uint64_t v = static_cast<uint64_t>(ParseLeadingInt64(Utf8ToUtf16(rest)));
                if (v <= 0xFFFFFFFFu) {
                    out.kind = ReplyKind::kExit;
                    out.exit_code = static_cast<uint32_t>(v);
                }
            }
            break;
        case 'R':
            // A refusal is accepted even with an empty reason.
            out.kind = ReplyKind::kRefused;
            out.refusal = Utf8ToUtf16(rest);
            break;
        default:
            break;
    }
    return out;
}

}  // namespace kavo
