// The search box: a one-line rich edit control that reports each change of its text to the
// main window, and tells it when it gains or loses the focus.
#pragma once

#include <windows.h>

#include <string>

#include "gui/gui_handles_win.h"

namespace kavo::gui {

class IFileNameChangeListener {
  public:
    virtual ~IFileNameChangeListener() = default;
    virtual void OnFileNameChanged(const std::u16string& text) = 0;
};

class CSearchBox {
  public:
    CSearchBox() = default;
    CSearchBox(const CSearchBox&) = delete;
    CSearchBox& operator=(const CSearchBox&) = delete;

    bool Create(HWND parent, IFileNameChangeListener* listener);
    HWND Hwnd() const { return edit_; }

    // Puts the text in (caret at the end); the change is reported like typing.
    void SetText(const std::u16string& text);
    std::u16string GetText() const;
    void Focus();
    bool HasFocus() const;
    void SelectAll();
    // EN_CHANGE from the parent's WM_COMMAND.
    void OnChange();
    // Height for the layout at a zoom.
    int Height() const;
    void SetZoom(int percent);

  private:
    static LRESULT CALLBACK
    SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR data);
    void ApplyFont();

    HWND edit_ = nullptr;
    HWND parent_ = nullptr;
    IFileNameChangeListener* listener_ = nullptr;
    std::u16string current_;
    win::GdiObject font_;
    int zoom_ = 100;
    int text_height_ = 15;
};

}  // namespace kavo::gui
