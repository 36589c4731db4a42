// Dialogs made in memory: a template of controls in dialog units (so that the system
// scales them with the dialog font), and a modal dialog object whose messages go to
// virtual handlers. The dialogs of the windows are functions over in/out fields built on
// these; the controls' ids stay fixed so that language files and tests can find them.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::win {

class DialogTemplate {
  public:
    // `style` gets DS_SETFONT added; the font is the shell's dialog font at 8 points.
    DialogTemplate(std::u16string_view title, short width, short height, DWORD style);
    // One control; `window_class` a class name ("BUTTON", "EDIT", "msctls_hotkey32" ...).
    void Add(std::u16string_view window_class,
             std::u16string_view text,
             int id,
             short x,
             short y,
             short width,
             short height,
             DWORD style,
             DWORD ex_style = 0);
    // The template as DialogBoxIndirectParamW takes it.
    const DLGTEMPLATE* Get();

  private:
    std::vector<uint8_t> head_;
    std::vector<uint8_t> items_;
    uint16_t count_ = 0;
    std::vector<DWORD> built_;  // DWORD-aligned copy
};

class ModalDialog {
  public:
    virtual ~ModalDialog() = default;
    // Runs the dialog; its end code (IDOK, IDCANCEL ...), or -1 when it could not be made.
    INT_PTR Run(HWND owner, DialogTemplate& tpl);

  protected:
    // WM_INITDIALOG; true lets the system give the focus to the first control (which
    // selects an edit box's whole text), false when the dialog set the focus itself.
    virtual bool OnInit() { return true; }
    // WM_COMMAND; true when handled. IDCANCEL not handled closes the dialog.
    virtual bool OnCommand(WORD id, WORD code, HWND control) {
        (void)id, (void)code, (void)control;
        return false;
    }
    // Any other message; set `handled` to give a result.
    virtual INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) {
        (void)msg, (void)wp, (void)lp;
        *handled = false;
        return 0;
    }
    HWND Hwnd() const { return hwnd_; }
    HWND Item(int id) const { return GetDlgItem(hwnd_, id); }
    std::u16string ItemText(int id) const;
    void SetItemText(int id, std::u16string_view text) const;
    HWND owner_ = nullptr;

  private:
    static INT_PTR CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    HWND hwnd_ = nullptr;
};

// Puts `dialog` in the middle of `owner` (of the screen when there is none), kept on the
// owner's monitor.
void CenterOnOwner(HWND dialog, HWND owner);

}  // namespace kavo::win
