/*
 * Reads the web server's start settings into one struct and builds the one-line status bar text
 * for a start that failed.
 */
#include "gui/window/web_start.h"

#include "lang/ui_text.h"

namespace kavo::gui {

WebStartSettings ReadWebStartSettings(const Settings& s) {
    WebStartSettings w;
    w.running = s.Get(settings::kWebRunning);
    w.ip = s.Get(settings::kWebIp);
    w.port = s.Get(settings::kWebPort);
    w.user_name = s.Get(settings::kWebUserName);
    w.password = s.Get(settings::kWebPassword);
    return w;
}

std::u16string WebStartFailedText(const std::u16string& reason) {
    std::u16string text = Tr(u"MSG.WEB_SERVER_START_FAILED", u"Failed to start web server");
    // The status bar shows one line.
    std::u16string line;
    // Each CR and LF becomes a space, so a reason of "port in use\r\n" ends as "port in use" once
    // trailing spaces are cut; a reason made only of line breaks adds no colon.
    for (const char16_t c : reason) {
        line.push_back(c == u'\r' || c == u'\n' ? u' ' : c);
    }
    while (!line.empty() && line.back() == u' ') {
        line.pop_back();
    }
    if (!line.empty()) {
        text += u": " + line;
    }
    return text;
}

}  // namespace kavo::gui
