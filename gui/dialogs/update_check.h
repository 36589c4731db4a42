// The check for updates (Help > Check for updates) without its download: the address of
// the version file, the reading of what came back, the comparison with this version and the
// message to show. Only HTTPS addresses are used, so that nobody on the way can announce a
// version (or a download page) of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

// "<site>ver.txt?_rnd=<file time>" for a site such as kProductSite ("https://.../kavo/");
// empty when the site is not an https:// address. The query value defeats caches.
std::u16string VersionFileUrl(std::u16string_view site, uint64_t now_file_time);
// The end-to-end tests serve the version file from a plain-HTTP server of their own: the
// environment variable below may name it, and it is honoured only when it is an address of
// the loopback interface ("http://127.0.0.1/..." or "http://127.0.0.1:PORT/..."), which no
// one else on the way can answer for. Anything else in it is ignored.
inline constexpr char16_t kUpdateTestSiteVariable[] = u"KAVO_UPDATE_TEST_SITE";
bool IsLoopbackTestSite(std::u16string_view site);
// The version file's address: VersionFileUrl of `test_site` when IsLoopbackTestSite, else of
// `site` (so empty unless `site` is an https:// address).
std::u16string UpdateCheckUrl(std::u16string_view site,
                              std::u16string_view test_site,
                              uint64_t now_file_time);
// "<site>download.html"; empty when the site is not an https:// address.
std::u16string DownloadPageUrl(std::u16string_view site);

// At most this many bytes of the version file are looked at, and the version text may have
// at most this many characters.
inline constexpr size_t kMostVersionFileBytes = 4096;
inline constexpr size_t kMostVersionChars = 32;

// The version in the file's first line: bytes up to the first CR or LF, spaces and tabs
// around removed (and a UTF-8 byte-order mark before it); then only digits and single dots
// between numbers, at most 4 numbers of at most 9 digits each. Nullopt for anything else
// (an error page, an empty file, a longer text).
std::optional<std::vector<uint32_t>> ParseVersionText(std::string_view file_bytes);
// This program's version as numbers (from kKavoVersion).
std::vector<uint32_t> CurrentVersion();
// Compares as numbers, missing parts as 0 ("4.4" equals "4.4.0"): -1, 0 or 1.
int CompareVersions(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);
std::u16string VersionString(const std::vector<uint32_t>& v);  // "4.4.0"

enum class UpdateOutcome { kFailed, kUpToDate, kNewer };
enum class MessageIcon { kWarning, kInformation, kQuestion };

struct UpdateMessage {
    UpdateOutcome outcome = UpdateOutcome::kFailed;
    std::u16string title;  // "Check for updates" (TITLE.CHECK_UPDATE)
    std::u16string text;
    MessageIcon icon = MessageIcon::kWarning;
    bool ok_cancel = false;  // kNewer: OK opens DownloadPageUrl
};
// The message for what the download gave: nullopt when it failed or timed out. A version
// that is not newer than this one (the same, or older) is reported as up to date.
UpdateMessage UpdateCheckMessage(const std::optional<std::string>& file_bytes);

// The status bar text while the check runs: "Checking for updates...".
std::u16string CheckingForUpdatesText();
// The worker is given this long before the check is abandoned.
inline constexpr uint32_t kUpdateCheckTimeoutMs = 5000;

}  // namespace kavo::gui
