// The main window's menus: the menu bar and accelerators from the user's shortcut map, the
// menus as they open, their help texts, the popups at the result list, the recent lists.
#include <windows.h>

#include <commctrl.h>

#include "gui/commands/menus_win.h"
#include "gui/commands/shortcut_dialog_win.h"
#include "gui/commands/shortcut_map.h"
#include "gui/shell/jump_list_win.h"
#include "gui/toolbar/toolbar_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "lang/ui_text.h"
#include "platform/file.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/program_home.h"

namespace kavo::gui {

using win::W;

// The bar is built from the node table for the current close-to-tray mode, with each item's
// shortcut text taken from the user's map.
void CMainWindow::CreateMenuBar() {
    menu_bar_.Reset(CreateMenuBarMenu(close_to_tray_, *shortcuts_));
}

// Each map entry becomes one accelerator entry. FVIRTKEY marks the key as a virtual-key code, and
// the map's modifier bits are ORed into fVirt, so they must fit in a BYTE. An empty map gives a
// null table instead of a call with zero entries. EditShortcuts calls this again after saving, so
// the table follows the edited map.
void CMainWindow::CreateAccelerators() {
    std::vector<ACCEL> table;
    for (const auto& [a, id] : shortcuts_->Table()) {
        ACCEL acc = {};
        acc.fVirt = static_cast<BYTE>(FVIRTKEY | a.modifiers);
        acc.key = a.key;
        acc.cmd = id;
        table.push_back(acc);
    }
    accelerators_.Reset(
        table.empty() ? nullptr
                      : CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
}

// Called afresh each time a menu opens, so values such as the previewer check reflect that moment.
MenuState CMainWindow::CurrentMenuState() const {
    MenuState s;
    s.status_bar = status_bar_shown_;
    s.toolbar = toolbar_shown_;
    s.folder_tree = tree_shown_;
    s.nav_buttons = nav_buttons_shown_;
    s.search_button = search_button_shown_;
    s.foreground_build = build_running_ && !build_in_background_;
    s.explorer_list = settings_.Get(settings::kExplorerStyleList);
    s.group_colors = list_.GroupColors();
    s.thumbnails = list_.Thumbnails();
    // The previewer is found by its window class anywhere on the desktop, not through a stored
    // handle.
    s.previewer_open = FindWindowW(W(kPreviewerWindowClass), nullptr) != nullptr;
    s.database_files = DatabaseFilesPresent();
    // A clean counts as running too, so Build All, Rebuild All and Clean All go grey during
    // either.
    s.build_running = build_running_ || clean_running_;
    const NavigationButtons b = NavigationButtonStates(history_, search_text_);
    s.back = b.back;
    s.forward = b.forward;
    s.up = b.up;
    return s;
}

// Runs for every menu or submenu about to show, including the popups from ShowListPopupAt. Each
// menu is recognised by the command ids it holds, and one menu may match several tests. States and
// shortcut texts are put in last, after the lists have been refilled.
void CMainWindow::OnInitMenuPopup(HMENU menu) {
    if (MenuHolds(menu, kCmdGoBack)) {
        RecordHistory();  // the Search menu: Go Back comes back to this search
    }
    if (MenuHolds(menu, kCmdRecentSearchClear)) {
        // The jump list is refreshed first because it may drop stored searches; the menu then
        // lists what remains.
        RefreshJumpList();
        FillRecentMenu(menu, recent_searches_);
    }
    if (MenuHolds(menu, kCmdRecentOpenedClear)) {
        FillRecentMenu(menu, recent_opened_);
    }
    if (MenuHolds(menu, kCmdRecentLocationClear)) {
        FillRecentMenu(menu, recent_locations_);
    }
    if (MenuHolds(menu, kCmdNamedSearchesConfig)) {
        FillNamedSearchMenu(menu);
    }
    if (MenuHolds(menu, kCmdCustomActionsConfig)) {
        // The popup range is used when the menu already holds an item from it; otherwise the menu
        // bar's custom-action range is filled.
        FillCustomActionMenu(menu,
                             FirstItemOfRange(menu, RangeOf(DynamicList::kCustomActionsPopup)) >= 0
                                 ? DynamicList::kCustomActionsPopup
                                 : DynamicList::kCustomActions);
    }
    if (MenuHolds(menu, kCmdCleanAll)) {
        FillCleanMenu(menu);
    }
    if (MenuHolds(menu, kCmdLoadBrowse)) {
        FillLoadMenu(menu);
    }
    // The placeholder may already have been replaced by a fill, so an item from the build-drive
    // range also marks the build menu.
    if (MenuHolds(menu, kCmdBuildDrivePlaceholder) ||
        FirstItemOfRange(menu, RangeOf(DynamicList::kBuildDrives)) >= 0) {
        FillBuildMenu(menu);
    }
    PutMenuStates(menu, CurrentMenuState());
    PutShortcutTexts(menu, *shortcuts_);
}

// The list is reloaded from the settings, so the menu shows what is stored. It is found by its
// first id; if that id belongs to no dynamic range, nothing changes, including the Clear item.
// Clear is greyed when the list is empty.
void CMainWindow::FillRecentMenu(HMENU menu, RecentList& list) {
    list.Load(settings_);
    const RecentListInfo& info = list.Info();
    const DynamicRange* range = FindDynamicRange(static_cast<uint16_t>(info.first_id));
    if (!range) {
        return;
    }
    FillListMenu(menu, *range, NumberedItems(list.Items(), info.capacity));
    EnableMenuItem(menu, static_cast<UINT>(info.clear_id),
                   MF_BYCOMMAND | (list.Items().empty() ? MF_GRAYED : MF_ENABLED));
}

void CMainWindow::FillLoadMenu(HMENU menu) {
    // Unlike FillRecentMenu, this neither reloads the list from the settings nor touches a Clear
    // item.
    RecentList& list = RecentDbLocations();
    // The current location is the first entry; it is marked as such.
    FillListMenu(menu, RangeOf(DynamicList::kRecentDbLocations),
                 NumberedItems(list.Items(), kRecentDbLocations.capacity, 0), 0);
}

// Shows the help text of the highlighted item in the status bar; a flags value of 0xFFFF means the
// menu closed.
void CMainWindow::OnMenuSelect(WORD id, WORD flags, HMENU menu) {
    if (flags == 0xFFFF) {
        return;  // the menu closed
    }
    uint16_t help_id = id;
    if (flags & MF_POPUP) {
        // A submenu: the id of its first item minus 1 (minus 2 when that is a submenu too);
        // the top-level entries clear the text.
        help_id = 0;
        // For a submenu entry, id is its position in menu, not a command id, so it is passed to
        // GetSubMenu as a position.
        HMENU sub = GetSubMenu(menu, id);
        if (sub && menu != GetMenu(hwnd_) && GetMenuItemCount(sub) > 0) {
            const UINT first = GetMenuItemID(sub, 0);
            if (first == static_cast<UINT>(-1)) {
                HMENU inner = GetSubMenu(sub, 0);
                const UINT inner_first = inner ? GetMenuItemID(inner, 0) : 0;
                // An inner first id of 2 or less would wrap below zero, and -1 means yet another
                // submenu, so both show no text.
                help_id = inner_first > 2 && inner_first != static_cast<UINT>(-1)
                              ? static_cast<uint16_t>(inner_first - 2)
                              : 0;
            } else {
                // For example, a submenu whose first item has id 1201 shows the help text of id
                // 1200.
                help_id = static_cast<uint16_t>(first - 1);
            }
        }
    }
    ShowStatusText(help_id ? MenuHelpText(help_id) : std::u16string());
}

// TrackPopupMenu blocks until the popup closes. Bringing the window to the foreground first, and
// posting WM_NULL afterwards, let the popup close when the user clicks elsewhere.
void CMainWindow::TrackPopup(HMENU popup, POINT at) {
    // The popup's lists are filled by WM_INITMENUPOPUP; the command comes as WM_COMMAND.
    SetForegroundWindow(hwnd_);
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, at.x, at.y, 0, hwnd_,
                   nullptr);
    PostMessageW(hwnd_, WM_NULL, 0, 0);
}

void CMainWindow::ShowListPopup(uint16_t command) {
    // At the result list's top-left corner (right of the navigation buttons when shown).
    POINT at = {nav_buttons_shown_ ? 90 : 4, 1};
    // The offset, for example (90, 1) with navigation buttons shown, is in the list's client
    // coordinates and becomes a screen point, which TrackPopupMenu takes.
    ClientToScreen(list_.Hwnd(), &at);
    ShowListPopupAt(command, at);
}

// Without a toolbar nothing opens. Custom actions get their own popup; every other command goes to
// ShowListPopupAt, which ignores commands it does not know.
void CMainWindow::ShowToolbarDropDown(uint16_t command) {
    if (!toolbar_) {
        return;
    }
    const RECT rc = toolbar_->ButtonRect(command);
    const POINT at = {rc.left, rc.bottom};
    if (command == kCmdCustomActionsPopup) {
        // The single custom-action item is only a seed: OnInitMenuPopup sees the Configure item
        // and fills the list when the popup opens.
        win::Menu popup(CreatePopupMenu());
        AppendMenuNodes(popup.Get(),
                        {{MenuNode::Kind::kCommand, kCmdCustomActionFirst, nullptr, nullptr, {}},
                         {MenuNode::Kind::kSeparator, 0, nullptr, nullptr, {}},
                         {MenuNode::Kind::kCommand, kCmdCustomActionsConfig, nullptr, nullptr, {}}},
                        *shortcuts_);
        TrackPopup(popup.Get(), at);
        return;
    }
    ShowListPopupAt(command, at);
}

// Each list is seeded with its first id and filled by OnInitMenuPopup when the popup opens. It is
// recognised there by the Clear, Configure, Browse, Clean All or placeholder item placed with it.
void CMainWindow::ShowListPopupAt(uint16_t command, POINT at) {
    win::Menu popup(CreatePopupMenu());
    std::vector<MenuNode> nodes;
    const auto cmd = [](uint16_t id) {
        return MenuNode{MenuNode::Kind::kCommand, id, nullptr, nullptr, {}};
    };
    const MenuNode separator{MenuNode::Kind::kSeparator, 0, nullptr, nullptr, {}};
    switch (command) {
        case kCmdRecentSearchesPopup:
            nodes = {cmd(kCmdRecentSearchFirst), separator, cmd(kCmdRecentSearchClear)};
            break;
        case kCmdRecentLocationsPopup:
            nodes = {cmd(kCmdRecentLocationFirst), separator, cmd(kCmdRecentLocationClear)};
            break;
        case kCmdNamedSearchesPopup:
            nodes = {cmd(kCmdNamedSearchFirst), separator, cmd(kCmdNamedSearchesConfig)};
            break;
        case kCmdDbLocationsPopup:
            nodes = {cmd(kCmdLoadDefaultLocation), cmd(kCmdLoadBrowse), separator,
                     cmd(kCmdRecentDbLocationFirst)};
            break;
        case kToolbarBuildDrives:
            nodes = {cmd(kCmdBuildDrivePlaceholder)};
            break;
        case kToolbarCleanDrives:
            nodes = {cmd(kCmdCleanDrivePlaceholder), separator, cmd(kCmdCleanAll)};
            break;
        default:
            return;
    }
    AppendMenuNodes(popup.Get(), nodes, *shortcuts_);
    TrackPopup(popup.Get(), at);
}

// The dialog edits a copy of the map and the global hotkey text, so a cancel leaves both
// unchanged.
void CMainWindow::EditShortcuts() {
    ShortcutMap edited = *shortcuts_;
    std::u16string global = settings_.Get(settings::kGlobalHotkey);
    const std::u16string global_before = global;
    if (!RunShortcutDialog(hwnd_, edited, global)) {
        return;
    }
    if (global != global_before) {
        settings_.Set(settings::kGlobalHotkey, global);
        // The old hotkey is unregistered under its id before RegisterGlobalHotkey registers the
        // new text, and only when the text changed.
        UnregisterHotKey(hwnd_, static_cast<int>(kGlobalHotkeyId));
        RegisterGlobalHotkey();
    }
    // Saved as differences from the built-in table, then read back, so that the window uses
    // exactly what the next start will.
    edited.Save(settings_);
    shortcuts_->Load(settings_);
    CreateAccelerators();
    // Posted, so the menu bar is redrawn in OnShortcutsChanged after this call returns.
    PostMessageW(hwnd_, UM_SHORTCUTS_CHANGED, 0, 0);
}

void CMainWindow::OnShortcutsChanged() {
    // The menu texts are put in as each menu opens; nothing else shows the shortcuts yet.
    DrawMenuBar(hwnd_);
}

// Pushes the stored recent searches to the taskbar jump list of the program's executable.
// gui::RefreshJumpList may shorten the vector; only a change in size is noticed, and then the
// stored list is rebuilt from what remains. The remaining entries are added back from the last to
// the first and saved.
void CMainWindow::RefreshJumpList() {
    recent_searches_.Load(settings_);
    std::vector<std::u16string> searches = recent_searches_.Items();
    TaskbarJumpList list(ProgramFolder() + u"Kavo_Gui.exe");
    gui::RefreshJumpList(list, searches);
    if (searches.size() != recent_searches_.Items().size()) {
        recent_searches_.Clear();
        for (auto s = searches.rbegin(); s != searches.rend(); ++s) {
            recent_searches_.Add(*s);
        }
        recent_searches_.Save(settings_);
    }
}

// Nothing is added without an engine, with remembering off, or for an empty folder. The list is
// loaded before Add but not saved here.
void CMainWindow::RememberSearchLocation() {
    if (!engine_ || !remember_locations_) {
        return;
    }
    std::u16string folder = engine_->CurrentFolder();
    if (folder.empty()) {
        return;
    }
    // The trailing backslash makes "C:\x" and "C:\x\" the same entry.
    if (folder.back() != u'\\') {
        folder.push_back(u'\\');
    }
    recent_locations_.Load(settings_);
    recent_locations_.Add(folder);
}

// For each recent list whose remember flag is off, the stored copy is loaded, cleared and saved,
// so the settings keep no entries for it.
void CMainWindow::ClearListsNotRemembered() {
    const std::pair<RecentList*, settings::FlagKey> lists[] = {
        {&recent_searches_, settings::kRememberRecentSearches},
        {&recent_opened_, settings::kRememberRecentOpened},
        {&recent_locations_, settings::kRememberRecentLocations},
    };
    for (const auto& [list, key] : lists) {
        if (!settings_.Get(key)) {
            list->Load(settings_);
            list->Clear();
            list->Save(settings_);
        }
    }
    // Only the flags for searches and locations are cached on the window; the one for opened files
    // is not.
    remember_searches_ = settings_.Get(settings::kRememberRecentSearches);
    remember_locations_ = settings_.Get(settings::kRememberRecentLocations);
}

}  // namespace kavo::gui
