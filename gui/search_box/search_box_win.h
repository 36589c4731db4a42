// The search box: a one-line rich edit control that reports each change of its text to the
// main window, colours the query's parts, offers completion popups for named searches
// (after '@') and switch words (after '/'), keeps a word-wise undo history, and edits by
// words with Ctrl.
//
// Files:
//   search_box_win.cpp             creation, font and height, text in and out, the change
//                                  steps, colouring, the subclass's message dispatch
//   search_box_edit_win.cpp        keys and characters, undo and redo, word moves and
//                                  deletes, plain paste, double click, the context menu
//   search_box_completion_win.cpp  the popups' check, choice and close; the shell's
//                                  autocompletion
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "gui/search_box/ac_list_win.h"
#include "gui/search_box/search_box_model.h"
#include "gui/window/gui_handles_win.h"

struct IAutoComplete;
struct IAutoCompleteDropDown;

namespace kavo::gui {

class IFileNameChangeListener {
  public:
    virtual ~IFileNameChangeListener() = default;
    virtual void OnFileNameChanged(const std::u16string& text) = 0;
};

// Timers on the edit: the popup check after a change, the change after IME composition.
inline constexpr UINT_PTR kTimerPopupCheck = 102;
inline constexpr UINT_PTR kTimerIme = 104;

class CSearchBox {
  public:
    CSearchBox();
    ~CSearchBox();
    CSearchBox(const CSearchBox&) = delete;
    CSearchBox& operator=(const CSearchBox&) = delete;

    bool Create(HWND parent, IFileNameChangeListener* listener);
    HWND Hwnd() const { return edit_; }
    // The candidates of the '@' popup (the named searches).
    void SetNamedSearchSource(std::unique_ptr<IAcSource> source);

    // Puts the text in (caret at the end); the change is reported like typing, without
    // a completion popup.
    void SetText(const std::u16string& text);
    std::u16string GetText() const;
    void Focus();
    bool HasFocus() const;
    void SelectAll();
    // Puts "@name" in at the caret, completing an '@' word being typed; the change is
    // reported like typing.
    void InsertNamedSearch(const std::u16string& name);
    // EN_CHANGE from the parent's WM_COMMAND.
    void OnChange();
    // Height for the layout at a zoom.
    int Height() const;
    void SetZoom(int percent);
    // The DPI the window was told it is shown at (WM_DPICHANGED); the font follows it from
    // the next SetZoom on. Until it is told, the box asks the system (WindowDpi).
    void SetDpi(int dpi) { dpi_ = dpi; }
    // A completion list of the box shows: its keys go to the box.
    bool CompletionVisible() const;

  private:
    static LRESULT CALLBACK
    SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);

    // --- search_box_win.cpp -----------------------------------------------------------------
    void ApplyFont();
    // `force`: set every format even when the text stays in one colour (after a font).
    void Recolour(const std::u16string& text, bool force = false);
    // Puts a text in without the outside-change notice; the change steps run at once.
    void PutText(const std::u16string& text, size_t sel_start, size_t sel_end);
    TextRange Selection() const;
    void Select(size_t start, size_t end);

    // --- search_box_edit_win.cpp ------------------------------------------------------------
    // True when the key or character was handled (not passed to the control).
    bool OnKeyDown(WPARAM vk);
    bool OnChar(WPARAM c);
    void Undo();
    void Redo();
    void DeleteWordLeft();
    void DeleteWordRight();
    void MoveWord(bool right, bool extend);
    void PastePlain();
    void ReplaceSelection(const std::u16string& text);
    void OnDoubleClick(LPARAM lp);
    void ShowContextMenu(POINT screen);
    void RunMenuCommand(UINT id);

    // --- search_box_completion_win.cpp ------------------------------------------------------
    void CheckPopups();
    bool ShowPopup(CAcList& popup, size_t caret);
    void HidePopups();
    CAcList* VisiblePopup();
    void OnPopupChosen(int row);
    void OnPopupClosed();
    void AttachShellCompletion();
    bool ShellDropDownVisible() const;

    HWND edit_ = nullptr;
    HWND parent_ = nullptr;
    IFileNameChangeListener* listener_ = nullptr;
    std::u16string current_;
    win::GdiObject font_;
    int zoom_ = 100;
    int dpi_ = 0;  // 0: WindowDpi of the box
    int text_height_ = 15;
    bool rich_ = false;
    bool plain_ = true;  // every unit of the box has the window text colour, not bold

    bool in_change_ = false;
    bool set_by_program_ = false;
    bool choosing_ = false;  // a popup row is being put in
    bool undoing_ = false;
    bool putting_text_ = false;
    UndoHistory undo_;
    size_t anchor_ = 0;  // the fixed end of a selection extended by Ctrl+Shift+Left/Right

    CAcList named_popup_;
    CAcList switch_popup_;
    win::ComPtr<IAutoComplete> shell_complete_;
    win::ComPtr<IAutoCompleteDropDown> shell_drop_down_;
};

}  // namespace kavo::gui
