// The update check: its addresses, the version file's text and the message it leads to.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/dialogs/update_check.h"

namespace kavo::gui {
namespace {

// Both builders take the site as a base address and add a file name, putting a slash between them
// only when the base lacks one. Any base that is not an https address with a host gives an empty
// string, and the loop below checks that for both builders.
TEST(UpdateCheck, HttpsOnly) {
    // The second argument becomes the _rnd query value digit for digit, so two calls with
    // different numbers produce different addresses for the same file.
    EXPECT_EQ(VersionFileUrl(u"https://www.example.com/kavo/", 133000000000000000ull),
              u"https://www.example.com/kavo/ver.txt?_rnd=133000000000000000");
    EXPECT_EQ(VersionFileUrl(u"https://www.example.com", 5),
              u"https://www.example.com/ver.txt?_rnd=5");
    EXPECT_EQ(DownloadPageUrl(u"https://www.example.com/kavo/"),
              u"https://www.example.com/kavo/download.html");
    for (const char16_t* site : {u"http://www.example.com/", u"ftp://x/", u"https://", u"",
                                 u"https://a b/", u"HTTPS//x"}) {
        // The failing site is streamed as UTF-8 so a failure names its input. The cases cover
        // plain HTTP, another scheme, a bare scheme, an empty string, a space in the host and a
        // missing colon.
        EXPECT_EQ(VersionFileUrl(site, 1), u"") << Utf16ToUtf8(site);
        EXPECT_EQ(DownloadPageUrl(site), u"") << Utf16ToUtf8(site);
    }
}

// Plain HTTP only for a test server of the loopback interface; any other test address
// leaves the product's HTTPS site in use.
TEST(UpdateCheck, TestSiteOnlyOnTheLoopbackInterface) {
    // The product site is well formed, so every case that falls back expects its ver.txt address
    // with the same _rnd value 7.
    const char16_t* product = u"https://www.example.com/kavo/";
    struct Case {
        const char16_t* test_site;
        const char16_t* want;
    } cases[] = {
        {u"http://127.0.0.1:8123/", u"http://127.0.0.1:8123/ver.txt?_rnd=7"},
        {u"http://127.0.0.1/kavo", u"http://127.0.0.1/kavo/ver.txt?_rnd=7"},
        {u"", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1:/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1:123456/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1.example.com/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1@example.com/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1:80@example.com/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://www.example.com/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://localhost:80/", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
        {u"http://127.0.0.1:80/a b", u"https://www.example.com/kavo/ver.txt?_rnd=7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(UpdateCheckUrl(product, c.test_site, 7), c.want) << Utf16ToUtf8(c.test_site);
    }
    // The product's own site stays HTTPS-only, test address or not.
    EXPECT_EQ(UpdateCheckUrl(u"http://www.example.com/", u"", 7), u"");
    // Here the test site equals the product site and still neither is used. A non-loopback test
    // site never counts, and the product site fails the HTTPS rule by itself.
    EXPECT_EQ(UpdateCheckUrl(u"http://www.example.com/", u"http://www.example.com/", 7), u"");
}

// The first line is taken after a UTF-8 byte order mark and surrounding spaces are dropped. It
// must hold only dot-separated decimal numbers: two, three and four parts pass, while five parts,
// an empty part, a letter, an inner space, a ten-digit part, an HTML page or an embedded NUL are
// refused.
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
        // ASSERT returns from the whole test on a mismatch, ending the loop; the check below still
        // keeps refused cases away from *v.
        ASSERT_EQ(v.has_value(), c.want != nullptr) << c.bytes;
        if (v) {
            // VersionString prints the parsed numbers, so 4.10 stays 4.10 and is not read as a
            // decimal fraction.
            EXPECT_EQ(VersionString(*v), c.want) << c.bytes;
        }
    }
}

// Parts compare as integers, with a missing part counting as zero. 4.10 beats 4.9.9 because 10 >
// 9, 4.4 equals 4.4.0, and an empty version equals 0.
TEST(UpdateCheck, ComparesAsNumbers) {
    // The u"" prefix joined to the macro's string literal makes a UTF-16 literal, so the build's
    // version text must round-trip through parsing and VersionString.
    EXPECT_EQ(VersionString(CurrentVersion()), u"" KAVO_VERSION);
    EXPECT_EQ(CompareVersions({4, 10}, {4, 9, 9}), 1);
    EXPECT_EQ(CompareVersions({4, 4}, {4, 4, 0}), 0);
    EXPECT_EQ(CompareVersions({4, 3, 9}, {4, 4, 0}), -1);
    EXPECT_EQ(CompareVersions({}, {0}), 0);
}

// The bytes are parsed and compared with CurrentVersion. These expectations hold for a current
// version from 4.4.0 up to but not including 4.4.1, and the text quotes the parsed version, so
// 04.4.1 appears as 4.4.1.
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
        // value_or supplies a printable label for the nullopt case, which has no bytes to show.
        const std::string what = c.bytes.value_or("(no file)");
        EXPECT_EQ(m.outcome, c.outcome) << what;
        EXPECT_EQ(m.icon, c.icon) << what;
        EXPECT_EQ(m.text, c.text) << what;
        EXPECT_EQ(m.title, u"Check for updates");
        // Only a newer version turns ok_cancel on, together with the question icon; failed and
        // up-to-date results leave it false.
        EXPECT_EQ(m.ok_cancel, c.outcome == UpdateOutcome::kNewer) << what;
    }
}

}  // namespace
}  // namespace kavo::gui
