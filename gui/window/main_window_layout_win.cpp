#include <windows.h>

#include <commctrl.h>

#include "gui/commands/commands.h"
#include "gui/list/cell_text.h"
#include "gui/window/layout.h"
#include "gui/window/main_window_win.h"
#include "platform/wide_win.h"
#include "process/process.h"

namespace kavo::gui {

void CMainWindow::Layout() {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    int status_height = 0;
    if (status_bar_shown_ && status_) {
        SendMessageW(status_, WM_SIZE, 0, 0);
        RECT sr;
        GetWindowRect(status_, &sr);
        status_height = sr.bottom - sr.top;
    }
    LayoutInput in;
    in.client_width = rc.right - rc.left;
    in.client_height = rc.bottom - rc.top;
    in.edit_height = search_box_.Height();
    in.status_height = status_height;
    const LayoutResult r = ComputeLayout(in);
    auto place = [](HWND w, const Rect& at) {
        if (w) {
            MoveWindow(w, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
        }
    };
    place(search_box_.Hwnd(), r.edit);
    place(list_.Hwnd(), r.list);
}

void CMainWindow::RefreshTitle() {
    const std::u16string title =
        WindowTitle(search_text_, home_differs_, Process().database_folder);
    SetWindowTextW(hwnd_, win::W(title));
}

void CMainWindow::SetZoom(int percent) {
    zoom_ = percent;
    search_box_.SetZoom(percent);
    list_.SetZoom(percent);
    Layout();
}

void CMainWindow::ShowStatusBar(bool show) {
    status_bar_shown_ = show;
    ShowWindow(status_, show ? SW_SHOW : SW_HIDE);
    settings_.Set(settings::kStatusBar, show);
    CheckMenuItem(GetMenu(hwnd_), kCmdStatusBar, show ? MF_CHECKED : MF_UNCHECKED);
    Layout();
}

}  // namespace kavo::gui
