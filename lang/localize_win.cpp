/*
 * Applies the decisions of localize.h to real windows. Menu items are read and rewritten by
 * position, dialog children are walked as siblings of the first child, and toolbar buttons get
 * string pointers into the language. LocalizeMenu reads each item's type, id and submenu, and
 * recurses first when asked. It derives a popup's lookup id through FirstCommand and passes a
 * command's current text so that MenuItemText can keep shortcuts and filled lists.
 */
#include "lang/localize_win.h"

#include <optional>
#include <string>

#include "lang/localize.h"
#include "platform/wide_win.h"

namespace kavo {

namespace {

// GetMenuStringW returns the copied length without its zero. Texts over 511 units come back cut,
// and a failure gives an empty string.
std::u16string ItemText(HMENU menu, int position) {
    wchar_t buffer[512] = {};
    const int n = GetMenuStringW(menu, static_cast<UINT>(position), buffer, 512, MF_BYPOSITION);
    return std::u16string(win::U(buffer, static_cast<size_t>(n > 0 ? n : 0)));
}

void SetItemText(HMENU menu, int position, const std::u16string& text) {
    MENUITEMINFOW mii = {};
    mii.cbSize = sizeof mii;
    mii.fMask = MIIM_STRING;
    mii.dwTypeData = const_cast<wchar_t*>(win::W(text));
    SetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &mii);
}

// The first command item of `popup`, through at most three levels of first popups:
// its id and the level it was found at (0 when there is none).
std::pair<uint16_t, int> FirstCommand(HMENU popup) {
    // Example: a popup whose first item opens a popup whose first item is command 2001 gives
    // {2001, 2}. An empty popup, a first item with id -1, or a chain deeper than three gives {0,
    // 0}.
    for (int depth = 1; popup && depth <= 3; ++depth) {
        if (GetMenuItemCount(popup) <= 0) {
            break;
        }
        HMENU sub = GetSubMenu(popup, 0);
        if (!sub) {
            const UINT id = GetMenuItemID(popup, 0);
            return {static_cast<uint16_t>(id), id == static_cast<UINT>(-1) ? 0 : depth};
        }
        popup = sub;
    }
    return {0, 0};
}

}  // namespace

void LocalizeMenu(const CMUI& language, HMENU menu, bool recursive) {
    // A failed count is -1, so the loop then does nothing.
    const int count = GetMenuItemCount(menu);
    for (int i = 0; i < count; ++i) {
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE | MIIM_ID | MIIM_SUBMENU;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mii) ||
            (mii.fType & MFT_SEPARATOR)) {
            continue;
        }
        std::optional<std::u16string> text;
        if (mii.hSubMenu) {
            if (recursive) {
                LocalizeMenu(language, mii.hSubMenu, true);
            }
            const auto [first, depth] = FirstCommand(mii.hSubMenu);
            if (depth > 0) {
                text = PopupItemText(language, depth, first);
            }
        } else {
            text = MenuItemText(language, static_cast<uint16_t>(mii.wID), ItemText(menu, i));
        }
        if (text) {
            SetItemText(menu, i, *text);
        }
    }
}

void LocalizeDialog(const CMUI& language, HWND dialog, uint16_t dialog_id) {
    // Only direct children are visited, so controls inside a child window keep their text.
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t cls[32] = {};
        GetClassNameW(child, cls, 32);
        if (lstrcmpiW(cls, L"Edit") == 0 || lstrcmpiW(cls, L"ComboBox") == 0 ||
            lstrcmpiW(cls, L"ListBox") == 0) {
            continue;
        }
        const auto id = static_cast<uint16_t>(GetDlgCtrlID(child));
        if (const std::optional<std::u16string> text = DialogText(language, id)) {
            SetWindowTextW(child, win::W(*text));
        }
    }
    if (const std::optional<std::u16string> title = DialogText(language, dialog_id)) {
        SetWindowTextW(dialog, win::W(*title));
    }
}

void LocalizeItems(const CMUI& language, TBBUTTON* items, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (const char16_t* text = language.ItemText(static_cast<uint16_t>(items[i].idCommand))) {
            // Buttons with no item text keep the iString they had.
            items[i].iString = reinterpret_cast<INT_PTR>(text);
        }
    }
}

}  // namespace kavo
