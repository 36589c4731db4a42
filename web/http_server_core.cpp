/*
 * A single-threaded HTTP/1.x server core that turns the bytes of an abstract socket API into calls
 * of one request handler. Each Poll pass first steps every connection (file pieces, handler polls,
 * requests held back), then polls the listener and the connections, accepts, reads and writes, and
 * finally closes what is marked to close. Received bytes flow through ProcessReceived to
 * StartRequest, which finds and checks the head, answers errors, OPTIONS and login challenges
 * itself, and otherwise waits for the body before DispatchToHandler hands the request to the
 * handler. The handler writes through an HttpRequest view into the connection's send buffer, and
 * FinishRequest decides whether the connection stays open for the next request. Each Connection
 * holds its buffers and the state of one request at a time, while the core holds the limits, the
 * clocks and the digest nonces shared by all connections.
 */
#include "web/http_server_core.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>

#include "base/text.h"
#include "platform/md5.h"

namespace kavo::web {

using platform::kNoSocket;
using platform::SocketId;

namespace {

// The size of one receive; it is also the slack in the receive cap kMaxHead + kMaxBody +
// kReceivePiece, so that a whole head and body plus one more piece fit.
constexpr size_t kReceivePiece = 2048;
// The size of one read from a file being sent.
constexpr size_t kFilePiece = 8192;
// File pieces are read only while the send buffer holds at most this much, so a file is read as
// fast as the client takes it and is never loaded whole.
constexpr size_t kSendHighWater = 16384;
// A client that sends requests but does not read the replies stops being served, and
// stops being read from, here.
constexpr size_t kSendBacklogLimit = 64 * 1024;
// A pass waits at most this long while a reply is being made elsewhere.
constexpr int kPendingWaitMs = 5;
// At most 32 receives of 2048 bytes, 64 KB, from one connection in one pass, so a fast sender
// cannot starve the others.
constexpr size_t kReceivePiecesPerPass = 32;
constexpr size_t kAcceptsPerPass = 64;
// Requests one connection may begin in one pass, so that a client that pipelines many
// requests is served in turn with the others instead of before them.
constexpr int kRequestsPerPass = 1;
// The realm is named in the challenge and hashed into HA1; the two must agree, or no answer can
// ever match.
constexpr char kRealm[] = "Kavo";
// "**" matches across slashes and "$" anchors at the end, so any path ending in .cgi, .pl or .php,
// in any letter case, is refused with 501.
constexpr char kScriptPattern[] = "**.cgi$|**.pl$|**.php$";

// Only ASCII letters change, so the bytes of UTF-8 sequences pass through untouched.
char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (AsciiLower(a[i]) != AsciiLower(b[i])) {
            return false;
        }
    }
    return true;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsNoCase(s.substr(0, prefix.size()), prefix);
}

// Callers treat any negative result as "not a hex digit".
int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Steady seconds cannot jump with the wall clock; they time idle and head timeouts and the
// listener's rest.
int64_t SteadySeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(steady_clock::now().time_since_epoch()).count();
}

// Wall seconds are used where real dates count: nonce ages and the Date header.
int64_t WallSeconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
    // January and February count as months 13 and 14 of the year before, so the leap day falls at
    // the end of the counted year; for 1970-01-01 this gives y=1969, era=4, yoe=369, doy=306,
    // doe=135080, and 4 * 146097 + 135080 - 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// ParseHttpDate compares with strcmp, so only these exact three-letter spellings are accepted.
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
// The list starts with Thursday because day 0, 1970-01-01, was a Thursday.
constexpr const char* kWeekdays[] = {"Thu", "Fri", "Sat", "Sun", "Mon", "Tue", "Wed"};

// Recognised methods go on to the later checks; any other name becomes 501 if it is a valid token
// and 400 if not.
bool IsMethod(std::string_view m) {
    static constexpr std::string_view kMethods[] = {
        "GET", "POST", "HEAD", "CONNECT", "PUT", "DELETE", "OPTIONS", "PROPFIND", "MKCOL"};
    return std::find(std::begin(kMethods), std::end(kMethods), m) != std::end(kMethods);
}

// The methods this server serves: reading pages, searches and files.
bool IsServedMethod(std::string_view m) {
    return m == "GET" || m == "HEAD" || m == "POST";
}

// A method name as HTTP spells one: letters, digits and a few marks.
bool IsToken(std::string_view m) {
    if (m.empty()) {
        return false;
    }
    for (const char c : m) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                        (c >= '0' && c <= '9') || std::strchr("!#$%&'*+-.^_`|~", c) != nullptr;
        // When c is 0, strchr finds the terminating zero of its set and returns non-null, so the
        // explicit check is what refuses a NUL byte.
        if (!ok || c == 0) {
            return false;
        }
    }
    return true;
}

// Whether an If-None-Match value names `tag`: "*", or a list of tags of which one equals
// it, a weak one ("W/" before it) too, since the tag says nothing finer than a weak one.
bool NoneMatchHolds(std::string_view value, std::string_view tag) {
    size_t p = 0;
    while (p < value.size()) {
        // Blanks and commas between list entries are skipped.
        while (p < value.size() && (value[p] == ' ' || value[p] == '\t' || value[p] == ',')) {
            ++p;
        }
        if (p >= value.size()) {
            break;
        }
        if (value[p] == '*') {
            return true;
        }
        // A weak tag compares as its strong form: W/"5f.10" holds against the tag "5f.10" with its
        // quotes.
        if (value.substr(p, 2) == "W/" || value.substr(p, 2) == "w/") {
            p += 2;
        }
        size_t end;
        // A quoted tag ends at its closing quote and keeps both quotes, matching the quoted form
        // of the tag built in SendFile; an unclosed quote runs to the end of the value.
        if (p < value.size() && value[p] == '"') {
            end = value.find('"', p + 1);
            end = end == std::string_view::npos ? value.size() : end + 1;
        } else {
            end = value.find(',', p);
            end = end == std::string_view::npos ? value.size() : end;
        }
        std::string_view one = value.substr(p, end - p);
        while (!one.empty() && (one.back() == ' ' || one.back() == '\t')) {
            one.remove_suffix(1);
        }
        // Example: for the value W/"a.1", "5f.10" and the tag "5f.10", the first entry fails and
        // the second matches.
        if (EqualsNoCase(one, tag)) {
            return true;
        }
        p = end;
    }
    return false;
}

// File types that a browser would run as a page of this server's origin: sent as
// downloads, never shown in place.
bool IsActiveContent(std::string_view type) {
    return type == "text/html" || type == "image/svg+xml" || type == "text/xml" ||
           type == "application/xml" || type == "application/x-javascript" ||
           type == "application/x-shockwave-flash";
}

// "host:port" as CONNECT names its target.
bool IsHostPort(std::string_view uri) {
    // The port is the digits after the last colon, which must not be empty and may not follow a
    // slash: "host:443" passes, "a/b:1" and ":443" fail.
    const size_t colon = uri.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == uri.size()) {
        return false;
    }
    for (size_t i = colon + 1; i < uri.size(); ++i) {
        if (uri[i] < '0' || uri[i] > '9') {
            return false;
        }
    }
    return uri.find('/') == std::string_view::npos;
}

// Percent-encodes what may not stand in a Location header.
std::string EncodeLocation(std::string_view path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || std::strchr("/:@!$&'()*+,;=-._~", c);
        // strchr finds the terminating zero when c is 0, so this check is what sends a NUL byte as
        // %00.
        if (plain && c != 0) {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// A decimal 64-bit value with optional white space and sign; advances `p`.
std::optional<int64_t> ParseDecimal(std::string_view s, size_t& p) {
    // Leading blanks and a sign are accepted here; StartRequest checks for digits only before it
    // calls this.
    while (p < s.size() && (s[p] == ' ' || s[p] == '\t'))
        ++p;
    bool negative = false;
    if (p < s.size() && (s[p] == '-' || s[p] == '+')) {
        negative = s[p] == '-';
        ++p;
    }
    const size_t start = p;
    uint64_t v = 0;
    while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
        v = v * 10 + static_cast<uint64_t>(s[p] - '0');
        if (v > static_cast<uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        ++p;
    }
    // No digits after the blanks and sign means no number; p is then left after them.
    if (p == start) {
        return std::nullopt;
    }
    return negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
}

}  // namespace

// ---- helpers ----------------------------------------------------------------------------

namespace http {

// A percent sign is decoded only when two hex digits follow, so "%zz" and a trailing "%4" stay as
// typed; for a query value "a%2Fb+c" becomes "a/b c", while a path is decoded with plus_is_space
// false and keeps its plus.
std::string UrlDecode(std::string_view s, bool plus_is_space) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2])));
            i += 2;
        } else if (plus_is_space && s[i] == '+') {
            out.push_back(' ');
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// After each slash or backslash, further separators and ".." pairs are skipped, not resolved
// against the folder before them: "/a//../b" becomes "/a/b" and "/../x" becomes "/x", so the path
// can never climb above its start.
std::string CollapsePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    size_t i = 0;
    while (i < path.size()) {
        const char c = path[i++];
        out.push_back(c);
        if (c != '/' && c != '\\') {
            continue;
        }
        while (i < path.size()) {
            if (path[i] == '/' || path[i] == '\\') {
                ++i;
            } else if (path[i] == '.' && i + 1 < path.size() && path[i + 1] == '.') {
                i += 2;
            } else {
                break;
            }
        }
    }
    return out;
}

// Returns the length of the head including its blank line, 0 while no blank line has arrived, or
// -1 for any ASCII control byte other than CR and LF, tab included; bytes from 128 up pass. For
// "GET / HTTP/1.1\r\n\r\n" the first LF is at index 15, CR LF follows, and 18 is returned.
ptrdiff_t HeadLength(std::string_view buffer) {
    for (size_t i = 0; i < buffer.size(); ++i) {
        const auto c = static_cast<unsigned char>(buffer[i]);
        if (c < 128 && c != '\r' && c != '\n' && (c < 0x20 || c == 0x7F)) {
            return -1;
        }
        // A blank line is LF LF or LF CR LF; bytes after the head are not looked at.
        if (c == '\n') {
            if (i + 1 < buffer.size() && buffer[i + 1] == '\n') {
                return static_cast<ptrdiff_t>(i + 2);
            }
            if (i + 2 < buffer.size() && buffer[i + 1] == '\r' && buffer[i + 2] == '\n') {
                return static_cast<ptrdiff_t>(i + 3);
            }
        }
    }
    return 0;
}

namespace {

// Length of the prefix of `text` that `pattern` (one alternative) matches; -1 for none.
ptrdiff_t MatchOne(std::string_view pattern, std::string_view text) {
    size_t j = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char p = pattern[i];
        // "$" succeeds only when all of the text has been used.
        if (p == '$') {
            return j == text.size() ? static_cast<ptrdiff_t>(j) : -1;
        }
        // "?" takes any one byte, a slash included.
        if (p == '?') {
            if (j == text.size())
                return -1;
            ++j;
            continue;
        }
        if (p == '*') {
            // A single star stops at the next slash and so stays within one path part, while "**"
            // may take the rest of the text.
            const bool any = i + 1 < pattern.size() && pattern[i + 1] == '*';
            const std::string_view rest_pattern = pattern.substr(i + (any ? 2 : 1));
            size_t span = text.size() - j;
            if (!any) {
                const size_t slash = text.find('/', j);
                span = (slash == std::string_view::npos ? text.size() : slash) - j;
            }
            // Longest first, as a greedy star.
            for (size_t take = span + 1; take-- > 0;) {
                // Each length the star could take is tried from the longest down, recursing on the
                // rest of the pattern; the first that fits wins.
                const ptrdiff_t r = MatchOne(rest_pattern, text.substr(j + take));
                if (r >= 0) {
                    return static_cast<ptrdiff_t>(j + take) + r;
                }
            }
            return -1;
        }
        // Literal bytes compare ASCII case-insensitively.
        if (j == text.size() || AsciiLower(p) != AsciiLower(text[j])) {
            return -1;
        }
        ++j;
    }
    // Returns how much of the text was matched; the text may go on past it.
    return static_cast<ptrdiff_t>(j);
}

}  // namespace

// Alternatives are split at "|"; since MatchOne accepts any matched prefix, an alternative without
// a closing "$" matches every text that begins with it.
bool MatchPattern(std::string_view pattern, std::string_view text) {
    size_t start = 0;
    while (true) {
        const size_t bar = pattern.find('|', start);
        const std::string_view alt = pattern.substr(
            start, bar == std::string_view::npos ? std::string_view::npos : bar - start);
        if (MatchOne(alt, text) >= 0) {
            return true;
        }
        if (bar == std::string_view::npos) {
            return false;
        }
        start = bar + 1;
    }
}

// The first ending in table order that matches case-insensitively decides the type.
std::string_view ContentType(std::string_view name) {
    struct Entry {
        std::string_view ending;
        std::string_view type;
    };
    static constexpr Entry kTypes[] = {
        {".html", "text/html"},
        {".htm", "text/html"},
        {".shtm", "text/html"},
        {".shtml", "text/html"},
        {".css", "text/css"},
        {".js", "application/x-javascript"},
        {".ico", "image/x-icon"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".txt", "text/plain"},
        {".torrent", "application/x-bittorrent"},
        {".wav", "audio/x-wav"},
        {".mp3", "audio/x-mp3"},
        {".mid", "audio/mid"},
        {".m3u", "audio/x-mpegurl"},
        {".ogg", "application/ogg"},
        {".ram", "audio/x-pn-realaudio"},
        {".xml", "text/xml"},
        {".json", "application/json"},
        {".xslt", "application/xml"},
        {".xsl", "application/xml"},
        {".ra", "audio/x-pn-realaudio"},
        {".doc", "application/msword"},
        {".exe", "application/octet-stream"},
        {".zip", "application/x-zip-compressed"},
        {".xls", "application/excel"},
        {".tgz", "application/x-tar-gz"},
        {".tar", "application/x-tar"},
        {".gz", "application/x-gunzip"},
        {".arj", "application/x-arj-compressed"},
        {".rar", "application/x-rar-compressed"},
        {".rtf", "application/rtf"},
        {".pdf", "application/pdf"},
        {".swf", "application/x-shockwave-flash"},
        {".mpg", "video/mpeg"},
        {".webm", "video/webm"},
        {".mpeg", "video/mpeg"},
        {".mov", "video/quicktime"},
        {".mp4", "video/mp4"},
        {".m4v", "video/x-m4v"},
        {".asf", "video/x-ms-asf"},
        {".avi", "video/x-msvideo"},
        {".bmp", "image/bmp"},
        {".ttf", "application/x-font-ttf"},
        {".wmv", "video/x-ms-wmv"},
        {".mkv", "video/x-matroska"},
    };
    for (const Entry& e : kTypes) {
        if (name.size() >= e.ending.size() &&
            EqualsNoCase(name.substr(name.size() - e.ending.size()), e.ending)) {
            return e.type;
        }
    }
    // A name without a known ending is sent as plain text.
    return "text/plain";
}

std::string_view ReasonPhrase(int code) {
    switch (code) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 204:
            return "No Content";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 304:
            return "Not Modified";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Requested Range Not Satisfiable";
        case 431:
            return "Request Header Fields Too Large";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // A code not listed still gets a phrase.
            return "Server Error";
    }
}

// t counts seconds since 1970; for t = 0 this gives days 0, z = 719468, era 4, doe 135080, yoe
// 369, doy 306, mp 10, so day 1, month 1, year 1970 and weekday 0: "Thu, 01 Jan 1970 00:00:00
// GMT".
std::string HttpDate(int64_t t) {
    int64_t days = t / 86400;
    int64_t secs = t % 86400;
    // Division rounds toward zero, so a negative time is moved to the day before with a
    // non-negative second of the day.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Civil date from days (inverse of DaysFromCivil).
    const int64_t z = days + 719468;
    // The reverse of DaysFromCivil, using the same 400-year era of 146097 days and March-based
    // years.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
    // The remainder is made non-negative for days before 1970.
    const int64_t wd = ((days % 7) + 7) % 7;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02u %s %04lld %02d:%02d:%02d GMT", kWeekdays[wd], d,
                  kMonths[m - 1], static_cast<long long>(y), static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

// Accepts "06/Nov/1994 08:49:37", "06 Nov 1994 08:49:37", "Sun, 06 Nov 1994 08:49:37 GMT" and
// "06-Nov-1994 08:49:37", giving seconds since 1970; any text after the seconds is ignored.
std::optional<int64_t> ParseHttpDate(std::string_view text) {
    // Only the first 100 characters are read.
    const std::string s(text.substr(0, 100));
    int day = 0, year = 0, hour = 0, minute = 0, second = 0;
    char month[4] = {};
    const bool parsed = std::sscanf(s.c_str(), "%d/%3s/%d %d:%d:%d", &day, month, &year, &hour,
                                    &minute, &second) == 6 ||
                        std::sscanf(s.c_str(), "%d %3s %d %d:%d:%d", &day, month, &year, &hour,
                                    &minute, &second) == 6 ||
                        std::sscanf(s.c_str(), "%*3s, %d %3s %d %d:%d:%d", &day, month, &year,
                                    &hour, &minute, &second) == 6 ||
                        std::sscanf(s.c_str(), "%d-%3s-%d %d:%d:%d", &day, month, &year, &hour,
                                    &minute, &second) == 6;
    // Years up to and including 1970 are refused, as are days outside 1 to 31; the day is not
    // checked against its month.
    if (!parsed || year <= 1970 || year > 9999 || day < 1 || day > 31) {
        return std::nullopt;
    }
    for (unsigned m = 0; m < 12; ++m) {
        if (std::strcmp(month, kMonths[m]) == 0) {
            return DaysFromCivil(year, m + 1, static_cast<unsigned>(day)) * 86400 +
                   static_cast<int64_t>(hour) * 3600 + static_cast<int64_t>(minute) * 60 + second;
        }
    }
    return std::nullopt;
}

// Every byte of the shorter length is compared and the differences are ORed, with no early return,
// so the time taken depends on the lengths and not on where the strings first differ; case is
// ignored because hex digests may be written in either case.
bool ConstantTimeEqualsIgnoreCase(std::string_view a, std::string_view b) {
    unsigned diff = a.size() == b.size() ? 0 : 1;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        diff |= static_cast<unsigned char>(AsciiLower(a[i])) ^
                static_cast<unsigned char>(AsciiLower(b[i]));
    }
    return diff == 0;
}

}  // namespace http

// ---- connection and request state --------------------------------------------------------

struct RequestState {
    // One RequestState belongs to each connection and is reset whole by StartRequest and
    // FinishRequest.
    bool active = false;  // a head has been taken from the receive buffer
    std::string method;
    std::string uri;
    std::string raw_target;
    std::string version;
    // Empty when the target ends in "?", absent when it has no "?"; LookUpVariable is used only
    // when it is present.
    std::optional<std::string> query;
    // Headers are kept in the order received, duplicates included, so StartRequest can compare
    // repeated Content-Length values.
    std::vector<std::pair<std::string, std::string>> headers;
    int status = 0;          // 0 until a status line was written
    bool head_open = false;  // status line written, empty line not yet
    // Set once SendBody has closed the head with Transfer-Encoding: chunked; the final zero chunk
    // is written when the request ends.
    bool chunked = false;
    std::string body;
    // Bytes of body still to come; the kReceive event lowers it as the handler consumes parts.
    int64_t content_length = 0;
    enum class Endpoint { kNone, kFile, kHandler } endpoint = Endpoint::kNone;
    bool answered = false;  // by the handler or a file: the keep-alive rule applies
    // Owned by the request while a file is sent; PollStep reads it piece by piece.
    std::unique_ptr<platform::FileStream> file;
    uint64_t file_remaining = 0;
    bool pending = false;  // the handler makes the reply elsewhere (kHandlerPending)
    int parse_error = 0;   // the reply for an invalid head when not 400
};

// One per accepted socket, owned through connections_; only one request is in progress, and
// pipelined requests wait in recv.
struct Connection {
    SocketId socket = kNoSocket;
    // The "host:port" text that Accept gave; PeerHost cuts it at the last colon.
    std::string peer;
    // Received bytes not yet taken as a head or body.
    std::string recv;
    // Bytes queued by Write and trimmed as WriteTo sends them.
    std::string send;
    // Monotonic seconds of the last successful read or write, checked against the idle timeout.
    int64_t last_io = 0;
    // When the head (and body) of the awaited request began to be awaited; -1 for a
    // kept-alive connection that has not begun its next request.
    int64_t request_started = -1;
    uint64_t id = 0;
    bool read_closed = false;  // the peer has sent all it will send (half-close or end)
    // Closed at the end of the current pass, whatever is still queued.
    bool close_now = false;
    // Closed once the send buffer is empty; no further request is started.
    bool close_when_sent = false;
    // Requests begun this pass, reset at the start of each Poll and checked against
    // kRequestsPerPass.
    int requests_this_pass = 0;
    bool held_back = false;  // a received request waits for the next pass
    RequestState req;
};

// ---- the handler's view ------------------------------------------------------------------

const std::string& HttpRequest::Method() const {
    return c_.req.method;
}
const std::string& HttpRequest::Uri() const {
    return c_.req.uri;
}
const std::string& HttpRequest::RawTarget() const {
    return c_.req.raw_target;
}
const std::string& HttpRequest::Version() const {
    return c_.req.version;
}
const std::optional<std::string>& HttpRequest::QueryString() const {
    return c_.req.query;
}
// The first header whose name matches, case-insensitively, or null when there is none.
const std::string* HttpRequest::Header(std::string_view name) const {
    for (const auto& [n, v] : c_.req.headers) {
        if (EqualsNoCase(n, name)) {
            return &v;
        }
    }
    return nullptr;
}
const std::string& HttpRequest::Body() const {
    return c_.req.body;
}
const std::string& HttpRequest::UserData() const {
    return core_.user_data_;
}
const std::string& HttpRequest::Peer() const {
    return c_.peer;
}
std::string HttpRequest::PeerHost() const {
    const size_t colon = c_.peer.rfind(':');
    return colon == std::string::npos ? c_.peer : c_.peer.substr(0, colon);
}
uint64_t HttpRequest::ConnectionId() const {
    return c_.id;
}

namespace {

// Scans the &-separated pairs for the first whose name matches case-insensitively and URL-decodes
// its value with plus as space; a pair without "=" is skipped. For "q=a+b&Q=c" and name "q" the
// value is "a b" and 3 is returned; a value over max_bytes is cut to max_bytes and
// kVariableTooLong returned.
int LookUpVariable(std::string_view data,
                   std::string_view name,
                   std::string* out,
                   size_t max_bytes) {
    size_t p = 0;
    // Using <= lets the last pair be read when no "&" follows; after it p becomes size + 1 and the
    // loop ends.
    while (p <= data.size()) {
        size_t amp = data.find('&', p);
        if (amp == std::string_view::npos) {
            amp = data.size();
        }
        const std::string_view pair = data.substr(p, amp - p);
        const size_t eq = pair.find('=');
        if (eq != std::string_view::npos && EqualsNoCase(pair.substr(0, eq), name)) {
            std::string value = http::UrlDecode(pair.substr(eq + 1), true);
            if (value.size() > max_bytes) {
                value.resize(max_bytes);
                *out = std::move(value);
                return kVariableTooLong;
            }
            *out = std::move(value);
            return static_cast<int>(out->size());
        }
        p = amp + 1;
    }
    return kVariableMissing;
}

}  // namespace

// The query string is searched first, and the body of a POST only when the name is missing there,
// so a query value wins over a form field of the same name.
int HttpRequest::Variable(std::string_view name, std::string* out, size_t max_bytes) const {
    out->clear();
    if (c_.req.query) {
        const int r = LookUpVariable(*c_.req.query, name, out, max_bytes);
        if (r != kVariableMissing) {
            return r;
        }
    }
    // Only a form sends its fields in the body; the body of any other request is no part of
    // what it asks.
    if (c_.req.method != "POST") {
        return kVariableMissing;
    }
    return LookUpVariable(c_.req.body, name, out, max_bytes);
}

void HttpRequest::SendHeader(std::string_view name, std::string_view value) {
    RequestState& r = c_.req;
    // The first header of a reply writes a 200 status line before it.
    if (r.status == 0) {
        r.status = 200;
        r.head_open = true;
        core_.Write(c_, "HTTP/1.1 200 OK\r\n");
    }
    // Once the head is closed, by a body or by an error or file reply, further headers are
    // dropped.
    if (!r.head_open) {
        return;
    }
    std::string line;
    line.append(name).append(": ").append(value).append("\r\n");
    core_.Write(c_, line);
}

// The first call closes the head with Transfer-Encoding: chunked and every call adds one chunk
// whose size line is hex: 10 bytes go out as "A\r\n", the data, "\r\n".
void HttpRequest::SendBody(std::string_view data) {
    RequestState& r = c_.req;
    if (!r.chunked) {
        // A reply already finished by ErrorReply, SendFile or a challenge gets no body from here.
        if (r.status != 0 && !r.head_open) {
            return;  // another reply was made already
        }
        SendHeader("Transfer-Encoding", "chunked");
        core_.Write(c_, "\r\n");
        r.head_open = false;
        r.chunked = true;
    }
    // A HEAD reply gets the head only, and empty data is skipped because a zero-size chunk would
    // end the body early.
    if (r.method == "HEAD" || data.empty()) {
        return;  // an empty chunk would end the body
    }
    char size[24];
    std::snprintf(size, sizeof size, "%llX\r\n", static_cast<unsigned long long>(data.size()));
    std::string chunk(size);
    chunk.append(data).append("\r\n");
    core_.Write(c_, chunk);
}

void HttpRequest::SendFile(std::string_view utf8_path) {
    core_.SendFile(c_, utf8_path);
}

void HttpRequest::SendError(int code) {
    core_.ErrorReply(c_, code);
}

// ---- the core ----------------------------------------------------------------------------

HttpServerCore::HttpServerCore(platform::ISocketApi& sockets,
                               RequestHandler handler,
                               std::string user_data)
    : sockets_(sockets),
      handler_(std::move(handler)),
      user_data_(std::move(user_data)),
      monotonic_(SteadySeconds),
      wall_(WallSeconds) {}

// Every open connection reports kClose to the handler before its socket closes, as Poll does, so
// the handler can drop what it holds for it.
HttpServerCore::~HttpServerCore() {
    for (auto& c : connections_) {
        if (handler_) {
            HttpRequest view(*this, *c);
            handler_(view, HttpEvent::kClose);
        }
        sockets_.Close(c->socket);
    }
    connections_.clear();
    if (listener_ != kNoSocket) {
        sockets_.Close(listener_);
    }
}

// The spec is "port" or "host:port", with the host a dotted IPv4 address or a name to resolve; an
// empty string is returned on success, the error text otherwise. The old listener is closed first,
// so a failed call leaves none.
std::string HttpServerCore::SetListeningAddress(std::string_view spec) {
    const std::string kError = "Cannot bind to port";
    if (listener_ != kNoSocket) {
        sockets_.Close(listener_);
        listener_ = kNoSocket;
    }
    uint32_t address = 0;
    std::string_view port_text = spec;
    const size_t colon = spec.rfind(':');
    if (colon != std::string_view::npos) {
        const std::string host(spec.substr(0, colon));
        port_text = spec.substr(colon + 1);
        unsigned a = 0, b = 0, c = 0, d = 0;
        int used = 0;
        if (std::sscanf(host.c_str(), "%u.%u.%u.%u%n", &a, &b, &c, &d, &used) == 4 &&
            used == static_cast<int>(host.size()) && a < 256 && b < 256 && c < 256 && d < 256) {
            address = (a << 24) | (b << 16) | (c << 8) | d;
        } else if (host.empty()) {
            return kError;
        } else if (const auto resolved = sockets_.ResolveHost(host)) {
            address = *resolved;
        } else {
            return kError;
        }
    }
    if (port_text.empty() || port_text.size() > 5) {
        return kError;
    }
    unsigned port = 0;
    for (const char ch : port_text) {
        if (ch < '0' || ch > '9') {
            return kError;
        }
        port = port * 10 + static_cast<unsigned>(ch - '0');
    }
    // Ports from 0 to 65534 are accepted; port 0 is passed to Listen as given.
    if (port >= 65535) {
        return kError;
    }
    listener_ = sockets_.Listen(address, static_cast<uint16_t>(port));
    return listener_ == kNoSocket ? kError : std::string();
}

// 0 while nothing is listening.
uint16_t HttpServerCore::ListeningPort() const {
    return listener_ == kNoSocket ? 0 : sockets_.LocalPort(listener_);
}

// With an empty user name Authorised lets every request through.
void HttpServerCore::SetCredentials(std::string user_name, std::string password) {
    user_name_ = std::move(user_name);
    password_ = std::move(password);
}

// monotonic drives timeouts and the listener's rest; wall drives nonce ages and dates.
void HttpServerCore::SetClocks(std::function<int64_t()> monotonic, std::function<int64_t()> wall) {
    monotonic_ = std::move(monotonic);
    wall_ = std::move(wall);
}

size_t HttpServerCore::ConnectionCount() const {
    return connections_.size();
}

// Only queues the bytes; WriteTo sends them when the socket is writable.
void HttpServerCore::Write(Connection& c, std::string_view data) {
    c.send.append(data);
}

void HttpServerCore::SetLimits(const HttpLimits& limits) {
    limits_ = limits;
    // At most kMaxPollSockets - 1 connections, so the listener and every connection fit in one
    // poll list.
    limits_.max_connections =
        std::clamp<size_t>(limits_.max_connections, 1, platform::kMaxPollSockets - 1);
}

void HttpServerCore::Poll(int wait_ms) {
    const int64_t now = monotonic_();
    // Recomputed each pass; ReadFrom adds what it receives, so the budget checks later in the pass
    // see the new data.
    buffered_ = 0;
    for (const auto& c : connections_) {
        buffered_ += c->recv.size() + c->send.size();
    }
    for (auto& c : connections_) {
        if (c->close_now) {
            continue;
        }
        c->requests_this_pass = 0;
        const bool held_back = c->held_back;
        c->held_back = false;
        // PollStep runs before the socket poll so that file pieces and handler replies made now
        // can go out in this pass.
        PollStep(*c);
        // Only a request held back last pass is waiting here; a partial head waits for data.
        if (held_back && !c->req.active) {
            // A request held back last pass gets no new data to start it, so it is started here.
            ProcessReceived(*c);
        }
        // Both limits are in the same seconds as monotonic_; request_started is -1 while no
        // request is awaited, which leaves the head timer off.
        if (now - c->last_io > limits_.idle_timeout_s ||
            (c->request_started >= 0 && now - c->request_started > limits_.head_timeout_s)) {
            c->close_now = true;
        }
    }

    poll_entries_.clear();
    poll_owners_.clear();
    // After repeated failed accepts the listener is left out of the poll until
    // listener_rests_until_.
    if (listener_ != kNoSocket && now >= listener_rests_until_) {
        poll_entries_.push_back({listener_, true, false, false, false});
        poll_owners_.push_back(nullptr);
    }
    for (auto& c : connections_) {
        if (c->close_now || poll_entries_.size() >= platform::kMaxPollSockets) {
            continue;
        }
        platform::PollEntry e;
        e.socket = c->socket;
        // A full receive buffer waits for its request to finish before more is read; so does
        // a client that leaves its replies unread, and, while the buffers of all connections
        // together are over budget, every connection holding part of a request.
        e.want_read = !c->close_when_sent && !c->read_closed &&
                      c->recv.size() < kMaxHead + static_cast<size_t>(kMaxBody) + kReceivePiece &&
                      c->send.size() <= kSendBacklogLimit &&
                      (buffered_ <= limits_.buffer_budget || c->recv.empty());
        // Write interest whenever anything is queued.
        e.want_write = !c->send.empty();
        poll_entries_.push_back(e);
        poll_owners_.push_back(c.get());
    }
    // A connection to close or a request held back makes the poll return at once, and a reply made
    // elsewhere keeps the wait at 5 ms or less so kPoll is asked often.
    const bool no_wait = std::any_of(connections_.begin(), connections_.end(),
                                     [](const auto& c) { return c->close_now || c->held_back; });
    const bool awaiting = std::any_of(connections_.begin(), connections_.end(),
                                      [](const auto& c) { return c->req.pending; });
    const int wait = no_wait ? 0 : awaiting ? std::min(wait_ms, kPendingWaitMs) : wait_ms;
    if (sockets_.Poll(poll_entries_, wait) > 0) {
        for (size_t i = 0; i < poll_entries_.size(); ++i) {
            const platform::PollEntry& e = poll_entries_[i];
            Connection* c = poll_owners_[i];
            // The listener's entry has no owner, and AcceptWaiting runs before any connection's
            // entry is handled, so a connection it evicts is skipped below.
            if (c == nullptr) {
                if (e.readable) {
                    AcceptWaiting();
                }
                continue;
            }
            if (e.readable && !c->close_now) {
                ReadFrom(*c);
            }
            if (e.writable && !c->close_now) {
                WriteTo(*c);
            }
        }
    }

    for (auto it = connections_.begin(); it != connections_.end();) {
        Connection& c = **it;
        // A peer that has sent all it will send is closed once its requests are answered.
        const bool drained = c.read_closed && !c.req.active && !c.held_back && c.send.empty();
        // kClose goes to the handler before the socket closes; erase returns the next element, so
        // the loop goes on safely from there.
        if (c.close_now || (c.close_when_sent && c.send.empty()) || drained) {
            if (handler_) {
                HttpRequest view(*this, c);
                handler_(view, HttpEvent::kClose);
            }
            sockets_.Close(c.socket);
            it = connections_.erase(it);
        } else {
            ++it;
        }
    }
}

// Chooses a connection not already closing: one without an active request is preferred, and within
// the same kind the one with the oldest last_io. With idle A (last_io 10) and busy B (last_io 5),
// A is chosen.
void HttpServerCore::EvictLongestIdle() {
    Connection* victim = nullptr;
    for (auto& c : connections_) {
        if (c->close_now) {
            continue;
        }
        // Connections in the middle of a reply are spared while idle ones exist.
        const bool busy = c->req.active;
        const bool victim_busy = victim && victim->req.active;
        if (!victim || (victim_busy && !busy) ||
            (victim_busy == busy && c->last_io < victim->last_io)) {
            victim = c.get();
        }
    }
    if (victim) {
        victim->close_now = true;
    }
}

void HttpServerCore::AcceptWaiting() {
    // open counts the connections not already closing, taken again before each accept.
    for (size_t n = 0; n < kAcceptsPerPass; ++n) {
        const size_t open = static_cast<size_t>(std::count_if(
            connections_.begin(), connections_.end(), [](const auto& c) { return !c->close_now; }));
        std::string peer;
        const SocketId s = sockets_.Accept(listener_, &peer);
        if (s == kNoSocket) {
            // Only a failure on the first accept of a pass counts; after three such passes in a
            // row the listener rests one second of monotonic time.
            if (n == 0 && ++accept_misses_ >= 3) {
                accept_misses_ = 0;
                listener_rests_until_ = monotonic_() + 1;
                // A full table may be what keeps the system from accepting.
                if (open >= limits_.max_connections) {
                    EvictLongestIdle();
                }
            }
            return;
        }
        accept_misses_ = 0;
        // A new connection over the limit evicts one, so the number of open connections stays at
        // the limit.
        if (open >= limits_.max_connections) {
            EvictLongestIdle();
        }
        auto c = std::make_unique<Connection>();
        c->socket = s;
        c->peer = std::move(peer);
        c->last_io = monotonic_();
        // The head timer starts at accept, so a client that connects and sends nothing is closed
        // after the head timeout.
        c->request_started = c->last_io;
        c->id = next_connection_id_++;
        connections_.push_back(std::move(c));
    }
}

void HttpServerCore::ReadFrom(Connection& c) {
    char piece[kReceivePiece];
    for (size_t n = 0; n < kReceivePiecesPerPass && !c.close_now; ++n) {
        // Reading stops once recv holds a whole head and body plus one piece, or while the buffers
        // are over budget and this connection already holds data.
        if (c.recv.size() >= kMaxHead + static_cast<size_t>(kMaxBody) + kReceivePiece ||
            (buffered_ > limits_.buffer_budget && !c.recv.empty())) {
            return;
        }
        const platform::SocketIo io = sockets_.Receive(c.socket, piece, sizeof piece);
        if (io.would_block) {
            return;
        }
        if (io.failed) {
            c.close_now = true;
            return;
        }
        // Zero bytes means the peer will send no more.
        if (io.bytes <= 0) {
            // The peer sends no more, but may still read: what it asked for is answered
            // first (a request cut short by the end is dropped).
            c.read_closed = true;
            // No more bytes can arrive, so the head timer stops.
            c.request_started = -1;
            const RequestState& r = c.req;
            // A handler request still waiting for body bytes can never be answered, so the
            // connection closes now.
            if (r.active && r.endpoint == RequestState::Endpoint::kHandler && !r.pending &&
                static_cast<int64_t>(c.recv.size()) < r.content_length) {
                c.close_now = true;  // its body will never come
            } else if (!r.active && http::HeadLength(c.recv) <= 0) {
                // An unfinished head with no request in progress is dropped; a whole head stays so
                // that it is still answered.
                c.recv.clear();
            }
            return;
        }
        c.recv.append(piece, static_cast<size_t>(io.bytes));
        buffered_ += static_cast<size_t>(io.bytes);
        c.last_io = monotonic_();
        // The first bytes of a kept-alive connection's next request start its head timer.
        if (c.request_started < 0 && !c.req.active) {
            c.request_started = c.last_io;
        }
        // The received bytes are handled after each piece, so a request can start before the next
        // receive.
        ProcessReceived(c);
    }
}

void HttpServerCore::WriteTo(Connection& c) {
    const platform::SocketIo io = sockets_.Send(c.socket, c.send.data(), c.send.size());
    if (io.failed) {
        c.close_now = true;
        return;
    }
    if (io.bytes > 0) {
        c.send.erase(0, static_cast<size_t>(io.bytes));
        c.last_io = monotonic_();
    }
    // Requests held back while the replies piled up may go on now.
    if (!c.req.active && !c.recv.empty()) {
        ProcessReceived(c);
    }
}

// Works through recv in a loop: starting requests while none is active, giving a complete body to
// the handler, or offering a partial body through kReceive; it returns whenever it must wait for
// bytes, for the client to read, for the next pass or for a reply made elsewhere.
void HttpServerCore::ProcessReceived(Connection& c) {
    while (!c.close_now && !c.close_when_sent) {
        RequestState& r = c.req;
        if (!r.active) {
            // A client that does not read its replies gets no new requests started.
            if (c.recv.empty() || c.send.size() > kSendBacklogLimit) {
                return;
            }
            if (buffered_ > limits_.buffer_budget && !c.send.empty()) {
                return;  // replies go out before more are made (WriteTo comes back here)
            }
            // After kRequestsPerPass requests this pass, the rest waits for the next one.
            if (c.requests_this_pass >= kRequestsPerPass) {
                // Only a whole head (or one already too long) makes the next pass hurry.
                c.held_back = http::HeadLength(c.recv) != 0 || c.recv.size() > kMaxHead;
                return;
            }
            // False means the head has not fully arrived.
            if (!StartRequest(c)) {
                return;
            }
            ++c.requests_this_pass;
            continue;
        }
        // During a file or a pending reply the next request stays in recv.
        if (r.endpoint != RequestState::Endpoint::kHandler || r.pending) {
            return;  // a file is being sent, or the reply is being made elsewhere
        }
        // With no Content-Length the length is 0, so a request without a body is dispatched at
        // once.
        if (static_cast<int64_t>(c.recv.size()) >= r.content_length) {
            r.body = c.recv.substr(0, static_cast<size_t>(r.content_length));
            c.recv.erase(0, static_cast<size_t>(r.content_length));
            DispatchToHandler(c);
            continue;
        }
        if (!c.recv.empty() && handler_) {
            HttpRequest view(*this, c);
            // The handler may take part of the body now: a positive result drops that many bytes
            // and lowers the length still expected, a negative one closes the connection, and 0
            // waits for more bytes.
            const int drop = handler_(view, HttpEvent::kReceive);
            if (drop < 0) {
                c.close_now = true;
            } else if (drop > 0) {
                const size_t n = std::min(c.recv.size(), static_cast<size_t>(drop));
                c.recv.erase(0, n);
                r.content_length -= static_cast<int64_t>(n);
                continue;
            }
        }
        return;
    }
}

bool HttpServerCore::ParseHead(Connection& c, std::string_view head) {
    RequestState& r = c.req;
    size_t line_end = head.find('\n');
    std::string_view line = head.substr(0, line_end);
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    // Request line: method, target and protocol separated by spaces.
    std::string_view parts[3];
    // Runs of spaces separate the three parts; anything after the third part is ignored.
    size_t p = 0;
    for (int i = 0; i < 3; ++i) {
        while (p < line.size() && line[p] == ' ')
            ++p;
        const size_t start = p;
        while (p < line.size() && line[p] != ' ')
            ++p;
        parts[i] = line.substr(start, p - start);
        if (parts[i].empty()) {
            return false;
        }
    }
    r.method = std::string(parts[0]);
    r.raw_target = std::string(parts[1]);
    // The protocol must begin with "HTTP/"; the rest of it becomes the version.
    if (parts[2].substr(0, 5) != "HTTP/") {
        return false;
    }
    // The method is checked after the target and protocol, so a malformed line is 400 even with an
    // unknown method.
    if (!IsMethod(parts[0])) {
        // A method this server has never heard of is not a broken request.
        if (IsToken(parts[0])) {
            r.parse_error = 501;
        }
        return false;
    }
    r.version = std::string(parts[2].substr(5));

    // Headers: name, a run of ": ", value. A head with more than the bound is refused whole:
    // a header read past the bound (a transfer coding, say) must not be ignored.
    while (line_end != std::string_view::npos) {
        const size_t start = line_end + 1;
        line_end = head.find('\n', start);
        std::string_view h = head.substr(
            start, line_end == std::string_view::npos ? std::string_view::npos : line_end - start);
        // Trailing CR and spaces are cut, and the first empty line ends the headers.
        while (!h.empty() && (h.back() == '\r' || h.back() == ' ')) {
            h.remove_suffix(1);
        }
        if (h.empty()) {
            break;
        }
        // The name ends at the first colon or space, and the value starts after the run of colons
        // and spaces that follows: "Host:  example" gives ("Host", "example"). A line starting
        // with a separator, or without one, is skipped.
        const size_t sep = h.find_first_of(": ");
        if (sep == 0 || sep == std::string_view::npos) {
            continue;
        }
        // Over kMaxHeaders the whole request is refused with 431.
        if (r.headers.size() >= kMaxHeaders) {
            r.parse_error = 431;
            return false;
        }
        size_t value = sep;
        while (value < h.size() && (h[value] == ':' || h[value] == ' '))
            ++value;
        r.headers.emplace_back(std::string(h.substr(0, sep)), std::string(h.substr(value)));
    }

    // The query is split off at the first "?" and kept encoded; RawTarget keeps the target whole.
    const size_t question = r.raw_target.find('?');
    if (question != std::string::npos) {
        r.query = r.raw_target.substr(question + 1);
    }
    // The path is decoded without turning plus into space.
    r.uri = http::UrlDecode(std::string_view(r.raw_target).substr(0, question), false);
    // A zero byte would cut the path short in the system's file calls.
    if (r.uri.find('\0') != std::string::npos) {
        return false;
    }
    // Only paths beginning with "/" or "." are collapsed; "*" and absolute targets stay as they
    // are.
    if (!r.uri.empty() && (r.uri[0] == '/' || r.uri[0] == '.')) {
        r.uri = http::CollapsePath(r.uri);
    }
    return true;
}

bool HttpServerCore::StartRequest(Connection& c) {
    const ptrdiff_t len = http::HeadLength(c.recv);
    // False only while the head is incomplete and still within the size bound.
    if (len == 0 && c.recv.size() <= kMaxHead) {
        return false;
    }
    // Every path below returns true, and each one that answers at once goes through FinishRequest,
    // which closes the connection because answered stays false.
    c.req = RequestState();
    RequestState& r = c.req;
    r.active = true;
    // Control bytes leave no way to tell where this request ends, so all received data is dropped.
    if (len < 0) {
        c.recv.clear();
        ErrorReply(c, 400);
        FinishRequest(c);
        return true;
    }
    // An unfinished head longer than the bound, or a whole head over it, is 413.
    if (len == 0 || static_cast<size_t>(len) > kMaxHead) {
        c.recv.clear();
        ErrorReply(c, 413);
        FinishRequest(c);
        return true;
    }
    // The head leaves recv here; what follows it is the body or the next request.
    const std::string head = c.recv.substr(0, static_cast<size_t>(len));
    c.recv.erase(0, static_cast<size_t>(len));

    // ParseHead fails on a bad request line, an unknown method, too many headers or a NUL in the
    // path; 431 and 501 come from parse_error, anything else is 400.
    const bool valid = ParseHead(c, head);
    const std::string_view uri = r.uri;
    // A target beginning with "http" in any case is treated as an absolute URL, which only a proxy
    // would be sent.
    const bool absolute = StartsWithNoCase(r.raw_target, "http");
    const bool uri_ok = !uri.empty() && (uri[0] == '/' || uri == "*" || absolute ||
                                         (r.method == "CONNECT" && IsHostPort(r.raw_target)));
    if (!valid || !uri_ok) {
        ErrorReply(c, !valid && r.parse_error != 0 ? r.parse_error : 400);
        FinishRequest(c);
        return true;
    }
    // Only HTTP/1.0 and HTTP/1.1 are served.
    if (r.version != "1.0" && r.version != "1.1") {
        ErrorReply(c, 505);
        FinishRequest(c);
        return true;
    }
    HttpRequest view(*this, c);
    // A body whose end this server cannot find (a transfer coding, or two lengths that
    // disagree) would be read as the next request: refuse it and close.
    if (view.Header("Transfer-Encoding")) {
        ErrorReply(c, 501);
        FinishRequest(c);
        return true;
    }
    const std::string* cl = view.Header("Content-Length");
    // Repeated Content-Length headers are accepted only when every value equals the first one.
    for (const auto& [name, value] : r.headers) {
        if (cl && EqualsNoCase(name, "Content-Length") && value != *cl) {
            ErrorReply(c, 400);
            FinishRequest(c);
            return true;
        }
    }
    if (cl) {
        size_t p = 0;
        // Digits only: a sign or blanks are read differently by other parsers on the way.
        const bool digits = !cl->empty() && std::all_of(cl->begin(), cl->end(), [](char ch) {
            return ch >= '0' && ch <= '9';
        });
        // For example "+5" or " 5" fails the digit test, as does an empty value.
        const auto n = digits ? ParseDecimal(*cl, p) : std::nullopt;
        if (!n || *n < 0 || p != cl->size()) {
            ErrorReply(c, 400);
            FinishRequest(c);
            return true;
        }
        // The length is bounded before any body is read, so recv never has to hold more than a
        // head plus kMaxBody.
        if (*n > kMaxBody) {
            ErrorReply(c, 413);
            FinishRequest(c);
            return true;
        }
        r.content_length = *n;
    }
    // The interim reply goes out before the body is awaited, so a client that waits for it sends
    // the body.
    if (const std::string* expect = view.Header("Expect");
        expect && EqualsNoCase(*expect, "100-continue")) {
        Write(c, "HTTP/1.1 100 Continue\r\n\r\n");
    }
    // CONNECT and absolute targets are refused with 405.
    if (r.method == "CONNECT" || absolute) {
        ErrorReply(c, 405);  // no proxy here
        FinishRequest(c);
        return true;
    }
    // OPTIONS is answered here without the handler and without a login check.
    if (r.method == "OPTIONS") {
        Write(c, "HTTP/1.1 200 OK\r\nAllow: GET, HEAD, POST, OPTIONS\r\nContent-Length: 0\r\n\r\n");
        r.status = 200;
        FinishRequest(c);
        return true;
    }
    if (!IsServedMethod(r.method)) {
        // Methods that would change or list files are not served: never the file instead.
        Write(c,
              "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD, POST, OPTIONS\r\n"
              "Content-Length: 0\r\n\r\n");
        r.status = 405;
        FinishRequest(c);
        return true;
    }
    // A stale nonce gets a challenge marked stale, and any other failure gets a plain one; both
    // end the request.
    if (const Auth a = Authorised(c); a != Auth::kPass) {
        SendChallenge(c, a == Auth::kStale);
        FinishRequest(c);
        return true;
    }
    // The handler is called only once the body has arrived, by ProcessReceived; answered means
    // FinishRequest applies the keep-alive rule.
    r.endpoint = RequestState::Endpoint::kHandler;
    r.answered = true;
    return true;
}

void HttpServerCore::DispatchToHandler(Connection& c) {
    RequestState& r = c.req;
    // The whole request has arrived, so the head timer stops.
    c.request_started = -1;
    int result = kHandlerDeclined;
    if (handler_) {
        HttpRequest view(*this, c);
        result = handler_(view, HttpEvent::kRequest);
    }
    // A file endpoint is set by SendFile during the handler call.
    if (r.endpoint == RequestState::Endpoint::kFile) {
        return;  // the poll passes send the rest
    }
    // The handler finishes later through kPoll, which PollStep sends each pass.
    if (result == kHandlerPending) {
        r.pending = true;  // the poll passes ask the handler until the reply is made
        return;
    }
    // A handler may decline after writing part of a reply; only a request with nothing written
    // gets the 404.
    if (result == kHandlerDeclined && r.status == 0) {
        // A client must not be left waiting for a reply that never comes.
        ErrorReply(c, 404);
    }
    // A chunked body ends with the zero chunk, except after HEAD where no chunks were sent; an
    // open head with no body gets Content-Length 0 so the reply has an end.
    if (r.chunked) {
        if (r.method != "HEAD") {
            Write(c, "0\r\n\r\n");
        }
    } else if (r.head_open) {
        Write(c, "Content-Length: 0\r\n\r\n");
        r.head_open = false;
    }
    FinishRequest(c);
}

void HttpServerCore::PollStep(Connection& c) {
    RequestState& r = c.req;
    if (!r.active) {
        return;
    }
    // File pieces are read only while the send buffer is at or below the high water mark.
    if (r.endpoint == RequestState::Endpoint::kFile) {
        char piece[kFilePiece];
        while (r.file_remaining > 0 && c.send.size() <= kSendHighWater) {
            const size_t want =
                static_cast<size_t>(std::min<uint64_t>(kFilePiece, r.file_remaining));
            const ptrdiff_t got = r.file->Read(piece, want);
            // For a shrunk or failed file the body ends short of its Content-Length.
            if (got <= 0) {
                // The file shrank or failed: the client sees a short body and the
                // connection closes so that it cannot mistake what follows.
                c.close_when_sent = true;
                r.file_remaining = 0;
                break;
            }
            c.send.append(piece, static_cast<size_t>(got));
            r.file_remaining -= static_cast<uint64_t>(got);
        }
        // With the whole file queued the request ends, and a pipelined request in recv may start.
        if (r.file_remaining == 0) {
            FinishRequest(c);
            ProcessReceived(c);
        }
        return;
    }
    // A result of 1 from kPoll means the handler has made its whole reply.
    if (r.endpoint == RequestState::Endpoint::kHandler && handler_) {
        HttpRequest view(*this, c);
        if (handler_(view, HttpEvent::kPoll) == 1) {
            // A pending reply that was never begun becomes 404 instead of an empty answer.
            if (r.pending && r.status == 0) {
                ErrorReply(c, 404);
            }
            if (r.chunked && r.method != "HEAD") {
                Write(c, "0\r\n\r\n");
            } else if (r.head_open) {
                Write(c, "Content-Length: 0\r\n\r\n");
                r.head_open = false;
            }
            FinishRequest(c);
            ProcessReceived(c);
        }
    }
}

void HttpServerCore::FinishRequest(Connection& c) {
    RequestState& r = c.req;
    bool keep = false;
    // Replies made before the handler (errors, challenges, OPTIONS) always close.
    if (r.answered) {
        HttpRequest view(*this, c);
        const std::string* connection = view.Header("Connection");
        // Keep-alive holds when the Connection header equals "keep-alive" in any case, or when
        // there is none and the version is 1.1; "Connection: close" or any other value closes.
        keep = connection ? EqualsNoCase(*connection, "keep-alive") : r.version == "1.1";
    }
    // The request state is reset before the timer is set again.
    c.req = RequestState();
    // Bytes already waiting in recv start the next request's head timer at once.
    c.request_started = c.recv.empty() ? -1 : monotonic_();
    // A connection not kept drops any pipelined input, then closes at once or after its queued
    // reply is sent.
    if (!keep) {
        c.recv.clear();
        if (c.send.empty()) {
            c.close_now = true;
        } else {
            c.close_when_sent = true;
        }
    }
}

HttpServerCore::Auth HttpServerCore::Authorised(Connection& c) {
    // With no user name set, every request passes.
    if (user_name_.empty()) {
        return Auth::kPass;
    }
    const HttpRequest view(*this, c);
    const std::string* auth = view.Header("Authorization");
    if (!auth || !StartsWithNoCase(*auth, "Digest ")) {
        return Auth::kFail;
    }
    // Each field of the Digest header that must be present, with its largest accepted length; a
    // missing one fails the check.
    struct Param {
        std::string_view name;
        size_t max;
        std::optional<std::string> value;
    } params[] = {{"username", 99, {}}, {"cnonce", 99, {}}, {"response", 99, {}},
                  {"uri", 16383, {}},   {"qop", 99, {}},    {"nc", 99, {}},
                  {"nonce", 99, {}}};
    // 7 is the length of "Digest ".
    const std::string_view text = std::string_view(*auth).substr(7);
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && (text[p] == ' ' || text[p] == ','))
            ++p;
        const size_t eq = text.find('=', p);
        if (eq == std::string_view::npos) {
            break;
        }
        const std::string_view name = text.substr(p, eq - p);
        p = eq + 1;
        std::string_view value;
        // A value quoted with " or ' runs to the same quote, and a missing closing quote fails; an
        // unquoted value ends at a space or comma.
        if (p < text.size() && (text[p] == '"' || text[p] == '\'')) {
            const size_t close = text.find(text[p], p + 1);
            if (close == std::string_view::npos) {
                return Auth::kFail;
            }
            value = text.substr(p + 1, close - p - 1);
            p = close + 1;
        } else {
            const size_t end = text.find_first_of(" ,", p);
            value =
                text.substr(p, end == std::string_view::npos ? std::string_view::npos : end - p);
            p = end == std::string_view::npos ? text.size() : end;
        }
        // A field given twice keeps its last value.
        for (Param& param : params) {
            if (name == param.name) {
                if (value.size() > param.max) {
                    return Auth::kFail;
                }
                param.value = std::string(value);
            }
        }
    }
    for (const Param& param : params) {
        if (!param.value) {
            return Auth::kFail;
        }
    }
    const std::string& username = *params[0].value;
    const std::string& cnonce = *params[1].value;
    const std::string& response = *params[2].value;
    const std::string& uri = *params[3].value;
    const std::string& qop = *params[4].value;
    const std::string& nc = *params[5].value;
    const std::string& nonce = *params[6].value;
    // A header computed for one address must not open another.
    if (username != user_name_ || uri != c.req.raw_target) {
        return Auth::kFail;
    }
    // The hashes follow HTTP Digest authentication with qop: HA1 of user, realm and password, HA2
    // of method and uri, and the response over HA1, nonce, nc, cnonce, qop and HA2.
    const std::string ha1 = platform::Md5Hex(user_name_ + ":" + kRealm + ":" + password_);
    const std::string ha2 = platform::Md5Hex(c.req.method + ":" + uri);
    const std::string expected =
        platform::Md5Hex(ha1 + ":" + nonce + ":" + nc + ":" + cnonce + ":" + qop + ":" + ha2);
    // Without a digest to compare with nobody is let in.
    if (ha1.empty() || ha2.empty() || expected.empty() ||
        !http::ConstantTimeEqualsIgnoreCase(expected, response)) {
        return Auth::kFail;
    }
    // The right answer to a nonce this server made, not too old, with a request count not
    // used before: a header seen once (and any body sent with it) opens nothing again.
    const auto it = nonces_.find(nonce);
    // An unknown nonce, one older than the lifetime, or one made later than the wall clock's
    // present is stale, so the client is asked again with a fresh nonce.
    if (it == nonces_.end() || wall_() - it->second.made > limits_.nonce_lifetime_s ||
        wall_() < it->second.made) {
        return Auth::kStale;
    }
    uint64_t count = 0;
    // The request count is up to 16 hex digits, enough for a full 64-bit value.
    if (nc.empty() || nc.size() > 16) {
        return Auth::kFail;
    }
    for (const char ch : nc) {
        const int d = HexValue(ch);
        if (d < 0) {
            return Auth::kFail;
        }
        count = count * 16 + static_cast<uint64_t>(d);
    }
    NonceState& n = it->second;
    // Count 0 is never accepted.
    if (count == 0) {
        return Auth::kFail;
    }
    // seen marks which of the 64 counts up to and including highest have been used, with bit 0 for
    // highest itself. With counts 1, 2 and 3, highest is 3 and seen 0b111; then count 70 shifts by
    // 67, so seen becomes 1 and highest 70.
    if (count > n.highest) {
        const uint64_t shift = count - n.highest;
        n.seen = shift >= 64 ? 0 : n.seen << shift;
        n.seen |= 1;
        n.highest = count;
        return Auth::kPass;
    }
    // After that, count 5 lies 65 back and fails, and a repeat of 70 finds bit 0 set and fails.
    const uint64_t back = n.highest - count;
    if (back >= 64 || (n.seen >> back) & 1) {
        return Auth::kFail;  // used already, or too far behind to tell
    }
    n.seen |= uint64_t{1} << back;
    return Auth::kPass;
}

std::string HttpServerCore::NewNonce() {
    const int64_t now = wall_();
    // Forget the expired ones, and the oldest when too many are held.
    for (auto it = nonces_.begin(); it != nonces_.end();) {
        // Expired nonces and nonces dated after the present are dropped.
        if (now - it->second.made > limits_.nonce_lifetime_s || now < it->second.made) {
            it = nonces_.erase(it);
        } else {
            ++it;
        }
    }
    // When 4096 nonces are held, the oldest is dropped by a linear scan before the new one is
    // added.
    constexpr size_t kMaxNonces = 4096;
    while (nonces_.size() >= kMaxNonces) {
        auto oldest = nonces_.begin();
        for (auto it = nonces_.begin(); it != nonces_.end(); ++it) {
            if (it->second.made < oldest->second.made) {
                oldest = it;
            }
        }
        nonces_.erase(oldest);
    }
    // The secret is made once, on the first challenge, from random_device values and the steady
    // time.
    if (nonce_secret_.empty()) {
        std::random_device rd;
        for (int i = 0; i < 8; ++i) {
            nonce_secret_ += std::to_string(rd());
        }
        nonce_secret_ += std::to_string(SteadySeconds());
    }
    // Not to be guessed: a digest of a secret of this server, a serial number and the time.
    const std::string nonce = platform::Md5Hex(
        nonce_secret_ + ":" + std::to_string(++nonce_serial_) + ":" + std::to_string(now));
    // A new nonce starts with no request count seen.
    nonces_[nonce] = NonceState{now, 0, 0};
    return nonce;
}

void HttpServerCore::SendChallenge(Connection& c, bool stale) {
    const std::string nonce = NewNonce();
    std::string head =
        "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest qop=\"auth\", realm=\"" +
        std::string(kRealm) + "\", nonce=\"" + nonce + "\"";
    // stale=true is added so that the client asks again with the new nonce.
    if (stale) {
        head += ", stale=true";
    }
    head += "\r\nContent-Length: 0\r\n\r\n";
    Write(c, head);
    // Setting the status makes a later ErrorReply write nothing; answered stays false, so the
    // connection closes after the challenge.
    c.req.status = 401;
}

void HttpServerCore::ErrorReply(Connection& c, int code) {
    RequestState& r = c.req;
    // Once a reply has begun, nothing is added.
    if (r.status != 0) {
        return;  // a reply has begun already
    }
    if (handler_) {
        HttpRequest view(*this, c);
        // The handler may write its own error page; a result of 1 means it did, and the code is
        // recorded if the handler wrote no status line.
        if (handler_(view, HttpEvent::kErrorReply) == 1) {
            if (r.status == 0) {
                r.status = code;
            }
            return;
        }
    }
    const std::string_view phrase = http::ReasonPhrase(code);
    std::string body;
    // Redirects and 204 get no body; any other code gets "404 Not Found\n" and its like.
    if (!(code >= 300 && code <= 399) && code != 204) {
        body = std::to_string(code) + " " + std::string(phrase) + "\n";
    }
    std::string head = "HTTP/1.1 " + std::to_string(code) + " " + std::string(phrase) +
                       "\r\nContent-Length: " + std::to_string(body.size()) +
                       "\r\nContent-Type: text/plain\r\n\r\n";
    Write(c, head);
    // A HEAD reply still declares the length of the body it leaves out.
    if (r.method != "HEAD") {
        Write(c, body);
    }
    r.status = code;
    r.head_open = false;
}

void HttpServerCore::SendFile(Connection& c, std::string_view utf8_path) {
    RequestState& r = c.req;
    if (r.status != 0) {
        return;
    }
    std::u16string path = Utf8ToUtf16(utf8_path);
    // Converting back to UTF-8 and comparing refuses invalid UTF-8; paths over 8192 UTF-16 units
    // and empty paths are refused as well.
    if (path.size() > 8192 || Utf16ToUtf8(path) != utf8_path || utf8_path.empty()) {
        ErrorReply(c, 404);
        return;
    }
    // Trailing separators are cut so the path can be looked up, but a separator after a colon
    // stays: "C:\" is kept and "C:\dir\" becomes "C:\dir".
    while (path.size() > 1 && (path.back() == u'/' || path.back() == u'\\') &&
           path[path.size() - 2] != u':') {
        path.pop_back();
    }
    const std::optional<platform::FileStatus> st = platform::StatFile(path);
    if (!st) {
        ErrorReply(c, 404);
        return;
    }
    if (st->is_directory) {
        // A folder asked for without a trailing slash is redirected to the same path with one;
        // with the slash it is 404.
        if (r.uri.empty() || r.uri.back() != '/') {
            // A length, so that a kept-alive client knows the reply has ended.
            Write(c, "HTTP/1.1 301 Moved Permanently\r\nLocation: " + EncodeLocation(r.uri) +
                         "/\r\nContent-Length: 0\r\n\r\n");
            r.status = 301;
        } else {
            ErrorReply(c, 404);
        }
        return;
    }
    if (http::MatchPattern(kScriptPattern, utf8_path)) {
        ErrorReply(c, 501);
        return;
    }
    // The tag is the low 32 bits of the modification time in hex and the size in decimal, quoted:
    // time 0x5F5E1000 and size 1234 give "5f5e1000.1234".
    char tag[64];
    std::snprintf(tag, sizeof tag, "\"%lx.%lld\"",
                  static_cast<unsigned long>(static_cast<uint32_t>(st->modified_unix)),
                  static_cast<long long>(st->size));
    HttpRequest view(*this, c);
    const std::string* none_match = view.Header("If-None-Match");
    const std::string* modified_since = view.Header("If-Modified-Since");
    std::optional<int64_t> since;
    // A date that cannot be parsed leaves since empty, so it never yields a 304.
    if (modified_since) {
        since = http::ParseHttpDate(*modified_since);
    }
    // With If-None-Match present, If-Modified-Since is not asked.
    if (none_match ? NoneMatchHolds(*none_match, tag) : (since && *since >= st->modified_unix)) {
        // If-None-Match decides alone when present; otherwise the file must not be newer than
        // If-Modified-Since.
        ErrorReply(c, 304);
        return;
    }
    auto file = std::make_unique<platform::FileStream>();
    if (!file->Open(path)) {
        ErrorReply(c, 404);
        return;
    }
    const auto size = static_cast<int64_t>(st->size);
    int status = 200;
    int64_t first = 0;
    int64_t length = size;
    std::string range_line;
    // Only one range of the form "bytes=a-" or "bytes=a-b" is served. "bytes=-500" parses as a
    // negative start, is not well formed, and the whole file is sent with 200.
    if (const std::string* range = view.Header("Range"); range && range->rfind("bytes=", 0) == 0) {
        size_t p = 6;
        const std::optional<int64_t> a = ParseDecimal(*range, p);
        std::optional<int64_t> b;
        bool well_formed = a && *a >= 0 && p < range->size() && (*range)[p] == '-';
        if (well_formed) {
            ++p;
            if (p < range->size()) {
                b = ParseDecimal(*range, p);
                well_formed = !b || *b >= 0;
            }
        }
        // A start at or past the end is 416.
        if (well_formed && *a >= size) {
            ErrorReply(c, 416);
            return;
        }
        // An end before the start ignores the range and sends the whole file.
        if (well_formed && (!b || *b >= *a)) {
            status = 206;
            first = *a;
            // The end is cut to the last byte: for 1000 bytes, "bytes=100-1999" gives 100 to 999,
            // length 900, and "Content-Range: bytes 100-999/1000".
            const int64_t last = b ? std::min(*b, size - 1) : size - 1;
            length = last - first + 1;
            char line[128];
            std::snprintf(line, sizeof line, "Content-Range: bytes %lld-%lld/%lld\r\n",
                          static_cast<long long>(first), static_cast<long long>(first + length - 1),
                          static_cast<long long>(size));
            range_line = line;
            if (!file->Seek(static_cast<uint64_t>(first))) {
                ErrorReply(c, 404);
                return;
            }
        }
    }
    // The keep-alive header uses the same rule as FinishRequest, so what it announces matches what
    // the connection does.
    const std::string* connection = view.Header("Connection");
    const bool keep = connection ? EqualsNoCase(*connection, "keep-alive") : r.version == "1.1";
    // A file is never run as a page of this server, where it could use the browser's login
    // to search: the type is taken as sent, the file gets a sandbox of its own, and pages
    // and drawings are offered as downloads.
    const std::string_view type = http::ContentType(utf8_path);
    // nosniff makes the browser take the Content-Type as sent, and the sandbox keeps the file
    // apart from this server's origin.
    std::string guard = "X-Content-Type-Options: nosniff\r\nContent-Security-Policy: sandbox\r\n";
    if (IsActiveContent(type)) {
        guard += "Content-Disposition: attachment\r\n";
    }
    std::string head =
        "HTTP/1.1 " + std::to_string(status) + " " + std::string(http::ReasonPhrase(status)) +
        "\r\nDate: " + http::HttpDate(wall_()) +
        "\r\nLast-Modified: " + http::HttpDate(st->modified_unix) + "\r\nEtag: " + tag +
        "\r\nContent-Type: " + std::string(type) + "\r\nContent-Length: " + std::to_string(length) +
        "\r\nConnection: " + (keep ? "keep-alive" : "close") + "\r\nAccept-Ranges: bytes\r\n" +
        range_line + guard + "\r\n";
    Write(c, head);
    r.status = status;
    r.head_open = false;
    // With no body to send, the endpoint stays the handler's, and DispatchToHandler ends the
    // request.
    if (r.method == "HEAD" || length == 0) {
        return;
    }
    // PollStep now reads the remaining length from the file, starting at the seek position for a
    // range.
    r.file = std::move(file);
    r.file_remaining = static_cast<uint64_t>(length);
    r.endpoint = RequestState::Endpoint::kFile;
}

}  // namespace kavo::web
