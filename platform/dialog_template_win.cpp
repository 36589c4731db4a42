/*
 * Builds an extended dialog template (DLGTEMPLATEEX) byte by byte and runs it as a modal dialog
 * whose messages reach a C++ object. The constructor writes the fixed header into head_. Each Add
 * appends one item record to items_ and counts it. Get joins the two, patches in the item count
 * and copies the result into DWORD-aligned storage. Run passes the object as the init parameter;
 * Proc stores it in the window's DWLP_USER slot on WM_INITDIALOG and sends later messages to the
 * virtual handlers.
 */
#include "platform/dialog_template_win.h"

#include <algorithm>
#include <cstring>

#include "platform/wide_win.h"

namespace kavo::win {

namespace {

// Little-endian, as the template format reads it: 0x1234 is written as 0x34 and then 0x12.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v & 0xFF));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    Put16(out, static_cast<uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<uint16_t>(v >> 16));
}
// Writes UTF-16 code units and then a zero terminator, so an empty view gives only the terminator,
// which the format reads as an empty string.
void PutText(std::vector<uint8_t>& out, std::u16string_view text) {
    for (const char16_t c : text) {
        Put16(out, c);
    }
    Put16(out, 0);
}
// Pads with zeros to a 4-byte boundary of this buffer; Get places items_ at an offset that is a
// multiple of 4, so these boundaries still hold in the joined template.
void AlignTo4(std::vector<uint8_t>& out) {
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
}

}  // namespace

DialogTemplate::DialogTemplate(std::u16string_view title, short width, short height, DWORD style) {
    // DLGTEMPLATEEX; the item count is written by Get().
    Put16(head_, 1);       // dlgVer
    // 0xFFFF here, with dlgVer 1, marks the extended template layout.
    Put16(head_, 0xFFFF);  // signature
    Put32(head_, 0);       // helpID
    Put32(head_, 0);       // exStyle
    // Without DS_SETFONT the system would not read the point size, weight and face name written at
    // the end.
    Put32(head_, style | DS_SETFONT);
    // This placeholder sits at byte offset 16 (2+2+4+4+4 bytes come before it); Get overwrites it
    // with count_.
    Put16(head_, 0);  // cDlgItems
    Put16(head_, 0);  // x
    Put16(head_, 0);  // y
    Put16(head_, static_cast<uint16_t>(width));
    Put16(head_, static_cast<uint16_t>(height));
    Put16(head_, 0);  // no menu
    Put16(head_, 0);  // the standard dialog class
    PutText(head_, title);
    Put16(head_, 8);     // point size
    Put16(head_, 400);   // weight
    head_.push_back(0);  // italic
    head_.push_back(1);  // DEFAULT_CHARSET
    PutText(head_, u"MS Shell Dlg");
}

// WS_CHILD is always added, so each control is made inside the dialog; the id takes 32 bits, as in
// the extended item layout.
void DialogTemplate::Add(std::u16string_view window_class,
                         std::u16string_view text,
                         int id,
                         short x,
                         short y,
                         short width,
                         short height,
                         DWORD style,
                         DWORD ex_style) {
    AlignTo4(items_);
    Put32(items_, 0);  // helpID
    Put32(items_, ex_style);
    Put32(items_, style | WS_CHILD);
    Put16(items_, static_cast<uint16_t>(x));
    Put16(items_, static_cast<uint16_t>(y));
    Put16(items_, static_cast<uint16_t>(width));
    Put16(items_, static_cast<uint16_t>(height));
    Put32(items_, static_cast<uint32_t>(id));
    // Class and text are both written as strings, never as ordinal values.
    PutText(items_, window_class);
    PutText(items_, text);
    Put16(items_, 0);  // no creation data
    ++count_;
}

// Works on a copy of head_, so Add may still be called and Get called again. The count goes
// little-endian into bytes 16 and 17, so 3 items give 0x03, 0x00.
const DLGTEMPLATE* DialogTemplate::Get() {
    std::vector<uint8_t> bytes = head_;
    bytes[16] = static_cast<uint8_t>(count_ & 0xFF);
    bytes[17] = static_cast<uint8_t>(count_ >> 8);
    // The header's length varies with the title; padding it makes items_ start at a multiple of 4.
    AlignTo4(bytes);
    // Items are aligned relative to the start of the template, which is aligned too.
    bytes.insert(bytes.end(), items_.begin(), items_.end());
    // Rounds up to whole DWORDs: 82 bytes need 21, and the 2 spare bytes stay zero. The returned
    // pointer points into built_, so a later Get may invalidate it.
    built_.assign((bytes.size() + 3) / 4, 0);
    std::memcpy(built_.data(), bytes.data(), bytes.size());
    return reinterpret_cast<const DLGTEMPLATE*>(built_.data());
}

// Blocks inside DialogBoxIndirectParamW until the dialog ends; `this` travels as the init
// parameter that Proc picks up.
INT_PTR ModalDialog::Run(HWND owner, DialogTemplate& tpl) {
    owner_ = owner;
    return DialogBoxIndirectParamW(GetModuleHandleW(nullptr), tpl.Get(), owner, &Proc,
                                   reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK ModalDialog::Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    ModalDialog* self = nullptr;
    // Only WM_INITDIALOG carries the object pointer in lp. Messages that come before it find
    // DWLP_USER still zero and get FALSE below.
    if (msg == WM_INITDIALOG) {
        self = reinterpret_cast<ModalDialog*>(lp);
        SetWindowLongPtrW(hwnd, DWLP_USER, lp);
        self->hwnd_ = hwnd;
        return self->OnInit() ? TRUE : FALSE;
    }
    self = reinterpret_cast<ModalDialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (!self) {
        return FALSE;
    }
    if (msg == WM_COMMAND) {
        if (self->OnCommand(LOWORD(wp), HIWORD(wp), reinterpret_cast<HWND>(lp))) {
            return TRUE;
        }
        // A cancel that OnCommand leaves unhandled (the Esc key or the close box) ends the dialog
        // with IDCANCEL.
        if (LOWORD(wp) == IDCANCEL) {
            EndDialog(hwnd, IDCANCEL);
            return TRUE;
        }
        return FALSE;
    }
    bool handled = false;
    const INT_PTR result = self->OnMessage(msg, wp, lp, &handled);
    if (handled) {
        // A dialog procedure returns a message's result through DWLP_MSGRESULT and says TRUE; for
        // most messages a value returned directly would not be used.
        SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, result);
        return TRUE;
    }
    return FALSE;
}

// Asks for the length first and then reads into a buffer with room for the terminator. The length
// is only an upper bound, and the read gives 0 on failure, so the string is cut to what was
// copied.
std::u16string ModalDialog::ItemText(int id) const {
    HWND item = Item(id);
    const int n = GetWindowTextLengthW(item);
    std::wstring text(static_cast<size_t>(n) + 1, L'\0');
    const int got = GetWindowTextW(item, text.data(), n + 1);
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return std::u16string(U(text.c_str(), text.size()));
}

void ModalDialog::SetItemText(int id, std::u16string_view text) const {
    SetWindowTextW(Item(id), W(std::u16string(text)));
}

// Uses the work area when there is no owner, or when it is hidden, minimized or its rectangle
// cannot be read. For example, a 400-wide dialog over a 1000-wide owner at left 900 gets x = 900 +
// 300 = 1200. If the work area ends at 1400, x is pulled back to 1000. The max is applied last, so
// a dialog wider than the work area lines up with its left edge.
void CenterOnOwner(HWND dialog, HWND owner) {
    RECT d;
    GetWindowRect(dialog, &d);
    RECT o;
    if (!owner || !IsWindowVisible(owner) || IsIconic(owner) || !GetWindowRect(owner, &o)) {
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &o, 0);
    }
    const int w = d.right - d.left;
    const int h = d.bottom - d.top;
    int x = o.left + ((o.right - o.left) - w) / 2;
    int y = o.top + ((o.bottom - o.top) - h) / 2;
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(MonitorFromRect(&o, MONITOR_DEFAULTTONEAREST), &mi)) {
        const RECT& wa = mi.rcWork;
        x = std::max<int>(wa.left, std::min<int>(x, wa.right - w));
        y = std::max<int>(wa.top, std::min<int>(y, wa.bottom - h));
    }
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace kavo::win
