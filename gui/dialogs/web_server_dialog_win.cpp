/*
 * Builds the web server dialog's layout in memory and runs it modally through a local ModalDialog
 * subclass. On init the four edit fields are length-limited and filled from the stored settings,
 * and the buttons' states follow whether the server is running. Start validates the typed fields
 * with CheckWebStart, may ask for confirmation, starts the server through WebServerControl, and
 * stores the fields only after a successful start. Launch browser opens a URL built from the typed
 * fields with the shell. The dialog keeps references to the caller's settings and server, so both
 * must outlive the run.
 */
#include "gui/dialogs/web_server_dialog_win.h"

#include <shellapi.h>

#include "gui/dialogs/modeless_dialog_win.h"
#include "lang/localize_win.h"
#include "lang/ui_text.h"
#include "platform/dialog_template_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

constexpr int kMostFieldChars = 260;

class WebServerDialog : public win::ModalDialog {
  public:
    // Only references are kept; the settings and the server control belong to the caller.
    WebServerDialog(const Settings& s, WebServerControl& server) : settings_(s), server_(server) {}

  protected:
    bool OnInit() override {
        if (const CMUI* language = CurrentLanguage()) {
            LocalizeDialog(*language, Hwnd(), static_cast<uint16_t>(kWebServerDialogId));
        }
        win::CenterOnOwner(Hwnd(), owner_);
        // EM_SETLIMITTEXT caps what the user can type in each of the four edits.
        for (const int id : {kIdWebIp, kIdWebPort, kIdWebUserName, kIdWebPassword}) {
            SendMessageW(Item(id), EM_SETLIMITTEXT, kMostFieldChars, 0);
        }
        // The stored values are shown even when a server already runs and UpdateControls then
        // disables the edits.
        const WebServerFields f = LoadWebServerFields(settings_);
        SetItemText(kIdWebIp, f.ip);
        SetItemText(kIdWebPort, f.port);
        SetItemText(kIdWebUserName, f.user_name);
        SetItemText(kIdWebPassword, f.password);
        UpdateControls();
        // Focus is placed on Start/Stop by hand, and false is returned after it, as a dialog's
        // init does when it has set the focus itself.
        SetFocus(Item(kIdWebStartStop));
        return false;
    }

    bool OnCommand(WORD id, WORD code, HWND) override {
        // Only button clicks are handled; anything else returns false and is left to the base
        // dialog.
        if (code != BN_CLICKED) {
            return false;
        }
        switch (id) {
            case kIdWebStartStop:
                // Stopping refreshes the controls here; StartServer refreshes them itself, whether
                // the start worked or not.
                if (server_.Running()) {
                    server_.Stop();
                    UpdateControls();
                } else {
                    StartServer();
                }
                return true;
            case kIdWebLaunch:
                LaunchBrowser();
                return true;
            case kIdWebClose:
            // Close and IDCANCEL (Escape or the close box) only end the dialog; a running server
            // is not stopped.
            case IDCANCEL:
                EndDialog(Hwnd(), IDCANCEL);
                return true;
            default:
                return false;
        }
    }

  private:
    // Reads what is typed now, not what the settings hold.
    WebServerFields Fields() const {
        WebServerFields f;
        f.ip = ItemText(kIdWebIp);
        f.port = ItemText(kIdWebPort);
        f.user_name = ItemText(kIdWebUserName);
        f.password = ItemText(kIdWebPassword);
        return f;
    }

    // WebServerControls decides from Running() alone which controls are enabled and which label
    // Start/Stop shows, translated by id with the model's text as fallback.
    void UpdateControls() {
        const WebServerControlStates c = WebServerControls(server_.Running());
        for (const int id : {kIdWebIp, kIdWebPort, kIdWebUserName, kIdWebPassword}) {
            EnableWindow(Item(id), c.edits_enabled);
        }
        EnableWindow(Item(kIdWebLaunch), c.launch_enabled);
        SetItemText(kIdWebStartStop,
                    TrById(static_cast<uint16_t>(c.start_stop_string_id), c.start_stop_text));
    }

    // After the warning, the offending control gets focus with all its text selected so it can be
    // retyped; when that id has no window, only the box appears.
    void Refuse(const std::u16string& message, int control_id) {
        MessageBoxW(Hwnd(), W(message), L"Kavo", MB_OK | MB_ICONWARNING);
        if (HWND control = Item(control_id)) {
            SetFocus(control);
            SendMessageW(control, EM_SETSEL, 0, -1);
        }
    }

    void StartServer() {
        const WebServerFields f = Fields();
        const WebStartCheck check = CheckWebStart(f);
        // Without a plan, the check's message and control id say which field was refused.
        if (!check.plan) {
            Refuse(check.message, check.control_id);
            return;
        }
        // The default button is No, so Enter declines; any answer but Yes returns without
        // starting.
        if (check.plan->needs_confirmation &&
            MessageBoxW(Hwnd(), W(check.plan->confirmation_text), L"Kavo",
                        MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES) {
            return;
        }
        // Start runs on the UI thread, so the wait cursor stays until it returns.
        HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        std::u16string error;
        const bool started = server_.Start(*check.plan, &error);
        SetCursor(old);
        if (started) {
            // Saving only after a successful start leaves the stored fields untouched by attempts
            // that failed.
            SaveWebServerFields(settings_, *check.plan, f);
        } else {
            MessageBoxW(Hwnd(), W(WebStartFailedMessage(error)), L"Kavo", MB_OK | MB_ICONWARNING);
        }
        UpdateControls();
    }

    void LaunchBrowser() {
        const WebServerFields f = Fields();
        const std::optional<std::u16string> url = LaunchBrowserUrl(f);
        // With no URL, the start check is run again only to get its message and the control to
        // focus.
        if (!url) {
            const WebStartCheck check = CheckWebStart(f);
            Refuse(check.message, check.control_id);
            return;
        }
        ShellExecuteW(Hwnd(), L"open", W(*url), nullptr, nullptr, SW_SHOWDEFAULT);
    }

    const Settings& settings_;
    WebServerControl& server_;
};

}  // namespace

// Sizes and positions are in dialog units; Run returns when the dialog ends, and the result tells
// the caller whether a server outlives the dialog.
bool RunWebServerDialog(HWND owner, const Settings& s, WebServerControl& server) {
    win::DialogTemplate tpl(u"Kavo Web Server", 312, 108,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    AddGroup(tpl, u"Address", kIdWebAddressGroup, 7, 4, 204, 46);
    AddLabel(tpl, u"IP", kIdWebIpLabel, 15, 18, 64);
    AddEdit(tpl, kIdWebIp, 81, 16, 122);
    AddLabel(tpl, u"Port", kIdWebPortLabel, 15, 34, 64);
    AddEdit(tpl, kIdWebPort, 81, 32, 50, 12, ES_AUTOHSCROLL | ES_NUMBER);
    AddGroup(tpl, u"Authentication", kIdWebAuthenticationGroup, 7, 54, 204, 46);
    AddLabel(tpl, u"User name", kIdWebUserNameLabel, 15, 68, 64);
    AddEdit(tpl, kIdWebUserName, 81, 66, 122);
    AddLabel(tpl, u"Password", kIdWebPasswordLabel, 15, 84, 64);
    AddEdit(tpl, kIdWebPassword, 81, 82, 122, 12, ES_AUTOHSCROLL | ES_PASSWORD);
    AddGroup(tpl, u"Control", kIdWebControlGroup, 217, 4, 88, 96);
    AddButton(tpl, u"Start", kIdWebStartStop, 224, 18, 74, 14, BS_DEFPUSHBUTTON);
    AddButton(tpl, u"Launch browser", kIdWebLaunch, 224, 38, 74, 14);
    AddButton(tpl, u"Close", kIdWebClose, 224, 80, 74, 14);
    WebServerDialog dialog(s, server);
    dialog.Run(owner, tpl);
    return server.Running();
}

}  // namespace kavo::gui
