/*
 * Runs the box's two completion popups, '@' for named searches and '/' for switches, and hooks the
 * shell's file-system autocompletion onto the edit control. CheckPopups, run from a timer, shows
 * at most one of the two popups, trying the named one first, and places it just right of the
 * trigger before the caret. OnPopupChosen splices the chosen row in between two undo boundaries,
 * with choosing_ set so that OnChange hides the popups instead of checking them again. The shell's
 * dropdown is only asked whether it is open, so CompletionVisible can cover all three lists.
 */
#include <windows.h>

#include <objbase.h>
#include <richedit.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <algorithm>

#include "gui/search_box/search_box_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

// The popup that takes navigation keys and wheel turns; the named popup is checked first.
CAcList* CSearchBox::VisiblePopup() {
    if (named_popup_.Visible()) {
        return &named_popup_;
    }
    if (switch_popup_.Visible()) {
        return &switch_popup_;
    }
    return nullptr;
}

bool CSearchBox::CompletionVisible() const {
    return named_popup_.Visible() || switch_popup_.Visible() || ShellDropDownVisible();
}

void CSearchBox::HidePopups() {
    named_popup_.Hide();
    switch_popup_.Hide();
}

// When focus is elsewhere, both popups close. The switch popup is tried only when the named one
// has nothing to show at the caret.
void CSearchBox::CheckPopups() {
    if (GetFocus() != edit_) {
        HidePopups();
        return;
    }
    const size_t caret = Selection().end;
    if (ShowPopup(named_popup_, caret)) {
        switch_popup_.Hide();
        return;
    }
    ShowPopup(switch_popup_, caret);
}

// Shows the popup only when there are rows for the caret and a trigger before it. Its left edge is
// the trigger's position plus the trigger's width in the box's font.
bool CSearchBox::ShowPopup(CAcList& popup, size_t caret) {
    const std::u16string text = GetText();
    const std::vector<std::u16string> rows =
        CompletionRows(popup.Source(), text, caret, popup.Trigger());
    const std::optional<size_t> at = FindCompletionTrigger(text, caret, popup.Trigger());
    if (rows.empty() || !at) {
        popup.Hide();
        return false;
    }
    // Just right of the trigger character, in screen coordinates.
    POINT left = {};
    // The rich edit writes the position into a POINTL passed by pointer, while the plain edit
    // returns it packed. The short casts keep negative coordinates negative.
    if (rich_) {
        POINTL pl = {};
        SendMessageW(edit_, EM_POSFROMCHAR, reinterpret_cast<WPARAM>(&pl), *at);
        left = {pl.x, pl.y};
    } else {
        const LRESULT r = SendMessageW(edit_, EM_POSFROMCHAR, *at, 0);
        left = {static_cast<short>(LOWORD(r)), static_cast<short>(HIWORD(r))};
    }
    HDC dc = GetDC(edit_);
    HGDIOBJ old = SelectObject(dc, font_.Get());
    SIZE size = {};
    const wchar_t trigger = static_cast<wchar_t>(popup.Trigger());
    GetTextExtentPoint32W(dc, &trigger, 1, &size);
    SelectObject(dc, old);
    ReleaseDC(edit_, dc);
    POINT right = {left.x + size.cx, left.y};
    ClientToScreen(edit_, &right);
    popup.Show(edit_, static_cast<HFONT>(font_.Get()), rows, right.x);
    return true;
}

// The unchanged tail is measured from the end of ChooseCompletion's text. For text "a @fo x" with
// the caret at 5 and a chosen text "a @foo x" with its caret at 6, start is 3, tail is 2 and end
// is 5. So "fo" is replaced by "foo", and the caret goes to 6.
void CSearchBox::OnPopupChosen(int row) {
    CAcList* popup = VisiblePopup();
    if (!popup) {
        return;
    }
    const std::u16string choice = popup->Row(row);
    const char16_t trigger = popup->Trigger();
    const std::u16string text = GetText();
    const size_t caret = Selection().end;
    const std::optional<ChosenText> chosen = ChooseCompletion(text, caret, trigger, choice);
    if (choice.empty() || !chosen) {
        return;
    }
    // The replaced range: from after the trigger to what follows the choice.
    const size_t start = text.substr(0, caret).rfind(trigger) + 1;
    const size_t tail = chosen->text.size() - chosen->caret;
    const size_t end = text.size() - tail;
    // The boundaries on both sides make the completion a single undo step. choosing_ makes the
    // resulting OnChange hide the popups rather than reopen one.
    choosing_ = true;
    undo_.Boundary();
    Select(start, end);
    ReplaceSelection(chosen->text.substr(start, chosen->caret - start));
    Select(chosen->caret, chosen->caret);
    undo_.Boundary();
    choosing_ = false;
}

// OnChange withholds a text of just "@" from the listener while it may open the popup. When the
// popups close with the box still holding "@", that text is passed on here.
void CSearchBox::OnPopupClosed() {
    if (listener_ && !named_popup_.Visible() && !switch_popup_.Visible() && GetText() == u"@") {
        listener_->OnFileNameChanged(u"@");
    }
}

void CSearchBox::AttachShellCompletion() {
    // File-system suggestions from the shell, when it has them; a box without them still
    // has its own popups. Not under a debugger, where the shell's list thread gets in the
    // way of stepping.
    if (IsDebuggerPresent()) {
        return;
    }
    // The shell's objects need the thread's single-threaded apartment; without it (a thread
    // that never initialised COM, or a multithreaded one) the box goes without them.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // Each successful call, S_OK or S_FALSE, adds a count that is balanced at once. Only S_FALSE,
    // an apartment already initialised as single-threaded, lets the attach go on.
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (com != S_FALSE) {
        return;
    }
    win::ComPtr<IAutoComplete> complete;
    if (FAILED(CoCreateInstance(CLSID_AutoComplete, nullptr, CLSCTX_INPROC_SERVER,
                                IID_IAutoComplete, reinterpret_cast<void**>(complete.Put())))) {
        return;
    }
    win::ComPtr<IUnknown> list;
    // The shell's folder list is restricted to file-system items when it offers IACList2;
    // otherwise it is used with its default options.
    if (FAILED(CoCreateInstance(CLSID_ACListISF, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(list.Put())))) {
        return;
    }
    win::ComPtr<IACList2> options;
    if (SUCCEEDED(list->QueryInterface(IID_IACList2, reinterpret_cast<void**>(options.Put())))) {
        options->SetOptions(ACLO_FILESYSONLY);
    }
    if (FAILED(complete->Init(edit_, list.Get(), nullptr, nullptr))) {
        return;
    }
    win::ComPtr<IAutoComplete2> complete2;
    if (SUCCEEDED(complete->QueryInterface(IID_IAutoComplete2,
                                           reinterpret_cast<void**>(complete2.Put())))) {
        complete2->SetOptions(ACO_AUTOSUGGEST);
    }
    // When this interface is missing, shell_drop_down_ stays empty and ShellDropDownVisible
    // reports false.
    complete->QueryInterface(IID_IAutoCompleteDropDown,
                             reinterpret_cast<void**>(shell_drop_down_.Put()));
    // Held in a member so that the reference outlives this function.
    shell_complete_ = std::move(complete);
}

bool CSearchBox::ShellDropDownVisible() const {
    if (!shell_drop_down_) {
        return false;
    }
    DWORD flags = 0;
    LPWSTR text = nullptr;
    if (FAILED(shell_drop_down_->GetDropDownStatus(&flags, &text))) {
        return false;
    }
    // The status text is allocated by COM and must be freed even though only the flags are used.
    if (text) {
        CoTaskMemFree(text);
    }
    return (flags & ACDD_VISIBLE) != 0;
}

}  // namespace kavo::gui
