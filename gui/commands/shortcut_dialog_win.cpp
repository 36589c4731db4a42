/*
 * Runs a modal dialog, built from an in-memory template, that lists the global hotkey row and the
 * bindable command names matching the filter box, each drawn with its current keys. Selecting a
 * row loads its keys into a hotkey control; every change in that control is stored at once, into
 * the caller's ShortcutMap or into a local copy of the global hotkey text. RunShortcutDialog
 * copies that text back only on OK, while map edits already sit in the caller's map.
 */
#include "gui/commands/shortcut_dialog_win.h"

#include <commctrl.h>

#include "base/case_map.h"
#include "gui/commands/global_hotkey.h"
#include "gui/commands/menus_win.h"
#include "gui/commands/shortcut_map.h"
#include "lang/ui_text.h"
#include "platform/dialog_template_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// Returned for WM_MEASUREITEM; the list is owner-draw with a fixed height, so every row gets this
// height.
constexpr int kRowHeight = 20;
// The list data of the global hotkey's row (the other rows hold their index of the names).
constexpr LPARAM kGlobalRow = 0xFFFF;

class ShortcutDialog : public win::ModalDialog {
  public:
    ShortcutDialog(ShortcutMap& map, std::u16string& global) : map_(map), global_(global) {}

  protected:
    // Returns false because focus is set to the filter explicitly, which a dialog's init handler
    // must report so its focus choice is kept.
    bool OnInit() override {
        SetWindowTextW(Hwnd(), W(Tr(u"TITLE.KeyboardShortcutConfig", u"Keyboard Shortcut Config")));
        SetItemText(kIdShortcutKeyLabel, Tr(u"term.ShortcutKey", u"Shotcut &key:"));
        SetItemText(kIdShortcutRestore, Tr(u"term.RestoreDefaults", u"Restore defaults"));
        SetItemText(IDOK, Tr(u"term.OK", u"OK"));
        SetItemText(IDCANCEL, Tr(u"term.Cancel", u"Cancel"));
        // The hotkey control sits where the template keeps its place, with the filter's font.
        HWND place = Item(kIdShortcutHotkey);
        // The template's placeholder only supplies a rectangle. Its screen rectangle is mapped
        // into dialog client coordinates as two points, and the placeholder is then destroyed.
        RECT rc;
        GetWindowRect(place, &rc);
        MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&rc), 2);
        DestroyWindow(place);
        // Created disabled with the placeholder's id, so its notifications arrive as
        // kIdShortcutHotkey. It stays disabled until a row is selected.
        hotkey_ = CreateWindowExW(0, HOTKEY_CLASSW, L"",
                                  WS_CHILD | WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_DISABLED,
                                  rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, Hwnd(),
                                  reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdShortcutHotkey)),
                                  GetModuleHandleW(nullptr), nullptr);
        SendMessageW(hotkey_, WM_SETFONT, SendMessageW(Item(kIdShortcutFilter), WM_GETFONT, 0, 0),
                     FALSE);
        // Any key combination is a shortcut, none is refused.
        SendMessageW(hotkey_, HKM_SETRULES, 0, 0);
        // Placing the control right after the label in z-order makes it follow the label in tab
        // order, so the label's access key moves focus to it.
        SetWindowPos(hotkey_, Item(kIdShortcutKeyLabel), 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        // The dialog pointer travels as subclass data; the subclass is removed at WM_DESTROY so
        // HotkeyProc is never called with a destroyed dialog.
        SetWindowSubclass(hotkey_, &HotkeyProc, 1, reinterpret_cast<DWORD_PTR>(this));
        Fill();
        win::CenterOnOwner(Hwnd(), owner_);
        SetFocus(Item(kIdShortcutFilter));
        return false;
    }

    bool OnCommand(WORD id, WORD code, HWND control) override {
        switch (id) {
            case kIdShortcutFilter:
                if (code == EN_CHANGE) {
                    Fill();
                }
                return true;
            case kIdShortcutList:
                if (code == LBN_SELCHANGE) {
                    ShowSelected();
                } else if (code == LBN_DBLCLK && IsWindowEnabled(hotkey_)) {
                    SetFocus(hotkey_);
                }
                return true;
            case kIdShortcutHotkey:
                // Each key change in the control converts its packed value to an accelerator and
                // stores it on the selected row right away.
                if (control == hotkey_ && code == EN_CHANGE) {
                    Store(AcceleratorOfHotkeyValue(
                        static_cast<uint16_t>(SendMessageW(hotkey_, HKM_GETHOTKEY, 0, 0))));
                }
                return true;
            case kIdShortcutRestore:
                // Resets only the command shortcuts, not the global hotkey text. Fill then
                // repaints the list and clears the selection.
                map_.RestoreDefaults();
                Fill();
                return true;
            case IDOK:
                // The edits are already stored, so OK only ends the dialog.
                EndDialog(Hwnd(), IDOK);
                return true;
            case IDCANCEL:
                // Esc in a filter with text clears it; otherwise the dialog closes unchanged.
                if (GetFocus() == Item(kIdShortcutFilter) && !ItemText(kIdShortcutFilter).empty()) {
                    SetItemText(kIdShortcutFilter, u"");
                    return true;
                }
                return false;
            default:
                return false;
        }
    }

    // Handles drawing for the owner-draw command list; every other message is reported as
    // unhandled.
    INT_PTR OnMessage(UINT msg, WPARAM, LPARAM lp, bool* handled) override {
        if (msg == WM_MEASUREITEM) {
            auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
            mi->itemHeight = kRowHeight;
            *handled = true;
            return TRUE;
        }
        if (msg == WM_DRAWITEM) {
            Draw(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
            *handled = true;
            return TRUE;
        }
        if (msg == WM_DESTROY && hotkey_) {
            RemoveWindowSubclass(hotkey_, &HotkeyProc, 1);
        }
        *handled = false;
        return 0;
    }

  private:
    // The hotkey control takes every key itself, Tab, Enter, Esc and Apps included, which
    // it would otherwise leave to the dialog.
    static LRESULT CALLBACK
    HotkeyProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        // The dialog pointer given to SetWindowSubclass in OnInit.
        auto* self = reinterpret_cast<ShortcutDialog*>(data);
        if (msg == WM_GETDLGCODE) {
            // Keeps the dialog manager from acting on Tab, Enter and Esc while the control has
            // focus.
            return DLGC_WANTALLKEYS | DLGC_WANTCHARS;
        }
        // These keys are built into an accelerator here from the key and the live modifier state
        // (a negative GetKeyState means down). For example, Ctrl+Tab gives key VK_TAB with
        // kModCtrl. The result is set into the control and stored directly.
        if ((msg == WM_KEYDOWN || msg == WM_SYSKEYDOWN) &&
            (wp == VK_TAB || wp == VK_RETURN || wp == VK_ESCAPE || wp == VK_APPS)) {
            Accelerator a;
            a.key = static_cast<uint16_t>(wp);
            if (GetKeyState(VK_CONTROL) < 0) {
                a.modifiers |= kModCtrl;
            }
            if (GetKeyState(VK_SHIFT) < 0) {
                a.modifiers |= kModShift;
            }
            if (GetKeyState(VK_MENU) < 0) {
                a.modifiers |= kModAlt;
            }
            SendMessageW(hwnd, HKM_SETHOTKEY, HotkeyValueOf(a), 0);
            self->Store(a);
            return 0;
        }
        // Swallows the characters these keys produce, so the control never receives them.
        if ((msg == WM_CHAR || msg == WM_SYSCHAR) && (wp == L'\t' || wp == L'\r' || wp == 0x1B)) {
            return 0;
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
    }

    // Rebuilds the list from the filter with redraw suspended. Each row's item data is its index
    // into ShortcutNames, or kGlobalRow for the global row. The hotkey control ends cleared and
    // disabled because the rebuilt list has no selection.
    void Fill() {
        HWND list = Item(kIdShortcutList);
        SendMessageW(list, WM_SETREDRAW, FALSE, 0);
        SendMessageW(list, LB_RESETCONTENT, 0, 0);
        const std::u16string row = kGlobalHotkeyRowName;
        // A case-insensitive substring test. For example, the filter "show" keeps
        // "Global.ShowKavo", and an empty filter keeps every row.
        if (Lower(row).find(Lower(ItemText(kIdShortcutFilter))) != std::u16string::npos) {
            const LRESULT at =
                SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(row)));
            SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), kGlobalRow);
        }
        const std::span<const ShortcutName> names = ShortcutNames();
        for (const size_t i : FilterShortcutNames(ItemText(kIdShortcutFilter))) {
            const LRESULT at =
                SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(names[i].name)));
            // The list has no LBS_SORT, so LB_ADDSTRING appends and rows keep the name table's
            // order.
            SendMessageW(list, LB_SETITEMDATA, static_cast<WPARAM>(at), static_cast<LPARAM>(i));
        }
        SendMessageW(list, WM_SETREDRAW, TRUE, 0);
        InvalidateRect(list, nullptr, TRUE);
        SendMessageW(hotkey_, HKM_SETHOTKEY, 0, 0);
        EnableWindow(hotkey_, FALSE);
    }

    bool GlobalSelected() const {
        HWND list = Item(kIdShortcutList);
        const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
        return at != LB_ERR && SendMessageW(list, LB_GETITEMDATA, at, 0) == kGlobalRow;
    }

    // Gives null for no selection, for the global row, and for item data outside the name table.
    const ShortcutName* Selected() const {
        HWND list = Item(kIdShortcutList);
        const LRESULT at = SendMessageW(list, LB_GETCURSEL, 0, 0);
        if (at == LB_ERR || SendMessageW(list, LB_GETITEMDATA, at, 0) == kGlobalRow) {
            return nullptr;
        }
        const size_t i = static_cast<size_t>(SendMessageW(list, LB_GETITEMDATA, at, 0));
        const std::span<const ShortcutName> names = ShortcutNames();
        return i < names.size() ? &names[i] : nullptr;
    }

    void ShowSelected() {
        if (GlobalSelected()) {
            EnableWindow(hotkey_, TRUE);
            // The global row shows the stored text converted to the control's packed value.
            SendMessageW(hotkey_, HKM_SETHOTKEY, HotkeyControlValue(ParseHotkey(global_)), 0);
            return;
        }
        const ShortcutName* n = Selected();
        EnableWindow(hotkey_, n != nullptr);
        // A selected command row enables the control and shows its keys; with no row selected, the
        // control is disabled and shows nothing.
        SendMessageW(hotkey_, HKM_SETHOTKEY, n ? HotkeyValueOf(map_.Get(n->id)) : 0, 0);
    }

    // For the global row, the keys go through the control's packed value into a Hotkey. When that
    // yields none, the global text becomes empty, which means no hotkey. Command rows go to
    // map_.Set, which refuses commands that are not bindable and keys that are out of range.
    void Store(const Accelerator& a) {
        const ShortcutName* n = Selected();
        if (GlobalSelected()) {
            const std::optional<Hotkey> key = HotkeyOfControlValue(HotkeyValueOf(a));
            global_ = key ? FormatHotkey(*key) : std::u16string();
        } else if (!n) {
            return;
        } else {
            map_.Set(n->id, a);
        }
        // Repaints only the selected row, so its key text on the right shows the new keys.
        HWND list = Item(kIdShortcutList);
        RECT rc;
        if (SendMessageW(list, LB_GETITEMRECT, SendMessageW(list, LB_GETCURSEL, 0, 0),
                         reinterpret_cast<LPARAM>(&rc)) != LB_ERR) {
            InvalidateRect(list, &rc, TRUE);
        }
    }

    void Draw(const DRAWITEMSTRUCT& di) {
        // An empty list still sends a draw request, with item id -1; there is no row to draw.
        if (di.itemID == static_cast<UINT>(-1)) {
            return;
        }
        const std::span<const ShortcutName> names = ShortcutNames();
        const size_t i = static_cast<size_t>(di.itemData);
        // The global marker is checked before the range test, so the global row is not rejected as
        // an index past the table.
        const bool global = di.itemData == static_cast<ULONG_PTR>(kGlobalRow);
        if (!global && i >= names.size()) {
            return;
        }
        const bool selected = (di.itemState & ODS_SELECTED) != 0;
        FillRect(di.hDC, &di.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        SetBkMode(di.hDC, TRANSPARENT);
        SetTextColor(di.hDC, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        RECT text = di.rcItem;
        text.left += 4;
        text.right -= 4;
        // The name is drawn left-aligned with an ellipsis, and the keys are drawn right-aligned in
        // the same rectangle.
        DrawTextW(di.hDC, W(global ? std::u16string(kGlobalHotkeyRowName) : names[i].name), -1,
                  &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        const std::u16string keys =
            global ? global_ : ShortcutDisplayText(map_.Get(names[i].id), KeyNameOf);
        DrawTextW(di.hDC, W(keys), -1, &text, DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (di.itemState & ODS_FOCUS) {
            DrawFocusRect(di.hDC, &di.rcItem);
        }
    }

    // The caller's map, edited in place; global_ refers to the copy held by RunShortcutDialog.
    ShortcutMap& map_;
    std::u16string& global_;
    HWND hotkey_ = nullptr;
};

}  // namespace

// Positions and sizes in the template are in dialog units. The empty title and captions are
// replaced with translated texts in OnInit.
bool RunShortcutDialog(HWND owner, ShortcutMap& map, std::u16string& global_hotkey) {
    win::DialogTemplate tpl(u"", 260, 250, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
    tpl.Add(u"EDIT", u"", kIdShortcutFilter, 7, 7, 246, 14,
            WS_VISIBLE | WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL);
    tpl.Add(u"LISTBOX", u"", kIdShortcutList, 7, 25, 246, 170,
            WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_NOTIFY | LBS_OWNERDRAWFIXED |
                LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT);
    tpl.Add(u"STATIC", u"Shotcut &key:", kIdShortcutKeyLabel, 7, 203, 60, 10, WS_VISIBLE);
    // Has style 0, so the placeholder is created hidden; OnInit reads its rectangle and destroys
    // it.
    tpl.Add(u"STATIC", u"", kIdShortcutHotkey, 70, 201, 183, 14, 0);  // the hotkey's place
    tpl.Add(u"BUTTON", u"Restore defaults", kIdShortcutRestore, 7, 229, 80, 14,
            WS_VISIBLE | WS_TABSTOP);
    tpl.Add(u"BUTTON", u"OK", IDOK, 149, 229, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    tpl.Add(u"BUTTON", u"Cancel", IDCANCEL, 203, 229, 50, 14, WS_VISIBLE | WS_TABSTOP);
    // Edits go to a copy, so Cancel leaves the caller's global hotkey untouched.
    std::u16string global = global_hotkey;
    ShortcutDialog dialog(map, global);
    if (dialog.Run(owner, tpl) != IDOK) {
        return false;
    }
    global_hotkey = global;
    return true;
}

}  // namespace kavo::gui
