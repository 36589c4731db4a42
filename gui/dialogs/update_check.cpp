#include "gui/dialogs/update_check.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "base/version.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

constexpr size_t kMostVersionParts = 4;
// Nine digits keep a part at most 999999999, so v * 10 + digit in ParseVersionWord never overflows
// uint32_t, whose maximum is about 4.29 billion.
constexpr size_t kMostPartDigits = 9;

// One line of plain characters: nothing that could end the address early.
bool IsPlainAddress(std::u16string_view site) {
    // Spaces, control characters, non-ASCII characters and double quotes each refuse the address;
    // an empty view passes, so callers check the length themselves.
    return std::all_of(site.begin(), site.end(),
                       [](char16_t c) { return c > 0x20 && c < 0x7F && c != u'"'; });
}

bool IsHttpsSite(std::u16string_view site) {
    constexpr std::u16string_view kScheme = u"https://";
    return site.size() > kScheme.size() && site.substr(0, kScheme.size()) == kScheme &&
           IsPlainAddress(site);
}

std::u16string WithSlash(std::u16string_view site) {
    std::u16string s(site);
    if (s.back() != u'/') {
        s += u'/';
    }
    return s;
}

std::optional<std::vector<uint32_t>> ParseVersionWord(std::string_view text) {
    if (text.empty() || text.size() > kMostVersionChars) {
        return std::nullopt;
    }
    std::vector<uint32_t> parts;
    size_t i = 0;
    while (true) {
        uint32_t v = 0;
        size_t digits = 0;
        for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
            if (++digits > kMostPartDigits) {
                return std::nullopt;
            }
            v = v * 10 + static_cast<uint32_t>(text[i] - '0');
        }
        if (digits == 0 || parts.size() == kMostVersionParts) {
            return std::nullopt;
        }
        parts.push_back(v);
        if (i == text.size()) {
            return parts;
        }
        if (text[i] != '.') {
            return std::nullopt;
        }
        ++i;
    }
}

}  // namespace

namespace {

// Skips the https check, so UpdateCheckUrl can also use it for the loopback test site.
std::u16string FileUrl(std::u16string_view site, uint64_t now_file_time) {
    return WithSlash(site) + u"ver.txt?_rnd=" + ToDecimalUnsigned(now_file_time);
}

}  // namespace

std::u16string VersionFileUrl(std::u16string_view site, uint64_t now_file_time) {
    if (!IsHttpsSite(site)) {
        return {};
    }
    return FileUrl(site, now_file_time);
}

bool IsLoopbackTestSite(std::u16string_view site) {
    constexpr std::u16string_view kHost = u"http://127.0.0.1";
    if (site.substr(0, kHost.size()) != kHost || !IsPlainAddress(site)) {
        return false;
    }
    // The host ends at a port or at the path: "http://127.0.0.1.example.com/" and
    // "http://127.0.0.1@example.com/" name other machines.
    std::u16string_view rest = site.substr(kHost.size());
    if (!rest.empty() && rest.front() == u':') {
        rest.remove_prefix(1);
        size_t digits = 0;
        while (digits < rest.size() && rest[digits] >= u'0' && rest[digits] <= u'9') {
            ++digits;
        }
        if (digits == 0 || digits > 5) {
            return false;
        }
        rest.remove_prefix(digits);
    }
    return !rest.empty() && rest.front() == u'/';
}

std::u16string UpdateCheckUrl(std::u16string_view site,
                              std::u16string_view test_site,
                              uint64_t now_file_time) {
    if (IsLoopbackTestSite(test_site)) {
        return FileUrl(test_site, now_file_time);
    }
    return VersionFileUrl(site, now_file_time);
}

std::u16string DownloadPageUrl(std::u16string_view site) {
    if (!IsHttpsSite(site)) {
        return {};
    }
    return WithSlash(site) + u"download.html";
}

std::optional<std::vector<uint32_t>> ParseVersionText(std::string_view file_bytes) {
    std::string_view text =
        file_bytes.substr(0, std::min(file_bytes.size(), kMostVersionFileBytes));
    // The byte-order mark is looked for after the cut to kMostVersionFileBytes and before the cut
    // at CR or LF; when neither is found, npos keeps the whole text.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") {
        text.remove_prefix(3);
    }
    text = text.substr(0, text.find_first_of("\r\n"));
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return ParseVersionWord(text);
}

std::vector<uint32_t> CurrentVersion() {
    const std::string v = Utf16ToUtf8(kKavoVersion);
    // When kKavoVersion does not parse, the empty vector compares as all zeros, so any fetched
    // version with a nonzero part counts as newer.
    return ParseVersionWord(v).value_or(std::vector<uint32_t>{});
}

int CompareVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    // Example: {4,4} and {4,4,0} match at every index and give 0; {4,5} and {4,4,9} give 1 at
    // index 1, whatever follows.
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const uint32_t x = i < a.size() ? a[i] : 0;
        const uint32_t y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

std::u16string VersionString(const std::vector<uint32_t>& v) {
    std::u16string s;
    for (size_t i = 0; i < v.size(); ++i) {
        if (i > 0) {
            s += u'.';
        }
        s += ToDecimalUnsigned(v[i]);
    }
    return s;
}

UpdateMessage UpdateCheckMessage(const std::optional<std::string>& file_bytes) {
    UpdateMessage m;
    m.title = Tr(u"TITLE.CHECK_UPDATE", u"Check for updates");
    const std::optional<std::vector<uint32_t>> latest =
        file_bytes ? ParseVersionText(*file_bytes) : std::nullopt;
    if (!latest) {
        m.outcome = UpdateOutcome::kFailed;
        m.icon = MessageIcon::kWarning;
        m.text = Tr(u"MSG.CHECK_UPDATE_FAILED",
                    u"Failed to read latest version info from Kavo website.");
        return m;
    }
    // An equal or an older fetched version both land here, so only a strictly greater one offers
    // the download.
    if (CompareVersions(*latest, CurrentVersion()) <= 0) {
        m.outcome = UpdateOutcome::kUpToDate;
        m.icon = MessageIcon::kInformation;
        m.text = Tr(u"MSG.UP_TO_DATE", u"Kavo is update to date!");
        return m;
    }
    m.outcome = UpdateOutcome::kNewer;
    m.icon = MessageIcon::kQuestion;
    m.ok_cancel = true;
    m.text = Format(Tr(u"MSG.NEW_VERSION_AVAILABLE",
                       u"A new version of Kavo(%s) is available.\nWould you want to download it "
                       u"now?"),
                    VersionString(*latest));
    return m;
}

std::u16string CheckingForUpdatesText() {
    return Tr(u"MSG.CHECKING_FOR_UPDATES", u"Checking for updates...");
}

}  // namespace kavo::gui
