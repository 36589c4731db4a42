/*
 * The Windows side of the small dialogs: it builds dialog templates in memory, runs them, and
 * shows only what small_dialogs.cpp computes. Statistics and go-to-row are modal. Each public
 * function builds the template, makes the dialog object on the stack and runs it; go-to-row hands
 * the parsed row back through the public row field. The tip of the day is modeless and held in one
 * process-wide unique_ptr. ShowTipOfTheDay creates it once and reuses it, and the window clears
 * that pointer when destroyed, so a later call builds a fresh one. The about box is a message box
 * showing the program icon.
 */
#include "gui/dialogs/small_dialogs_win.h"

#include <memory>

#include "database/record_values.h"
#include "gui/dialogs/small_dialogs.h"
#include "lang/localize_win.h"
#include "lang/ui_text.h"
#include "platform/dialog_template_win.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// The program's icons in kavo.rc.
constexpr int kProgramIcon = 101;
// Icon for the statistics dialog; if it cannot be loaded, the system information icon is used
// instead.
constexpr int kDatabaseIcon = 102;

void Localize(HWND dialog, int dialog_id) {
    // With no current language, the template's English texts stay as they are.
    if (const CMUI* language = CurrentLanguage()) {
        LocalizeDialog(*language, dialog, static_cast<uint16_t>(dialog_id));
    }
}

RECT ChildRect(HWND dialog, int id) {
    RECT r = {};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // Converts the child's screen rectangle to dialog client coordinates; the RECT is passed as
    // its two corner POINTs.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::optional<LocalDateTime> LocalTimeOf(uint32_t packed) {
    // A packed time of 0 means no full-build stamp, so the time text stays empty.
    if (packed == 0) {
        return std::nullopt;
    }
    const uint64_t ft = PackedTimeToFileTime(packed);
    // The 64-bit value splits into the FILETIME's low and high 32-bit halves.
    FILETIME utc = {static_cast<DWORD>(ft & 0xFFFFFFFFu), static_cast<DWORD>(ft >> 32)};
    SYSTEMTIME st = {};
    SYSTEMTIME local = {};
    // A failed conversion also gives no time, rather than a wrong one.
    if (!FileTimeToSystemTime(&utc, &st) ||
        !SystemTimeToTzSpecificLocalTime(nullptr, &st, &local)) {
        return std::nullopt;
    }
    // The SYSTEMTIME WORD fields widen to the int fields.
    return LocalDateTime{local.wYear, local.wMonth,  local.wDay,
                         local.wHour, local.wMinute, local.wSecond};
}

// --- statistics ------------------------------------------------------------------------------

class StatisticsDialog : public win::ModalDialog {
  public:
    explicit StatisticsDialog(StatisticsTexts texts) : texts_(std::move(texts)) {}

  protected:
    bool OnInit() override {
        Localize(Hwnd(), kStatisticsDialogId);
        HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(kDatabaseIcon));
        SendMessageW(Item(kIdStatIcon), STM_SETICON,
                     reinterpret_cast<WPARAM>(icon ? icon : LoadIconW(nullptr, IDI_INFORMATION)),
                     0);
        SetItemText(kIdStatAllItems, texts_.all_items);
        SetItemText(kIdStatFolders, texts_.folders);
        SetItemText(kIdStatFiles, texts_.files);
        SetItemText(kIdStatLastBuild, texts_.last_build);
        // The dialog is centred on owner_ once its texts are set.
        win::CenterOnOwner(Hwnd(), owner_);
        return true;
    }

    // Any command ends the dialog with its id, so both OK and Escape close it.
    bool OnCommand(WORD id, WORD, HWND) override {
        EndDialog(Hwnd(), id);
        return true;
    }

    INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM, bool* handled) override {
        *handled = false;
        if (msg == WM_ERASEBKGND) {
            // The window colour above the button row, the face colour around the button.
            RECT client;
            GetClientRect(Hwnd(), &client);
            const RECT ok = ChildRect(Hwnd(), IDOK);
            RECT upper = client;
            // The face band is as high as the button plus a margin above and below it. Example:
            // client bottom 200 and OK at 170 to 190 give a margin of 10, so upper ends at 160 and
            // the band runs from 160 to 200.
            upper.bottom = ok.top - (client.bottom - ok.bottom);
            HDC dc = reinterpret_cast<HDC>(wp);
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
            FillRect(dc, &upper, GetSysColorBrush(COLOR_WINDOW));
            *handled = true;
            // Returning TRUE reports the background as erased, so nothing repaints over the two
            // fills.
            return TRUE;
        }
        if (msg == WM_CTLCOLORSTATIC) {
            SetBkColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOW));
            SetTextColor(reinterpret_cast<HDC>(wp), GetSysColor(COLOR_WINDOWTEXT));
            *handled = true;
            // Static controls paint on the window colour and return its brush, so labels match the
            // upper area.
            return reinterpret_cast<INT_PTR>(GetSysColorBrush(COLOR_WINDOW));
        }
        return 0;
    }

  private:
    StatisticsTexts texts_;
};

// --- go to row -------------------------------------------------------------------------------

class GoToRowDialog : public win::ModalDialog {
  public:
    // Settings is held by reference, which works because the dialog runs modally inside
    // RunGoToRowDialog while the caller's object lives.
    GoToRowDialog(const Settings& s, uint64_t row_count) : settings_(s), row_count_(row_count) {}
    // Set only on a valid OK; RunGoToRowDialog reads it after Run returns IDOK.
    uint64_t row = 0;

  protected:
    bool OnInit() override {
        Localize(Hwnd(), kGoToRowDialogId);
        std::u16string translated;
        if (const CMUI* language = CurrentLanguage()) {
            // An empty default means an empty result stands for no translation, and the built-in
            // label with its range is used.
            translated = language->TextById(static_cast<uint16_t>(kIdGotoLabel), u"");
        }
        SetItemText(kIdGotoLabel,
                    GoToRowLabel(row_count_, translated.empty() ? nullptr : &translated));
        // A 40-character limit is still longer than UINT64_MAX's 20 digits, so ParseGoToRow's
        // overflow check still matters.
        SendMessageW(Item(kIdGotoEdit), EM_SETLIMITTEXT, 40, 0);
        SetItemText(kIdGotoEdit, GoToRowInitialText(settings_));
        win::CenterOnOwner(Hwnd(), owner_);
        FocusEdit();
        // False, as FocusEdit has already placed the focus.
        return false;
    }

    bool OnCommand(WORD id, WORD, HWND) override {
        // Only OK is handled here; every other command, IDCANCEL included, is left unhandled.
        if (id != IDOK) {
            return false;
        }
        const GoToRowResult r = ParseGoToRow(ItemText(kIdGotoEdit), row_count_);
        // Refused input keeps the dialog open, shows the warning and reselects the text for
        // retyping.
        if (!r.row) {
            MessageBoxW(Hwnd(), W(r.message), L"Kavo", MB_OK | MB_ICONWARNING);
            FocusEdit();
            return true;
        }
        // The row is saved only once it is valid.
        SaveGoToRow(settings_, *r.row);
        row = *r.row;
        EndDialog(Hwnd(), IDOK);
        return true;
    }

  private:
    void FocusEdit() {
        HWND edit = Item(kIdGotoEdit);
        SetFocus(edit);
        // Selecting the whole text means typing replaces it.
        SendMessageW(edit, EM_SETSEL, 0, -1);
    }

    const Settings& settings_;
    uint64_t row_count_;
};

// --- tip of the day --------------------------------------------------------------------------

class TipWindow;
// The one tip window of the process (UI thread only); it frees itself when its window goes.
std::unique_ptr<TipWindow>& TipInstance() {
    // A function-local static that lives until it is reset or the process ends.
    static std::unique_ptr<TipWindow> instance;
    return instance;
}

class TipWindow : public ModelessDialog {
  public:
    TipWindow(const Settings& s, std::vector<std::u16string> tips, ModelessList modeless)
        : settings_(s), tip_(std::move(tips), GetTickCount()), modeless_(std::move(modeless)) {}

    // The side strip and bulb are empty statics whose rectangles OnInit reads as the places Paint
    // draws into.
    static win::DialogTemplate MakeTemplate() {
        win::DialogTemplate t(u"Tip of the Day", 365, 187,
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
        t.Add(u"STATIC", u"", kIdTipSideStrip, 7, 7, 44, 150, 0);
        t.Add(u"STATIC", u"", kIdTipBulb, 14, 16, 26, 32, 0);
        AddCheck(t, u"&Show tips at startup", kIdTipShowAtStartup, 7, 166, 158);
        AddButton(t, u"&Prev Tip", kIdTipPrev, 170, 164, 60);
        AddButton(t, u"&Next Tip", kIdTipNext, 234, 164, 60);
        AddButton(t, u"&Close", kIdTipClose, 298, 164, 60, 14, BS_DEFPUSHBUTTON);
        return t;
    }

    void Show() {
        // A window that is already visible only comes to the front and keeps its position.
        if (!IsWindowVisible(Hwnd())) {
            RECT d;
            RECT o;
            GetWindowRect(Hwnd(), &d);
            // Centred over a visible, non-minimised parent; otherwise CenterOnOwner is called with
            // no owner.
            if (parent_ && IsWindowVisible(parent_) && !IsIconic(parent_) &&
                GetWindowRect(parent_, &o)) {
                const int x = o.left + ((o.right - o.left) - (d.right - d.left)) / 2 - 8;
                const int y = o.top + ((o.bottom - o.top) - (d.bottom - d.top)) / 2 - 16;
                PlaceOnScreen(Hwnd(), x, y);
            } else {
                win::CenterOnOwner(Hwnd(), nullptr);
            }
            ShowWindow(Hwnd(), SW_SHOW);
        }
        SetForegroundWindow(Hwnd());
    }

  protected:
    bool OnInit() override {
        Localize(Hwnd(), kTipDialogId);
        strip_ = ChildRect(Hwnd(), kIdTipSideStrip);
        bulb_ = ChildRect(Hwnd(), kIdTipBulb);
        RECT client;
        GetClientRect(Hwnd(), &client);
        // The area runs from the strip's right edge to a right margin equal to the strip's left
        // margin, with the strip's top and bottom.
        area_ = {strip_.right, strip_.top, client.right - strip_.left, strip_.bottom};

        NONCLIENTMETRICSW ncm = {};
        ncm.cbSize = sizeof ncm;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof ncm, &ncm, 0);
        body_font_.Reset(CreateFontIndirectW(&ncm.lfMessageFont));
        HDC dc = GetDC(Hwnd());
        // 14 points converted to pixels: at 96 dpi, 14*96/72 = 18.67, which MulDiv rounds to 19.
        title_height_ = MulDiv(14, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(Hwnd(), dc);
        LOGFONTW title = ncm.lfMessageFont;
        lstrcpynW(title.lfFaceName, L"Times New Roman", LF_FACESIZE);
        title.lfWeight = FW_BOLD;
        // A negative lfHeight sets the character height in pixels rather than the cell height.
        title.lfHeight = -title_height_;
        title_font_.Reset(CreateFontIndirectW(&title));
        const int h = title_height_;
        // The body starts below the separator that Paint draws at 3*h.
        text_rect_ = {strip_.right + 10, 4 * h - 7, area_.right - 10, strip_.bottom};

        SetChecked(kIdTipShowAtStartup, ShowTipsAtStartupChecked(settings_));
        // Runs after the start-up box is set; a valid request here deletes the settings key.
        tip_.ApplyDefaultIndex(settings_);
        if (modeless_.add) {
            // Paired with the remove call on WM_DESTROY, so the window is listed only while it
            // exists.
            modeless_.add(Hwnd());
        }
        SetFocus(Item(kIdTipClose));
        return false;
    }

    bool OnCommand(WORD id, WORD, HWND) override {
        switch (id) {
            case kIdTipNext:
                tip_.Next();
                // Only the tip area is invalidated and erased; the buttons and strip stay as
                // drawn.
                InvalidateRect(Hwnd(), &area_, TRUE);
                return true;
            case kIdTipPrev:
                tip_.Prev();
                InvalidateRect(Hwnd(), &area_, TRUE);
                return true;
            case kIdTipClose:
            case IDCANCEL:
                // Close destroys rather than hides the window, so the start-up box is saved on
                // WM_DESTROY and the next ShowTipOfTheDay builds a new window.
                DestroyWindow(Hwnd());
                return true;
            default:
                return false;
        }
    }

    INT_PTR OnMessage(UINT msg, WPARAM, LPARAM, bool* handled) override {
        *handled = false;
        if (msg == WM_PAINT) {
            Paint();
            *handled = true;
        } else if (msg == WM_CLOSE) {
            DestroyWindow(Hwnd());
            *handled = true;
        } else if (msg == WM_DESTROY) {
            // Saved on every path that ends the window, whether Close, Escape or the caption's
            // close.
            SaveShowTipsAtStartup(settings_, Checked(kIdTipShowAtStartup));
            if (modeless_.remove) {
                modeless_.remove(Hwnd());
            }
        }
        return 0;
    }

    void OnDestroyed() override {
        TipInstance().reset();  // frees this object; nothing of it is touched afterwards
    }

  private:
    void Paint() {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(Hwnd(), &ps);
        // A sunken edge drawn 2 pixels outside the strip and the text area.
        RECT edge = {strip_.left - 2, area_.top - 2, area_.right + 2, area_.bottom + 2};
        DrawEdge(dc, &edge, EDGE_SUNKEN, BF_RECT);
        RECT text_area = {strip_.right, area_.top, area_.right, area_.bottom};
        FillRect(dc, &text_area, GetSysColorBrush(COLOR_WINDOW));
        FillRect(dc, &strip_, GetSysColorBrush(COLOR_BTNSHADOW));
        const int h = title_height_;
        // A one-pixel separator at three title heights from the top, between the title and the
        // body.
        RECT line = {strip_.right, 3 * h, area_.right, 3 * h + 1};
        FillRect(dc, &line, GetSysColorBrush(COLOR_BTNSHADOW));
        DrawIconEx(dc, bulb_.left, bulb_.top, LoadIconW(nullptr, IDI_INFORMATION), 32, 32, 0,
                   nullptr, DI_NORMAL);
        SetBkMode(dc, TRANSPARENT);
        HGDIOBJ old = SelectObject(dc, title_font_.Get());
        // News titles are red; others use the window text colour.
        SetTextColor(dc, tip_.IsNews() ? RGB(255, 0, 0) : GetSysColor(COLOR_WINDOWTEXT));
        const std::u16string title = tip_.Title();
        TextOutW(dc, strip_.right + 10, h + 6, W(title), static_cast<int>(title.size()));
        SelectObject(dc, body_font_.Get());
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const std::u16string text = tip_.Text();
        RECT r = text_rect_;
        // DT_NOPREFIX shows '&' in tips as itself instead of underlining the next character.
        DrawTextW(dc, W(text), static_cast<int>(text.size()), &r, DT_WORDBREAK | DT_NOPREFIX);
        // The original font is selected back before EndPaint.
        SelectObject(dc, old);
        EndPaint(Hwnd(), &ps);
    }

    // Held by value, a copy made by the constructor, because the modeless window outlives the call
    // that created it.
    Settings settings_;
    TipOfTheDay tip_;
    ModelessList modeless_;
    win::GdiObject body_font_;
    win::GdiObject title_font_;
    // Replaced in OnInit by the measured title height.
    int title_height_ = 19;
    RECT strip_ = {};
    RECT bulb_ = {};
    RECT area_ = {};
    RECT text_rect_ = {};
};

}  // namespace

void ShowStatisticsDialog(HWND owner, uint64_t records, uint64_t folders, uint32_t database_time) {
    win::DialogTemplate tpl(u"Database Statistics", 244, 122,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    tpl.Add(u"STATIC", u"", kIdStatIcon, 12, 12, 21, 20, WS_VISIBLE | SS_ICON);
    AddLabel(tpl, u"All Items Count", kIdStatAllItemsLabel, 44, 14, 110);
    AddLabel(tpl, u"Folder Count", kIdStatFoldersLabel, 44, 30, 110);
    AddLabel(tpl, u"File Count", kIdStatFilesLabel, 44, 46, 110);
    AddLabel(tpl, u"Last Full Build time", kIdStatLastBuildLabel, 44, 62, 110);
    AddLabel(tpl, u"", kIdStatAllItems, 158, 14, 80, 10, SS_NOPREFIX);
    AddLabel(tpl, u"", kIdStatFolders, 158, 30, 80, 10, SS_NOPREFIX);
    AddLabel(tpl, u"", kIdStatFiles, 158, 46, 80, 10, SS_NOPREFIX);
    AddLabel(tpl, u"", kIdStatLastBuild, 158, 62, 80, 10, SS_NOPREFIX);
    AddButton(tpl, u"OK", IDOK, 187, 101, 50, 14, BS_DEFPUSHBUTTON);
    // A database time of 0 leaves the last-build text empty.
    StatisticsDialog dialog(MakeStatisticsTexts(records, folders, LocalTimeOf(database_time)));
    dialog.Run(owner, tpl);
}

std::optional<uint64_t> RunGoToRowDialog(HWND owner, const Settings& s, uint64_t row_count) {
    win::DialogTemplate tpl(u"Go To Row", 280, 52,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    AddLabel(tpl, u"Enter Row Number(1 - %d):", kIdGotoLabel, 7, 9, 190, 10, SS_NOPREFIX);
    AddEdit(tpl, kIdGotoEdit, 200, 7, 73, 12);
    AddButton(tpl, u"OK", IDOK, 169, 31, 50, 14, BS_DEFPUSHBUTTON);
    AddButton(tpl, u"Cancel", IDCANCEL, 223, 31, 50, 14);
    GoToRowDialog dialog(s, row_count);
    // Cancel or closing the window gives no row.
    if (dialog.Run(owner, tpl) != IDOK) {
        return std::nullopt;
    }
    return dialog.row;
}

HWND ShowTipOfTheDay(HWND owner,
                     const Settings& s,
                     std::vector<std::u16string> language_tips,
                     const ModelessList& modeless) {
    std::unique_ptr<TipWindow>& tip = TipInstance();
    // An existing window is reused as it is; the new language tips, settings and list passed in
    // are not applied to it.
    if (!tip) {
        auto made = std::make_unique<TipWindow>(s, std::move(language_tips), modeless);
        win::DialogTemplate tpl = TipWindow::MakeTemplate();
        // On failure, made frees the object and the instance stays empty.
        if (!made->Create(owner, tpl)) {
            return nullptr;
        }
        // Stored only after creation succeeds, so the instance never holds a window-less object.
        tip = std::move(made);
    }
    tip->Show();
    return tip->Hwnd();
}

void ShowAboutDialog(HWND owner) {
    const std::u16string title = AboutTitle();
    const std::u16string text = AboutText();
    MSGBOXPARAMSW p = {};
    p.cbSize = sizeof p;
    p.hwndOwner = owner;
    p.hInstance = GetModuleHandleW(nullptr);
    p.lpszText = W(text);
    p.lpszCaption = W(title);
    // MB_USERICON makes the box load lpszIcon from hInstance, so it shows the program's own icon.
    p.dwStyle = MB_OK | MB_USERICON;
    p.lpszIcon = MAKEINTRESOURCEW(kProgramIcon);
    MessageBoxIndirectW(&p);
}

}  // namespace kavo::gui
