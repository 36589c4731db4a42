/*
 * Creates and runs the search box window: a rich edit from Msftedit.dll when that library loads,
 * otherwise a plain EDIT control. The control is subclassed so that HandleMessage sees its
 * messages first. Text changes go to OnChange, which records undo, tells the listener, recolours
 * and schedules the popup check. The flags putting_text_, set_by_program_, choosing_, undoing_ and
 * in_change_ mark where a change came from, so that OnChange can skip the steps that do not apply.
 * The program's own texts go through PutText, which sets text and selection and then calls
 * OnChange, because a rich edit reports no change for WM_SETTEXT. Colours are applied only in the
 * rich edit.
 */
#include <windows.h>

#include <commctrl.h>
#include <richedit.h>
#include <shldisp.h>
#include <shobjidl.h>

#include <algorithm>

#include "gui/search_box/query_colour.h"
#include "gui/search_box/search_box_win.h"

#include "gui/search_box/named_search_insert.h"
#include "gui/window/dpi_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/layout.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {
// What typing may fill; a text the program puts there (a hand-over, a recent or named search)
// may be longer, up to the second limit, and is shown and searched whole.
constexpr size_t kMaxTextUnits = 259;
// The longest text the program may put in the box; SetText cuts anything beyond it.
constexpr size_t kMaxProgramTextUnits = 4096;
}  // namespace

// The named popup gets an empty list until SetNamedSearchSource supplies one, which ignores null,
// so each popup always has a source.
CSearchBox::CSearchBox() : named_popup_(u'@', nullptr), switch_popup_(u'/', MakeSwitchAcSource()) {
    named_popup_.SetSource(std::make_unique<CSimpleAcSource>(std::vector<std::u16string>{}));
}

CSearchBox::~CSearchBox() = default;

void CSearchBox::SetNamedSearchSource(std::unique_ptr<IAcSource> source) {
    if (source) {
        named_popup_.SetSource(std::move(source));
    }
}

bool CSearchBox::Create(HWND parent, IFileNameChangeListener* listener) {
    parent_ = parent;
    listener_ = listener;
    // The static means the library is loaded once per process and never freed, and later boxes
    // reuse the result of the first load.
    static HMODULE rich = LoadLibraryW(L"Msftedit.dll");
    rich_ = rich != nullptr;
    const wchar_t* cls = rich_ ? MSFTEDIT_CLASS : L"EDIT";
    edit_ = CreateWindowExW(WS_EX_CLIENTEDGE, cls, L"",
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL | ES_NOOLEDRAGDROP,
                            0, 0, 100, 20, parent,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(kIdSearchBox)),
                            GetModuleHandleW(nullptr), nullptr);
    if (!edit_) {
        return false;
    }
    if (rich_) {
        SendMessageW(edit_, EM_SETEVENTMASK, 0, ENM_CHANGE);
        // The typing limit; SetText raises it for a longer program text.
        SendMessageW(edit_, EM_EXLIMITTEXT, 0, kMaxTextUnits);
        // The box keeps its own word-wise history; the control's would only hold colours.
        SendMessageW(edit_, EM_SETUNDOLIMIT, 0, 0);
        HDC dc = GetDC(edit_);
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(edit_, dc);
        PARAFORMAT2 pf = {};
        pf.cbSize = sizeof pf;
        pf.dwMask = PFM_STARTINDENT;
        // The start indent is in twips, 1440 per inch, so it is 0.8 of a pixel. At 96 dpi that is
        // 15 twips per pixel, giving 12 twips.
        pf.dxStartIndent = static_cast<LONG>(0.8 * (1440.0 / dpi));
        SendMessageW(edit_, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf));
    } else {
        SendMessageW(edit_, EM_LIMITTEXT, kMaxTextUnits, 0);
    }
    // The box's this pointer is passed as the subclass data, so SubclassProc can find the box; the
    // id 1 matches the removal at WM_NCDESTROY.
    SetWindowSubclass(edit_, &SubclassProc, 1, reinterpret_cast<DWORD_PTR>(this));
    ApplyFont();
    AttachShellCompletion();
    return true;
}

// Builds a 9-point Segoe UI font scaled by zoom_. At 96 dpi the height is -12, or -18 at 150%.
// text_height_ is measured from an unzoomed copy, so Height gets the base metric and the zoom
// separately. The popups are hidden because their font and position came from the old font.
void CSearchBox::ApplyFont() {
    HDC dc = GetDC(edit_);
    const int dpi = dpi_ > 0 ? dpi_ : WindowDpi(edit_);
    const int height = -MulDiv(9, dpi, 72);
    font_.Reset(CreateFontW(height * zoom_ / 100, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                            DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                            CLEARTYPE_QUALITY, VARIABLE_PITCH, L"Segoe UI"));
    win::GdiObject base(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                    DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                                    CLEARTYPE_QUALITY, VARIABLE_PITCH, L"Segoe UI"));
    HGDIOBJ old = SelectObject(dc, base.Get());
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(edit_, dc);
    text_height_ = tm.tmHeight;
    HidePopups();
    SendMessageW(edit_, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
    // The font resets the characters' format: colour again.
    Recolour(current_, /*force=*/true);
}

int CSearchBox::Height() const {
    NONCLIENTMETRICSW ncm = {};
    ncm.cbSize = sizeof ncm;
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
    const int system_height = std::abs(ncm.lfMessageFont.lfHeight);
    return SearchBoxHeight(text_height_, zoom_, system_height, GetSystemMetrics(SM_CYEDGE));
}

void CSearchBox::SetZoom(int percent) {
    zoom_ = percent;
    ApplyFont();
}

// putting_text_ makes the WM_SETTEXT case in HandleMessage pass the text to the control without
// treating it as an outside change.
void CSearchBox::PutText(const std::u16string& text, size_t sel_start, size_t sel_end) {
    putting_text_ = true;
    SetWindowTextW(edit_, W(text));
    putting_text_ = false;
    Select(sel_start, sel_end);
    OnChange();  // a rich edit reports no change made by WM_SETTEXT
}

// A text of 300 units raises the limit to 300, while a 10-unit text leaves it at 259. The caret
// goes to the end, and set_by_program_ makes OnChange hide the popups.
void CSearchBox::SetText(const std::u16string& text) {
    undo_.Boundary();
    set_by_program_ = true;
    size_t n = std::min(text.size(), kMaxProgramTextUnits);
    // If the cut falls after a high surrogate at index 4095, n drops to 4095, so the pair's first
    // half is not kept alone.
    if (n < text.size() && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) {
        --n;  // never half a surrogate pair
    }
    // The control holds all of it (a rich edit would cut a longer text to its limit), and
    // typing adds nothing past the typing limit.
    const size_t limit = std::max(n, kMaxTextUnits);
    if (rich_) {
        SendMessageW(edit_, EM_EXLIMITTEXT, 0, static_cast<LPARAM>(limit));
    } else {
        SendMessageW(edit_, EM_LIMITTEXT, limit, 0);
    }
    PutText(text.substr(0, n), n, n);
    set_by_program_ = false;
}

void CSearchBox::InsertNamedSearch(const std::u16string& name) {
    undo_.Boundary();
    const TextRange sel = Selection();
    const BoxText after = kavo::gui::InsertNamedSearch({GetText(), sel.start, sel.end}, name);
    PutText(after.text, after.sel_start, after.sel_end);
}

// The buffer has one extra unit for the terminator GetWindowTextW writes, and it is then cut to
// the count actually copied.
std::u16string CSearchBox::GetText() const {
    // Whatever the box shows is what is searched.
    const int length = GetWindowTextLengthW(edit_);
    if (length <= 0) {
        return {};
    }
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int n = GetWindowTextW(edit_, W(text.data()), length + 1);
    text.resize(static_cast<size_t>(std::max(n, 0)));
    return text;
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

TextRange CSearchBox::Selection() const {
    DWORD a = 0, b = 0;
    SendMessageW(edit_, EM_GETSEL, reinterpret_cast<WPARAM>(&a), reinterpret_cast<LPARAM>(&b));
    return {a, b};
}

void CSearchBox::Select(size_t start, size_t end) {
    SendMessageW(edit_, EM_SETSEL, start, end);
}

// in_change_ stops re-entry while Recolour sends its messages. A text equal to current_ returns
// early, so a change reported twice is handled once. A text of just "@" or "/" is a popup trigger
// and is not sent to the listener.
void CSearchBox::OnChange() {
    if (in_change_) {
        return;
    }
    const std::u16string text = GetText();
    if (text == current_) {
        return;
    }
    if (!undoing_) {
        const TextRange sel = Selection();
        undo_.Record(text, sel.start, sel.end);
    }
    current_ = text;
    // The search starts first: the colours are set while it runs.
    if (listener_ && text != u"@" && text != u"/") {
        listener_->OnFileNameChanged(text);
    }
    // The listener may have put another text in the box, coloured by its own change.
    if (current_ == text) {
        in_change_ = true;
        Recolour(text);
        in_change_ = false;
    }
    // Changes the user did not type hide the popups. Otherwise a zero-time timer runs CheckPopups
    // from the message loop after the current message is done.
    if (set_by_program_ || choosing_ || undoing_) {
        HidePopups();
    } else {
        SetTimer(edit_, kTimerPopupCheck, 0, nullptr);
    }
}

// Saves the selection and scroll position, turns off redraw and change events, and resets all text
// to the window colour without bold. Each span is then formatted by selecting it, and everything
// is restored afterwards. plain_ records whether the box is now all one colour.
void CSearchBox::Recolour(const std::u16string& text, bool force) {
    if (!rich_ || !edit_) {
        return;
    }
    const std::vector<ColourSpan> spans = ColourQuery(text);
    // Text comes into the box plain (typed, pasted as text, or set) and takes the format
    // around it: after a text in one colour, a text without coloured parts has nothing to
    // change. Formatting costs the window's thread milliseconds while the search runs.
    if (!force && plain_ && spans.empty()) {
        return;
    }
    CHARRANGE sel = {};
    SendMessageW(edit_, EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    POINT scroll = {};
    SendMessageW(edit_, EM_GETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    SendMessageW(edit_, WM_SETREDRAW, FALSE, 0);
    // EM_SETEVENTMASK returns the old mask, so clearing it here stops the formatting from sending
    // EN_CHANGE until the mask is put back.
    const DWORD mask = static_cast<DWORD>(SendMessageW(edit_, EM_SETEVENTMASK, 0, 0));

    CHARFORMAT2W cf = {};
    cf.cbSize = sizeof cf;
    cf.dwMask = CFM_COLOR | CFM_BOLD;
    cf.crTextColor = GetSysColor(COLOR_WINDOWTEXT);
    cf.dwEffects = 0;
    SendMessageW(edit_, EM_SETCHARFORMAT, SCF_ALL, reinterpret_cast<LPARAM>(&cf));
    for (const ColourSpan& s : spans) {
        CHARRANGE r = {static_cast<LONG>(s.start), static_cast<LONG>(s.start + s.length)};
        SendMessageW(edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&r));
        cf.crTextColor = static_cast<COLORREF>(ColourRgb(s.colour));
        cf.dwEffects = s.bold ? CFE_BOLD : 0;
        SendMessageW(edit_, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    }
    SendMessageW(edit_, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&sel));
    SendMessageW(edit_, EM_SETSCROLLPOS, 0, reinterpret_cast<LPARAM>(&scroll));
    SendMessageW(edit_, EM_SETEVENTMASK, 0, mask);
    SendMessageW(edit_, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(edit_, nullptr, TRUE);
    plain_ = spans.empty();
}

// At WM_NCDESTROY the subclass removes itself and the box is no longer called, because the window
// is going away.
LRESULT CALLBACK
CSearchBox::SubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
    auto* self = reinterpret_cast<CSearchBox*>(data);
    if (msg == WM_NCDESTROY) {
        RemoveWindowSubclass(hwnd, &SubclassProc, 1);
        return DefSubclassProc(hwnd, msg, wp, lp);
    }
    return self->HandleMessage(msg, wp, lp);
}

LRESULT CSearchBox::HandleMessage(UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case WM_SETFOCUS:
            PostMessageW(parent_, UM_SEARCH_BOX_GOT_FOCUS, 0, 0);
            break;
        case WM_KILLFOCUS:
            HidePopups();
            PostMessageW(parent_, UM_SEARCH_BOX_LOST_FOCUS, 0, 0);
            break;
        // Besides posting the change, the outside text moves the caret to its end and starts a new
        // undo entry. The change is posted to the parent as an EN_CHANGE command, as the control's
        // own change would be.
        case WM_SETTEXT: {
            if (putting_text_) {
                break;
            }
            // Text set from outside (another program or a test) is a change like typing,
            // with the caret at its end.
            undo_.Boundary();
            const LRESULT r = DefSubclassProc(edit_, msg, wp, lp);
            const int n = GetWindowTextLengthW(edit_);
            SendMessageW(edit_, EM_SETSEL, n, n);
            PostMessageW(parent_, WM_COMMAND, MAKEWPARAM(kIdSearchBox, EN_CHANGE),
                         reinterpret_cast<LPARAM>(edit_));
            return r;
        }
        case WM_KEYDOWN: {
            if (OnKeyDown(wp)) {
                return 0;
            }
            const LRESULT r = DefSubclassProc(edit_, msg, wp, lp);
            if ((wp == VK_LEFT || wp == VK_RIGHT) && VisiblePopup()) {
                SetTimer(edit_, kTimerPopupCheck, 0, nullptr);  // the caret left the word?
            }
            return r;
        }
        case WM_LBUTTONDOWN:
            if (VisiblePopup()) {
                SetTimer(edit_, kTimerPopupCheck, 0, nullptr);
            }
            break;
        case WM_CHAR:
            if (OnChar(wp)) {
                return 0;
            }
            break;
        // OnChange runs 10 ms later from the timer, not during the composition message; each new
        // composition message restarts the timer.
        case WM_IME_COMPOSITION:
            SetTimer(edit_, kTimerIme, 10, nullptr);
            break;
        case WM_TIMER:
            if (wp == kTimerPopupCheck) {
                KillTimer(edit_, kTimerPopupCheck);
                CheckPopups();
                return 0;
            }
            if (wp == kTimerIme) {
                KillTimer(edit_, kTimerIme);
                OnChange();
                return 0;
            }
            break;
        case WM_MOUSEWHEEL:
            if (CAcList* p = VisiblePopup()) {
                p->OnWheel(GET_WHEEL_DELTA_WPARAM(wp));
                return 0;
            }
            break;
        case WM_LBUTTONDBLCLK:
            OnDoubleClick(lp);
            return 0;
        // Returning 0 keeps the control from showing its own menu; the box's menu appears at the
        // click point in screen coordinates.
        case WM_RBUTTONUP: {
            POINT pt = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            ClientToScreen(edit_, &pt);
            ShowContextMenu(pt);
            return 0;
        }
        // lp is -1 when the menu is opened from the keyboard, and ACM_EDIT_MENU has no point of
        // its own. In both cases the menu appears below the box, 4 pixels in from its left edge.
        case WM_CONTEXTMENU:
        case ACM_EDIT_MENU: {
            POINT pt = {static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
            if (msg == ACM_EDIT_MENU || lp == -1) {
                RECT r = {};
                GetWindowRect(edit_, &r);
                pt = {r.left + 4, r.bottom};
            }
            ShowContextMenu(pt);
            return 0;
        }
        // Every paste, from any source, goes through PastePlain, so line breaks and tabs become
        // spaces.
        case WM_PASTE:
            PastePlain();
            return 0;
        // The boundary is set before the control cuts or clears, so the removal becomes its own
        // undo entry.
        case WM_CUT:
        case WM_CLEAR:
            undo_.Boundary();
            break;
        case ACM_CHOSEN:
            // Only the popups of this thread choose; the row is looked up again, so that a
            // message from elsewhere can only pick a row that is shown.
            if (!InSendMessage()) {
                OnPopupChosen(static_cast<int>(wp));
            }
            return 0;
        case ACM_CLOSED:
            OnPopupClosed();
            return 0;
        default:
            break;
    }
    return DefSubclassProc(edit_, msg, wp, lp);
}

}  // namespace kavo::gui
