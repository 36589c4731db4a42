// The web and webserver subcommands: serve the web search until a key is pressed.
#include "web/web_command.h"

#include "base/format.h"
#include "base/text.h"
#include "platform/console_input.h"
#include "platform/system.h"
#include "process/process.h"
#include "settings/settings.h"
#include "web/listen_plan.h"
#include "web/thumbnail_renderer.h"
#include "web/web_live.h"
#include "web/web_server.h"

namespace kavo {

void RunWeb(const Args& args) {
    ProcessState& p = Process();
    const Settings settings(p.settings_path);
    std::u16string ip = settings.Get(settings::kWebIp);
    int64_t port = settings.Get(settings::kWebPort);
    std::u16string user = settings.Get(settings::kWebUserName);
    std::u16string password = settings.Get(settings::kWebPassword);
    // Name and value pairs from the third word on; other words are skipped one at a time.
    for (size_t i = 2; i + 1 < args.size();) {
        const std::u16string& name = args[i];
        const std::u16string& value = args[i + 1];
        if (name == u"--ip") {
            ip = value;
        } else if (name == u"--port") {
            port = ParseLeadingInt64(value);
        } else if (name == u"--username") {
            user = value;
        } else if (name == u"--password") {
            password = value;
        } else {
            ++i;
            continue;
        }
        i += 2;
    }

    // No address and no password: this computer only; an address without a password is
    // served as asked, with a warning.
    const web::ListenPlan plan = web::PlanListening(ip, password);
    if (plan.loopback_default) {
        platform::StdoutWrite(std::u16string(web::kLoopbackOnlyText) + u"\n");
    } else if (plan.open_without_password) {
        platform::StdoutWrite(
            Format(web::kNoPasswordWarningText, plan.ip.empty() ? u"*" : plan.ip) + u"\n");
    }
    ip = plan.ip;
    web::WebServer server(p.database_folder, p.settings_path);
    server.Service().SetThumbnailRenderer(web::MakeShellThumbnailRenderer());
    if (!server.Start(ip, port, user, password)) {
        std::u16string text = u"Failed to start web server";
        if (!server.LastStartError().empty()) {
            text += u":\n" + server.LastStartError();
        }
        platform::StdoutWrite(text + u"\n");
        platform::StdoutFlush();
        return;
    }
    // Changes on disk are served as they happen (unless LiveUpdates is off).
    std::unique_ptr<web::WebLiveUpdates> live;
    if (settings.Get(settings::kLiveUpdates)) {
        live = std::make_unique<web::WebLiveUpdates>(server.Service(), p.settings_path,
                                                     [](const std::u16string& text) {
                                                         platform::StdoutWrite(text + u"\n");
                                                         platform::StdoutFlush();
                                                     });
    }
    // The port actually listened on, so that port 0 (any free port) can be found.
    platform::StdoutWrite(Format(u"Web server started at %s:%d.\nPress any key to exit.\n", ip,
                                 static_cast<int>(server.Port())));
    platform::StdoutFlush();
    while (!p.interrupted.load()) {
        if (platform::ConsoleKeyWithin(1000)) {
            platform::StdoutWrite(u"Bye.\n");
            platform::StdoutFlush();
            break;
        }
    }
    live.reset();
    server.Stop();
}

}  // namespace kavo
