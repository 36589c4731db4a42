// "Kavo Web Server" (dialog 132): address, port, user name and password, and Start/Stop,
// Launch browser and Close. The fields' rules are in web_server_dialog_model.h; the server
// itself is reached through WebServerControl.
#pragma once

#include <windows.h>

#include <string>

#include "gui/dialogs/web_server_dialog_model.h"
#include "settings/settings.h"

namespace kavo::gui {

// Control ids (language files and tests find them by these).
enum : int {
    kIdWebIpLabel = 1099,
    kIdWebIp = 1100,
    kIdWebPortLabel = 1101,
    kIdWebPort = 1102,
    kIdWebUserNameLabel = 1103,
    kIdWebUserName = 1104,
    kIdWebPasswordLabel = 1105,
    kIdWebPassword = 1106,  // ES_PASSWORD
    kIdWebStartStop = 1107,
    kIdWebLaunch = 1108,
    kIdWebClose = 1109,
    kIdWebAddressGroup = 1110,
    kIdWebAuthenticationGroup = 1111,
    kIdWebControlGroup = 1112,
};

// The main window's web server, as the dialog starts and stops it. Start and Stop run on
// the UI thread; the main window refreshes its web server command state in them.
class WebServerControl {
  public:
    virtual ~WebServerControl() = default;
    virtual bool Running() const = 0;
    // Starts a server listening as `plan` says; false with the reason the server core gave
    // (may be empty) in `error`.
    virtual bool Start(const WebStartPlan& plan, std::u16string* error) = 0;
    // Stops and frees the running server.
    virtual void Stop() = 0;
};

// Runs the dialog modally. A server started in it keeps running after Close; the four
// fields are stored in section WebServer after every successful start. True when a server
// runs as the dialog closes.
bool RunWebServerDialog(HWND owner, const Settings& s, WebServerControl& server);

}  // namespace kavo::gui
