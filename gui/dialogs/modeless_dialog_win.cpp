/*
 * Runs dialogs built from in-memory templates as modeless windows and sends their messages to a
 * ModelessDialog object's virtual handlers. Create passes the object as the creation parameter;
 * Proc stores it in DWLP_USER on WM_INITDIALOG and looks it up on every later message, so messages
 * before that, or after the pointer is cleared on WM_NCDESTROY or by the destructor, just get
 * FALSE. The free Add helpers append common controls to a template with fixed styles, and
 * PlaceOnScreen keeps a dialog on one monitor's work area.
 */
#include "gui/dialogs/modeless_dialog_win.h"

#include <algorithm>

#include "platform/wide_win.h"

namespace kavo::gui {

ModelessDialog::~ModelessDialog() {
    if (hwnd_) {
        // The window goes first, while the object its procedure reaches still exists.
        HWND hwnd = hwnd_;
        // Clearing DWLP_USER first means the WM_NCDESTROY sent by DestroyWindow finds no object,
        // so OnDestroyed is not called on an object already being destroyed.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        hwnd_ = nullptr;
        DestroyWindow(hwnd);
    }
}

bool ModelessDialog::Create(HWND parent, win::DialogTemplate& tpl) {
    // parent_ is set before the call because WM_INITDIALOG, and so OnInit, runs inside
    // CreateDialogIndirectParamW.
    parent_ = parent;
    return CreateDialogIndirectParamW(GetModuleHandleW(nullptr), tpl.Get(), parent, &Proc,
                                      reinterpret_cast<LPARAM>(this)) != nullptr;
}

INT_PTR CALLBACK ModelessDialog::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ModelessDialog* self = nullptr;
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<ModelessDialog*>(lp);
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        // hwnd_ is set before OnInit, so Hwnd(), Item() and the text helpers already work inside
        // it.
        self->hwnd_ = hwnd;
        return self->OnInit() ? TRUE : FALSE;
    }
    self = reinterpret_cast<ModelessDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) {
        return FALSE;
    }
    if (msg == WM_NCDESTROY) {
        // Pointer and hwnd_ are cleared before OnDestroyed because the owner may delete the object
        // inside it; nothing after the call uses self.
        SetWindowLongPtrW(hwnd, DWLP_USER, 0);
        self->hwnd_ = nullptr;
        self->OnDestroyed();  // may free `self`
        return FALSE;
    }
    if (msg == WM_COMMAND) {
        // WM_COMMAND answers with TRUE or FALSE directly and never sets DWLP_MSGRESULT.
        return self->OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp)) ? TRUE : FALSE;
    }
    bool handled = false;
    const INT_PTR result = self->OnMessage(msg, wp, lp, &handled);
    if (!handled) {
        return FALSE;
    }
    // Messages that answer through the procedure's own result rather than DWLP_MSGRESULT.
    switch (msg) {
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORMSGBOX:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
            return result;
        default:
            // For every other handled message the result goes into DWLP_MSGRESULT, and TRUE tells
            // the dialog manager the message was processed.
            SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
            return TRUE;
    }
}

std::u16string ModelessDialog::ItemText(int id) const {
    HWND item = Item(id);
    const int n = GetWindowTextLengthW(item);
    // The buffer has room for the terminator; afterwards it is cut to the characters actually
    // copied, so a failed call gives an empty string rather than one padded with nulls.
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(item, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return std::u16string(win::U(text.c_str(), text.size()));
}

void ModelessDialog::SetItemText(int id, std::u16string_view text) const {
    SetWindowTextW(Item(id), win::W(std::u16string(text)));
}

void AddLabel(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              short h,
              DWORD style) {
    t.Add(u"STATIC", text, id, x, y, w, h, WS_VISIBLE | SS_LEFT | style);
}

void AddCheck(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              DWORD style) {
    // Check boxes are always 10 units high; callers may pass another style, such as BS_3STATE for
    // a manual three-state box.
    t.Add(u"BUTTON", text, id, x, y, w, 10, WS_VISIBLE | WS_TABSTOP | style);
}

void AddRadio(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              bool first_of_group) {
    // Only the first radio of a group gets WS_GROUP and WS_TABSTOP, so Tab stops once on the group
    // and the arrow keys move within it.
    t.Add(u"BUTTON", text, id, x, y, w, 10,
          WS_VISIBLE | BS_AUTORADIOBUTTON | (first_of_group ? WS_GROUP | WS_TABSTOP : 0));
}

void AddGroup(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              short h) {
    // A group box only frames other controls, so it gets no tab stop.
    t.Add(u"BUTTON", text, id, x, y, w, h, WS_VISIBLE | BS_GROUPBOX);
}

void AddEdit(win::DialogTemplate& t, int id, short x, short y, short w, short h, DWORD style) {
    t.Add(u"EDIT", u"", id, x, y, w, h, WS_VISIBLE | WS_TABSTOP | WS_BORDER | style);
}

void AddButton(win::DialogTemplate& t,
               std::u16string_view text,
               int id,
               short x,
               short y,
               short w,
               short h,
               DWORD style) {
    t.Add(u"BUTTON", text, id, x, y, w, h, WS_VISIBLE | WS_TABSTOP | style);
}

void AddCombo(win::DialogTemplate& t, int id, short x, short y, short w, short drop_height) {
    // For a drop-down list the template height is the height of the opened list, not of the closed
    // box.
    t.Add(u"COMBOBOX", u"", id, x, y, w, drop_height,
          WS_VISIBLE | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST);
}

void PlaceOnScreen(HWND dialog, int x, int y) {
    RECT d;
    GetWindowRect(dialog, &d);
    const int w = d.right - d.left;
    const int h = d.bottom - d.top;
    const POINT at = {x, y};
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromPoint(at, MONITOR_DEFAULTTONEAREST), &mi)) {
        const RECT& wa = mi.rcWork;
        // Example: a dialog 400 pixels wide asked for x = 1800 on a work area from 0 to 1920 gets
        // x = max(0, min(1800, 1520)) = 1520; a dialog wider than the work area is pinned to its
        // left edge, and if GetMonitorInfoW fails the position is used as given.
        x = std::max<int>(wa.left, std::min<int>(x, wa.right - w));
        y = std::max<int>(wa.top, std::min<int>(y, wa.bottom - h));
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kavo::gui
