/*
 * Shows the configured layout in a Win32 toolbar control held in a single rebar band, and feeds
 * the control's customisation back into ToolbarConfig. Create loads the config, then builds texts_
 * (one text per table button, then one per custom action) and the image list, and only then adds
 * the buttons. ButtonOf points each TBBUTTON into texts_, so texts_ must stay unchanged while the
 * control lives. OnNotify answers the control's tooltip and customise notifications, and Save
 * writes the config back at exit.
 */
#include "gui/toolbar/toolbar_win.h"

#include "gui/commands/commands.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// A button of the table that the window carries out (the others wait for their part).
bool Offered(const ToolbarButton& b) {
    // The drive-list buttons are offered without consulting FindCommand; any other table button
    // needs a command marked available.
    if (b.command == kToolbarBuildDrives || b.command == kToolbarCleanDrives) {
        return true;
    }
    const CommandInfo* c = FindCommand(b.command);
    return c && c->available;
}

}  // namespace

CToolbar::~CToolbar() {
    Destroy();
}

bool CToolbar::Create(HWND parent,
                      const Settings& settings,
                      std::vector<std::u16string> custom_actions,
                      ShortcutTextFn shortcut_of) {
    parent_ = parent;
    custom_actions_ = std::move(custom_actions);
    shortcut_of_ = std::move(shortcut_of);
    // The config is loaded with the actions given here, so custom ids in the saved state map to
    // indices into custom_actions_.
    config_.Load(settings, custom_actions_);
    HINSTANCE inst = GetModuleHandleW(nullptr);
    rebar_ = CreateWindowExW(WS_EX_TOOLWINDOW, REBARCLASSNAMEW, nullptr,
                             WS_CHILD | WS_VISIBLE | WS_BORDER | WS_CLIPSIBLINGS | WS_CLIPCHILDREN |
                                 RBS_VARHEIGHT | RBS_BANDBORDERS | RBS_DBLCLKTOGGLE |
                                 CCS_NODIVIDER | CCS_NOPARENTALIGN,
                             0, 0, 0, 0, parent, nullptr, inst, nullptr);
    if (!rebar_) {
        return false;
    }
    toolbar_ = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr,
                               WS_CHILD | WS_VISIBLE | TBSTYLE_FLAT | TBSTYLE_LIST |
                                   TBSTYLE_TRANSPARENT | TBSTYLE_TOOLTIPS | CCS_ADJUSTABLE |
                                   CCS_NODIVIDER | CCS_NORESIZE | CCS_NOPARENTALIGN,
                               0, 0, 0, 0, rebar_, nullptr, inst, nullptr);
    if (!toolbar_) {
        return false;
    }
    // The control needs this before any button is added, because it uses it to read the TBBUTTON
    // array.
    SendMessageW(toolbar_, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    // These styles draw drop-down arrows, show text only on buttons with BTNS_SHOWTEXT, and hide
    // clipped buttons so that the chevron holds them.
    SendMessageW(toolbar_, TB_SETEXTENDEDSTYLE, 0,
                 TBSTYLE_EX_DRAWDDARROWS | TBSTYLE_EX_MIXEDBUTTONS | TBSTYLE_EX_HIDECLIPPEDBUTTONS);
    // Texts: one per table button and custom action, kept for the control's lifetime.
    for (const ToolbarButton& b : ToolbarButtons()) {
        // The index in texts_ equals the row index in ToolbarButtons, and ButtonOf relies on that.
        texts_.push_back(ButtonLabel(ButtonText(b)));
    }
    for (const std::u16string& a : custom_actions_) {
        texts_.push_back(a);
    }
    // The images are loaded before the buttons, so each iBitmap index refers to the list just set.
    LoadImages();
    AddButtons(config_.Layout());
    SIZE size = {};
    // The band's height and ideal width come from the toolbar's full size, so the chevron appears
    // when the window is narrower.
    SendMessageW(toolbar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    REBARBANDINFOW band = {};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILD | RBBIM_CHILDSIZE | RBBIM_STYLE | RBBIM_SIZE | RBBIM_IDEALSIZE;
    band.fStyle = RBBS_CHILDEDGE | RBBS_NOGRIPPER | RBBS_USECHEVRON;
    band.hwndChild = toolbar_;
    band.cxMinChild = 0;
    band.cyMinChild = size.cy;
    band.cx = size.cx;
    band.cxIdeal = size.cx;
    SendMessageW(rebar_, RB_INSERTBANDW, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&band));
    return true;
}

void CToolbar::Destroy() {
    if (rebar_) {
        DestroyWindow(rebar_);
    }
    // Destroying the rebar also destroys its child toolbar, so both handles are cleared.
    rebar_ = toolbar_ = nullptr;
    if (images_) {
        ImageList_Destroy(images_);
        images_ = nullptr;
    }
}

void CToolbar::SetDpi(int dpi) {
    const bool changed = dpi != dpi_;
    dpi_ = dpi;
    // Images are reloaded only on a real change, and only once the control exists. SetLarge
    // receives the current choice, so the saved setting is not marked changed.
    if (changed && toolbar_) {
        SetLarge(config_.Large());
    }
}

void CToolbar::LoadImages() {
    // From 144 dpi up the 32-pixel strip is used even when small buttons are chosen; the setting
    // itself stays as it is.
    const bool large = config_.Large() || dpi_ >= 144;
    const int size = large ? kToolbarLargeImage : kToolbarSmallImage;
    HIMAGELIST list = ImageList_Create(size, size, ILC_COLOR32, kToolbarImageCount, 4);
    HBITMAP strip = static_cast<HBITMAP>(
        LoadImageW(GetModuleHandleW(nullptr),
                   MAKEINTRESOURCEW(large ? kToolbarLargeBitmap : kToolbarSmallBitmap),
                   IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (strip) {
        ImageList_Add(list, strip, nullptr);
        DeleteObject(strip);
    }
    // The new list is handed to the control before the old one is destroyed, so the control never
    // holds a destroyed list.
    SendMessageW(toolbar_, TB_SETIMAGELIST, 0, reinterpret_cast<LPARAM>(list));
    if (images_) {
        ImageList_Destroy(images_);
    }
    images_ = list;
}

TBBUTTON CToolbar::ButtonOf(uint16_t command) const {
    TBBUTTON b = {};
    if (command == kToolbarSeparator) {
        b.fsStyle = BTNS_SEP;
        return b;
    }
    b.idCommand = command;
    b.fsState = TBSTATE_ENABLED;
    b.fsStyle = BTNS_BUTTON | BTNS_AUTOSIZE | BTNS_SHOWTEXT;
    const std::span<const ToolbarButton> table = ToolbarButtons();
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].command != command) {
            continue;
        }
        b.iBitmap = table[i].image;
        b.iString = reinterpret_cast<INT_PTR>(W(texts_[i]));
        if (table[i].kind == ButtonKind::kCheck) {
            b.fsStyle |= BTNS_CHECK;
        } else if (table[i].kind == ButtonKind::kDropDown) {
            b.fsStyle |= BTNS_WHOLEDROPDOWN;
        }
        return b;
    }
    // A custom action's button: its action by index.
    const size_t action = static_cast<size_t>(command - kCmdCustomActionPopupFirst);
    b.iBitmap = I_IMAGENONE;
    if (action < custom_actions_.size()) {
        b.iString = reinterpret_cast<INT_PTR>(W(texts_[table.size() + action]));
    }
    return b;
}

void CToolbar::AddButtons(const std::vector<uint16_t>& layout) {
    // The control is cleared first, so the same call serves both the first layout and a reset.
    while (SendMessageW(toolbar_, TB_BUTTONCOUNT, 0, 0) > 0) {
        SendMessageW(toolbar_, TB_DELETEBUTTON, 0, 0);
    }
    std::vector<TBBUTTON> buttons;
    for (const uint16_t command : layout) {
        // Table buttons that are not offered are left out; ids the table lacks always pass.
        if (const ToolbarButton* b = FindToolbarButton(command); b && !Offered(*b)) {
            continue;
        }
        buttons.push_back(ButtonOf(command));
    }
    SendMessageW(toolbar_, TB_ADDBUTTONSW, buttons.size(),
                 reinterpret_cast<LPARAM>(buttons.data()));
    SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
}

std::vector<uint16_t> CToolbar::CurrentLayout() const {
    std::vector<uint16_t> layout;
    const int n = static_cast<int>(SendMessageW(toolbar_, TB_BUTTONCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        TBBUTTON b = {};
        SendMessageW(toolbar_, TB_GETBUTTON, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&b));
        // Separators are read back as kToolbarSeparator, so the layout has the same form that
        // ToolbarConfig saves.
        layout.push_back((b.fsStyle & BTNS_SEP) ? kToolbarSeparator
                                                : static_cast<uint16_t>(b.idCommand));
    }
    return layout;
}

std::vector<uint16_t> CToolbar::AvailableButtons() const {
    // These are the entries of the customise dialog: the offered table buttons in table order,
    // then one per custom action up to kCustomButtonCount.
    std::vector<uint16_t> all;
    for (const ToolbarButton& b : ToolbarButtons()) {
        if (Offered(b)) {
            all.push_back(b.command);
        }
    }
    for (size_t i = 0; i < custom_actions_.size() && i < kCustomButtonCount; ++i) {
        all.push_back(CustomButtonId(i));
    }
    return all;
}

void CToolbar::Save(const Settings& settings) {
    if (toolbar_) {
        config_.Save(settings, custom_actions_);
    }
}

int CToolbar::Height() const {
    if (!rebar_ || !IsWindowVisible(rebar_)) {
        return 0;
    }
    return static_cast<int>(SendMessageW(rebar_, RB_GETBARHEIGHT, 0, 0)) + 2;
}

void CToolbar::Resize(int width) {
    if (rebar_) {
        // Height is measured before the move, so the rebar keeps its bar height and only its width
        // follows the parent.
        MoveWindow(rebar_, 0, 0, width, Height(), TRUE);
    }
}

void CToolbar::UpdateStates(const ToolbarStateInput& in) {
    if (!toolbar_) {
        return;
    }
    // Only table buttons get states; custom-action buttons keep the enabled state they were added
    // with.
    for (const ButtonState& s : ToolbarButtonStates(in)) {
        SendMessageW(toolbar_, TB_ENABLEBUTTON, s.command, MAKELPARAM(s.enabled ? TRUE : FALSE, 0));
        SendMessageW(toolbar_, TB_CHECKBUTTON, s.command, MAKELPARAM(s.checked ? TRUE : FALSE, 0));
    }
}

RECT CToolbar::ButtonRect(int command) const {
    RECT rc = {};
    SendMessageW(toolbar_, TB_GETRECT, static_cast<WPARAM>(command), reinterpret_cast<LPARAM>(&rc));
    // The rectangle is converted to screen coordinates by mapping its two corners as two POINTs.
    MapWindowPoints(toolbar_, nullptr, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}

void CToolbar::SetLarge(bool large) {
    config_.SetLarge(large);
    LoadImages();
    SendMessageW(toolbar_, TB_AUTOSIZE, 0, 0);
    SIZE size = {};
    SendMessageW(toolbar_, TB_GETMAXSIZE, 0, reinterpret_cast<LPARAM>(&size));
    REBARBANDINFOW band = {};
    band.cbSize = sizeof band;
    band.fMask = RBBIM_CHILDSIZE | RBBIM_IDEALSIZE;
    band.cyMinChild = size.cy;
    band.cxIdeal = size.cx;
    // Band 0 is the one band that Create inserts.
    SendMessageW(rebar_, RB_SETBANDINFOW, 0, reinterpret_cast<LPARAM>(&band));
}

void CToolbar::ShowContextMenu(POINT screen) {
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, kCmdToolbarCustomize,
                W(TrCommand(kCmdToolbarCustomize, u"&Customize...")));
    AppendMenuW(menu, MF_STRING | (config_.Large() ? MF_CHECKED : 0), kCmdToolbarLargeButtons,
                W(TrCommand(kCmdToolbarLargeButtons, u"&Large buttons")));
    // With TPM_RETURNCMD the call returns the chosen id instead of posting WM_COMMAND, so the
    // choice is handled here; 0 means the menu was dismissed.
    const UINT id = static_cast<UINT>(TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON,
                                                       screen.x, screen.y, parent_, nullptr));
    DestroyMenu(menu);
    if (id == kCmdToolbarCustomize) {
        SendMessageW(toolbar_, TB_CUSTOMIZE, 0, 0);
    } else if (id == kCmdToolbarLargeButtons) {
        SetLarge(!config_.Large());
        // Posted so that the parent lays itself out again for the new toolbar height.
        PostMessageW(parent_, WM_SIZE, 0, 0);
    }
}

bool CToolbar::OnNotify(NMHDR* nm, LRESULT* result) {
    if (!toolbar_ || nm->hwndFrom != toolbar_) {
        return false;
    }
    switch (nm->code) {
        case TBN_GETINFOTIPW: {
            auto* tip = reinterpret_cast<NMTBGETINFOTIPW*>(nm);
            const ToolbarButton* b = FindToolbarButton(static_cast<uint16_t>(tip->iItem));
            // Table buttons get the label and the shortcut, custom-action buttons the action's
            // name, and any other id an empty tip.
            tip_ = b ? ButtonTooltip(*b, shortcut_of_) : std::u16string();
            if (!b) {
                const size_t action = static_cast<size_t>(tip->iItem - kCmdCustomActionPopupFirst);
                if (action < custom_actions_.size()) {
                    tip_ = custom_actions_[action];
                }
            }
            // The text is copied into the control's buffer and cut to its size.
            if (tip->pszText && tip->cchTextMax > 0) {
                lstrcpynW(tip->pszText, W(tip_), tip->cchTextMax);
            }
            *result = 0;
            return true;
        }
        case TBN_QUERYINSERT:
        case TBN_QUERYDELETE:
            *result = TRUE;
            return true;
        case TBN_GETBUTTONINFOW: {
            auto* info = reinterpret_cast<NMTOOLBARW*>(nm);
            const std::vector<uint16_t> all = AvailableButtons();
            // The control asks for the entries by rising index; FALSE past the end of
            // AvailableButtons ends its list.
            if (info->iItem < 0 || static_cast<size_t>(info->iItem) >= all.size()) {
                *result = FALSE;
                return true;
            }
            info->tbButton = ButtonOf(all[static_cast<size_t>(info->iItem)]);
            // The dialog takes the text from this buffer as well as from the button.
            if (info->pszText && info->cchText > 0 && info->tbButton.iString) {
                lstrcpynW(info->pszText, reinterpret_cast<const wchar_t*>(info->tbButton.iString),
                          info->cchText);
            }
            *result = TRUE;
            return true;
        }
        case TBN_RESET:
            // Reset returns to the default layout and marks a change only if the layout differs
            // from it.
            config_.ResetLayout();
            AddButtons(config_.Layout());
            *result = 0;
            return true;
        case TBN_TOOLBARCHANGE:
            // The layout is read back from the control after each change, and SetLayout marks it
            // changed only if it differs.
            config_.SetLayout(CurrentLayout());
            PostMessageW(parent_, WM_SIZE, 0, 0);
            *result = 0;
            return true;
        case NM_RCLICK: {
            POINT pt;
            GetCursorPos(&pt);
            ShowContextMenu(pt);
            *result = TRUE;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace kavo::gui
