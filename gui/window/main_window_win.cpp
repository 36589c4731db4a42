/*
 * Runs the application's main window on Windows. Create reads the settings first, because OnCreate
 * runs inside CreateWindowExW and builds the search box, list, status bar and the panes from those
 * flags. WindowProc finds the object through GWLP_USERDATA and hands every message to
 * HandleMessage, which routes window, timer, tray and private UM_ messages to their handlers.
 * Closing goes through OnClose, OnExitRequest or OnEndSession and ends in FinishAndQuit or a
 * direct SaveState. SaveState runs at most once: it hides the window, writes placement, zoom,
 * columns, recent lists and panes, then stops the web server and live index and unloads the
 * database.
 */
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>

#include "gui/commands/commands.h"
#include "gui/commands/shortcut_map.h"
#include "gui/list/cell_text.h"
#include "gui/list/columns.h"
#include "gui/toolbar/toolbar_win.h"
#include "gui/tree/folder_map.h"
#include "gui/tree/tree_pane_win.h"
#include "gui/window/dpi.h"
#include "gui/window/dpi_win.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/pointer_message_win.h"
#include "gui/window/window_state.h"
#include "lang/ui_text.h"
#include "platform/system.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/program_home.h"
#include "web/web_server.h"

namespace kavo::gui {

using win::W;

namespace {

// Identifies the one tray icon; add, modify and delete all pass it, so the shell matches them to
// the same icon.
constexpr UINT kTrayIconId = 5000;
// Command id of the tray menu's Exit item, compared against what TrackPopupMenu returns under
// TPM_RETURNCMD.
constexpr UINT kTrayExit = 3000;

}  // namespace

CMainWindow::CMainWindow(GuiApp& app) : app_(app), settings_(Process().settings_path) {}

// Stops the live index and web server, then joins the clean and load threads and ends the build.
// The engine is cancelled and waited idle, and the list is detached, before the engine is reset.
// The tray icon goes last.
CMainWindow::~CMainWindow() {
    StopLiveIndex();
    StopWebServer();
    if (clean_thread_.joinable()) {
        clean_thread_.join();
    }
    if (load_thread_.joinable()) {
        load_thread_.join();
    }
    EndBuildAtExit();
    if (engine_) {
        engine_->Cancel();
        engine_->WaitIdle();
    }
    list_.Detach();
    engine_.reset();
    RemoveTrayIcon();
}

// Must run before CreateWindowExW, since WM_CREATE reads toolbar_shown_, tree_shown_,
// close_to_tray_ and the other flags set here.
void CMainWindow::ReadSettingsAtCreation() {
    const Settings& s = settings_;
    close_to_tray_ = s.Get(settings::kCloseToTray);
    start_minimized_ = s.Get(settings::kStartMinimized);
    close_by_esc_ = s.Get(settings::kCloseByEsc);
    remember_searches_ = s.Get(settings::kRememberRecentSearches);
    remember_locations_ = s.Get(settings::kRememberRecentLocations);
    status_bar_shown_ = s.Get(settings::kStatusBar);
    toolbar_shown_ = s.Get(settings::kToolbar);
    tree_shown_ = s.Get(settings::kShowTree);
    tree_wanted_ = tree_shown_;
    // Keeps a hand-edited width in range: a stored 10 becomes 32 and 9000 becomes 4000, so the int
    // cast cannot overflow.
    tree_width_ = static_cast<int>(std::clamp<int64_t>(s.Get(settings::kTreePaneWidth), 32, 4000));
    nav_buttons_shown_ = s.Get(settings::kNavButtons);
    search_button_shown_ = s.Get(settings::kSearchButton);
    show_all_for_empty_ = s.Get(settings::kShowAllItemsForEmptySearch);
    // 31 is used if SystemParametersInfoW fails. The keyboard repeat speed sets the typing pause
    // after which a search starts, and the search gate uses the same pause.
    int speed = 31;
    SystemParametersInfoW(SPI_GETKEYBOARDSPEED, 0, &speed, 0);
    search_delay_ms_ = SearchDelayMs(speed);
    search_gate_.SetQuietMs(search_delay_ms_);
    // The built-in shortcuts with the user's changes; the menus and accelerators use them.
    shortcuts_ = std::make_unique<ShortcutMap>(AcceleratorTable());
    shortcuts_->Load(s);
}

// A tray start forces tray mode in memory only; SaveState never writes close_to_tray_. The
// instance mutex is held from here until SaveState resets it.
bool CMainWindow::Create(StartOptions& start) {
    trace_.Mark("create");
    ReadSettingsAtCreation();
    if (start.tray) {
        // Started at logon: only the tray icon shows, for this session.
        close_to_tray_ = true;
        start_minimized_ = true;
    }
    instance_mutex_ = std::move(start.instance_mutex);
    rebuild_accepted_ = start.rebuild_accepted;
    HINSTANCE inst = GetModuleHandleW(nullptr);
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &WindowProc;
    wc.hInstance = inst;
    wc.hIcon = LoadIconW(inst, MAKEINTRESOURCEW(102));
    wc.hIconSm = static_cast<HICON>(LoadImageW(inst, MAKEINTRESOURCEW(102), IMAGE_ICON,
                                               GetSystemMetrics(SM_CXSMICON),
                                               GetSystemMetrics(SM_CYSMICON), 0));
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = W(kMainWindowClass);
    // A class left registered earlier in this process is accepted rather than treated as a
    // failure.
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return false;
    }
    // The menu exists before the window so it can be passed to CreateWindowExW. `this` goes in as
    // the create parameter that WindowProc picks up at WM_NCCREATE.
    CreateMenuBar();
    hwnd_ = CreateWindowExW(0, W(kMainWindowClass), L"Kavo", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                            CW_USEDEFAULT, CW_USEDEFAULT, 940, 620, nullptr, menu_bar_.Get(), inst,
                            this);
    if (!hwnd_) {
        return false;
    }
    // The window owns its menu now.
    menu_bar_.Release();
    // The HomeTag value is stored as a pointer-sized integer in the property, not as a real
    // handle.
    SetPropW(hwnd_, L"KavoHome",
             reinterpret_cast<HANDLE>(static_cast<uintptr_t>(HomeTag(Process().database_folder))));
    // The search box already exists here, because OnCreate ran during CreateWindowExW.
    if (!start.search_text.empty()) {
        search_box_.SetText(start.search_text);
    }
    trace_.Mark("created");
    return true;
}

// The window stays hidden only when both flags are set. start_minimized_ alone still shows it
// through SW_SHOWDEFAULT, which follows the startup information.
void CMainWindow::Show() {
    if (start_minimized_ && close_to_tray_) {
        return;
    }
    ShowWindow(hwnd_, SW_SHOWDEFAULT);
    UpdateWindow(hwnd_);
    trace_.Mark("shown");
}

// Messages that arrive before WM_NCCREATE have no object yet and get default handling. hwnd_ is
// set here because handlers run before CreateWindowExW returns. Each handled message runs inside a
// SlowWork scope labelled "main" with the message number.
LRESULT CALLBACK CMainWindow::WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    CMainWindow* self = nullptr;
    if (msg == WM_NCCREATE) {
        self = static_cast<CMainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        self->hwnd_ = hwnd;
    } else {
        self = reinterpret_cast<CMainWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    }
    if (!self) {
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    const GuiTrace::SlowWork slow(&self->trace_, "main", msg);
    return self->HandleMessage(msg, wp, lp);
}

// Cases that break instead of returning still reach DefWindowProcW at the end, so WM_MOVE,
// WM_ACTIVATE, WM_SHOWWINDOW and the others also get default processing.
LRESULT CMainWindow::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_CREATE:
            return OnCreate();
        case 0x02E0:  // WM_DPICHANGED
            OnDpiChanged(HIWORD(wp), reinterpret_cast<const RECT*>(lp));
            return 0;
        case WM_SIZE:
            // A minimize is skipped, so maximized_ keeps its value. SaveState can then store a
            // maximized window as maximized even while it is iconic.
            if (wp != SIZE_MINIMIZED) {
                maximized_ = wp == SIZE_MAXIMIZED;
                Layout();
            }
            return 0;
        case UM_RELAYOUT:
            Layout();
            return 0;
        case WM_MOVE:
        case WM_ENTERSIZEMOVE:
            OnUserInputForCompletion();
            break;
        case WM_WINDOWPOSCHANGED:
            RememberEditPosition();
            break;
        case UM_BUILD_STATUS:
            OnBuildStatus();
            return 0;
        case UM_BUILD_THREAD_DONE:
            OnBuildThreadDone();
            return 0;
        case WM_SHOWWINDOW:
            // lp 0 means the window is shown by a ShowWindow call, not restored along with an
            // owner. first_show_pending_ makes this run once.
            if (wp && lp == 0 && first_show_pending_) {
                first_show_pending_ = false;
                OnFirstShow();
                // After the frame and the box are painted.
                PostMessageW(hwnd_, UM_AFTER_FIRST_SHOW, 0, 0);
            }
            break;
        case WM_CLOSE:
            OnClose();
            return 0;
        case WM_HOTKEY:
            if (wp == kGlobalHotkeyId) {
                OnGlobalHotkey();
            }
            return 0;
        case UM_EXIT:
            OnExitRequest();
            return 0;
        case WM_QUERYENDSESSION:
            // Never vetoes a logoff or shutdown; the saving happens in WM_ENDSESSION.
            return TRUE;
        case WM_ENDSESSION:
            OnEndSession(wp != 0);
            return 0;
        case WM_ACTIVATE:
            OnActivate(wp);
            break;
        case UM_RESTORE_FOCUS: {
            // Focus is restored only if no child already has it. IsWindow guards against a
            // remembered child destroyed since deactivation; the search box is the fallback.
            HWND f = GetFocus();
            if (!f || f == hwnd_) {
                if (focus_at_deactivation_ && IsWindow(focus_at_deactivation_)) {
                    SetFocus(focus_at_deactivation_);
                } else {
                    search_box_.Focus();
                }
            }
            return 0;
        }
        case WM_COPYDATA:
            OnCopyData(reinterpret_cast<HWND>(wp), reinterpret_cast<const COPYDATASTRUCT*>(lp));
            // TRUE is returned even when OnCopyData rejects the data.
            return TRUE;
        case UM_INSTANCE_ACTIVATE:
            OnInstanceActivate();
            return 0;
        case UM_TRAY_NOTIFY:
            OnTrayNotify(lp);
            return 0;
        case WM_COMMAND:
            OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp));
            return 0;
        case WM_NOTIFY: {
            LRESULT result = 0;
            // The list gets first pick of notifications, then the toolbar drop-down arrow, then
            // the toolbar itself.
            if (list_.OnNotify(reinterpret_cast<NMHDR*>(lp), &result)) {
                return result;
            }
            if (auto* nm = reinterpret_cast<NMHDR*>(lp);
                toolbar_ && nm->code == TBN_DROPDOWN && nm->hwndFrom == toolbar_->Toolbar()) {
                ShowToolbarDropDown(
                    static_cast<uint16_t>(reinterpret_cast<NMTOOLBARW*>(lp)->iItem));
                return TBDDRET_DEFAULT;
            }
            if (toolbar_ && toolbar_->OnNotify(reinterpret_cast<NMHDR*>(lp), &result)) {
                return result;
            }
            break;
        }
        case WM_DRAWITEM: {
            const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
            if (di->CtlID == static_cast<UINT>(kIdList)) {
                list_.OnDrawItem(di);
                return TRUE;
            }
            if (di->CtlID == static_cast<UINT>(kIdStatusBar)) {
                OnStatusDrawItem(di);
                return TRUE;
            }
            if (di->CtlID == static_cast<UINT>(kIdBuildAnimation)) {
                OnAnimationDrawItem(di);
                return TRUE;
            }
            break;
        }
        case WM_MEASUREITEM: {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            if (mi->CtlID == static_cast<UINT>(kIdList)) {
                list_.OnMeasureItem(mi);
                return TRUE;
            }
            break;
        }
        case WM_TIMER:
            // Each timer id has its own handler. The close-wait timer is killed before
            // FinishAndQuit so it fires only once.
            if (wp == kTimerSearchDelay) {
                OnSearchTimer();
                return 0;
            }
            if (wp == kTimerStatusAnimation) {
                OnStatusAnimationTimer();
                return 0;
            }
            if (wp == kTimerAutoBuild) {
                OnAutoBuildTimer();
                return 0;
            }
            if (wp == kTimerCloseWait) {
                KillTimer(hwnd_, kTimerCloseWait);
                FinishAndQuit();
                return 0;
            }
            break;
        case WM_INITMENUPOPUP:
            OnInitMenuPopup(reinterpret_cast<HMENU>(wp));
            return 0;
        case WM_MENUSELECT:
            OnMenuSelect(LOWORD(wp), HIWORD(wp), reinterpret_cast<HMENU>(lp));
            return 0;
        case WM_ENTERMENULOOP:
            OnUserInputForCompletion();
            // The status text is pushed when a menu opens and popped when it closes, so menu help
            // replaces the status text and the earlier text comes back afterwards.
            OnStatusInfo(u"{PUSH}", u"");
            return 0;
        case WM_EXITMENULOOP:
            OnStatusInfo(u"{POP}", u"");
            // The menu is closed: its item bitmaps may go.
            menu_bitmaps_.clear();
            return 0;
        case UM_DATABASE_LOADED:
            OnDatabaseLoaded();
            return 0;
        case UM_DATABASE_CHANGED:
            OnDatabaseChanged(reinterpret_cast<HWND>(wp));
            return 0;
        case UM_SEARCH_DONE:
            OnSearchDone();
            return 0;
        case UM_SEARCH_FIRST_ROWS:
            OnSearchFirstRows();
            return 0;
        case UM_SEARCH_LOADED:
            OnSearchLoaded();
            return 0;
        case UM_HASH_INFO_CHANGED:
            OnHashInfoChanged();
            return 0;
        case UM_SHORTCUTS_CHANGED:
            OnShortcutsChanged();
            return 0;
        case UM_CLEAN_DONE:
            OnCleanDone();
            return 0;
        case UM_REFRESH_RESULTS:
            RefreshResults();
            return 0;
        case UM_SEARCH_BOX_LOST_FOCUS:
            OnSearchBoxLostFocus();
            return 0;
        case UM_SEARCH_BOX_GOT_FOCUS:
            return 0;
        case UM_FOLDER_ITEM_ACTIVATE:
            // A folder opened in the list is shown in the tree, when there is one.
            if (tree_shown_ && tree_ && db_ && lp >= 0 && lp < db_->RecordCount() &&
                db_->IsFolder(static_cast<int32_t>(lp))) {
                tree_->SelectFolderOf(static_cast<int32_t>(lp), /*search=*/true);
                return 1;
            }
            return 0;
        case UM_QUERY_TREE_VISIBLE:
            return tree_shown_ && tree_ ? 1 : 0;
        case UM_TOGGLE_TREE:
            ShowTree(!tree_shown_);
            return 0;
        case UM_ITEM_OPENED:
            // Carries a pointer: honoured only when sent by this thread.
            if (IsOwnPointerMessage(lp)) {
                OnItemOpened(reinterpret_cast<const char16_t*>(lp));
            }
            return 0;
        case UM_SET_SEARCH_TEXT:
            // wParam 0 (the query composer): the focus stays where the user types.
            if (IsOwnPointerMessage(lp)) {
                SetSearchText(reinterpret_cast<const char16_t*>(lp));
                if (wp != 0) {
                    search_box_.Focus();
                }
            }
            return 0;
        case UM_SHOW_TIP:
            ShowTip();
            return 0;
        case UM_UPDATE_CHECK_DONE:
            OnUpdateCheckDone(wp);
            return 0;
        case UM_LIVE_DATABASE:
            OnLiveDatabaseReady();
            return 0;
        case UM_AFTER_FIRST_SHOW:
            list_.AttachSystemImages();
            trace_.Mark("images");
            return 0;
        case UM_LIVE_STARTED:
            OnLiveStarted();
            return 0;
        case UM_LIVE_SOURCE_LOST:
            OnLiveSourceLostMessage(static_cast<char16_t>(wp), static_cast<live::SourceLoss>(lp));
            return 0;
        case UM_PREVIEWER_VISIBILITY:
            return 0;
        case UM_UNHIDE_SELECTED:
            SetHiddenOfSelected(/*hidden=*/false);
            return 0;
        case UM_LOCATE_IN_TREE:
            // Without a tree, or with an index outside [0, RecordCount), this falls back to
            // searching the parent instead.
            if (tree_shown_ && tree_ && db_ && lp >= 0 && lp < db_->RecordCount()) {
                tree_->SelectFolderOf(static_cast<int32_t>(lp), /*search=*/true);
                return 0;
            }
            SearchParentOf(static_cast<int32_t>(lp));
            return 0;
        case UM_SEARCH_PARENT_OF:
            SearchParentOf(static_cast<int32_t>(lp));
            return 0;
        case UM_SEARCH_SAME_HASH:
            SearchSameDigest(static_cast<int32_t>(lp));
            return 0;
        case UM_MARK_DELETED:
            // The vector is read through the pointer in lp, so only a pointer from this thread is
            // honoured.
            if (IsOwnPointerMessage(lp)) {
                MarkDeleted(*reinterpret_cast<const std::vector<int32_t>*>(lp));
            }
            return 0;
        case UM_RECORD_HISTORY:
            PlaceLiveView();  // a sort for a live hand-over's view ended
            RecordHistory();
            return 0;
        case UM_SEARCH_IN_FOLDER:
            // Carries a pointer: honoured only when sent by this thread.
            if (IsOwnPointerMessage(lp)) {
                SearchInFolder(reinterpret_cast<const char16_t*>(lp));
            }
            return 0;
        case WM_APPCOMMAND:
            // App commands that OnAppCommand does not take go on to DefWindowProcW.
            if (OnAppCommand(GET_APPCOMMAND_LPARAM(lp))) {
                return TRUE;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd_, msg, wp, lp);
}

// Returning -1 makes CreateWindowExW fail, so Create returns false. dpi_ is read first so the
// children are created at the window's scaling.
LRESULT CMainWindow::OnCreate() {
    dpi_ = WindowDpi(hwnd_);
    CreateAccelerators();
    if (!search_box_.Create(hwnd_, this)) {
        return -1;
    }
    search_box_.SetNamedSearchSource(std::make_unique<CNamedSearchAcSource>(settings_.Path()));
    status_ = CreateWindowExW(
        0, STATUSCLASSNAMEW, L"", WS_CHILD | SBARS_SIZEGRIP | (status_bar_shown_ ? WS_VISIBLE : 0),
        0, 0, 0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdStatusBar)),
        GetModuleHandleW(nullptr), nullptr);
    ListOptions lo;
    lo.old_style = !settings_.Get(settings::kExplorerStyleList);
    lo.show_folder_size = settings_.Get(settings::kShowFolderSize);
    lo.human_size = settings_.Get(settings::kHumanReadableSize);
    // Group colours need the Explorer-style list, the same rule OnFirstShow applies by greying the
    // menu item.
    lo.group_colors = settings_.Get(settings::kAltRowGroupColor) && !lo.old_style;
    lo.avoid_waking_disks = settings_.Get(settings::kAvoidWakingUpHdds);
    lo.tip_only_with_ctrl = settings_.Get(settings::kShowInfoTipOnCtrlDown);
    lo.detailed_tip = settings_.Get(settings::kDetailedInfoTip);
    if (!list_.Create(hwnd_, lo, settings_, this)) {
        return -1;
    }
    // Thumbnails are turned on only when both thumbnail view and the Explorer-style list are set.
    if (settings_.Get(settings::kThumbnailsView) && settings_.Get(settings::kExplorerStyleList)) {
        list_.SetThumbnails(true, static_cast<int>(settings_.Get(settings::kThumbnailSize)));
    }
    // The panes the user keeps shown.
    if (toolbar_shown_) {
        ShowToolbar(true);
    }
    if (tree_shown_) {
        ShowTree(true);
    }
    if (nav_buttons_shown_) {
        ShowNavButtons(true);
    }
    if (search_button_shown_) {
        ShowSearchButton(true);
    }
    ShowStatusText(Tr(u"MSG.LoadingDB", u"Loading database.."));
    search_box_.Focus();
    StartLoad();
    // Read before RefreshTitle, which runs right after, so the title reflects whether the database
    // folder is the program folder.
    home_differs_ = ProgramFolder() != Process().database_folder;
    RefreshTitle();
    if (close_to_tray_) {
        AddTrayIcon();
    }
    SetUpAutoBuildTimer();
    if (settings_.Get(settings::kBuildOnStartup)) {
        pending_build_ = 0;
    }
    return 0;
}

// Runs once, on the first real show. The placement is stored at 96 DPI and is scaled to dpi_ here,
// so a stored 100 becomes 150 at 144 DPI. FitPlacement then fits it to the primary screen size
// before it is applied.
void CMainWindow::OnFirstShow() {
    HMENU menu = GetMenu(hwnd_);
    CheckMenuItem(menu, kCmdStatusBar, status_bar_shown_ ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(menu, kCmdAltRowColors, list_.GroupColors() ? MF_CHECKED : MF_UNCHECKED);
    if (!settings_.Get(settings::kExplorerStyleList)) {
        EnableMenuItem(menu, kCmdAltRowColors, MF_GRAYED);
    }
    list_.RestoreColumnWidths(settings_);
    SetZoom(ZoomFromSetting(settings_.Get(settings::kZoomScale)));
    if (std::optional<Placement> p = ParsePlacement(settings_.Get(settings::kWindowPlacement))) {
        p->normal = {ScaleToDpi(p->normal.left, dpi_), ScaleToDpi(p->normal.top, dpi_),
                     ScaleToDpi(p->normal.right, dpi_), ScaleToDpi(p->normal.bottom, dpi_)};
        const Placement fit =
            FitPlacement(*p, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
        WINDOWPLACEMENT wp = {};
        wp.length = sizeof wp;
        wp.showCmd = static_cast<UINT>(fit.show);
        wp.rcNormalPosition = {fit.normal.left, fit.normal.top, fit.normal.right,
                               fit.normal.bottom};
        SetWindowPlacement(hwnd_, &wp);
    }
}

// --- closing -------------------------------------------------------------------------------

void CMainWindow::OnClose() {
    trace_.Mark("close");
    if (close_to_tray_) {
        ShowWindow(hwnd_, SW_HIDE);
        ShowTrayBalloon();
        return;
    }
    if (close_requested_) {
        return;  // a second request while closing
    }
    close_requested_ = true;
    if (!load_finished_ && !build_running_) {
        return;  // the end of the load finishes the close
    }
    if (DeferCloseForBuild()) {
        return;  // the build's end (or the longest wait) finishes the close
    }
    FinishAndQuit();
}

// Does the same as OnClose but skips the tray path, so the tray menu's Exit quits even in tray
// mode. The icon is removed at once.
void CMainWindow::OnExitRequest() {
    if (close_requested_) {
        return;
    }
    close_requested_ = true;
    RemoveTrayIcon();
    if (!load_finished_ && !build_running_) {
        return;
    }
    if (DeferCloseForBuild()) {
        return;
    }
    FinishAndQuit();
}

// The session can end as soon as this returns, so there is no deferral and no quit message. The
// state is saved here directly, after any running load has been joined.
void CMainWindow::OnEndSession(bool ending) {
    if (!ending) {
        return;
    }
    close_requested_ = true;
    // A build is asked to stop; it saves on its own, the session waits for no one.
    AskBuildToStop();
    // The session ends when this returns: a load in progress is waited for, so that what is
    // saved is whole.
    if (load_thread_.joinable()) {
        load_thread_.join();
    }
    if (!state_saved_) {
        SaveState();
    }
}

// Saves before posting the quit, so the message loop ends only after the settings are written.
void CMainWindow::FinishAndQuit() {
    SaveState();
    PostQuitMessage(0);
    trace_.Mark("quit");
}

// Guarded by state_saved_, so FinishAndQuit and OnEndSession together save only once.
void CMainWindow::SaveState() {
    if (state_saved_) {
        return;
    }
    state_saved_ = true;
    // Gone from the screen at once; the settings writes below take their time unseen. An
    // empty window region hides it without unmapping it (under Wine an unmapped window waits
    // up to two seconds for a window manager that may never answer); the window itself goes
    // with the process.
    win::GdiObject empty(CreateRectRgn(0, 0, 0, 0));
    if (empty && SetWindowRgn(hwnd_, static_cast<HRGN>(empty.Get()), TRUE)) {
        static_cast<void>(empty.Release());  // the window owns it now
    } else {
        ShowWindow(hwnd_, SW_HIDE);
    }
    const Settings& s = settings_;
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof wp;
    if (GetWindowPlacement(hwnd_, &wp)) {
        Placement p;
        // 3 is SW_SHOWMAXIMIZED and 1 is SW_SHOWNORMAL. A window minimized from maximized still
        // saves as maximized, because WM_SIZE leaves maximized_ unchanged on a minimize.
        p.show = IsZoomed(hwnd_) || (maximized_ && IsIconic(hwnd_)) ? 3 : 1;
        // Kept at 96 DPI, so that it means the same at another scaling.
        p.normal = {ScaleFromDpi(wp.rcNormalPosition.left, dpi_),
                    ScaleFromDpi(wp.rcNormalPosition.top, dpi_),
                    ScaleFromDpi(wp.rcNormalPosition.right, dpi_),
                    ScaleFromDpi(wp.rcNormalPosition.bottom, dpi_)};
        s.Set(settings::kWindowPlacement, FormatPlacement(p));
    }
    s.Set(settings::kZoomScale, zoom_);
    trace_.Mark("save_placement");
    list_.SaveColumns(s);
    trace_.Mark("save_columns");
    const uint32_t extras = list_.Extras();
    // Stored as shown when either the hash column or the duplicate-count column is present.
    s.Set(settings::kShowingHashInfo, (extras & (kExtraHash | kExtraDupCount)) != 0);
    recent_searches_.Save(s);
    recent_opened_.Save(s);
    recent_locations_.Save(s);
    trace_.Mark("save_recent");
    s.Set(settings::kShowTree, tree_shown_);
    // The live pane width is used when the tree exists; otherwise the width read from the settings
    // is stored.
    s.Set(settings::kTreePaneWidth, static_cast<int64_t>(tree_ ? tree_->Width() : tree_width_));
    if (toolbar_) {
        toolbar_->Save(s);
    }
    trace_.Mark("save_toolbar");
    // The database locations go to a separate kavo.ini in the base folder of dbdir, not to the
    // main settings.
    recent_db_locations_.Save(Settings(BaseFolder(Process().dbdir) + u"kavo.ini"));
    trace_.Mark("save_db_locations");
    instance_mutex_.Reset();
    s.Set(settings::kLastUIEndTime, static_cast<int64_t>(platform::NowFileTime()));
    // WebServer/Running stays as it is: the next start serves again.
    trace_.Mark("saved");
    // The services stop and the database unloads only after every setting is written.
    StopWebServer();
    StopLiveIndex();
    Unload(FreeDatabase::kAtExit);
    trace_.Mark("unloaded");
}

// --- activation and hand-over -----------------------------------------------------------

void CMainWindow::OnActivate(WPARAM wp) {
    if (LOWORD(wp) == WA_INACTIVE) {
        focus_at_deactivation_ = GetFocus();
    } else {
        PostMessageW(hwnd_, UM_RESTORE_FOCUS, 0, 0);
    }
}

// Accepts only the search-text kind, an even byte count, and at most 64 KiB. For example, 10 bytes
// give 5 UTF-16 units, and a terminated "abc\0" is cut to "abc". The window is shown even when the
// text is empty.
void CMainWindow::OnCopyData(HWND, const COPYDATASTRUCT* cds) {
    if (!cds || cds->dwData != kCopyDataSearchText || cds->cbData % sizeof(char16_t) != 0 ||
        cds->cbData > 64 * 1024) {
        return;
    }
    std::u16string text(static_cast<const char16_t*>(cds->lpData), cds->cbData / sizeof(char16_t));
    text.erase(std::find(text.begin(), text.end(), u'\0'), text.end());
    OnInstanceActivate();
    if (!text.empty()) {
        SetSearchText(text);
        search_box_.Focus();
    }
}

// Only shows the window and sets activation_pending_; nothing here brings it to the foreground.
void CMainWindow::OnInstanceActivate() {
    ShowWindow(hwnd_, SW_SHOW);
    activation_pending_ = true;
}

// --- tray ------------------------------------------------------------------------------------

void CMainWindow::AddTrayIcon() {
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_ICON | NIF_MESSAGE | NIF_TIP;
    nid.uCallbackMessage = UM_TRAY_NOTIFY;
    nid.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(102));
    const std::u16string tip = Tr(u"MSG.TRAY_TIP", u"Kavo Running..").substr(0, 63);
    std::copy(tip.begin(), tip.end(), nid.szTip);
    tray_icon_added_ = Shell_NotifyIconW(NIM_ADD, &nid) != FALSE;
}

void CMainWindow::RemoveTrayIcon() {
    if (!tray_icon_added_) {
        return;
    }
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kTrayIconId;
    Shell_NotifyIconW(NIM_DELETE, &nid);
    tray_icon_added_ = false;
}

// Suppressed once the user has clicked a balloon this session, or when the setting says so. Title
// and text are cut to 63 and 255 units, leaving the zeroed terminator in place.
void CMainWindow::ShowTrayBalloon() {
    if (!tray_icon_added_ || balloon_clicked_ || settings_.Get(settings::kNoMinimizeNotification)) {
        return;
    }
    NOTIFYICONDATAW nid = {};
    nid.cbSize = sizeof nid;
    nid.hWnd = hwnd_;
    nid.uID = kTrayIconId;
    nid.uFlags = NIF_INFO;
    nid.dwInfoFlags = NIIF_INFO;
    const std::u16string title = Tr(u"TITLE.KavoNotification", u"Kavo Notification");
    const std::u16string text =
        Tr(u"MSG.MINIMIZE_TO_TRAY_NOTICE",
           u"Kavo is still running,if you want to exit, use tray icon's context menu.\nIf you "
           u"don't want to see this message again, click on it.");
    std::copy_n(title.begin(), std::min<size_t>(title.size(), 63), nid.szInfoTitle);
    std::copy_n(text.begin(), std::min<size_t>(text.size(), 255), nid.szInfo);
    Shell_NotifyIconW(NIM_MODIFY, &nid);
}

void CMainWindow::OnTrayNotify(LPARAM lp) {
    switch (LOWORD(lp)) {
        // A left click shows the window and restores it if it is iconic before bringing it
        // forward.
        case WM_LBUTTONUP:
            ShowWindow(hwnd_, SW_SHOW);
            if (IsIconic(hwnd_)) {
                ShowWindow(hwnd_, SW_RESTORE);
            }
            SetForegroundWindow(hwnd_);
            break;
        case WM_RBUTTONUP: {
            win::Menu menu(CreatePopupMenu());
            AppendMenuW(menu.Get(), MF_STRING, kTrayExit, W(TrCommand(kCmdExit, u"E&xit")));
            POINT pt;
            GetCursorPos(&pt);
            // Making the window foreground before TrackPopupMenu, and posting WM_NULL after it,
            // lets the menu close when the user clicks elsewhere. Exit is posted as UM_EXIT, so it
            // runs through OnExitRequest after the menu has returned.
            SetForegroundWindow(hwnd_);
            const int cmd = TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_NONOTIFY, pt.x, pt.y, 0,
                                           hwnd_, nullptr);
            PostMessageW(hwnd_, WM_NULL, 0, 0);
            if (cmd == static_cast<int>(kTrayExit)) {
                PostMessageW(hwnd_, UM_EXIT, 0, 0);
            }
            break;
        }
        case NIN_BALLOONUSERCLICK:
            balloon_clicked_ = true;
            break;
        default:
            break;
    }
}

// --- recent items ----------------------------------------------------------------------------

void CMainWindow::OnItemOpened(const char16_t* path) {
    if (!path || !settings_.Get(settings::kRememberRecentOpened)) {
        return;
    }
    std::u16string item = path;
    const DWORD attributes = GetFileAttributesW(W(item));
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) &&
        !item.empty() && item.back() != u'\\') {
        item.push_back(u'\\');
    }
    recent_opened_.Load(settings_);
    recent_opened_.Add(item);
}

// The box may have focus again by the time this runs. RecordHistory runs even when the text has
// not changed. The trimmed text is compared with the last committed one, so repeating the same
// search adds nothing. Text ending in a backslash is never added to the recent searches.
void CMainWindow::OnSearchBoxLostFocus() {
    if (search_box_.HasFocus()) {
        return;
    }
    RecordHistory();
    const std::u16string text = TrimText(search_text_);
    if (text == last_committed_search_) {
        return;
    }
    last_committed_search_ = text;
    if (remember_searches_ && !text.empty() && text.back() != u'\\') {
        recent_searches_.Load(settings_);
        recent_searches_.Add(text);
        RefreshJumpList();
    }
}

}  // namespace kavo::gui
