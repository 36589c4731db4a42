// A completion popup of the search box (window class "AcList"): a topmost, never activated
// list of owner-drawn rows under the edit's trigger character. The keys reach it through
// the edit while it shows; the mouse highlights, clicks choose, the wheel scrolls. A
// thread mouse hook, installed only while a popup shows, hides it on a click anywhere but
// the popup and the edit. It tells the edit by message: ACM_CHOSEN (a row was chosen) and
// ACM_CLOSED (it hid).
//
// For the end-to-end tests the window text is the rows joined by line breaks, LB_GETCOUNT
// answers the row count and LB_GETCURSEL the highlighted row.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/search_box/ac_list.h"

namespace kavo::gui {

// Private messages on the edit.
enum : UINT {
    ACM_CHOSEN = 20456,     // wParam: row; lParam: its text (only within the UI thread)
    ACM_CLOSED = 20457,     // the popup hid
    ACM_EDIT_MENU = 20466,  // show the edit's context menu
};

class CAcList {
  public:
    CAcList(char16_t trigger, std::unique_ptr<IAcSource> source);
    ~CAcList();
    CAcList(const CAcList&) = delete;
    CAcList& operator=(const CAcList&) = delete;

    char16_t Trigger() const { return trigger_; }
    const IAcSource& Source() const { return *source_; }
    void SetSource(std::unique_ptr<IAcSource> source) { source_ = std::move(source); }

    // Shows `rows` (not empty) below the edit with its left edge at `trigger_right` (screen
    // x); the window is made on first use. `font` draws the rows.
    void Show(HWND edit, HFONT font, const std::vector<std::u16string>& rows, int trigger_right);
    // Hides; tells the edit when it was showing.
    void Hide();
    bool Visible() const { return visible_; }
    // A key from the edit while visible; true when the popup took it.
    bool OnKey(AcKey key);
    void OnWheel(int delta);
    // The text of a shown row (empty when out of range).
    std::u16string Row(int row) const;
    HWND Hwnd() const { return hwnd_; }

  private:
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
    static LRESULT CALLBACK MouseHook(int code, WPARAM wp, LPARAM lp);
    LRESULT HandleMessage(UINT msg, WPARAM wp, LPARAM lp);
    bool CreateWindowOnce(HWND edit);
    void OnPaint();
    void OnMouseMove(int y);
    void OnClick(int y);
    void OnVScroll(int code);
    void Choose(int row);
    void SyncScrollBar();
    void Invalidate();

    char16_t trigger_;
    std::unique_ptr<IAcSource> source_;
    HWND hwnd_ = nullptr;
    HWND edit_ = nullptr;
    HFONT font_ = nullptr;
    std::vector<std::u16string> rows_;
    AcListState state_;
    int row_height_ = 16;
    bool scroll_bar_ = false;
    bool visible_ = false;
    int wheel_accumulated_ = 0;
    HHOOK hook_ = nullptr;
};

}  // namespace kavo::gui
