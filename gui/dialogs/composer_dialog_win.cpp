/*
 * Runs the query composer: a modeless dialog built from an in-memory template and held in one
 * process-wide unique_ptr. Each change of a field turns the controls into query text with
 * ComposeQuery and sends it to the owner as UM_SET_SEARCH_TEXT. At init and on each activation,
 * the owner's search text goes back into the controls through ReadBackQuery. The updating_ flag
 * keeps that filling from sending a query back. On WM_DESTROY the window stores its position and
 * leaves the modeless list, then OnDestroyed frees the object, so the next ShowQueryComposer
 * builds a fresh one.
 */
#include "gui/dialogs/composer_dialog_win.h"

#include <commctrl.h>

#include <memory>
#include <optional>
#include <vector>

#include "base/format.h"
#include "base/text.h"
#include "gui/dialogs/composer_model.h"
#include "gui/window/gui_messages.h"
#include "gui/window/pointer_message_win.h"
#include "lang/localize_win.h"
#include "lang/ui_text.h"
#include "platform/dialog_template_win.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// The edit controls whose EN_CHANGE counts as a change; OnCommand's default branch looks the id up
// here, so a new edit field must be listed or its typing composes nothing.
constexpr int kTextFields[] = {kIdComposeRoot,     kIdComposePath, kIdComposeBegins,
                               kIdComposeContains, kIdComposeEnds, kIdComposeMinSize,
                               kIdComposeMaxSize,  kIdComposeMisc};

// "%d,%d" of UIState/QueryComposerPos; nullopt unless two numbers.
std::optional<POINT> ParsePosition(std::u16string_view value) {
    // "120,80" gives two parts and {120, 80}; "120" or "1,2,3" gives a part count other than two
    // and nullopt, so the caller centres the window instead.
    const std::vector<std::u16string> parts = Split(value, u',');
    if (parts.size() != 2) {
        return std::nullopt;
    }
    const std::optional<int64_t> x = ParseInt64(TrimSpaces(parts[0]));
    const std::optional<int64_t> y = ParseInt64(TrimSpaces(parts[1]));
    // kFar is 1 << 20 = 1048576; a stored value outside ±kFar is refused rather than cast to LONG,
    // and the window is then centred over its owner.
    constexpr int64_t kFar = 1 << 20;
    if (!x || !y || *x < -kFar || *x > kFar || *y < -kFar || *y > kFar) {
        return std::nullopt;
    }
    return POINT{static_cast<LONG>(*x), static_cast<LONG>(*y)};
}

class ComposerWindow;
// The one composer of the process (UI thread only); it frees itself when its window goes.
std::unique_ptr<ComposerWindow>& ComposerInstance() {
    // Function-local static, so it is made on first use and lives for the process; being a
    // unique_ptr, resetting it destroys the window object.
    static std::unique_ptr<ComposerWindow> instance;
    return instance;
}

class ComposerWindow : public ModelessDialog {
  public:
    ComposerWindow(const Settings& s,
                   std::function<std::u16string()> search_text,
                   ModelessList modeless)
        : settings_(s), search_text_(std::move(search_text)), modeless_(std::move(modeless)) {}

    // Sizes are dialog units: labels sit at x 7, 100 wide, and fields at x 110, 183 wide, with
    // rows 16 apart. WS_GROUP on the label after each radio row closes that radio group, so arrow
    // keys stay within Files/Folders/Both and Online/Offline/Unspecified.
    static win::DialogTemplate MakeTemplate() {
        win::DialogTemplate t(u"Query composer", 300, 212,
                              WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME);
        const short lx = 7;
        const short lw = 100;
        const short fx = 110;
        const short fw = 183;
        AddLabel(t, u"&Root Directory", kIdComposeRootLabel, lx, 9, lw, 10, WS_GROUP);
        AddEdit(t, kIdComposeRoot, fx, 7, fw);
        AddLabel(t, u"&Path contains", kIdComposePathLabel, lx, 25, lw);
        AddEdit(t, kIdComposePath, fx, 23, fw);
        AddLabel(t, u"File name &begins with", kIdComposeBeginsLabel, lx, 41, lw);
        AddEdit(t, kIdComposeBegins, fx, 39, fw);
        AddLabel(t, u"File name &contains", kIdComposeContainsLabel, lx, 57, lw);
        AddEdit(t, kIdComposeContains, fx, 55, fw);
        AddLabel(t, u"File name &ends with", kIdComposeEndsLabel, lx, 73, lw);
        AddEdit(t, kIdComposeEnds, fx, 71, fw);
        AddLabel(t, u"Search for", kIdComposeSearchForLabel, lx, 89, lw);
        AddRadio(t, u"&Files", kIdComposeFiles, fx, 89, 58, /*first_of_group=*/true);
        AddRadio(t, u"Fol&ders", kIdComposeFolders, fx + 62, 89, 58, false);
        AddRadio(t, u"B&oth", kIdComposeBoth, fx + 124, 89, 58, false);
        AddLabel(t, u"Mi&n file size", kIdComposeMinSizeLabel, lx, 105, lw, 10, WS_GROUP);
        AddEdit(t, kIdComposeMinSize, fx, 103, 70);
        AddCombo(t, kIdComposeMinUnit, fx + 74, 102, 109);
        AddLabel(t, u"Ma&x file size", kIdComposeMaxSizeLabel, lx, 121, lw);
        AddEdit(t, kIdComposeMaxSize, fx, 119, 70);
        AddCombo(t, kIdComposeMaxUnit, fx + 74, 118, 109);
        AddLabel(t, u"Modified date", kIdComposeDateLabel, lx, 137, lw);
        // DTS_SHOWNONE gives the picker a check box, so a bound can be left unset (GDT_NONE). The
        // class needs ICC_DATE_CLASSES, which ShowQueryComposer registers before Create.
        t.Add(u"SysDateTimePick32", u"", kIdComposeDateFrom, fx, 135, 86, 13,
              WS_VISIBLE | WS_TABSTOP | DTS_SHOWNONE | DTS_SHORTDATEFORMAT);
        AddLabel(t, u"-", -1, fx + 89, 137, 6);
        t.Add(u"SysDateTimePick32", u"", kIdComposeDateTo, fx + 97, 135, 86, 13,
              WS_VISIBLE | WS_TABSTOP | DTS_SHOWNONE | DTS_SHORTDATEFORMAT);
        AddLabel(t, u"Drive status", kIdComposeDriveLabel, lx, 154, lw);
        AddRadio(t, u"Online", kIdComposeOnline, fx, 154, 58, /*first_of_group=*/true);
        AddRadio(t, u"Offline", kIdComposeOffline, fx + 62, 154, 58, false);
        AddRadio(t, u"Unspecified", kIdComposeUnspecified, fx + 124, 154, 60, false);
        AddLabel(t, u"M&isc conditions", kIdComposeMiscLabel, lx, 171, lw, 10, WS_GROUP);
        AddEdit(t, kIdComposeMisc, fx, 169, fw);
        AddButton(t, u"&Close", kIdComposeClose, 243, 191, 50, 14);
        return t;
    }

    // Placement is only applied while the window is hidden, so bringing up a composer that is
    // already visible never moves it; it is just brought to the foreground.
    void Show() {
        if (!IsWindowVisible(Hwnd())) {
            const std::optional<POINT> at =
                ParsePosition(settings_.Get(settings::kQueryComposerPos));
            if (at) {
                PlaceOnScreen(Hwnd(), at->x, at->y);
            } else {
                win::CenterOnOwner(Hwnd(), parent_);
            }
            ShowWindow(Hwnd(), SW_SHOW);
        }
        SetForegroundWindow(Hwnd());
    }

  protected:
    bool OnInit() override {
        if (const CMUI* language = CurrentLanguage()) {
            // Localization runs first, so the texts the language file sets are in place before the
            // fields are filled.
            LocalizeDialog(*language, Hwnd(), static_cast<uint16_t>(kComposerDialogId));
        }
        for (const int id : {kIdComposeDateFrom, kIdComposeDateTo}) {
            // The picker displays year-month-day whatever the locale; the value read back is still
            // the eight-digit text of FormatComposerDate.
            SendMessageW(Item(id), DTM_SETFORMATW, 0, reinterpret_cast<LPARAM>(L"yyyy-MM-dd"));
        }
        // Guarded like ReadBack, so filling the unit lists cannot call Changed and overwrite the
        // main window's search text before the fields are read.
        updating_ = true;
        FillCombo(kIdComposeMinUnit, MinimumUnitItems());
        FillCombo(kIdComposeMaxUnit, MaximumUnitItems());
        updating_ = false;
        ReadBack();
        if (modeless_.add) {
            modeless_.add(Hwnd());
        }
        SetFocus(Item(kIdComposeContains));
        return false;
    }

    // Every notification from the composer's own controls is reported handled; only CBN_SELCHANGE,
    // BN_CLICKED and EN_CHANGE count as changes. Ids not listed fall through to false.
    bool OnCommand(WORD id, WORD code, HWND) override {
        switch (id) {
            case kIdComposeClose:
            case IDCANCEL:
                DestroyWindow(Hwnd());
                return true;
            case kIdComposeMinUnit:
            case kIdComposeMaxUnit:
                if (code == CBN_SELCHANGE) {
                    Changed();
                }
                return true;
            case kIdComposeFiles:
            case kIdComposeFolders:
            case kIdComposeBoth:
            case kIdComposeOnline:
            case kIdComposeOffline:
            case kIdComposeUnspecified:
                if (code == BN_CLICKED) {
                    Changed();
                }
                return true;
            default:
                for (const int field : kTextFields) {
                    if (id == field) {
                        if (code == EN_CHANGE) {
                            Changed();
                        }
                        return true;
                    }
                }
                return false;
        }
    }

    INT_PTR OnMessage(UINT msg, WPARAM wp, LPARAM lp, bool* handled) override {
        *handled = false;
        switch (msg) {
            case WM_NOTIFY: {
                const auto* nm = reinterpret_cast<const NMHDR*>(lp);
                // Only the two date pickers' DTN_DATETIMECHANGE is taken; other WM_NOTIFY traffic
                // stays unhandled for the default processing.
                if ((nm->idFrom == kIdComposeDateFrom || nm->idFrom == kIdComposeDateTo) &&
                    nm->code == DTN_DATETIMECHANGE) {
                    Changed();
                    *handled = true;
                }
                break;
            }
            case WM_ACTIVATE:
                if (LOWORD(wp) != WA_INACTIVE) {
                    // After the activation is done, so that the search box's text is final.
                    PostMessageW(Hwnd(), UM_RESTORE_FOCUS, 0, 0);
                }
                break;
            case UM_RESTORE_FOCUS:
                ReadBack();
                *handled = true;
                break;
            case WM_CLOSE:
                DestroyWindow(Hwnd());
                *handled = true;
                break;
            case WM_DESTROY: {
                // Stores the window's screen top-left as "%d,%d", the form ParsePosition reads at
                // the next creation. handled stays false so default destruction goes on.
                RECT r;
                if (GetWindowRect(Hwnd(), &r)) {
                    settings_.Set(
                        settings::kQueryComposerPos,
                        Format(u"%d,%d", static_cast<int>(r.left), static_cast<int>(r.top)));
                }
                if (modeless_.remove) {
                    modeless_.remove(Hwnd());
                }
                break;
            }
            default:
                break;
        }
        return 0;
    }

    void OnDestroyed() override {
        // This must be the last step that touches the object; OnDestroyed is the point after which
        // members are no longer used.
        ComposerInstance().reset();  // frees this object; nothing of it is touched afterwards
    }

  private:
    void FillCombo(int id, const std::vector<std::u16string>& items) {
        HWND combo = Item(id);
        SendMessageW(combo, CB_RESETCONTENT, 0, 0);
        for (const std::u16string& item : items) {
            SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
        }
    }

    // The index follows the order of MinimumUnitItems and MaximumUnitItems (0 is "Same as below"
    // or "Bytes", then KB, MB, GB); CB_ERR, meaning no selection, maps to kUnitNone.
    int Selection(int id) const {
        const LRESULT sel = SendMessageW(Item(id), CB_GETCURSEL, 0, 0);
        return sel == CB_ERR ? kUnitNone : static_cast<int>(sel);
    }

    // An unchecked picker returns GDT_NONE and gives empty text, which ComposeDate treats as no
    // bound on that side.
    std::u16string DateText(int id) const {
        SYSTEMTIME st = {};
        if (SendMessageW(Item(id), DTM_GETSYSTEMTIME, 0, reinterpret_cast<LPARAM>(&st)) !=
            GDT_VALID) {
            return {};
        }
        return FormatComposerDate({st.wYear, st.wMonth, st.wDay});
    }

    // Empty or malformed text fails ParseComposerDate and clears the picker to "none" rather than
    // leaving an old date in it.
    void SetDate(int id, const std::u16string& text) {
        SYSTEMTIME st = {};
        if (const std::optional<ComposerDate> d = ParseComposerDate(text)) {
            st.wYear = static_cast<WORD>(d->year);
            st.wMonth = static_cast<WORD>(d->month);
            st.wDay = static_cast<WORD>(d->day);
            SendMessageW(Item(id), DTM_SETSYSTEMTIME, GDT_VALID, reinterpret_cast<LPARAM>(&st));
        } else {
            SendMessageW(Item(id), DTM_SETSYSTEMTIME, GDT_NONE, 0);
        }
    }

    // In each radio group the last choice is the fallback: with neither of the first two buttons
    // checked, the field reads kBoth or kUnspecified.
    ComposerFields Fields() const {
        ComposerFields f;
        f.root = ItemText(kIdComposeRoot);
        f.path_contains = ItemText(kIdComposePath);
        f.name_begins = ItemText(kIdComposeBegins);
        f.name_contains = ItemText(kIdComposeContains);
        f.name_ends = ItemText(kIdComposeEnds);
        f.search_for = Checked(kIdComposeFiles)     ? SearchFor::kFiles
                       : Checked(kIdComposeFolders) ? SearchFor::kFolders
                                                    : SearchFor::kBoth;
        f.min_size = ItemText(kIdComposeMinSize);
        f.min_unit = Selection(kIdComposeMinUnit);
        f.max_size = ItemText(kIdComposeMaxSize);
        f.max_unit = Selection(kIdComposeMaxUnit);
        f.date_from = DateText(kIdComposeDateFrom);
        f.date_to = DateText(kIdComposeDateTo);
        f.drive_status = Checked(kIdComposeOnline)    ? DriveStatus::kOnline
                         : Checked(kIdComposeOffline) ? DriveStatus::kOffline
                                                      : DriveStatus::kUnspecified;
        f.misc = ItemText(kIdComposeMisc);
        return f;
    }

    void Fill(const ComposerFields& f) {
        SetItemText(kIdComposeRoot, f.root);
        SetItemText(kIdComposePath, f.path_contains);
        SetItemText(kIdComposeBegins, f.name_begins);
        SetItemText(kIdComposeContains, f.name_contains);
        SetItemText(kIdComposeEnds, f.name_ends);
        // CheckRadioButton checks one id and clears the rest of the id range, which relies on 1076
        // to 1078 and 1131 to 1133 being contiguous.
        CheckRadioButton(Hwnd(), kIdComposeFiles, kIdComposeBoth,
                         f.search_for == SearchFor::kFiles     ? kIdComposeFiles
                         : f.search_for == SearchFor::kFolders ? kIdComposeFolders
                                                               : kIdComposeBoth);
        SetItemText(kIdComposeMinSize, f.min_size);
        SendMessageW(Item(kIdComposeMinUnit), CB_SETCURSEL, static_cast<WPARAM>(f.min_unit), 0);
        SetItemText(kIdComposeMaxSize, f.max_size);
        SendMessageW(Item(kIdComposeMaxUnit), CB_SETCURSEL, static_cast<WPARAM>(f.max_unit), 0);
        SetDate(kIdComposeDateFrom, f.date_from);
        SetDate(kIdComposeDateTo, f.date_to);
        CheckRadioButton(Hwnd(), kIdComposeOnline, kIdComposeUnspecified,
                         f.drive_status == DriveStatus::kOnline    ? kIdComposeOnline
                         : f.drive_status == DriveStatus::kOffline ? kIdComposeOffline
                                                                   : kIdComposeUnspecified);
        SetItemText(kIdComposeMisc, f.misc);
    }

    // The fields from the main window's search text; filling them composes nothing.
    void ReadBack() {
        // Without a search_text callback the fields are read from empty text, which clears them.
        const ComposerFields f = ReadBackQuery(search_text_ ? search_text_() : std::u16string());
        // shown_ is false until the first fill, so the first read always fills the controls, even
        // when they already hold the same values.
        if (shown_ && f == Fields()) {
            return;  // nothing changed: the caret and selection stay where they are
        }
        // Fill fires EN_CHANGE and BN_CLICKED; without the flag each would compose a query and
        // send it back mid-fill, from half-updated fields.
        updating_ = true;
        Fill(f);
        updating_ = false;
        shown_ = true;
    }

    void Changed() {
        // No parent means nowhere to send the query, so the change is dropped.
        if (updating_ || !parent_) {
            return;
        }
        // The whole query is recomposed from every control on each change, not just the field that
        // changed.
        const std::u16string query = ComposeQuery(Fields());
        SendPointerMessage(parent_, UM_SET_SEARCH_TEXT, 0, query.c_str());
    }

    Settings settings_;
    std::function<std::u16string()> search_text_;
    ModelessList modeless_;
    // Set only around programmatic filling; Changed checks it.
    bool updating_ = false;
    // Becomes true after the first Fill and stays so while the window lives.
    bool shown_ = false;
};

}  // namespace

// A later call reuses the live window: the Settings, search_text and modeless given then are not
// used, and the window keeps the ones from its creation.
HWND ShowQueryComposer(HWND owner,
                       const Settings& s,
                       std::function<std::u16string()> search_text,
                       const ModelessList& modeless) {
    std::unique_ptr<ComposerWindow>& composer = ComposerInstance();
    if (!composer) {
        INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_DATE_CLASSES};
        InitCommonControlsEx(&icc);
        auto made = std::make_unique<ComposerWindow>(s, std::move(search_text), modeless);
        win::DialogTemplate tpl = ComposerWindow::MakeTemplate();
        // On failure `made` is freed here and the instance stays empty, so the next call tries to
        // create the window again.
        if (!made->Create(owner, tpl)) {
            return nullptr;
        }
        // The instance is stored only after Create succeeds, so ComposerInstance never holds a
        // window object without a window.
        composer = std::move(made);
    }
    composer->Show();
    return composer->Hwnd();
}

}  // namespace kavo::gui
