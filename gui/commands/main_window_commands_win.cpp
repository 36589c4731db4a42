#include <windows.h>

#include <commctrl.h>
#include <commdlg.h>
#include <shellapi.h>

#include "base/format.h"
#include "gui/commands/commands.h"
#include "gui/commands/global_hotkey.h"
#include "gui/commands/key_routing.h"
#include "gui/indexer/build_control.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/window_state.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"
#include "process/process.h"

namespace kavo::gui {

using win::W;

namespace {

void AppendNodes(HMENU menu, const std::vector<MenuNode>& nodes) {
    for (const MenuNode& n : nodes) {
        switch (n.kind) {
            case MenuNode::Kind::kSeparator:
                AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
                break;
            case MenuNode::Kind::kCommand: {
                const CommandInfo* c = FindCommand(n.id);
                if (c) {
                    AppendMenuW(menu, MF_STRING, n.id, W(MenuText(*c)));
                }
                break;
            }
            case MenuNode::Kind::kPopup: {
                HMENU sub = CreatePopupMenu();
                AppendNodes(sub, n.items);
                AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub),
                            W(Tr(std::u16string(u"menu.") + n.text_key, n.text)));
                break;
            }
        }
    }
}

bool MenuHolds(HMENU menu, UINT id) {
    const int n = GetMenuItemCount(menu);
    for (int i = 0; i < n; ++i) {
        if (GetMenuItemID(menu, i) == id) {
            return true;
        }
    }
    return false;
}

}  // namespace

void CMainWindow::CreateMenuBar() {
    menu_bar_.Reset(CreateMenu());
    AppendNodes(menu_bar_.Get(), MenuBar(close_to_tray_));
}

void CMainWindow::CreateAccelerators() {
    std::vector<ACCEL> table;
    for (const auto& [a, id] : AcceleratorTable()) {
        ACCEL acc = {};
        acc.fVirt = static_cast<BYTE>(FVIRTKEY | a.modifiers);
        acc.key = a.key;
        acc.cmd = id;
        table.push_back(acc);
    }
    accelerators_.Reset(CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
}

void CMainWindow::SetSearchText(const std::u16string& text) {
    search_box_.SetText(text);
}

void CMainWindow::NewSearch() {
    if (!search_text_.empty()) {
        SetSearchText(u"");
    } else {
        OnFileNameChanged(u"");
    }
    search_box_.Focus();
    list_.SelectNone();
}

void CMainWindow::ExportResults() {
    if (!engine_) {
        return;
    }
    wchar_t file[MAX_PATH * 2] = {};
    const std::u16string title = Tr(u"TITLE.ExportResultList", u"Export result list file:");
    static const wchar_t kFilter[] = L"Text Files(*.txt)\0*.txt\0CSV Files(*.csv)\0*.csv\0\0";
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = hwnd_;
    ofn.lpstrFilter = kFilter;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH * 2;
    ofn.lpstrDefExt = L"txt";
    ofn.lpstrTitle = W(title);
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameW(&ofn)) {
        return;
    }
    HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool ok = engine_->Export(win::U(file), settings_.Get(settings::kShowFolderSize));
    SetCursor(old);
    if (!ok) {
        MessageBoxW(hwnd_, W(Tr(u"MSG.EXPORT_FAILED", u"The result list could not be written.")),
                    L"Kavo", MB_OK | MB_ICONWARNING);
    }
}

void CMainWindow::OnCommand(WORD id, WORD code, HWND control) {
    if (control && control == search_box_.Hwnd()) {
        if (code == EN_CHANGE) {
            search_box_.OnChange();
        }
        return;
    }
    if (id >= kCmdRecentSearchFirst && id < kCmdRecentSearchFirst + kRecentSearches.capacity) {
        recent_searches_.Load(settings_);
        const size_t i = id - kCmdRecentSearchFirst;
        if (i < recent_searches_.Items().size()) {
            SetSearchText(recent_searches_.Items()[i]);
            search_box_.Focus();
        }
        return;
    }
    if (const char16_t drive = DriveOfBuildCommand(id)) {
        RequestBuild(drive);
        return;
    }
    switch (id) {
        case kCmdBuildAll:
            RequestBuild(0);
            break;
        case kCmdRebuildAll:
            RebuildAll();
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
        case kCmdRecentSearchClear:
            recent_searches_.Load(settings_);
            recent_searches_.Clear();
            break;
        case kCmdStatusBar:
            ShowStatusBar(!status_bar_shown_);
            break;
        case kCmdAltRowColors: {
            if (!settings_.Get(settings::kExplorerStyleList)) {
                MessageBoxW(hwnd_,
                            W(Tr(u"MSG.FeatureNotSupportedInOldStyleList",
                                 u"Only Explorer style result list supports this feature.\nPlease "
                                 u"check the style on in the options dialog first.")),
                            L"Kavo", MB_OK | MB_ICONINFORMATION);
                break;
            }
            const bool on = !list_.GroupColors();
            list_.SetGroupColors(on);
            settings_.Set(settings::kAltRowGroupColor, on);
            CheckMenuItem(GetMenu(hwnd_), kCmdAltRowColors, on ? MF_CHECKED : MF_UNCHECKED);
            break;
        }
        case kCmdOpenDbLocation:
            ShellExecuteW(hwnd_, L"Open", W(Process().database_folder), nullptr, nullptr,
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
            break;
    }
}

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
    // Written at once, so that a build started now keeps the marks; a failed write is
    // tried again at exit.
    hidden_dirty_ = true;
    SaveHiddenMarks();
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

void CMainWindow::OnInitMenuPopup(HMENU menu) {
    if (MenuHolds(menu, kCmdRecentSearchClear)) {
        FillRecentSearches(menu);
    }
    if (MenuHolds(menu, kCmdGoBack)) {
        EnableNavigationItems(menu);  // the Search menu
    }
    if (MenuHolds(menu, kCmdBuildDrivePlaceholder) ||
        (GetMenuItemCount(menu) > 0 &&
         DriveOfBuildCommand(static_cast<uint16_t>(GetMenuItemID(menu, 0))) != 0)) {
        FillBuildMenu(menu);
    }
}

void CMainWindow::FillRecentSearches(HMENU menu) {
    // Everything before the last item ("&Clear") is made anew.
    while (GetMenuItemCount(menu) > 1) {
        DeleteMenu(menu, 0, MF_BYPOSITION);
    }
    recent_searches_.Load(settings_);
    const std::vector<std::u16string>& items = recent_searches_.Items();
    for (size_t i = 0; i < items.size(); ++i) {
        InsertMenuW(menu, static_cast<UINT>(i), MF_BYPOSITION | MF_STRING,
                    kCmdRecentSearchFirst + i, W(RecentList::MenuLabel(i, items[i])));
    }
    if (items.empty()) {
        InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, kCmdRecentSearchFirst,
                    W(Tr(u"term.Empty", u"(Empty)")));
    }
    EnableMenuItem(menu, kCmdRecentSearchClear, items.empty() ? MF_GRAYED : MF_ENABLED);
}

void CMainWindow::OnMenuSelect(WORD id, WORD flags, HMENU) {
    if (flags == 0xFFFF) {
        return;  // the menu closed
    }
    std::u16string help;
    if (!(flags & MF_POPUP)) {
        help = MenuHelpText(id);
    }
    ShowStatusText(help);
}

bool CMainWindow::PreTranslate(MSG& msg) {
    if (msg.message == WM_KEYDOWN || msg.message == WM_LBUTTONDOWN ||
        msg.message == WM_RBUTTONDOWN) {
        OnUserInputForCompletion();
    }
    // The mouse's extra buttons go back and forward wherever they are pressed in the window.
    if (msg.message == WM_XBUTTONUP && (msg.hwnd == hwnd_ || IsChild(hwnd_, msg.hwnd))) {
        OnAppCommand(GET_XBUTTON_WPARAM(msg.wParam) == XBUTTON1 ? APPCOMMAND_BROWSER_BACKWARD
                                                                : APPCOMMAND_BROWSER_FORWARD);
        return true;
    }
    if (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN) {
        return false;
    }
    if (msg.hwnd != search_box_.Hwnd() && msg.hwnd != list_.Hwnd()) {
        return false;
    }
    KeyState s;
    s.key = static_cast<uint16_t>(msg.wParam);
    s.ctrl = GetKeyState(VK_CONTROL) < 0;
    s.shift = GetKeyState(VK_SHIFT) < 0;
    s.alt = GetKeyState(VK_MENU) < 0;
    s.focus = msg.hwnd == search_box_.Hwnd() ? Focus::kSearchBox : Focus::kList;
    s.box_text_empty = search_box_.GetText().empty();
    s.list_focus_on_first_row = list_.FocusOnFirstRow();
    s.completion_visible = search_box_.CompletionVisible();
    s.close_by_esc = close_by_esc_;
    s.shown_columns = list_.ShownColumnCount();
    const KeyRoute route = RouteKey(s);
    switch (route.action) {
        case KeyAction::kPass:
            return false;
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

void CMainWindow::OnGlobalHotkey() {
    const bool visible = IsWindowVisible(hwnd_) != FALSE;
    const bool minimized = IsIconic(hwnd_) != FALSE;
    const bool in_front = GetForegroundWindow() == hwnd_;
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
