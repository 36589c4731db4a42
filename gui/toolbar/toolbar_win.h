// The toolbar in its rebar at the top of the main window: the user's layout of the button
// table and custom actions, small or large images, tooltips with the current shortcuts,
// check and enabled states, customisation, drop-down buttons (their menus are the main
// window's: it gets TBN_DROPDOWN through the rebar and shows them).
#pragma once

#include <windows.h>

#include <commctrl.h>

#include <string>
#include <vector>

#include "gui/toolbar/shortcut_text.h"
#include "gui/toolbar/toolbar_buttons.h"
#include "gui/toolbar/toolbar_layout.h"
#include "settings/settings.h"

namespace kavo::gui {

// Commands of the toolbar's own context menu.
enum : uint16_t { kCmdToolbarCustomize = 40176, kCmdToolbarLargeButtons = 40177 };
// Resource ids of the image strips in the program (16 and 32 pixels a button).
enum : int { kToolbarSmallBitmap = 130, kToolbarLargeBitmap = 131 };

class CToolbar {
  public:
    CToolbar() = default;
    ~CToolbar();
    CToolbar(const CToolbar&) = delete;
    CToolbar& operator=(const CToolbar&) = delete;

    // `custom_actions`: the names of the custom actions now (their buttons are found by name).
    bool Create(HWND parent,
                const Settings& settings,
                std::vector<std::u16string> custom_actions,
                ShortcutTextFn shortcut_of);
    void Destroy();
    void Save(const Settings& settings);
    HWND Rebar() const { return rebar_; }
    HWND Toolbar() const { return toolbar_; }
    // The rebar's height for the layout.
    int Height() const;
    void Resize(int width);
    void UpdateStates(const ToolbarStateInput& in);
    // Notifications from the toolbar (through the rebar's parent); true when handled.
    bool OnNotify(NMHDR* nm, LRESULT* result);
    // The toolbar's context menu (Customize, Large buttons) at a screen point.
    void ShowContextMenu(POINT screen);
    void SetLarge(bool large);
    // Small buttons take the large images from 144 DPI on (sharp, never stretched).
    void SetDpi(int dpi);
    bool Large() const { return config_.Large(); }
    // The screen rectangle of a button (for its drop-down menu).
    RECT ButtonRect(int command) const;

  private:
    void LoadImages();
    void AddButtons(const std::vector<uint16_t>& layout);
    TBBUTTON ButtonOf(uint16_t command) const;
    std::vector<uint16_t> CurrentLayout() const;
    // The buttons customisation offers: the table's available ones, then one per action.
    std::vector<uint16_t> AvailableButtons() const;

    HWND parent_ = nullptr;
    HWND rebar_ = nullptr;
    HWND toolbar_ = nullptr;
    HIMAGELIST images_ = nullptr;
    ToolbarConfig config_;
    std::vector<std::u16string> custom_actions_;
    std::vector<std::u16string> texts_;  // button texts, one per table entry and action
    ShortcutTextFn shortcut_of_;
    std::u16string tip_;  // the tooltip being shown
    int dpi_ = 96;
};

}  // namespace kavo::gui
