// Named searches and custom actions from the main window: their menus, their dialogs, the
// insertion of "@name" into the search box and the start of an action on the selection.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include "base/format.h"
#include "database/loaded_database.h"
#include "gui/commands/config_dialog_win.h"
#include "gui/commands/custom_actions.h"
#include "gui/commands/menus_win.h"
#include "gui/window/main_window_win.h"
#include "lang/ui_text.h"
#include "platform/icon_image_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "search/named_searches.h"

namespace kavo::gui {

using win::W;

namespace {

// Environment variables expanded, sized by the expansion's own answer; the text as it is
// when the expansion fails.
std::u16string ExpandEnvironment(const std::u16string& text) {
    // Starts with 256 units and tries at most four times, each time with the size the previous
    // call reported. After four answers that do not fit, the text is returned unexpanded.
    std::wstring out(256, L'\0');
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD n =
            ExpandEnvironmentStringsW(W(text), out.data(), static_cast<DWORD>(out.size()));
        if (n == 0) {
            return text;
        }
        // An answer within the buffer means the expansion fit; a larger one is the size needed and
        // becomes the next buffer size.
        if (n <= out.size()) {
            out.resize(n - 1);  // n counts the terminating zero
            return std::u16string(win::U(out.c_str(), out.size()));
        }
        out.assign(n, L'\0');
    }
    return text;
}

// The display names only, in the same order, so menu item i stays action i.
std::vector<std::u16string> NamesOf(const std::vector<NamedEntry>& entries) {
    std::vector<std::u16string> names;
    for (const NamedEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

}  // namespace

void CMainWindow::FillNamedSearchMenu(HMENU menu) {
    const DynamicRange& range = RangeOf(DynamicList::kNamedSearches);
    FillListMenu(menu, range, NumberedItems(NamedSearchNames(settings_.Path()), range.capacity));
}

// The actions are read once and that vector gives both the names and the icons, so item and icon
// positions agree.
void CMainWindow::FillCustomActionMenu(HMENU menu, DynamicList list) {
    const DynamicRange& range = RangeOf(list);
    const std::vector<NamedEntry> actions = ReadCustomActions(settings_);
    FillListMenu(menu, range, NumberedItems(NamesOf(actions), range.capacity));
    PutCustomActionIcons(menu, range, actions);
}

// Gives each of the first range.capacity actions the small icon of the program its command starts.
// An action whose program cannot be found, or has no icon, keeps a plain item. Each bitmap is
// moved into menu_bitmaps_ so that it lives as long as the menu may show it.
void CMainWindow::PutCustomActionIcons(HMENU menu,
                                       const DynamicRange& range,
                                       const std::vector<NamedEntry>& actions) {
    const int size = GetSystemMetrics(SM_CXSMICON);
    for (size_t i = 0; i < actions.size() && i < range.capacity; ++i) {
        // Environment variables are expanded first, so a program given as "%windir%\notepad.exe"
        // can be found.
        const std::u16string program = ProgramOfCommand(ExpandEnvironment(actions[i].value));
        if (program.empty()) {
            continue;
        }
        // A bare name is looked up as the system would start it.
        std::u16string path = program;
        // Only a name without "\" is searched for; a path with a folder is used as given.
        // SearchPathW adds ".exe" when the name has no extension.
        if (program.find(u'\\') == std::u16string::npos) {
            wchar_t found[MAX_PATH] = {};
            const DWORD n = SearchPathW(nullptr, W(program), L".exe", MAX_PATH, found, nullptr);
            // An answer of MAX_PATH or more is the size the path would need, which does not fit in
            // found.
            if (n == 0 || n >= MAX_PATH) {
                continue;
            }
            path = win::U(found);
        }
        HICON small = nullptr;
        if (ExtractIconExW(W(path), 0, nullptr, &small, 1) == 0 || !small) {
            continue;
        }
        // The icon is drawn into a bitmap of the system's small-icon width, after which the icon
        // itself is no longer needed.
        win::GdiObject bitmap(win::IconToBitmap(small, size));
        DestroyIcon(small);
        if (!bitmap) {
            continue;
        }
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_BITMAP;
        mii.hbmpItem = static_cast<HBITMAP>(bitmap.Get());
        SetMenuItemInfoW(menu, range.first + static_cast<UINT>(i), FALSE, &mii);
        menu_bitmaps_.push_back(std::move(bitmap));
    }
}

// The names are read again when one is chosen; an index past the current list does nothing.
void CMainWindow::ChooseNamedSearch(size_t index) {
    const std::vector<std::u16string> names = NamedSearchNames(settings_.Path());
    if (index >= names.size()) {
        return;
    }
    RecordHistory();
    search_box_.Focus();
    search_box_.InsertNamedSearch(names[index]);
}

// Re-reads the actions, takes the first selected row's path, builds the command line and starts it
// in a new console. Each refusal, and a failed start, is reported in a message box and nothing
// runs.
void CMainWindow::RunCustomAction(size_t index) {
    const std::vector<NamedEntry> actions = ReadCustomActions(settings_);
    if (index >= actions.size()) {
        return;
    }
    std::optional<std::u16string> selected;
    if (const int32_t row = list_.FirstSelectedRow(); row >= 0) {
        selected = list_.FullPathOfRow(row);
        // A path marked as cut short cannot be put into the command, so the action stops before
        // the line is built.
        if (selected->starts_with(kCutPathMark)) {
            MessageBoxW(hwnd_,
                        W(Tr(u"MSG.PATH_TOO_LONG_FOR_ACTION",
                             u"The full path of this item is too long to be known; the action "
                             u"is not run.")),
                        L"Kavo", MB_OK | MB_ICONWARNING);
            return;
        }
    }
    // Environment variables are expanded before the placeholders are filled, so a "%" in the
    // selected path is never read as a variable.
    const ActionCommandLine line =
        ExpandCustomAction(ExpandEnvironment(actions[index].value), selected);
    switch (line.refusal) {
        case ActionRefusal::kNone:
            break;
        case ActionRefusal::kNoFileSelected:
            MessageBoxW(hwnd_, W(Tr(u"MSG.NO_FILE_SELECTED", u"Please select a file first")),
                        L"Kavo", MB_OK | MB_ICONWARNING);
            return;
        // This refusal is about a path, so selected holds one here.
        case ActionRefusal::kUnsafeForCommandShell:
            MessageBoxW(hwnd_,
                        W(Format(Tr(u"MSG.UNSAFE_PATH_FOR_COMMAND_SHELL",
                                    u"The action \"%s\" runs in the command shell, which would "
                                    u"read part of this path as commands:\n%s\n\nThe action is "
                                    u"not run."),
                                 actions[index].name, *selected)),
                        L"Kavo", MB_OK | MB_ICONWARNING);
            return;
    }
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into its command-line buffer, so it gets a writable copy.
    std::wstring command(W(line.command_line));
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE,
                        nullptr, nullptr, &si, &pi)) {
        const std::u16string reason = platform::LastErrorText();
        MessageBoxW(hwnd_,
                    W(Format(Tr(u"MSG.CUSTOM_ACTION_FAILED",
                                u"The action \"%s\" could not be "
                                u"started:\n%s\n\n%s"),
                             actions[index].name, line.command_line, reason)),
                    L"Kavo", MB_OK | MB_ICONWARNING);
        return;
    }
    // The handles are wrapped only so they are closed at the end of scope; the started action is
    // not waited for.
    win::KernelHandle process(pi.hProcess);
    win::KernelHandle thread(pi.hThread);
}

// With at_mouse the menu opens at the cursor; otherwise it opens beside the selection, for a
// keyboard-opened menu.
void CMainWindow::ShowCustomActionsPopup(bool at_mouse) {
    win::Menu popup(CreatePopupMenu());
    const DynamicRange& range = RangeOf(DynamicList::kCustomActionsPopup);
    AppendMenuW(popup.Get(), MF_STRING, range.first, W(EmptyListText()));
    AppendMenuW(popup.Get(), MF_SEPARATOR, 0, nullptr);
    AppendMenuW(popup.Get(), MF_STRING, kCmdCustomActionsConfig,
                W(MenuText(*FindCommand(kCmdCustomActionsConfig), u"")));
    POINT at;
    if (at_mouse) {
        GetCursorPos(&at);
    } else {
        // Beside the first selected row, at its middle; the list's corner without one.
        at = {16, 16};
        if (const int32_t row = list_.FirstSelectedRow(); row >= 0) {
            RECT rc = {};
            // LVM_GETITEMRECT reads which part of the row to measure from rc.left before it fills
            // the rectangle.
            rc.left = LVIR_BOUNDS;
            if (SendMessageW(list_.Hwnd(), LVM_GETITEMRECT, static_cast<WPARAM>(row),
                             reinterpret_cast<LPARAM>(&rc))) {
                // 16 pixels in from the row's left edge and halfway down it, in list client
                // coordinates; ClientToScreen converts them below.
                at = {rc.left + 16, (rc.top + rc.bottom) / 2};
            }
        }
        ClientToScreen(list_.Hwnd(), &at);
    }
    TrackPopup(popup.Get(), at);
}

// The settings are written only when the dialog returns a list; cancelling it leaves them as they
// were.
void CMainWindow::EditNamedSearches() {
    if (const std::optional<std::vector<NamedEntry>> edited =
            RunConfigDialog(hwnd_, ConfigKind::kNamedSearches, ReadNamedSearches(settings_))) {
        WriteNamedEntries(settings_, settings::kNamedSearch, u"Search", *edited);
    }
}

void CMainWindow::EditCustomActions() {
    if (const std::optional<std::vector<NamedEntry>> edited =
            RunConfigDialog(hwnd_, ConfigKind::kCustomActions, ReadCustomActions(settings_))) {
        WriteNamedEntries(settings_, settings::kCustomAction, u"Command", *edited);
    }
}

}  // namespace kavo::gui
