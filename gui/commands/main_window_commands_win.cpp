/*
 * Carries out the main window's commands. OnCommand takes menu, toolbar and accelerator ids; it
 * handles the search box's own notifications first, then the numbered dynamic list ranges, then
 * the fixed ids. PreTranslate runs before the accelerators: it gathers the key state, asks
 * RouteKey and applies the route. The global hotkey is registered from its setting and answered
 * through DecideHotkeyAction. Commands that change hidden marks cancel and wait for the running
 * search before touching records, then drop the history caches, since searches read those marks.
 */
#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "base/format.h"
#include "gui/commands/commands.h"
#include "gui/commands/global_hotkey.h"
#include "gui/commands/key_routing.h"
#include "gui/commands/menus_win.h"
#include "gui/dialogs/small_dialogs_win.h"
#include "gui/indexer/build_control.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/window_state.h"
#include "lang/ui_text.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/program_home.h"

namespace kavo::gui {

using win::W;

void CMainWindow::SetSearchText(const std::u16string& text) {
    search_box_.SetText(text);
    // A text the program puts in is searched even while only the search button searches.
    if (search_button_shown_ && engine_ready_) {
        RunSearchNow();
    }
}

// With search text present, clearing the box starts the empty search. When the search text is
// already empty, clearing would change nothing, so OnFileNameChanged gets the empty text directly.
void CMainWindow::NewSearch() {
    if (!search_text_.empty()) {
        SetSearchText(u"");
    } else {
        OnFileNameChanged(u"");
    }
    search_box_.Focus();
    // The selection is cleared after the new search has been started.
    list_.SelectNone();
}

// Asks for a file name with the save dialog and writes the current result list through the engine.
// Nothing happens without an engine or when the dialog is cancelled.
void CMainWindow::ExportResults() {
    if (!engine_) {
        return;
    }
    // Room for a path twice MAX_PATH long; nMaxFile below gives the dialog the same size.
    wchar_t file[MAX_PATH * 2] = {};
    const std::u16string title = Tr(u"TITLE.ExportResultList", u"Export result list file:");
    // Pairs of display text and pattern, each ended by a zero, with an extra zero ending the list.
    static const wchar_t kFilter[] = L"Text Files(*.txt)\0*.txt\0CSV Files(*.csv)\0*.csv\0\0";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH * 2;
    // A name typed without an extension gets ".txt", and OFN_NOCHANGEDIR keeps the process's
    // current folder as it was.
    ofn.lpstrDefExt = L"txt";
    ofn.lpstrTitle = W(title);
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) {
        return;
    }
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool ok = engine_->Export(win::U(file), settings_.Get(settings::kShowFolderSize));
    // The error text is taken right after the failed export, before SetCursor or the message box
    // can change the last error.
    const std::u16string reason = ok ? std::u16string() : platform::LastErrorText();
    SetCursor(old);
    if (!ok) {
        MessageBoxW(hwnd_,
                    W(Format(Tr(u"MSG.EXPORT_FAILED",
                                u"The result list could not be written to "
                                u"%s:\n%s"),
                             win::U(file), reason)),
                    L"Kavo", MB_OK | MB_ICONWARNING);
    }
}

void CMainWindow::SayFileNotFound(const std::u16string& path) {
    MessageBoxW(hwnd_, W(Tr(u"MSG.FILE_NOT_FOUND", u"File not found: ") + path), L"Kavo",
                MB_OK | MB_ICONINFORMATION);
}

// Returns true for every id inside a dynamic range, even when the index is past the current list,
// so OnCommand stops there; index is the position within the range.
bool CMainWindow::OnListCommand(uint16_t id) {
    size_t index = 0;
    const DynamicRange* range = FindDynamicRange(id, &index);
    if (!range) {
        return false;
    }
    switch (range->list) {
        case DynamicList::kRecentSearches:
            // The list is loaded fresh, so an index from a menu built earlier is checked against
            // the current items.
            recent_searches_.Load(settings_);
            if (index < recent_searches_.Items().size()) {
                SetSearchText(recent_searches_.Items()[index]);
                search_box_.Focus();
            }
            break;
        case DynamicList::kNamedSearches:
            ChooseNamedSearch(index);
            break;
        case DynamicList::kRecentOpened:
            OpenRecentOpened(index);
            break;
        case DynamicList::kRecentLocations:
            ChooseRecentLocation(index);
            break;
        case DynamicList::kBuildDrives:
            // Drive entries are numbered from A: index 2 gives 'C'.
            RequestBuild(static_cast<char16_t>(u'A' + index));
            break;
        case DynamicList::kCleanDrives:
            CleanDatabase(static_cast<char16_t>(u'A' + index));
            break;
        case DynamicList::kRecentDbLocations:
            ChooseRecentDbLocation(index);
            break;
        case DynamicList::kCustomActions:
        case DynamicList::kCustomActionsPopup:
            RunCustomAction(index);
            break;
    }
    return true;
}

void CMainWindow::OnCommand(WORD id, WORD code, HWND control) {
    // Commands sent by the search box are its notifications. Only EN_CHANGE is acted on, and none
    // of them reaches the id switch.
    if (control && control == search_box_.Hwnd()) {
        if (code == EN_CHANGE) {
            search_box_.OnChange();
        }
        return;
    }
    if (OnListCommand(id)) {
        return;
    }
    // The three navigation buttons have consecutive ids and map to the menu's commands, so
    // kIdNavBack + 1 gives kCmdGoForward. Only a control sender is mapped, so a menu or
    // accelerator id equal to one of them is left alone.
    if (control && id >= kIdNavBack && id < kIdNavBack + 3) {
        const uint16_t commands[] = {kCmdGoBack, kCmdGoForward, kCmdGoUp};
        id = commands[id - kIdNavBack];
    }
    // The search button searches at once and then gives focus back to the box.
    if (control && id == kIdSearchButton) {
        RunSearchNow();
        search_box_.Focus();
        return;
    }
    switch (id) {
        case kCmdBuildAll:
            RequestBuild(0);
            break;
        case kCmdRebuildAll:
            RebuildAll();
            break;
        case kCmdCleanAll:
            AskAndCleanAll();
            break;
        case kCmdShowIgnoredFolders:
            ShowIgnoredFolders();
            break;
        case kCmdLoadDefaultLocation:
            LoadDatabaseLocation(u"");
            break;
        case kCmdLoadBrowse:
            BrowseDatabaseLocation();
            break;
        case kCmdRecentDbLocationClear:
            ClearRecentDbLocations();
            break;
        case kCmdOpenPath:
            list_.OpenPathOfSelected();
            break;
        case kCmdOpen:
            list_.OpenSelected();
            break;
        case kCmdProperties:
            list_.PropertiesOfSelected();
            break;
        case kCmdExport:
            ExportResults();
            break;
        case kCmdClose:
            OnClose();
            break;
        case kCmdExit:
            // Exit is posted rather than done here, so it runs after this command has returned.
            PostMessageW(hwnd_, UM_EXIT, 0, 0);
            break;
        case kCmdCopy:
            list_.CopyFiles();
            break;
        case kCmdCopyName:
            list_.CopyNames(/*full=*/false);
            break;
        case kCmdCopyFullName:
            list_.CopyNames(/*full=*/true);
            break;
        case kCmdZoomIn:
            SetZoom(ZoomIn(zoom_));
            break;
        case kCmdZoomOut:
            SetZoom(ZoomOut(zoom_));
            break;
        case kCmdZoomReset:
            SetZoom(100);
            break;
        case kCmdSelectAll:
            list_.SelectAll();
            break;
        case kCmdSelectNone:
            list_.SelectNone();
            break;
        case kCmdInvertSelection:
            list_.InvertSelection();
            break;
        case kCmdHideSelected:
            SetHiddenOfSelected(/*hidden=*/true);
            break;
        case kCmdReload:
            Reload();
            break;
        case kCmdNewSearch:
            NewSearch();
            break;
        // Each recent list is loaded before clearing so the saved list matches the settings;
        // clearing the recent searches also refreshes the jump list.
        case kCmdRecentSearchClear:
            recent_searches_.Load(settings_);
            recent_searches_.Clear();
            recent_searches_.Save(settings_);
            RefreshJumpList();
            break;
        case kCmdRecentOpenedClear:
            recent_opened_.Load(settings_);
            recent_opened_.Clear();
            recent_opened_.Save(settings_);
            break;
        case kCmdRecentLocationClear:
            recent_locations_.Load(settings_);
            recent_locations_.Clear();
            recent_locations_.Save(settings_);
            break;
        case kCmdRecentSearchesPopup:
        case kCmdRecentLocationsPopup:
        case kCmdNamedSearchesPopup:
        case kCmdDbLocationsPopup:
            ShowListPopup(id);
            break;
        case kCmdCustomActionsPopup:
            // From the list's context menu with Shift: code 1 when the mouse opened it.
            ShowCustomActionsPopup(/*at_mouse=*/control == list_.Hwnd() && code == 1);
            break;
        case kCmdNamedSearchesConfig:
            EditNamedSearches();
            break;
        case kCmdCustomActionsConfig:
            EditCustomActions();
            break;
        case kCmdStatusBar:
            ShowStatusBar(!status_bar_shown_);
            break;
        case kCmdToolbar:
            ShowToolbar(!toolbar_shown_);
            break;
        case kCmdFolderTree:
            ShowTree(!tree_shown_);
            break;
        case kCmdNavigationButtons:
            ShowNavButtons(!nav_buttons_shown_);
            break;
        case kCmdSearchButton:
            ShowSearchButton(!search_button_shown_);
            break;
        case kCmdThumbnails:
            ToggleThumbnails();
            break;
        case kCmdAltRowColors:
            ToggleGroupColors();
            break;
        case kCmdKeyboardShortcuts:
            EditShortcuts();
            break;
        case kCmdOptions:
            OpenOptions();
            break;
        case kCmdShowStatistics:
            ShowStatistics();
            break;
        case kCmdGotoRow:
            GoToRow();
            break;
        case kCmdTipOfTheDay:
            ShowTip();
            break;
        case kCmdAbout:
            ShowAboutDialog(hwnd_);
            break;
        case kCmdCheckForUpdates:
            CheckForUpdates();
            break;
        case kCmdQueryComposer:
            OpenQueryComposer();
            break;
        case kCmdWebServer:
            OpenWebServerDialog();
            break;
        case kCmdOpenDbLocation:
            // The database folder is opened with the shell's default action for a folder.
            ShellExecuteW(hwnd_, L"Open", W(Process().database_folder), nullptr, nullptr,
                          SW_SHOWNORMAL);
            break;
        case kCmdDigestor:
            StartDigestor();
            break;
        case kCmdPreviewWindow:
            TogglePreviewWindow();
            break;
        case kCmdHelpTopics:
            OpenHelpTopics();
            break;
        case kCmdWebsite:
            ShellExecuteW(hwnd_, L"Open", W(std::u16string(kProductSite)), nullptr, nullptr,
                          SW_SHOWNORMAL);
            break;
        case kCmdFocusSearch:
            search_box_.Focus();
            search_box_.SelectAll();
            break;
        case kCmdGoBack:
            GoBack();
            break;
        case kCmdGoForward:
            GoForward();
            break;
        case kCmdGoUp:
            GoUp();
            break;
        default:
            break;  // 40312 and the commands of parts not built yet do nothing
    }
}

// Searches in the folder of the record's parent, written with a trailing slash. An invalid record
// and a root do nothing.
void CMainWindow::SearchParentOf(int32_t record) {
    if (!db_ || record < 0 || record >= db_->RecordCount()) {
        return;
    }
    const int32_t parent = db_->Parent(record);
    if (parent < 0) {
        return;  // a root has no folder above it
    }
    SearchInFolder(db_->PathOfRecord(parent, /*folder_slash=*/true));
}

// Needs the digests present and read. The key is written as eight upper-case hex digits: key
// 0x1A2B gives "/hash:00001A2B", which fits the 32-unit buffer.
void CMainWindow::SearchSameDigest(int32_t record) {
    if (!digest_ || !DigestsRead() || record < 0) {
        return;
    }
    wchar_t text[32];
    wsprintfW(text, L"/hash:%08X", digest_->DigestKey(record));
    SetSearchText(win::U(text));
}

// Cancels and waits for the running search before marking, since searches read the marks, and
// skips records outside the database. hidden_edits_ counts the change, and hidden_dirty_ stays set
// when the save fails so that a later write can try again.
void CMainWindow::MarkDeleted(const std::vector<int32_t>& records) {
    if (!db_ || records.empty()) {
        return;
    }
    if (engine_) {
        engine_->Cancel();
        WaitSearchIdle();
    }
    for (const int32_t r : records) {
        if (r >= 0 && r < db_->RecordCount()) {
            db_->SetHidden(r, kDeletedByProgram);
        }
    }
    ++hidden_edits_;
    hidden_dirty_ = true;
    SaveHiddenMarks();
    history_.DropCaches();
}

// Returns true, after telling the user, when the list is of the old style; callers then stop.
bool CMainWindow::SayIfOldStyleList() {
    if (settings_.Get(settings::kExplorerStyleList)) {
        return false;
    }
    MessageBoxW(hwnd_,
                W(Tr(u"MSG.FeatureNotSupportedInOldStyleList",
                     u"Only Explorer style result list supports this feature.\nPlease check "
                     u"the style on in the options dialog first.")),
                L"Kavo", MB_OK | MB_ICONINFORMATION);
    return true;
}

void CMainWindow::ToggleThumbnails() {
    if (SayIfOldStyleList()) {
        return;
    }
    // The new state is the opposite of the list's current one. It is stored in the settings, the
    // menu check and the toolbar.
    const bool on = !list_.Thumbnails();
    list_.SetThumbnails(on, static_cast<int>(settings_.Get(settings::kThumbnailSize)));
    settings_.Set(settings::kThumbnailsView, on);
    CheckMenuItem(GetMenu(hwnd_), kCmdThumbnails, on ? MF_CHECKED : MF_UNCHECKED);
    RefreshToolbarStates();
}

void CMainWindow::ToggleGroupColors() {
    if (SayIfOldStyleList()) {
        return;
    }
    const bool on = !list_.GroupColors();
    list_.SetGroupColors(on);
    settings_.Set(settings::kAltRowGroupColor, on);
    CheckMenuItem(GetMenu(hwnd_), kCmdAltRowColors, on ? MF_CHECKED : MF_UNCHECKED);
}

// A stored entry may begin with the pin mark. The mark is removed to get the path, but the entry
// is added again below with its mark.
void CMainWindow::OpenRecentOpened(size_t index) {
    recent_opened_.Load(settings_);
    if (index >= recent_opened_.Items().size()) {
        return;
    }
    std::u16string path = recent_opened_.Items()[index];
    if (!path.empty() && path[0] == kRecentOpened.pin) {
        path.erase(0, 1);
    }
    // A path that no longer exists is offered for removal instead of being opened.
    if (GetFileAttributesW(W(path)) == INVALID_FILE_ATTRIBUTES) {
        const std::u16string question =
            Format(Tr(u"MSG.REMOVE_FROM_MRO",
                      u"The file or folder '%s' cannot be opened. Do you want to remove it from "
                      u"the Recent list?"),
                   path);
        if (MessageBoxW(hwnd_, W(question), L"Kavo", MB_YESNO | MB_ICONQUESTION) == IDYES) {
            recent_opened_.RemoveAt(index);
            recent_opened_.Save(settings_);
        }
        return;
    }
    // The stored entry, pin mark included, is added again before it is opened.
    recent_opened_.Add(recent_opened_.Items()[index]);
    const HINSTANCE r = ShellExecuteW(hwnd_, L"Open", W(path), nullptr, nullptr, SW_SHOWNORMAL);
    // ShellExecuteW reports failure as a value of 32 or less.
    if (reinterpret_cast<INT_PTR>(r) <= 32) {
        MessageBoxW(hwnd_, W(path + u"\n" + platform::LastErrorText()), L"Kavo",
                    MB_OK | MB_ICONWARNING);
    }
}

void CMainWindow::ChooseRecentLocation(size_t index) {
    recent_locations_.Load(settings_);
    if (index >= recent_locations_.Items().size()) {
        return;
    }
    const std::u16string folder = recent_locations_.Items()[index];
    // The chosen folder is added to the recent locations again before searching in it.
    recent_locations_.Add(folder);
    SearchInFolder(folder);
}

void CMainWindow::OpenHelpTopics() {
    // The help file is looked for next to the program; a missing one is reported with its full
    // path.
    const std::u16string help = ProgramFolder() + u"kavo.chm";
    if (!platform::FileExists(help)) {
        SayFileNotFound(help);
        return;
    }
    ShellExecuteW(hwnd_, L"Open", W(help), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainWindow::TogglePreviewWindow() {
    // Works as a toggle. A running previewer, found by its window class, is asked to close.
    // Otherwise KvView.exe is started with the first selected path in quotes, or with no
    // parameters when nothing is selected.
    if (HWND previewer = FindWindowW(W(kPreviewerWindowClass), nullptr)) {
        PostMessageW(previewer, WM_CLOSE, 0, 0);
        return;
    }
    const std::u16string program = ProgramFolder() + u"KvView.exe";
    if (!platform::FileExists(program)) {
        SayFileNotFound(program);
        return;
    }
    std::u16string parameters;
    if (const int32_t row = list_.FirstSelectedRow(); row >= 0) {
        parameters = u"\"" + list_.FullPathOfRow(row) + u"\"";
    }
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    sei.hwnd = hwnd_;
    sei.lpVerb = L"open";
    sei.lpFile = W(program);
    // With no selection, nullptr is passed instead of an empty parameter string.
    sei.lpParameters = parameters.empty() ? nullptr : W(parameters);
    sei.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&sei)) {
        MessageBoxW(hwnd_, W(program + u"\n" + platform::LastErrorText()), L"Kavo",
                    MB_OK | MB_ICONWARNING);
    }
}

// Hides or unhides every selected record; with nothing selected, or no database, it only asks for
// a selection.
void CMainWindow::SetHiddenOfSelected(bool hidden) {
    const std::vector<int32_t> records = list_.SelectedRecords();
    if (records.empty() || !db_) {
        MessageBoxW(hwnd_, W(Tr(u"MSG.NO_FILE_SELECTED", u"Please select a file first")), L"Kavo",
                    MB_OK | MB_ICONWARNING);
        return;
    }
    // Searches read the marks: none runs while they change.
    if (engine_) {
        engine_->Cancel();
        WaitSearchIdle();
    }
    for (const int32_t r : records) {
        if (hidden) {
            db_->SetHidden(r, kHiddenByUser);
        } else {
            db_->Unhide(r);
        }
    }
    ++hidden_edits_;
    // Written at once, so that a build started now keeps the marks; a failed write is
    // tried again at exit.
    hidden_dirty_ = true;
    SaveHiddenMarks();
    // hidden_dirty_ still set after SaveHiddenMarks means the write did not go through.
    if (hidden_dirty_) {
        // Said at once: the mark holds only until the window closes unless a later write
        // (at the next change or at exit) gets through.
        ShowSecondPart(Tr(u"MSG.HIDDEN_MARKS_NOT_SAVED",
                          u"The hidden marks could not be saved in the database folder; they "
                          u"last only until Kavo closes."),
                       /*animated=*/false, CompletionIcon::kWarning);
    }
    // Kept rows could only lose records: a record shown again would be missing from them.
    history_.DropCaches();
    RefreshResults();
}

// Returns true when the message was handled here, so it must not reach the accelerators or be
// dispatched again.
bool CMainWindow::PreTranslate(MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_LBUTTONDOWN ||
        msg.message == WM_RBUTTONDOWN) {
        // Any key press or click first lets the completion logic react to user input, before any
        // routing.
        OnUserInputForCompletion();
    }
    // The mouse's extra buttons go back and forward wherever they are pressed in the window.
    if (msg.message == WM_XBUTTONUP && (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) {
        OnAppCommand(GET_XBUTTON_WPARAM(msg.wParam) == XBUTTON1 ? APPCOMMAND_BROWSER_BACKWARD
                                                                : APPCOMMAND_BROWSER_FORWARD);
        return true;
    }
    // Only key presses in the box or the list are routed. WM_SYSKEYDOWN is included so that Alt
    // combinations reach RouteKey, which passes every one of them.
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) {
        return false;
    }
    if (msg.hwnd != search_box_.Hwnd() && msg.hwnd != list_.Hwnd()) {
        return false;
    }
    KeyState s;
    s.key = static_cast<uint16_t>(msg.wParam);
    // A negative GetKeyState value means the key is down.
    s.ctrl = GetKeyState(VK_CONTROL) < 0;
    s.shift = GetKeyState(VK_SHIFT) < 0;
    s.alt = GetKeyState(VK_MENU) < 0;
    s.focus = msg.hwnd == search_box_.Hwnd() ? Focus::kSearchBox : Focus::kList;
    s.box_text_empty = search_box_.GetText().empty();
    s.list_focus_on_first_row = list_.FocusOnFirstRow();
    s.completion_visible = search_box_.CompletionVisible();
    s.close_by_esc = close_by_esc_;
    s.search_button = search_button_shown_;
    s.box_text_is_search_text = search_text_ == last_searched_text_;
    s.shown_columns = list_.ShownColumnCount();
    // The route depends only on the snapshot, so all of the state is gathered before this call.
    const KeyRoute route = RouteKey(s);
    switch (route.action) {
        case KeyAction::kPass:
            return false;
        // Sent straight to the box's window procedure, bypassing the accelerators; returning true
        // keeps the caller from dispatching it a second time.
        case KeyAction::kToBox:
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            return true;
        case KeyAction::kSelectAllInBox:
            search_box_.SelectAll();
            return true;
        case KeyAction::kSortByColumn:
            list_.SortByDisplayColumn(route.column, /*ctrl=*/false);
            return true;
        case KeyAction::kFocusList:
            list_.FocusFromSearchBox();
            return true;
        case KeyAction::kFocusBox:
            search_box_.Focus();
            return true;
        case KeyAction::kOpenSelection:
            list_.OpenSelected();
            return true;
        case KeyAction::kSearchNow:
            RunSearchNow();
            return true;
        case KeyAction::kClearText:
            SetSearchText(u"");
            search_box_.Focus();
            return true;
        // Posted, so the window closes through its usual WM_CLOSE handling after this message.
        case KeyAction::kCloseWindow:
            PostMessageW(hwnd_, WM_CLOSE, 0, 0);
            return true;
        case KeyAction::kNothing:
            return true;
    }
    return false;
}

// --- global hotkey ---------------------------------------------------------------------

void CMainWindow::RegisterGlobalHotkey() {
    // An empty setting means no hotkey and is silent. An unreadable text or a refused registration
    // is each shown once as a warning through ShowSecondPart.
    const std::u16string text = settings_.Get(settings::kGlobalHotkey);
    if (text.empty()) {
        return;
    }
    const std::optional<Hotkey> key = ParseHotkey(text);
    if (!key) {
        ShowSecondPart(Format(Tr(u"MSG.GLOBAL_HOTKEY_NOT_UNDERSTOOD",
                                 u"The global hotkey \"%s\" is not understood (for example "
                                 u"Ctrl+Alt+K)."),
                              text),
                       /*animated=*/false, CompletionIcon::kWarning);
        return;
    }
    // MOD_NOREPEAT: a held key summons once.
    if (!RegisterHotKey(hwnd_, static_cast<int>(kGlobalHotkeyId), key->modifiers | 0x4000,
                        key->vk)) {
        // Said once, at the start: the key stays with the program that has it.
        ShowSecondPart(Format(Tr(u"MSG.GLOBAL_HOTKEY_TAKEN",
                                 u"The global hotkey %s is taken by another program."),
                              FormatHotkey(*key)),
                       /*animated=*/false, CompletionIcon::kWarning);
    }
}

// Reads the window's state and lets DecideHotkeyAction choose. Summoning restores a minimised
// window or shows a hidden one, brings it forward and selects the box text so that typing replaces
// it.
void CMainWindow::OnGlobalHotkey() {
    const bool visible = IsWindowVisible(hwnd_) != FALSE;
    const bool minimized = IsIconic(hwnd_) != FALSE;
    // In front: the foreground window, or the active one of this thread (the foreground may
    // lag behind a summons the window manager has not finished).
    const bool in_front = GetForegroundWindow() == hwnd_ || GetActiveWindow() == hwnd_;
    switch (DecideHotkeyAction(visible, minimized, in_front, close_to_tray_)) {
        case HotkeyAction::kSummon:
            ShowWindow(hwnd_, minimized ? SW_RESTORE : SW_SHOW);
            // The hotkey's owner may take the foreground.
            SetForegroundWindow(hwnd_);
            search_box_.Focus();
            search_box_.SelectAll();
            return;
        case HotkeyAction::kHideToTray:
            ShowWindow(hwnd_, SW_HIDE);
            return;
        case HotkeyAction::kMinimize:
            ShowWindow(hwnd_, SW_MINIMIZE);
            return;
    }
}

}  // namespace kavo::gui
