/*
 * Shows a resizable modal dialog with a multi-line edit box that holds the entries as name=value
 * lines, plus Help, OK and Cancel buttons. RunConfigDialog builds the template in dialog units and
 * runs a ConfigDialog. The dialog's OnInit translates the texts, sets a fixed-pitch font and
 * records the starting size as the smallest size allowed. OK parses the edit text with
 * ParseConfigText. If the text has a problem, a message box shows it and the dialog stays open;
 * otherwise the parsed entries are kept in the public entries field, and RunConfigDialog returns
 * them.
 */
#include "gui/commands/config_dialog_win.h"

#include "lang/ui_text.h"
#include "platform/dialog_template_win.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

class ConfigDialog : public win::ModalDialog {
  public:
    ConfigDialog(ConfigKind kind, std::u16string text) : kind_(kind), text_(std::move(text)) {}
    // Filled only when OK parses without a problem; RunConfigDialog moves it out after Run returns
    // IDOK.
    std::vector<NamedEntry> entries;

  protected:
    bool OnInit() override {
        SetWindowTextW(Hwnd(), W(Title()));
        SetItemText(IDOK, Tr(u"term.OK", u"OK"));
        SetItemText(IDCANCEL, Tr(u"term.Cancel", u"Cancel"));
        SetItemText(kIdConfigHelp, Tr(u"term.Help", u"&Help"));
        HWND edit = Item(kIdConfigEdit);
        SendMessageW(edit, EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        HDC dc = GetDC(Hwnd());
        // An 11-point height in pixels, negative so that it is the character height rather than
        // the cell height; at 96 dpi, MulDiv(11, 96, 72) rounds 14.67 to 15, which gives -15.
        const int height = -MulDiv(11, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(Hwnd(), dc);
        font_.Reset(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                                OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                                FIXED_PITCH | FF_MODERN, L"Consolas"));
        SendMessageW(edit, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), TRUE);
        SetItemText(kIdConfigEdit, text_);
        RECT rc;
        GetWindowRect(Hwnd(), &rc);
        // The window's size as built from the template becomes the smallest size that
        // WM_GETMINMAXINFO allows.
        min_size_ = {rc.right - rc.left, rc.bottom - rc.top};
        win::CenterOnOwner(Hwnd(), owner_);
        Layout();
        SetFocus(edit);
        // Puts the caret at the start with no text selected.
        SendMessageW(edit, EM_SETSEL, 0, 0);
        return false;
    }

    bool OnCommand(WORD id, WORD, HWND) override {
        if (id == IDOK) {
            ParsedConfig parsed = ParseConfigText(ItemText(kIdConfigEdit), kind_);
            // On a bad line or too many actions, the message box names the problem, focus goes
            // back to the edit box, and returning without EndDialog keeps the dialog open with the
            // text unchanged.
            if (parsed.problem) {
                const ConfigMessage m = ConfigProblemMessage(*parsed.problem, kind_);
                MessageBoxW(Hwnd(), W(m.text), W(m.title), MB_OK | MB_ICONWARNING);
                SetFocus(Item(kIdConfigEdit));
                return true;
            }
            entries = std::move(parsed.entries);
            EndDialog(Hwnd(), IDOK);
            return true;
        }
        if (id == kIdConfigHelp) {
            const std::u16string help =
                kind_ == ConfigKind::kNamedSearches
                    ? Tr(u"MSG.NamedSearchConfigHelp",
                         u"One named search per line: name=search.\nType @name in the search "
                         u"box to use it, for example @Video.")
                    : Tr(u"MSG.CustomActionConfigHelp",
                         u"One custom action per line: name=command line (at most 24).\n%1 is "
                         u"the selected item's full path, %~dp1 its folder; a part in [ ] is "
                         u"left out when nothing is selected.");
            MessageBoxW(Hwnd(), W(help), W(Title()), MB_OK | MB_ICONINFORMATION);
            return true;
        }
        return false;
    }

    INT_PTR OnMessage(UINT msg, WPARAM, LPARAM lp, bool* handled) override {
        if (msg == WM_SIZE) {
            Layout();
            *handled = true;
            return 0;
        }
        // min_size_ is zero until OnInit has run, so a WM_GETMINMAXINFO that arrives during
        // creation keeps the system's limits.
        if (msg == WM_GETMINMAXINFO && min_size_.x > 0) {
            auto* mm = reinterpret_cast<MINMAXINFO*>(lp);
            mm->ptMinTrackSize = min_size_;
            *handled = true;
            return 0;
        }
        *handled = false;
        return 0;
    }

  private:
    std::u16string Title() const {
        return kind_ == ConfigKind::kNamedSearches
                   ? Tr(u"TITLE.NamedSearchesConfig", u"Named Searches Config")
                   : Tr(u"TITLE.CustomActionsConfig", u"Custom Actions Config");
    }
    void Layout() {
        RECT rc;
        GetClientRect(Hwnd(), &rc);
        // MapDialogRect turns 4 by 8 dialog units into pixels, so unit.right is the pixel width of
        // 4 horizontal units and unit.bottom the height of 8 vertical ones; with unit.right at 6,
        // the margin is 6*7/4 = 10 and each button is 75 pixels wide.
        RECT unit = {0, 0, 4, 8};
        MapDialogRect(Hwnd(), &unit);
        const int margin = unit.right * 7 / 4;  // 7 dialog units
        const int bw = unit.right * 50 / 4;
        const int bh = unit.bottom * 14 / 8;
        const int gap = unit.right;
        const int by = rc.bottom - margin - bh;
        // The edit box spans the width between the margins and stops half a margin above the
        // button row.
        MoveWindow(Item(kIdConfigEdit), margin, margin, rc.right - 2 * margin,
                   by - 2 * margin + margin / 2, TRUE);
        MoveWindow(Item(kIdConfigHelp), margin, by, bw, bh, TRUE);
        MoveWindow(Item(IDCANCEL), rc.right - margin - bw, by, bw, bh, TRUE);
        // OK sits to the left of Cancel with a 4-unit gap, while Help stays at the left edge.
        MoveWindow(Item(IDOK), rc.right - margin - 2 * bw - gap, by, bw, bh, TRUE);
    }

    ConfigKind kind_;
    std::u16string text_;
    win::GdiObject font_;
    POINT min_size_ = {0, 0};
};

}  // namespace

std::optional<std::vector<NamedEntry>> RunConfigDialog(HWND owner,
                                                       ConfigKind kind,
                                                       const std::vector<NamedEntry>& entries) {
    // The title is empty and the control texts are English because OnInit replaces them with
    // translated ones; positions are in dialog units, and Layout recalculates them at once.
    win::DialogTemplate tpl(
        u"", 320, 200,
        WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_MODALFRAME | DS_CENTER);
    tpl.Add(u"EDIT", u"", kIdConfigEdit, 7, 7, 306, 162,
            WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | WS_HSCROLL | ES_MULTILINE |
                ES_AUTOVSCROLL | ES_AUTOHSCROLL | ES_WANTRETURN);
    tpl.Add(u"BUTTON", u"&Help", kIdConfigHelp, 7, 179, 50, 14, WS_VISIBLE | WS_TABSTOP);
    tpl.Add(u"BUTTON", u"OK", IDOK, 209, 179, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    tpl.Add(u"BUTTON", u"Cancel", IDCANCEL, 263, 179, 50, 14, WS_VISIBLE | WS_TABSTOP);
    ConfigDialog dialog(kind, ConfigText(entries));
    // Anything other than IDOK, such as Cancel or closing the window, returns nullopt.
    if (dialog.Run(owner, tpl) != IDOK) {
        return std::nullopt;
    }
    return std::move(dialog.entries);
}

}  // namespace kavo::gui
