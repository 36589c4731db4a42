/*
 * Checks and converts the web server dialog's four fields between settings, the dialog and a start
 * plan, with no window code. LoadWebServerFields fills the fields from settings. CheckWebStart
 * validates them in a fixed order: it either reports the first bad field with its control id or
 * builds a WebStartPlan from web::PlanListening. SaveWebServerFields stores the fields after a
 * start. LaunchBrowserUrl reruns CheckWebStart, so it refuses exactly the fields that Start would
 * refuse.
 */
#include "gui/dialogs/web_server_dialog_model.h"

#include <algorithm>

#include "base/format.h"
#include "base/text.h"
#include "lang/ui_text.h"
#include "web/listen_plan.h"

namespace kavo::gui {

namespace {

// These are the edit ids of dialog 132 listed beside WebServerFields, and they are returned as
// control_id so that the dialog can focus the field at fault.
constexpr int kIpEdit = 1100;
constexpr int kPortEdit = 1102;
constexpr int kUserNameEdit = 1104;
constexpr int kPasswordEdit = 1106;
constexpr size_t kMostAddressChars = 64;

bool HasControlCharacter(std::u16string_view s) {
    // DEL (0x7F) counts along with everything below a space, tabs and line breaks included.
    return std::any_of(s.begin(), s.end(), [](char16_t c) { return c < 0x20 || c == 0x7F; });
}

std::optional<uint16_t> ParsePort(std::u16string_view text) {
    const std::u16string t = TrimSpaces(text);
    // The length and digit test runs before ParseInt64, so signs and inner spaces are refused and
    // at most "99999" reaches the range check; "00080" gives 80, while "0" and "65536" are
    // refused.
    if (t.empty() || t.size() > 5 ||
        !std::all_of(t.begin(), t.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    const std::optional<int64_t> v = ParseInt64(t);
    if (!v || *v < 1 || *v > 65535) {
        return std::nullopt;
    }
    return static_cast<uint16_t>(*v);
}

bool IsAcceptableAddress(std::u16string_view address) {
    if (address.size() > kMostAddressChars || HasControlCharacter(address)) {
        return false;
    }
    // Any one of these characters refuses the address; an empty address passes both tests.
    return std::none_of(address.begin(), address.end(), [](char16_t c) {
        return c == u' ' || c == u'\t' || c == u'"' || c == u'/' || c == u'\\' || c == u'@' ||
               c == u'?' || c == u'#';
    });
}

}  // namespace

WebServerFields LoadWebServerFields(const Settings& s) {
    WebServerFields f;
    f.ip = s.Get(settings::kWebIp);
    f.port = ToDecimal(s.Get(settings::kWebPort));
    f.user_name = s.Get(settings::kWebUserName);
    f.password = s.Get(settings::kWebPassword);
    return f;
}

WebServerControlStates WebServerControls(bool running) {
    WebServerControlStates c;
    c.edits_enabled = !running;
    c.launch_enabled = running;
    // These are the ids of the strings 1113 ("Stop") and 1107 ("Start"), reported next to the
    // translated text.
    c.start_stop_string_id = running ? 1113 : 1107;
    c.start_stop_text = running ? Tr(u"BTN.Stop", u"Stop") : Tr(u"BTN.Start", u"Start");
    return c;
}

WebStartCheck CheckWebStart(const WebServerFields& f) {
    WebStartCheck r;
    const std::u16string address = web::TrimAddress(f.ip);
    // The checks run in this order and the first failure wins: address, port, user name
    // characters, a password without a user name, then password characters.
    if (!IsAcceptableAddress(address)) {
        r.message = Tr(u"MSG.WEB_SERVER_BAD_ADDRESS",
                       u"Enter the address to listen on (such as 192.168.1.20), or leave it "
                       u"empty.");
        r.control_id = kIpEdit;
        return r;
    }
    const std::optional<uint16_t> port = ParsePort(f.port);
    if (!port) {
        r.message = Tr(u"MSG.WEB_SERVER_BAD_PORT", u"Enter a port number from 1 to 65535.");
        r.control_id = kPortEdit;
        return r;
    }
    if (HasControlCharacter(f.user_name) || f.user_name.find(u'"') != std::u16string::npos) {
        r.message = Tr(u"MSG.WEB_SERVER_BAD_USER_NAME",
                       u"The user name cannot hold double quotes or control characters.");
        r.control_id = kUserNameEdit;
        return r;
    }
    // This runs before the password's own check, so an empty user name with a bad password focuses
    // the user name edit.
    if (f.user_name.empty() && !f.password.empty()) {
        r.message = Tr(u"MSG.WEB_SERVER_PASSWORD_WITHOUT_USER",
                       u"Enter a user name to go with the password.");
        r.control_id = kUserNameEdit;
        return r;
    }
    if (HasControlCharacter(f.password)) {
        r.message =
            Tr(u"MSG.WEB_SERVER_BAD_PASSWORD", u"The password cannot hold control characters.");
        r.control_id = kPasswordEdit;
        return r;
    }
    const web::ListenPlan listen = web::PlanListening(address, f.password);
    WebStartPlan plan;
    plan.ip = listen.ip;
    plan.port = *port;
    plan.user_name = f.user_name;
    plan.password = f.password;
    plan.needs_confirmation = listen.open_without_password;
    if (plan.needs_confirmation) {
        plan.confirmation_text =
            Format(Tr(u"MSG.WEB_SERVER_CONFIRM_NO_PASSWORD",
                      u"%s would be served without a password: the names of all files on this "
                      u"computer, and the files themselves, would be open to anyone who can "
                      u"reach it.\n\nStart the web server anyway?"),
                   plan.ip.empty() ? std::u16string(u"Every address of this computer") : plan.ip);
    }
    r.plan = std::move(plan);
    return r;
}

void SaveWebServerFields(const Settings& s, const WebStartPlan& plan, const WebServerFields& f) {
    // The trimmed address as typed is stored rather than plan.ip, so the edit reopens with what
    // was entered; the port is stored as a number.
    s.Set(settings::kWebIp, web::TrimAddress(f.ip));
    s.Set(settings::kWebPort, static_cast<int64_t>(plan.port));
    s.Set(settings::kWebUserName, plan.user_name);
    s.Set(settings::kWebPassword, plan.password);
}

std::u16string WebStartFailedMessage(std::u16string_view reason) {
    std::u16string text = Tr(u"MSG.WEB_SERVER_START_FAILED", u"Failed to start web server");
    if (!reason.empty()) {
        text += u":\n";
        text += reason;
    }
    return text;
}

std::optional<std::u16string> LaunchBrowserUrl(const WebServerFields& f) {
    const WebStartCheck check = CheckWebStart(f);
    if (!check.plan) {
        return std::nullopt;
    }
    std::u16string host = web::TrimAddress(f.ip);
    if (host.empty() || host == u"0.0.0.0" || host == u"::" || host == u"[::]") {
        host = u"localhost";
    } else if (host.find(u':') != std::u16string::npos && host.front() != u'[') {
        host = u"[" + host + u"]";
    }
    return u"http://" + host + u":" + ToDecimal(check.plan->port) + u"/";
}

}  // namespace kavo::gui
