// Dialogs made with CreateDialogIndirectParamW from an in-memory template: the modeless
// top-level dialogs of the main window (tip of the day, query composer) and the child pages
// of the options dialog. Messages go to virtual handlers as with win::ModalDialog.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/dialog_template_win.h"

namespace kavo::gui {

// The message loop's list of modeless dialogs (GuiApp::AddModeless / RemoveModeless): a
// dialog is added when its window exists and removed as it is destroyed, so that the loop
// gives it its keys (IsDialogMessageW) while it lives. Either may be empty.
struct ModelessList {
    std::function<void(HWND)> add;
    std::function<void(HWND)> remove;
};

class ModelessDialog {
  public:
    ModelessDialog() = default;
    ModelessDialog(const ModelessDialog&) = delete;
    ModelessDialog& operator=(const ModelessDialog&) = delete;
    // Destroys the window when it still exists.
    virtual ~ModelessDialog();

    // Creates the window over `parent` (the owner of a top-level dialog, the parent of a
    // child page); it is shown only when the template's style holds WS_VISIBLE. False when
    // it could not be made.
    bool Create(HWND parent, win::DialogTemplate& tpl);
    HWND Hwnd() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    std::u16string ItemText(int id) const;
    void SetItemText(int id, std::u16string_view text) const;
    bool Checked(int id) const { return IsDlgButtonChecked(hwnd_, id) == BST_CHECKED; }
    void SetChecked(int id, bool on) const {
        CheckDlgButton(hwnd_, id, on ? BST_CHECKED : BST_UNCHECKED);
    }

  protected:
    // WM_INITDIALOG; true lets the system give the focus to the first control.
    virtual bool OnInit() { return true; }
    // WM_COMMAND; true when handled.
    virtual bool OnCommand(WORD id, WORD code, HWND control) {
        (void)id, (void)code, (void)control;
        return false;
    }
    // Any other message; set `handled` to give a result (DWLP_MSGRESULT).
    virtual INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
        (void)msg, (void)wp, (void)lp;
        *handled = false;
        return 0;
    }
    // The last message of the window (WM_NCDESTROY); Hwnd() is null from here on. The
    // object may be freed by its owner inside this call: nothing touches it afterwards.
    virtual void OnDestroyed() {}

    HWND parent_ = nullptr;

  private:
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND hwnd_ = nullptr;
};

// Common controls of the dialogs' templates, in dialog units; each visible, with a tab stop
// where the control takes the focus. A label's id may be -1 (not translated by id).
void AddLabel(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              short h = 10,
              DWORD style = 0);
void AddCheck(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              DWORD style = BS_AUTOCHECKBOX);
void AddRadio(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              bool first_of_group);
void AddGroup(win::DialogTemplate& t,
              std::u16string_view text,
              int id,
              short x,
              short y,
              short w,
              short h);
void AddEdit(win::DialogTemplate& t,
             int id,
             short x,
             short y,
             short w,
             short h = 12,
             DWORD style = ES_AUTOHSCROLL);
void AddButton(win::DialogTemplate& t,
               std::u16string_view text,
               int id,
               short x,
               short y,
               short w,
               short h = 14,
               DWORD style = 0);
void AddCombo(win::DialogTemplate& t, int id, short x, short y, short w, short drop_height = 100);

// Moves `dialog` (keeping its size) so that it lies wholly on the work area of the monitor
// nearest to (x, y), with its top-left corner at (x, y) where that fits.
void PlaceOnScreen(HWND dialog, int x, int y);

}  // namespace kavo::gui
