/*
 * Places and toggles the main window's child windows. Each Show method sets its flag and creates
 * its control on first show. It then saves the choice in settings and ends with Layout. Layout
 * measures the shown parts, asks ComputeLayout for rectangles and moves each window. OnDpiChanged
 * and SetZoom hand the new scale to the controls before Layout runs again.
 */
#include <windows.h>

#include <commctrl.h>

#include "gui/commands/commands.h"
#include "gui/commands/custom_actions.h"
#include "gui/commands/menus_win.h"
#include "gui/commands/shortcut_map.h"
#include "gui/list/cell_text.h"
#include "gui/toolbar/toolbar_win.h"
#include "gui/tree/pane_splitter.h"
#include "gui/tree/tree_pane_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/layout.h"
#include "gui/window/main_window_win.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "web/web_server.h"

namespace kavo::gui {

using win::W;

void CMainWindow::Layout() {
    RECT rc;
    GetClientRect(hwnd_, &rc);
    int status_height = 0;
    if (status_bar_shown_ && status_) {
        // The status bar sizes itself on WM_SIZE, so its window rectangle then gives the height it
        // takes now, and the list is fitted above it.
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
    in.dpi = dpi_;
    if (toolbar_shown_ && toolbar_) {
        // Resized to the current width before its height is read, so in.top matches the toolbar as
        // it now stands.
        toolbar_->Resize(in.client_width);
        in.top = toolbar_->Height();
    }
    in.nav_buttons = nav_buttons_shown_;
    in.search_button = search_button_shown_;
    if (tree_shown_ && tree_) {
        tree_width_ = ClampTreeWidth(tree_->Width(), in.client_width);
        in.tree_width = tree_width_;
    }
    const LayoutResult r = ComputeLayout(in);
    auto place = [](HWND w, const Rect& at) {
        if (w) {
            MoveWindow(w, at.left, at.top, at.right - at.left, at.bottom - at.top, TRUE);
        }
    };
    place(search_box_.Hwnd(), r.edit);
    place(list_.Hwnd(), r.list);
    if (tree_shown_ && tree_) {
        tree_->Move(r.tree);
    }
    if (nav_buttons_shown_) {
        // The navigation area is split into three equal slots with the remainder dropped. Each
        // button is one pixel narrower than its slot: at 96 DPI the 81-pixel area gives 27-pixel
        // slots holding 26-pixel buttons.
        const int w = (r.nav.right - r.nav.left) / 3;
        for (int i = 0; i < 3; ++i) {
            place(nav_buttons_[i],
                  {r.nav.left + i * w, r.nav.top, r.nav.left + (i + 1) * w - 1, r.nav.bottom});
        }
    }
    if (search_button_shown_) {
        place(search_button_, r.search_button);
    }
}

void CMainWindow::OnDpiChanged(int dpi, const RECT* suggested) {
    dpi_ = dpi;
    if (suggested) {
        SetWindowPos(hwnd_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Fonts, row heights, column widths and the toolbar's images are made again at the new
    // size: from the DPI the message carries (the system may still answer the old one).
    if (toolbar_) {
        toolbar_->SetDpi(dpi);
    }
    list_.SetDpi(dpi);
    search_box_.SetDpi(dpi);
    // Reapplying the current zoom makes the search box and list measure again at the new DPI, and
    // SetZoom ends in Layout.
    SetZoom(zoom_);
}

void CMainWindow::ShowToolbar(bool show) {
    toolbar_shown_ = show;
    // Created only on first show. If Create fails, toolbar_ stays null while the flag and setting
    // still record the choice, and each later show tries again.
    if (show && !toolbar_) {
        auto toolbar = std::make_unique<CToolbar>();
        std::vector<std::u16string> actions;
        for (const NamedEntry& e : ReadCustomActions(settings_)) {
            actions.push_back(e.name);
        }
        toolbar->SetDpi(dpi_);
        if (toolbar->Create(hwnd_, settings_, std::move(actions),
                            ShortcutTextsOf(*shortcuts_, KeyNameOf))) {
            toolbar_ = std::move(toolbar);
        }
    }
    if (toolbar_) {
        ShowWindow(toolbar_->Rebar(), show ? SW_SHOW : SW_HIDE);
    }
    settings_.Set(settings::kToolbar, show);
    RefreshToolbarStates();
    Layout();
}

void CMainWindow::ShowTree(bool show) {
    // The call then has no effect at all: the flags, the pane and the menu check stay as they
    // were.
    if (build_running_ && !build_in_background_) {
        return;  // a foreground build holds the window
    }
    tree_shown_ = show;
    // tree_wanted_ is also read on the load thread, which builds the tree's map beside the load
    // only while it is set.
    tree_wanted_ = show;
    // Drawing is held while the pane is made or removed and the others move, so the window is
    // drawn once after Layout.
    LockWindowUpdate(hwnd_);
    if (show && !tree_) {
        auto tree = std::make_unique<CTreePane>();
        if (tree->Create(hwnd_, tree_width_)) {
            tree_ = std::move(tree);
            // The map goes in only with a database; TreeMap builds it on first use and caches it
            // until an unload resets it.
            tree_->SetDatabase(db_.get(), db_ ? TreeMap() : nullptr);
        }
    } else if (!show && tree_) {
        // The width is kept before the pane is destroyed, so the next show creates it at the same
        // width.
        tree_width_ = tree_->Width();
        tree_.reset();
    }
    Layout();
    LockWindowUpdate(nullptr);
    CheckMenuItem(GetMenu(hwnd_), kCmdFolderTree, show ? MF_CHECKED : MF_UNCHECKED);
    RefreshToolbarStates();
}

std::shared_ptr<const FolderChildMap> CMainWindow::TreeMap() {
    if (!tree_map_ && db_) {
        tree_map_ = std::make_shared<const FolderChildMap>(*db_);
    }
    return tree_map_;
}

void CMainWindow::ShowNavButtons(bool show) {
    nav_buttons_shown_ = show;
    // The three buttons are made once, on first show, and are only hidden afterwards;
    // nav_buttons_[0] stands for all three.
    if (show && !nav_buttons_[0]) {
        // Go Back, Go Forward, Go Up (ids 1024 ... 1026).
        static const wchar_t* const kArrows[] = {L"\u2190", L"\u2192", L"\u2191"};
        for (int i = 0; i < 3; ++i) {
            nav_buttons_[i] = CreateWindowExW(
                0, L"BUTTON", kArrows[i], WS_CHILD | BS_PUSHBUTTON | BS_FLAT, 0, 0, 0, 0, hwnd_,
                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdNavBack + i)),
                GetModuleHandleW(nullptr), nullptr);
            SendMessageW(nav_buttons_[i], WM_SETFONT,
                         reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
        }
    }
    for (HWND b : nav_buttons_) {
        if (b) {
            ShowWindow(b, show ? SW_SHOW : SW_HIDE);
        }
    }
    settings_.Set(settings::kNavButtons, show);
    UpdateNavButtons();
    Layout();
}

void CMainWindow::UpdateNavButtons() {
    if (!nav_buttons_shown_ || !nav_buttons_[0]) {
        return;
    }
    const NavigationButtons b = NavigationButtonStates(history_, search_text_);
    EnableWindow(nav_buttons_[0], b.back);
    EnableWindow(nav_buttons_[1], b.forward);
    EnableWindow(nav_buttons_[2], b.up);
}

void CMainWindow::ShowSearchButton(bool show) {
    search_button_shown_ = show;
    if (show && !search_button_) {
        search_button_ = CreateWindowExW(
            0, L"BUTTON", W(Tr(u"term.Search", u"Search")), WS_CHILD | BS_PUSHBUTTON | BS_ICON, 0,
            0, 0, 0, hwnd_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdSearchButton)),
            GetModuleHandleW(nullptr), nullptr);
        // Loaded with LR_SHARED, so the system owns the icon and it is not destroyed here.
        HICON icon = static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101),
                                                   IMAGE_ICON, 16, 16, LR_SHARED));
        SendMessageW(search_button_, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    }
    if (search_button_) {
        ShowWindow(search_button_, show ? SW_SHOW : SW_HIDE);
    }
    settings_.Set(settings::kSearchButton, show);
    Layout();
}

void CMainWindow::RefreshToolbarStates() {
    if (!toolbar_) {
        return;
    }
    ToolbarStateInput in;
    in.tree_shown = tree_shown_;
    in.group_colors = list_.GroupColors();
    in.thumbnails = list_.Thumbnails();
    in.web_server = web_server_ != nullptr;
    // Counts as open when any top-level window of that class exists, which may belong to another
    // process.
    in.previewer_open = FindWindowW(W(kPreviewerWindowClass), nullptr) != nullptr;
    // A clean counts as a running build here, while only a build not in the background counts as
    // foreground.
    in.build_running = build_running_ || clean_running_;
    in.foreground_build = build_running_ && !build_in_background_;
    toolbar_->UpdateStates(in);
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
