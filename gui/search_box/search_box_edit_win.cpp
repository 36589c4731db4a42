/*
 * Handles the search box's keys, typed characters, clipboard, double clicks and context menu, on
 * top of the window-free helpers of the model. Each WM_KEYDOWN first feeds UndoHistory::OnKey, so
 * that word boundaries see every key. After that, a visible popup takes navigation keys, and Ctrl
 * shortcuts are done here; OnChar handles the control characters those shortcuts produce. Undo and
 * Redo restore an entry through PutText with undoing_ set, so OnChange does not record it again.
 * Edits made here go through ReplaceSelection, which calls OnChange itself.
 */
#include <windows.h>

#include <richedit.h>

#include <algorithm>

#include "gui/search_box/search_box_win.h"
#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// Every key not listed is kOther, which never moves the undo word boundary.
EditKey EditKeyOf(WPARAM vk) {
    switch (vk) {
        case VK_SPACE:
            return EditKey::kSpace;
        case VK_BACK:
            return EditKey::kBack;
        case VK_DELETE:
            return EditKey::kDelete;
        case VK_HOME:
            return EditKey::kHome;
        case VK_END:
            return EditKey::kEnd;
        case VK_LEFT:
            return EditKey::kLeft;
        case VK_RIGHT:
            return EditKey::kRight;
        default:
            return EditKey::kOther;
    }
}

// Home and End go to an open popup, while Left and Right are not listed and stay with the edit.
bool PopupKey(WPARAM vk, AcKey& key) {
    switch (vk) {
        case VK_UP:
            key = AcKey::kUp;
            return true;
        case VK_DOWN:
            key = AcKey::kDown;
            return true;
        case VK_PRIOR:
            key = AcKey::kPageUp;
            return true;
        case VK_NEXT:
            key = AcKey::kPageDown;
            return true;
        case VK_HOME:
            key = AcKey::kHome;
            return true;
        case VK_END:
            key = AcKey::kEnd;
            return true;
        case VK_TAB:
            key = AcKey::kTab;
            return true;
        case VK_RETURN:
            key = AcKey::kEnter;
            return true;
        case VK_ESCAPE:
            key = AcKey::kEscape;
            return true;
        default:
            return false;
    }
}

}  // namespace

// GetKeyState is negative while the key is held. With Alt down, no popup or Ctrl handling happens,
// and the key goes on to the control.
bool CSearchBox::OnKeyDown(WPARAM vk) {
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    undo_.OnKey(EditKeyOf(vk), ctrl);
    AcKey key;
    if (CAcList* popup = VisiblePopup(); popup && !alt && PopupKey(vk, key)) {
        return popup->OnKey(key);
    }
    if (ctrl && !alt) {
        switch (vk) {
            case 'Z':
            case 'Y':
                return true;  // their characters (26, 25) undo and redo
            case VK_BACK:
                DeleteWordLeft();
                return true;
            case VK_DELETE:
                DeleteWordRight();
                return true;
            case VK_LEFT:
            case VK_RIGHT:
                MoveWord(vk == VK_RIGHT, shift);
                return true;
            case 'V':
                PastePlain();
                return true;
            // Ctrl+X returns false so that the control cuts. The boundary makes the cut its own
            // undo entry.
            case 'X':
                undo_.Boundary();
                return false;
            default:
                return false;
        }
    }
    if (shift && !alt && vk == VK_INSERT) {
        PastePlain();
        return true;
    }
    if (shift && !alt && vk == VK_DELETE) {
        undo_.Boundary();  // cut
    }
    return false;
}

bool CSearchBox::OnChar(WPARAM c) {
    if (c == 26) {
        Undo();
        return true;
    }
    if (c == 25) {
        Redo();
        return true;
    }
    if (!rich_ && (c == 3 || c == 24)) {
        return false;  // a plain edit copies and cuts on these characters (Ctrl+C, Ctrl+X)
    }
    // Backspace (8) is let through so that the control deletes; it reaches undo_.OnChar without
    // moving the boundary.
    if (c < 32 && c != 8) {
        return true;  // Tab, Enter, Esc and the Ctrl characters put nothing in a query
    }
    if (c == 0x7F) {
        return true;  // Ctrl+Backspace's character
    }
    // Only characters the control will insert get here, so a space, '@' or '|' starts a new undo
    // entry before it is inserted.
    undo_.OnChar(static_cast<char16_t>(c));
    return false;
}

// PutText with undoing_ set makes OnChange skip recording and hide the popups. The selection is
// restored from its packed 16-bit halves.
void CSearchBox::Undo() {
    if (const std::optional<UndoHistory::Entry> e = undo_.Undo()) {
        undoing_ = true;
        PutText(e->text, UndoHistory::SelectionStart(e->selection),
                UndoHistory::SelectionEnd(e->selection));
        undoing_ = false;
    }
}

void CSearchBox::Redo() {
    if (const std::optional<UndoHistory::Entry> e = undo_.Redo()) {
        undoing_ = true;
        PutText(e->text, UndoHistory::SelectionStart(e->selection),
                UndoHistory::SelectionEnd(e->selection));
        undoing_ = false;
    }
}

// For a rich edit, EN_CHANGE and this call both lead to OnChange. Whichever comes second finds the
// text equal to current_ and does nothing.
void CSearchBox::ReplaceSelection(const std::u16string& text) {
    SendMessageW(edit_, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(W(text)));
    // A rich edit sends EN_CHANGE itself; a plain edit's change is read here as well.
    OnChange();
}

// No boundary call is made here, because OnKey already moves the boundary on every Ctrl+Backspace.
// With a selection, only the selection is deleted.
void CSearchBox::DeleteWordLeft() {
    const TextRange sel = Selection();
    if (sel.start == sel.end) {
        const std::u16string text = GetText();
        Select(WordLeft(text, sel.start), sel.end);
    }
    ReplaceSelection(u"");
}

// Ctrl+Delete moves the boundary in OnKey only after a different key, so the boundary is set here
// for each word deleted.
void CSearchBox::DeleteWordRight() {
    const TextRange sel = Selection();
    if (sel.start == sel.end) {
        undo_.Boundary();
        const std::u16string text = GetText();
        Select(sel.start, WordRight(text, sel.end));
    }
    ReplaceSelection(u"");
}

// EM_GETSEL always gives start <= end, so anchor_ remembers which end stays put. In "ab cd ef",
// Ctrl+Shift+Right from 0 selects 0..3. The next press finds anchor_ == start, moves from 3 and
// selects 0..6.
void CSearchBox::MoveWord(bool right, bool extend) {
    const TextRange sel = Selection();
    const std::u16string text = GetText();
    // The moving end: the one away from the anchor of an earlier extension, else the end
    // in the direction of the move.
    size_t caret;
    if (sel.start == sel.end) {
        anchor_ = sel.start;
        caret = anchor_;
    } else if (anchor_ == sel.start) {
        caret = sel.end;
    } else if (anchor_ == sel.end) {
        caret = sel.start;
    } else {
        // A selection made another way, for example with the mouse, is taken as anchored on the
        // side away from the move.
        anchor_ = static_cast<size_t>(right ? sel.start : sel.end);
        caret = static_cast<size_t>(right ? sel.end : sel.start);
    }
    const size_t to = right ? WordRight(text, caret) : WordLeft(text, caret);
    if (extend) {
        Select(anchor_, to);  // a reversed range leaves the caret at `to`
    } else {
        anchor_ = to;
        Select(to, to);
    }
    if (VisiblePopup()) {
        SetTimer(edit_, kTimerPopupCheck, 0, nullptr);  // the caret may have left the word
    }
}

// The length is bounded by the block's size, so clipboard text without a terminator is not read
// past its block. The boundaries make the paste one undo step.
void CSearchBox::PastePlain() {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT) || !OpenClipboard(edit_)) {
        return;
    }
    std::u16string clip;
    if (HANDLE h = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* p = static_cast<const wchar_t*>(GlobalLock(h))) {
            const size_t n = wcsnlen(p, GlobalSize(h) / sizeof(wchar_t));
            clip.assign(win::U(p, n));
            GlobalUnlock(h);
        }
    }
    CloseClipboard();
    undo_.Boundary();
    ReplaceSelection(PlainPasteText(clip));
    undo_.Boundary();
}

// The rich edit takes a POINTL by pointer, while the plain edit takes the packed client point and
// returns the character in its low word. A negative result is clamped to 0. Setting anchor_ lets
// Ctrl+Shift+arrow extend the selection from the word.
void CSearchBox::OnDoubleClick(LPARAM lp) {
    const std::u16string text = GetText();
    POINTL pt = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    LRESULT pos = 0;
    if (rich_) {
        pos = SendMessageW(edit_, EM_CHARFROMPOS, 0, reinterpret_cast<LPARAM>(&pt));
    } else {
        pos = LOWORD(SendMessageW(edit_, EM_CHARFROMPOS, 0, lp));
    }
    const TextRange r = WordAt(text, static_cast<size_t>(std::max<LRESULT>(pos, 0)));
    anchor_ = r.start;
    Select(r.start, r.end);
}

void CSearchBox::ShowContextMenu(POINT screen) {
    const TextRange sel = Selection();
    const int length = GetWindowTextLengthW(edit_);
    EditMenuState state;
    state.can_undo = undo_.CanUndo();
    state.has_selection = sel.start != sel.end;
    state.clipboard_has_text = IsClipboardFormatAvailable(CF_UNICODETEXT) != FALSE;
    // The test uses >= because the end from EM_GETSEL may lie past the length GetWindowTextLengthW
    // reports.
    state.all_selected = sel.start == 0 && sel.end >= static_cast<size_t>(length);
    win::Menu menu(CreatePopupMenu());
    for (const EditMenuItem& item : SearchBoxMenu()) {
        if (item.id == 0) {
            AppendMenuW(menu.Get(), MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT flags = MF_STRING | (SearchBoxMenuEnabled(item.id, state) ? 0 : MF_GRAYED);
        AppendMenuW(menu.Get(), flags, item.id, W(TrCommand(item.id, item.text)));
    }
    SetFocus(edit_);
    // TPM_RETURNCMD returns the chosen id, or 0 when the menu is dismissed, and TPM_NONOTIFY sends
    // no WM_COMMAND. The command therefore runs only here, and 0 falls to the default case.
    const UINT id =
        static_cast<UINT>(TrackPopupMenu(menu.Get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                         screen.x, screen.y, 0, edit_, nullptr));
    RunMenuCommand(id);
}

void CSearchBox::RunMenuCommand(UINT id) {
    switch (id) {
        case kCmdBoxUndo:
            Undo();
            break;
        // Cut and Delete change the text and so start their own undo entry; Copy changes nothing.
        case kCmdBoxCut:
            undo_.Boundary();
            SendMessageW(edit_, WM_CUT, 0, 0);
            break;
        case kCmdBoxCopy:
            SendMessageW(edit_, WM_COPY, 0, 0);
            break;
        case kCmdBoxPaste:
            PastePlain();
            break;
        case kCmdBoxDelete:
            undo_.Boundary();
            ReplaceSelection(u"");
            break;
        case kCmdBoxSelectAll:
            SelectAll();
            break;
        default:
            break;
    }
}

}  // namespace kavo::gui
