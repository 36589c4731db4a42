/*
 * Creates the search box as a rich edit child when Msftedit.dll loads, or else as a plain edit,
 * subclasses it, and sizes its font by DPI and zoom. Text changes reach the listener through
 * OnChange, which the parent calls on EN_CHANGE and which SetText calls directly. current_ holds
 * the last text seen, so a repeated notice for the same text is dropped. The subclass turns focus
 * changes and outside WM_SETTEXT into messages posted to the parent. Create must run before any
 * other method, since each of them uses edit_.
 */
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>

#include <algorithm>

#include "gui/gui_messages.h"
#include "gui/layout.h"
#include "gui/search_box_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {
constexpr size_t kMaxTextUnits = 259;
}

bool CSearchBox::Create(HWND parent, IFileNameChangeListener* listener) {
    parent_ = parent;
    listener_ = listener;
    // Loaded once per process, on the first Create, and kept loaded; a null handle makes the box
    // fall back to the plain EDIT class.
    static HMODULE rich = LoadLibraryW(L"Msftedit.dll");
    const wchar_t* cls = rich ? MSFTEDIT_CLASS : L"EDIT";
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, cls, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_NOOLEDRAGDROP,
                            0, 0, 100, 20, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdSearchBox)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!edit_) {
        return false;
    }
    if (rich) {
        // A rich edit sends EN_CHANGE to its parent only when ENM_CHANGE is in its event mask.
        SendMessageW(edit_, EM_SETEVENTMASK, 0, ENM_CHANGE);
        SendMessageW(edit_, EM_EXLIMITTEXT, 0, kMaxTextUnits);
        HDC dc = GetDC(edit_);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(edit_, dc);
        PARAFORMAT2 pf = {};
        pf.cbSize = sizeof pf;
        pf.dwMask = PFM_STARTINDENT;
        // dxStartIndent is in twips, and 1440 / dpi is twips per pixel, so at 96 DPI this is 0.8 *
        // 15 = 12 twips.
        pf.dxStartIndent = static_cast<LONG>(0.8 * (1440.0 / dpi));
        SendMessageW(edit_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    } else {
        SendMessageW(edit_, EM_LIMITTEXT, kMaxTextUnits, 0);
    }
    SetWindowSubclass(edit_, &SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    ApplyFont();
    return true;
}

void CSearchBox::ApplyFont() {
    HDC dc = GetDC(edit_);
    const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
    // A 9-point height in pixels, negative so that GDI matches the character height rather than
    // the cell height. At 96 DPI, MulDiv(9, 96, 72) = 12 gives -12, and at zoom 150 the shown font
    // is -18.
    const int height = -MulDiv(9, dpi, 72);
    font_.Reset(CreateFontW(height * zoom_ / 100, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            CLEARTYPE_QUALITY, VARIABLE_PITCH, L"Segoe UI"));
    // The unzoomed font is the one measured, so text_height_ stays at 100 percent and Height
    // applies zoom_ itself through SearchBoxHeight.
    win::GdiObject base(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    CLEARTYPE_QUALITY, VARIABLE_PITCH, L"Segoe UI"));
    HGDIOBJ old = SelectObject(dc, base.Get());
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(edit_, dc);
    text_height_ = tm.tmHeight;
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
}

int CSearchBox::Height() const {
    NONCLIENTMETRICSW ncm = {};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    // lfHeight may be negative (a character height), so its magnitude is used.
    const int system_height = std::abs(ncm.lfMessageFont.lfHeight);
    return SearchBoxHeight(text_height_, zoom_, system_height, GetSystemMetrics(SM_CYEDGE));
}

void CSearchBox::SetZoom(int percent) {
    zoom_ = percent;
    ApplyFont();
}

void CSearchBox::SetText(const std::u16string& text) {
    SetWindowTextW(edit_, W(text));
    const int n = GetWindowTextLengthW(edit_);
    SendMessageW(edit_, EM_SETSEL, n, n);
    // SetWindowTextW also passes through the subclass, which posts an EN_CHANGE; when that
    // arrives, current_ already equals the text, so OnChange returns early.
    OnChange();  // a rich edit reports no change made by WM_SETTEXT
}

std::u16string CSearchBox::GetText() const {
    wchar_t buffer[kMaxTextUnits + 1] = {};
    // The buffer holds the limit plus the terminator. n is 0 when the box is empty or the call
    // fails, and clamping keeps a negative count from becoming a huge size.
    const int n = GetWindowTextW(edit_, buffer, static_cast<int>(kMaxTextUnits + 1));
    return std::u16string(win::U(buffer, static_cast<size_t>(std::max(n, 0))));
}

void CSearchBox::Focus() {
    SetFocus(edit_);
}

bool CSearchBox::HasFocus() const {
    return GetFocus() == edit_;
}

void CSearchBox::SelectAll() {
    SendMessageW(edit_, EM_SETSEL, 0, -1);
}

void CSearchBox::OnChange() {
    const std::u16string text = GetText();
    if (text == current_) {
        return;
    }
    current_ = text;
    // A text of just "@" or "/" is recorded in current_ but not reported, so the listener next
    // hears of the text once more follows; typing "@" then "a" reports only "@a".
    if (listener_ && text != u"@" && text != u"/") {
        listener_->OnFileNameChanged(text);
    }
}

LRESULT CALLBACK
CSearchBox::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CSearchBox*>(data);
    switch (msg) {
        case WM_SETFOCUS:
            // Posted rather than sent, so the parent handles the focus change outside this
            // message.
            PostMessageW(self->parent_, UM_SEARCH_BOX_GOT_FOCUS, 0, 0);
            break;
        case WM_KILLFOCUS:
            PostMessageW(self->parent_, UM_SEARCH_BOX_LOST_FOCUS, 0, 0);
            break;
        case WM_SETTEXT: {
            // Text set from outside (another program or a test) is a change like typing.
            const LRESULT r = DefSubclassProc(hwnd, msg, wp, lp);
            // Posted after the default handler, so the text has already changed when the parent
            // calls OnChange.
            PostMessageW(self->parent_, WM_COMMAND, MAKEWPARAM(kIdSearchBox, EN_CHANGE),
                         reinterpret_cast<LPARAM>(hwnd));
            return r;
        }
        case WM_NCDESTROY:
            // The subclass is removed as the window goes away; self must stay valid until then,
            // since every message reaches it through data.
            RemoveWindowSubclass(hwnd, &SubclassProc, 1);
            break;
        default:
            break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

}  // namespace kavo::gui
