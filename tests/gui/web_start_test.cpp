// The main window's web server start: the settings it reads and the text of a failed start.
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/window/web_start.h"
#include "lang/language_keys.h"
#include "lang/ui_text.h"
#include "platform/profile.h"
#include "tests/support/test_support.h"
#include "web/listen_plan.h"

namespace kavo::gui {
namespace {

TEST(WebStart, ReadsTheServerSettings) {
    struct Case {
        const char16_t* running;  // nullptr: the key is missing
        const char16_t* port;
        bool want_running;
        int64_t want_port;
    } cases[] = {
        {nullptr, nullptr, false, 8080}, {u"1", nullptr, true, 8080},  {u"1", u"", true, 8080},
        {u"0", u"9000", false, 9000},    {u"2", u"81x", false, 81},    {u"1", u"abc", true, 0},
        {u"1", u"70000", true, 70000},   {u"", u" 8181", false, 8181},
    };
    for (const Case& c : cases) {
        test::TempFolder dir;
        const std::u16string ini = dir.File(u"kavo.ini");
        if (c.running) {
            platform::ProfileWriteString(ini, u"WebServer", u"Running", c.running);
        }
        if (c.port) {
            platform::ProfileWriteString(ini, u"WebServer", u"port", c.port);
        }
        platform::ProfileWriteString(ini, u"WebServer", u"ip", u"127.0.0.1");
        platform::ProfileWriteString(ini, u"WebServer", u"userName", u"me");
        platform::ProfileWriteString(ini, u"WebServer", u"password", u"p w");
        const WebStartSettings w = ReadWebStartSettings(Settings(ini));
        const std::string what = Utf16ToUtf8(c.running ? c.running : u"(none)") + " / " +
                                 Utf16ToUtf8(c.port ? c.port : u"(none)");
        EXPECT_EQ(w.running, c.want_running) << what;
        EXPECT_EQ(w.port, c.want_port) << what;
        EXPECT_EQ(w.ip, u"127.0.0.1");
        EXPECT_EQ(w.user_name, u"me");
        EXPECT_EQ(w.password, u"p w");
    }
    // Nothing written: no server, every address, port 8080, no authentication.
    test::TempFolder empty;
    EXPECT_EQ(ReadWebStartSettings(Settings(empty.File(u"kavo.ini"))), WebStartSettings{});
}

TEST(WebStart, FailureTextIsOneLine) {
    struct Case {
        const char16_t* reason;
        const char16_t* want;
    } cases[] = {
        {u"", u"Failed to start web server"},
        {u"Cannot bind to port", u"Failed to start web server: Cannot bind to port"},
        {u"Bad port\r\n", u"Failed to start web server: Bad port"},
        {u"two\nlines", u"Failed to start web server: two lines"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WebStartFailedText(c.reason), c.want) << Utf16ToUtf8(c.reason);
    }
}

// The window's warning of a server without a password is the console's text, and the
// languages translate it by the key the window looks it up with.
TEST(WebStart, NoPasswordWarningIsTheConsolesText) {
    const TextEntry* entry = FindTextEntry(ExtraTexts(), u"MSG.WEB_SERVER_NO_PASSWORD");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(std::u16string_view(entry->english), web::kNoPasswordWarningText);
}

}  // namespace
}  // namespace kavo::gui
