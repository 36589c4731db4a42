// The main window's web server start: what the settings ask for, and the status text of a
// start that failed.
#pragma once

#include <cstdint>
#include <string>

#include "settings/settings.h"

namespace kavo::gui {

struct WebStartSettings {
    bool running = false;  // WebServer/Running: the server ran when the window last closed
    std::u16string ip;     // empty: every address
    int64_t port = 8080;
    std::u16string user_name;  // empty: no authentication
    std::u16string password;
    bool operator==(const WebStartSettings&) const = default;
};

WebStartSettings ReadWebStartSettings(const Settings& s);

// "Failed to start web server: <the server's reason>" on one line (the reason may be empty).
std::u16string WebStartFailedText(const std::u16string& reason);

}  // namespace kavo::gui
