// The update check: its addresses, the version file's text and the message it leads to.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/dialogs/update_check.h"

namespace kavo::gui {
namespace {

TEST(UpdateCheck, HttpsOnly) {
    EXPECT_EQ(VersionFileUrl(u"https://www.example.com/kavo/", 133000000000000000ull),
              u"https://www.example.com/kavo/ver.txt?_rnd=133000000000000000");
    EXPECT_EQ(VersionFileUrl(u"https://www.example.com", 5),
              u"https://www.example.com/ver.txt?_rnd=5");
    EXPECT_EQ(DownloadPageUrl(u"https://www.example.com/kavo/"),
              u"https://www.example.com/kavo/download.html");
    for (const char16_t* site : {u"http://www.example.com/", u"ftp://x/", u"https://", u"",
                                 u"https://a b/", u"HTTPS//x"}) {
        EXPECT_EQ(VersionFileUrl(site, 1), u"") << Utf16ToUtf8(site);
        EXPECT_EQ(DownloadPageUrl(site), u"") << Utf16ToUtf8(site);
    }
}

TEST(UpdateCheck, VersionText) {
    struct Case {
        std::string bytes;
        const char16_t* want;  // nullptr: refused
    } cases[] = {
        {"4.4.0", u"4.4.0"},
        {"4.4.1\r\nrelease notes", u"4.4.1"},
        {"  4.10 \n", u"4.10"},
        {"\xEF\xBB\xBF"
         "5.0.0.1",
         u"5.0.0.1"},
        {"", nullptr},
        {"\r\n4.4.0", nullptr},
        {"<html><body>404 Not Found</body></html>", nullptr},
        {"4.4.0-beta", nullptr},
        {"4..4", nullptr},
        {".4.4", nullptr},
        {"4.4.", nullptr},
        {"4.4.0.0.0", nullptr},
        {"4.1234567890", nullptr},
        {"v4.4.0", nullptr},
        {"4 .4", nullptr},
        {std::string(40, '1'), nullptr},
        {std::string("4.4\0.0", 6), nullptr},
    };
    for (const Case& c : cases) {
        const auto v = ParseVersionText(c.bytes);
        ASSERT_EQ(v.has_value(), c.want != nullptr) << c.bytes;
        if (v) {
            EXPECT_EQ(VersionString(*v), c.want) << c.bytes;
        }
    }
}

TEST(UpdateCheck, ComparesAsNumbers) {
    EXPECT_EQ(VersionString(CurrentVersion()), u"" KAVO_VERSION);
    EXPECT_EQ(CompareVersions({4, 10}, {4, 9, 9}), 1);
    EXPECT_EQ(CompareVersions({4, 4}, {4, 4, 0}), 0);
    EXPECT_EQ(CompareVersions({4, 3, 9}, {4, 4, 0}), -1);
    EXPECT_EQ(CompareVersions({}, {0}), 0);
}

TEST(UpdateCheck, Messages) {
    struct Case {
        std::optional<std::string> bytes;
        UpdateOutcome outcome;
        MessageIcon icon;
        const char16_t* text;
    } cases[] = {
        {std::nullopt, UpdateOutcome::kFailed, MessageIcon::kWarning,
         u"Failed to read latest version info from Kavo website."},
        {"garbage", UpdateOutcome::kFailed, MessageIcon::kWarning,
         u"Failed to read latest version info from Kavo website."},
        {"4.4.0\n", UpdateOutcome::kUpToDate, MessageIcon::kInformation,
         u"Kavo is update to date!"},
        {"4.4", UpdateOutcome::kUpToDate, MessageIcon::kInformation, u"Kavo is update to date!"},
        // An older version on the site is not announced as new.
        {"4.3.9", UpdateOutcome::kUpToDate, MessageIcon::kInformation, u"Kavo is update to date!"},
        {"4.10.0", UpdateOutcome::kNewer, MessageIcon::kQuestion,
         u"A new version of Kavo(4.10.0) is available.\nWould you want to download it now?"},
        {"04.4.1", UpdateOutcome::kNewer, MessageIcon::kQuestion,
         u"A new version of Kavo(4.4.1) is available.\nWould you want to download it now?"},
    };
    for (const Case& c : cases) {
        const UpdateMessage m = UpdateCheckMessage(c.bytes);
        const std::string what = c.bytes.value_or("(no file)");
        EXPECT_EQ(m.outcome, c.outcome) << what;
        EXPECT_EQ(m.icon, c.icon) << what;
        EXPECT_EQ(m.text, c.text) << what;
        EXPECT_EQ(m.title, u"Check for updates");
        EXPECT_EQ(m.ok_cancel, c.outcome == UpdateOutcome::kNewer) << what;
    }
}

}  // namespace
}  // namespace kavo::gui
