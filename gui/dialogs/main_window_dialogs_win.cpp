// The main window's dialogs: Options and what it changes, Statistics, Go to row, Tip of the
// day, About, Check for updates, the query composer and the web server dialog.
#include <windows.h>

#include <commctrl.h>

#include "gui/commands/commands.h"
#include "gui/commands/menus_win.h"
#include "gui/dialogs/composer_dialog_win.h"
#include "gui/dialogs/options_dialog_win.h"
#include "gui/dialogs/small_dialogs_win.h"
#include "gui/dialogs/update_check.h"
#include "gui/dialogs/web_server_dialog_win.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "lang/language_select.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/program_home.h"
#include "web/thumbnail_renderer.h"
#include "web/web_server.h"

namespace kavo::gui {

using win::W;

namespace {

// The language files of the program folder for the options' list: the list's entries after
// the seven fixed ones, by their language name and relative path.
std::vector<LanguageFileEntry> LanguageFiles() {
    // Entries before kFixedLanguageCount are skipped; when the list holds no more than that many,
    // the result is empty.
    std::vector<LanguageFileEntry> files;
    const std::vector<LanguageChoice> list = LanguageList(ProgramFolder(), RealLanguageSystem());
    for (size_t i = kFixedLanguageCount; i < list.size(); ++i) {
        files.push_back({list[i].name, list[i].file});
    }
    return files;
}

}  // namespace

// The lambdas capture this, so each dialog that keeps this list must end before the window does;
// every modeless dialog given it registers its window with app_'s message loop.
ModelessList CMainWindow::Modeless() {
    return ModelessList{[this](HWND h) { app_.AddModeless(h); },
                        [this](HWND h) { app_.RemoveModeless(h); }};
}

// The inputs the dialog cannot read itself (language files, database folder, drives) are gathered
// here; nothing is applied unless the dialog ends with OK.
void CMainWindow::OpenOptions() {
    OptionsInputs inputs;
    inputs.language_files = LanguageFiles();
    inputs.database_location = Process().database_folder;
    inputs.drives = QueryOptionsDrives();
    OptionsActions actions;
    // The Misc page's three configuration buttons call back into the window; the page's HWND
    // argument is ignored.
    actions.config_named_searches = [this](HWND) { EditNamedSearches(); };
    actions.config_custom_actions = [this](HWND) { EditCustomActions(); };
    actions.config_shortcuts = [this](HWND) { EditShortcuts(); };
    OptionsResult result;
    if (!RunOptionsDialog(hwnd_, settings_, std::move(inputs), actions, &result)) {
        return;
    }
    ApplyOptions(result);
}

// Each flag in result.apply marks a group of settings that changed; the new values are read from
// settings_, not from result.
void CMainWindow::ApplyOptions(const OptionsResult& result) {
    if (result.database_location) {
        // The new location is only recorded as a redirection of Process().dbdir; this method does
        // not reopen the database.
        SaveRedirection(Process().dbdir, *result.database_location);
    }
    const OptionsApply& a = result.apply;
    // Without an engine nothing is applied here; otherwise RefreshResults redraws the list so
    // folder sizes appear or disappear.
    if (a.show_folder_size && engine_) {
        engine_->SetShowFolderSize(settings_.Get(settings::kShowFolderSize));
        RefreshResults();
    }
    if (a.close_to_tray) {
        close_to_tray_ = settings_.Get(settings::kCloseToTray);
        if (close_to_tray_) {
            AddTrayIcon();
        } else {
            RemoveTrayIcon();
        }
        // The File menu gets or loses "E&xit".
        HMENU old = GetMenu(hwnd_);
        // The old menu is fetched before CreateMenuBar replaces menu_bar_ and destroyed only after
        // SetMenu attaches the new one; Release hands the new menu to the window.
        CreateMenuBar();
        SetMenu(hwnd_, menu_bar_.Release());
        if (old) {
            DestroyMenu(old);
        }
    }
    if (a.close_by_esc) {
        close_by_esc_ = settings_.Get(settings::kCloseByEsc);
    }
    // Any of the three privacy switches triggers one pass that clears the lists no longer
    // remembered.
    if (a.remember_recent_searches || a.remember_recent_opened || a.remember_recent_locations) {
        ClearListsNotRemembered();
    }
    if (a.auto_build_timer) {
        SetUpAutoBuildTimer();
    }
    if (a.live_updates) {
        StartLiveIndex();  // stops the index when the setting is off
    }
    if (a.global_hotkey) {
        // The previous registration is dropped before registering again, so a changed or cleared
        // key leaves no old key behind.
        UnregisterHotKey(hwnd_, static_cast<int>(kGlobalHotkeyId));
        RegisterGlobalHotkey();
    }
    if (a.rerun_search) {
        // Empty-search behaviour and the global filter change what a search returns, so both are
        // refreshed and the current search runs again.
        show_all_for_empty_ = settings_.Get(settings::kShowAllItemsForEmptySearch);
        if (engine_) {
            engine_->SetShowAllForEmpty(show_all_for_empty_);
        }
        global_filter_ = GlobalFilterQuery(settings_.Get(settings::kGlobalFilter));
        RunSearchNow();
    }
    // No restart is offered while a build runs; on Yes the app is marked to restart and UM_EXIT is
    // posted, so the exit runs after this method returns.
    if (result.restart_needed && !build_running_ &&
        MessageBoxW(hwnd_, W(RestartQuestionText()), L"Kavo", MB_YESNO | MB_ICONQUESTION) ==
            IDYES) {
        app_.SetRestart();
        PostMessageW(hwnd_, UM_EXIT, 0, 0);
    }
}

void CMainWindow::ShowStatistics() {
    if (!db_) {
        return;
    }
    ShowStatisticsDialog(hwnd_, static_cast<uint64_t>(db_->RecordCount()),
                         static_cast<uint64_t>(db_->FolderRecordCount()), db_->DatabaseTime());
}

void CMainWindow::GoToRow() {
    const int32_t rows = list_.RowCount();
    const std::optional<uint64_t> row =
        RunGoToRowDialog(hwnd_, settings_, static_cast<uint64_t>(rows < 0 ? 0 : rows));
    // The dialog's row is 1-based: nullopt or 0 means nothing to do, and row n selects list index
    // n − 1.
    if (!row || *row == 0) {
        return;
    }
    list_.SelectOnlyRow(static_cast<int32_t>(*row - 1));
}

void CMainWindow::ShowTip() {
    ShowTipOfTheDay(hwnd_, settings_, {}, Modeless());
}

void CMainWindow::CheckForUpdates() {
    // The status text changes only when a check actually started; OnUpdateCheckDone pops it once
    // OnDone reports true.
    if (update_check_.Start(hwnd_, UM_UPDATE_CHECK_DONE)) {
        OnStatusInfo(u"{PUSH}", u"");
        OnStatusInfo(CheckingForUpdatesText(), u"");
    }
}

void CMainWindow::OnUpdateCheckDone(WPARAM wp) {
    if (update_check_.OnDone(hwnd_, wp)) {
        OnStatusInfo(u"{POP}", u"");
    }
}

void CMainWindow::OpenQueryComposer() {
    ShowQueryComposer(
        hwnd_, settings_, [this] { return search_box_.GetText(); }, Modeless());
}

namespace {

// The web server dialog's view of the window's server.
class WindowWebServer : public WebServerControl {
  public:
    // Holds a reference to the window's web_server_, so Start and Stop change the window's server
    // directly; an instance must not outlive the window.
    WindowWebServer(std::unique_ptr<web::WebServer>& server, std::u16string settings_path)
        : server_(server), settings_path_(std::move(settings_path)) {}
    bool Running() const override { return server_ != nullptr; }
    // The new server is built and started separately, and web_server_ is replaced only on success,
    // so a failed start leaves any running server as it was and reports LastStartError when error
    // is given.
    bool Start(const WebStartPlan& plan, std::u16string* error) override {
        auto server = std::make_unique<web::WebServer>(Process().database_folder, settings_path_);
        server->Service().SetThumbnailRenderer(web::MakeShellThumbnailRenderer());
        if (!server->Start(plan.ip, plan.port, plan.user_name, plan.password)) {
            if (error) {
                *error = server->LastStartError();
            }
            return false;
        }
        server_ = std::move(server);
        return true;
    }
    void Stop() override { server_.reset(); }

  private:
    std::unique_ptr<web::WebServer>& server_;
    std::u16string settings_path_;
};

}  // namespace

void CMainWindow::OpenWebServerDialog() {
    // control lives only while the dialog runs; afterwards kWebRunning records whether a server
    // now exists, and the toolbar is refreshed to match.
    WindowWebServer control(web_server_, settings_.Path());
    RunWebServerDialog(hwnd_, settings_, control);
    settings_.Set(settings::kWebRunning, web_server_ != nullptr);
    RefreshToolbarStates();
}

}  // namespace kavo::gui
