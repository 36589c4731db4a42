// The web server dialog (132) as data: its four fields read from section WebServer, the
// control states, what Start checks and must have confirmed, what it stores after a
// successful start, and the address that "Launch browser" opens.
//
// The password edit (1106) must hide its text (ES_PASSWORD); that is the window side's part.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace kavo::gui {

inline constexpr int kWebServerDialogId = 132;

struct WebServerFields {
    std::u16string ip;         // edit 1100
    std::u16string port;       // edit 1102
    std::u16string user_name;  // edit 1104
    std::u16string password;   // edit 1106
    bool operator==(const WebServerFields&) const = default;
};

// On opening: port from its setting (8080 when empty), the other three as stored.
WebServerFields LoadWebServerFields(const Settings& s);

struct WebServerControlStates {
    bool edits_enabled = true;        // 1100, 1102, 1104, 1106
    bool launch_enabled = false;      // 1108
    std::u16string start_stop_text;   // 1107: "Start" (string 1107) or "Stop" (string 1113)
    int start_stop_string_id = 1107;  // the string whose translation the button shows
};
WebServerControlStates WebServerControls(bool running);

// What Start will do, once the fields were checked.
struct WebStartPlan {
    std::u16string ip;  // what to listen on: the trimmed address, or 127.0.0.1 when no
                        // address and no password were given (this computer only)
    uint16_t port = 8080;
    std::u16string user_name;
    std::u16string password;
    // Files would be served beyond this computer without a password: ask first.
    bool needs_confirmation = false;
    std::u16string confirmation_text;  // a Yes/No question with a warning icon
};

struct WebStartCheck {
    std::optional<WebStartPlan> plan;  // nullopt: refused
    std::u16string message;            // why it was refused
    int control_id = 0;                // the field to focus
};
// Port: a whole number 1 to 65535. Address: empty (every address), or one word without
// spaces, quotes or control characters of at most 64 characters. User name without quotes or
// control characters; a password needs a user name (without one, authentication would be
// silently off).
WebStartCheck CheckWebStart(const WebServerFields& f);

// After a successful start: the four fields into section WebServer (the port as decimal).
void SaveWebServerFields(const Settings& s, const WebStartPlan& plan, const WebServerFields& f);

// "Failed to start web server" and, when the core gave a reason, ":\n" and the reason.
std::u16string WebStartFailedMessage(std::u16string_view reason);

// "http://" + host + ":" + port + "/": the host is the trimmed address, "localhost" for no
// address and for the any-addresses 0.0.0.0 and ::, in brackets when it is an IPv6
// address. Nullopt when the fields would not start a server (CheckWebStart refuses them).
std::optional<std::u16string> LaunchBrowserUrl(const WebServerFields& f);

}  // namespace kavo::gui
