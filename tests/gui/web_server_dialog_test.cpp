// The web server dialog's model: fields from the settings, control states, the checks and
// confirmation of Start, what it stores, and the address of "Launch browser".
#include <gtest/gtest.h>

#include "base/text.h"
#include "gui/dialogs/web_server_dialog_model.h"
#include "platform/profile.h"
#include "tests/support/test_support.h"

namespace kavo::gui {
namespace {

// Missing keys give an empty address, port text 8080 and empty credentials. After the WebServer
// section's ip, port, userName and password are written, each field comes back as that exact text.
TEST(WebServerDialog, FieldsFromTheSettings) {
    test::TempFolder dir;
    const std::u16string ini = dir.File(u"kavo.ini");
    EXPECT_EQ(LoadWebServerFields(Settings(ini)), (WebServerFields{u"", u"8080", u"", u""}));
    platform::ProfileWriteString(ini, u"WebServer", u"ip", u"10.0.0.5");
    platform::ProfileWriteString(ini, u"WebServer", u"port", u"9000");
    platform::ProfileWriteString(ini, u"WebServer", u"userName", u"ann");
    platform::ProfileWriteString(ini, u"WebServer", u"password", u"s3cret");
    EXPECT_EQ(LoadWebServerFields(Settings(ini)),
              (WebServerFields{u"10.0.0.5", u"9000", u"ann", u"s3cret"}));
}

// Edits are enabled only while idle and Launch browser only while running; the button's label and
// its string id switch together.
TEST(WebServerDialog, ControlStates) {
    const WebServerControlStates idle = WebServerControls(false);
    EXPECT_TRUE(idle.edits_enabled);
    EXPECT_FALSE(idle.launch_enabled);
    EXPECT_EQ(idle.start_stop_text, u"Start");
    EXPECT_EQ(idle.start_stop_string_id, 1107);
    const WebServerControlStates running = WebServerControls(true);
    EXPECT_FALSE(running.edits_enabled);
    EXPECT_TRUE(running.launch_enabled);
    EXPECT_EQ(running.start_stop_text, u"Stop");
    EXPECT_EQ(running.start_stop_string_id, 1113);
}

TEST(WebServerDialog, StartChecks) {
    struct Case {
        WebServerFields f;
        int refused_at;  // 0: accepted
        const char16_t* listen_ip;
        bool confirm;
    } cases[] = {
        {{u"", u"8080", u"", u""}, 0, u"127.0.0.1", false},  // this computer only
        {{u" 192.168.1.20 ", u"81", u"", u""}, 0, u"192.168.1.20", true},
        {{u"192.168.1.20", u"81", u"ann", u"pw"}, 0, u"192.168.1.20", false},
        {{u"", u"81", u"ann", u"pw"}, 0, u"", false},
        {{u"", u"81", u"ann", u""}, 0, u"127.0.0.1", false},
        {{u"0.0.0.0", u"81", u"", u""}, 0, u"0.0.0.0", true},
        {{u"127.0.0.1", u"81", u"", u""}, 0, u"127.0.0.1", false},
        {{u"localhost", u"65535", u"", u""}, 0, u"localhost", false},
        {{u"", u"0", u"", u""}, 1102, nullptr, false},
        {{u"", u"65536", u"", u""}, 1102, nullptr, false},
        {{u"", u"80x", u"", u""}, 1102, nullptr, false},
        {{u"", u"", u"", u""}, 1102, nullptr, false},
        {{u"", u"-80", u"", u""}, 1102, nullptr, false},
        {{u"a b", u"80", u"", u""}, 1100, nullptr, false},
        {{u"host/x", u"80", u"", u""}, 1100, nullptr, false},
        {{u"", u"80", u"", u"pw"}, 1104, nullptr, false},  // password without a user name
        {{u"", u"80", u"a\"b", u"pw"}, 1104, nullptr, false},
        {{u"", u"80", u"ann", u"p\nw"}, 1106, nullptr, false},
    };
    // Ports must be plain decimal in 1..65535 with no sign or extra characters, and the address
    // may not hold a space or slash. A password needs a user name, the user name may not hold a
    // double quote, and a line break in the password is refused at a control of its own.
    for (const Case& c : cases) {
        const WebStartCheck r = CheckWebStart(c.f);
        // The label joins address, port and user name with '|' to tell cases apart; the password
        // stays out of it.
        const std::string what = Utf16ToUtf8(c.f.ip + u"|" + c.f.port + u"|" + c.f.user_name);
        if (c.refused_at != 0) {
            EXPECT_FALSE(r.plan) << what;
            EXPECT_EQ(r.control_id, c.refused_at) << what;
            EXPECT_FALSE(r.message.empty()) << what;
            continue;
        }
        // ASSERT ends the test on an unexpected refusal, printing its message, before r.plan is
        // dereferenced below.
        ASSERT_TRUE(r.plan) << what << " " << Utf16ToUtf8(r.message);
        EXPECT_EQ(r.plan->ip, c.listen_ip) << what;
        EXPECT_EQ(r.plan->needs_confirmation, c.confirm) << what;
        // The confirmation text is present exactly when confirmation is needed.
        EXPECT_EQ(r.plan->confirmation_text.empty(), !c.confirm) << what;
    }
}

TEST(WebServerDialog, StoresTheFieldsAfterAStart) {
    test::TempFolder dir;
    const Settings s(dir.File(u"kavo.ini"));
    const WebServerFields f{u" ", u" 9001 ", u"ann", u"pw"};
    const WebStartCheck r = CheckWebStart(f);
    ASSERT_TRUE(r.plan);
    // With both credentials set, the plan keeps the one-space address empty, and the port is saved
    // without its surrounding spaces.
    SaveWebServerFields(s, *r.plan, f);
    EXPECT_EQ(s.Get(settings::kWebIp), u"");  // empty stays every address
    // ReadText returns the raw ini value, so this sees exactly the text that was stored: 9001 with
    // the spaces gone.
    EXPECT_EQ(s.ReadText(settings::kWebServer, u"port"), u"9001");
    EXPECT_EQ(s.Get(settings::kWebUserName), u"ann");
    EXPECT_EQ(s.Get(settings::kWebPassword), u"pw");
    // A reason, when given, follows the fixed text after a colon and a line break; an empty reason
    // leaves the text alone.
    EXPECT_EQ(WebStartFailedMessage(u""), u"Failed to start web server");
    EXPECT_EQ(WebStartFailedMessage(u"port in use"), u"Failed to start web server:\nport in use");
}

TEST(WebServerDialog, LaunchBrowserAddress) {
    struct Case {
        const char16_t* ip;
        const char16_t* port;
        std::optional<std::u16string> url;
    } cases[] = {
        {u"", u"8080", u"http://localhost:8080/"},
        {u"  192.168.1.20  ", u"81", u"http://192.168.1.20:81/"},
        {u"0.0.0.0", u"81", u"http://localhost:81/"},
        {u"::1", u"81", u"http://[::1]:81/"},
        {u"[::1]", u"81", u"http://[::1]:81/"},
        {u"::", u"81", u"http://localhost:81/"},
        {u"", u" 0082", u"http://localhost:82/"},
        {u"", u"80x", std::nullopt},
        {u"x\"y", u"80", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LaunchBrowserUrl({c.ip, c.port, u"", u""}), c.url) << Utf16ToUtf8(c.ip);
    }
}

}  // namespace
}  // namespace kavo::gui
