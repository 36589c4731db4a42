/*
 * Builds and runs the modal Options dialog: a tab control with five child pages, each a dialog
 * made from an in-memory template and created only when its tab is first shown. Every page shares
 * one OptionsModel loaded from the settings. Fill moves model values into a page's controls when
 * the page is created, and Read moves them back; some pages also Read on a click so that they can
 * enable or disable dependent controls from the model. On OK each created page is read, the model
 * is validated, and only a valid model is saved, with the result returned through
 * RunOptionsDialog. A thread keyboard hook switches tabs on Ctrl+Tab and Ctrl+Page Up/Down.
 */
#include "gui/dialogs/options_dialog_win.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>
#include <uxtheme.h>
#include <windowsx.h>

#include <array>
#include <memory>

#include "gui/commands/global_hotkey.h"
#include "gui/dialogs/modeless_dialog_win.h"
#include "lang/localize_win.h"
#include "lang/ui_text.h"
#include "platform/dialog_template_win.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "scan/volume_inventory.h"

namespace kavo::gui {

using win::W;

namespace {

// The page area inside the tab control, in dialog units (the pages are sized to the tab's
// display area when shown; the templates only need to be at least as large).
constexpr short kPageWidth = 280;
constexpr short kPageHeight = 210;
// Page-internal: the volume check state after a change, posted to the Volumes page.
constexpr UINT kVolumeListChanged = 0x4FE7;
// Page-internal: 1065 lost the focus; checked once the focus has settled.
constexpr UINT kCheckInterval = WM_APP + 0x31;
// The subclass id passed to SetWindowSubclass; RemoveWindowSubclass in ListProc must use the same
// id to undo it.
constexpr UINT_PTR kVolumeListSubclass = 1;

// Lets UniqueHandle destroy each drive icon from SHGetFileInfoW with DestroyIcon when icons_ is
// cleared or the page is destroyed; a null icon counts as no handle.
struct IconTraits {
    using Type = HICON;
    static Type Invalid() { return nullptr; }
    static void Close(Type h) { ::DestroyIcon(h); }
};
using Icon = win::UniqueHandle<IconTraits>;

// Without a current language the template's English texts stay as built.
void Localize(HWND dialog, int dialog_id) {
    if (const CMUI* language = CurrentLanguage()) {
        LocalizeDialog(*language, dialog, static_cast<uint16_t>(dialog_id));
    }
}

// Clears the box first, so filling it again does not append duplicates; a selected index outside
// the items leaves the box with no selection, since CB_SETCURSEL then clears the selection.
void FillCombo(HWND combo, const std::vector<std::u16string>& items, int selected) {
    SendMessageW(combo, CB_RESETCONTENT, 0, 0);
    for (const std::u16string& item : items) {
        SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(W(item)));
    }
    SendMessageW(combo, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}

// DS_CONTROL lets the parent dialog treat the page's controls as its own for Tab navigation; there
// is no WS_VISIBLE, so a page stays hidden until ShowTab places and shows it.
win::DialogTemplate PageTemplate() {
    return win::DialogTemplate(u"", kPageWidth, kPageHeight, WS_CHILD | DS_CONTROL);
}

// --- pages -----------------------------------------------------------------------------------

class OptionsPageWindow : public ModelessDialog {
  public:
    // The model is owned by OptionsDialog and declared before its pages, so it outlives every page
    // that refers to it.
    explicit OptionsPageWindow(OptionsModel& model) : model_(model) {}
    // The page's dialog number (its translation key).
    virtual int DialogNumber() const = 0;
    // Builds the page's template.
    virtual win::DialogTemplate MakeTemplate() const = 0;
    // The controls into the model.
    virtual void Read() = 0;
    // Called before the dialog ends, so that focus checks still queued or raised during teardown
    // do nothing.
    void SetClosing() { closing_ = true; }

  protected:
    // Returns false so the system does not move the focus into the page; ShowTab gives it to the
    // tab control instead.
    bool OnInit() override {
        EnableThemeDialogTexture(Hwnd(), ETDT_ENABLETAB);
        Localize(Hwnd(), DialogNumber());
        Fill();
        return false;
    }
    // The model into the controls.
    virtual void Fill() = 0;

    OptionsModel& model_;
    // Guards the interval warning: once set, EN_KILLFOCUS on the interval edit posts no check and
    // CheckInterval returns at once.
    bool closing_ = false;
};

class GeneralPageWindow : public OptionsPageWindow {
  public:
    using OptionsPageWindow::OptionsPageWindow;
    int DialogNumber() const override { return 110; }
    win::DialogTemplate MakeTemplate() const override {
        win::DialogTemplate t = PageTemplate();
        AddLabel(t, u"&Language:", kIdOptLanguageLabel, 8, 8, 264);
        AddCombo(t, kIdOptLanguage, 8, 20, 180, 150);
        // A lone star beside the combo marks the language as a change that needs a restart; id -1
        // keeps it out of translation by id.
        AddLabel(t, u"*", -1, 192, 22, 10);
        AddCheck(t, u"&Ribbon UI  *", kIdOptRibbon, 8, 42, 264);
        AddCheck(t, u"&Show system tray icon", kIdOptTray, 8, 56, 264);
        AddCheck(t, u"Don't show main window on start", kIdOptStartMinimized, 20, 70, 252);
        AddCheck(t, u"Don't show notification on minimize", kIdOptNoMinimizeNotification, 20, 84,
                 252);
        AddCheck(t, u"&Close main window by Esc key", kIdOptCloseByEsc, 8, 98, 264);
        AddCheck(t, u"Allow &multiple instances", kIdOptMultiInstance, 8, 112, 264);
        AddCheck(t, u"Show build completion notification", kIdOptBuiltNotification, 8, 126, 264);
        AddLabel(t, u"Global &hotkey to show Kavo from anywhere:", kIdOptGlobalHotkeyLabel, 8, 146,
                 264);
        // The hotkey control class is registered by InitCommonControlsEx with ICC_HOTKEY_CLASS in
        // RunOptionsDialog before the dialog is created.
        t.Add(u"msctls_hotkey32", u"", kIdOptGlobalHotkey, 8, 158, 140, 13,
              WS_VISIBLE | WS_TABSTOP | WS_BORDER);
        AddLabel(t, u"* Takes effect after you restart Kavo", kIdOptRestartNote, 8, 192, 264);
        return t;
    }
    void Read() override {
        GeneralPage& p = model_.general;
        // With no selection the combo yields CB_ERR, and the model keeps its language instead of
        // storing that value.
        const LRESULT sel = SendMessageW(Item(kIdOptLanguage), CB_GETCURSEL, 0, 0);
        if (sel != CB_ERR) {
            p.language = static_cast<int>(sel);
        }
        p.ribbon_ui = Checked(kIdOptRibbon);
        p.close_to_tray = Checked(kIdOptTray);
        p.start_minimized = Checked(kIdOptStartMinimized);
        p.no_minimize_notification = Checked(kIdOptNoMinimizeNotification);
        p.close_by_esc = Checked(kIdOptCloseByEsc);
        p.multi_instance = Checked(kIdOptMultiInstance);
        p.show_built_notification = Checked(kIdOptBuiltNotification);
        // Keys the user did not touch keep the stored text, even one the control cannot show.
        const auto keys =
            static_cast<uint16_t>(SendMessageW(Item(kIdOptGlobalHotkey), HKM_GETHOTKEY, 0, 0));
        // shown_hotkey_ holds the value Fill put into the control; when the control holds
        // something else, a value HotkeyOfControlValue rejects stores an empty hotkey text.
        if (keys != shown_hotkey_) {
            const std::optional<Hotkey> key = HotkeyOfControlValue(keys);
            p.global_hotkey = key ? FormatHotkey(*key) : std::u16string();
        }
    }

  protected:
    void Fill() override {
        const GeneralPage& p = model_.general;
        FillCombo(Item(kIdOptLanguage), LanguageListItems(model_.Inputs().language_files),
                  p.language);
        SetChecked(kIdOptRibbon, p.ribbon_ui);
        // The ribbon box keeps its stored check state but is greyed when the inputs say it is
        // unavailable; Read still copies its state back.
        EnableWindow(Item(kIdOptRibbon), model_.Inputs().ribbon_available);
        SetChecked(kIdOptTray, p.close_to_tray);
        SetChecked(kIdOptStartMinimized, p.start_minimized);
        SetChecked(kIdOptNoMinimizeNotification, p.no_minimize_notification);
        SetChecked(kIdOptCloseByEsc, p.close_by_esc);
        SetChecked(kIdOptMultiInstance, p.multi_instance);
        SetChecked(kIdOptBuiltNotification, p.show_built_notification);
        HWND hotkey = Item(kIdOptGlobalHotkey);
        // A key alone or with Shift alone would be taken from everyone's typing: Ctrl+Alt.
        SendMessageW(hotkey, HKM_SETRULES, HKCOMB_NONE | HKCOMB_S,
                     MAKELPARAM(HOTKEYF_CONTROL | HOTKEYF_ALT, 0));
        // The same packed value goes to the control and to shown_hotkey_, so Read can tell whether
        // the user changed the key.
        shown_hotkey_ = HotkeyControlValue(ParseHotkey(p.global_hotkey));
        SendMessageW(hotkey, HKM_SETHOTKEY, shown_hotkey_, 0);
        Enable();
    }
    bool OnCommand(WORD id, WORD code, HWND) override {
        // The whole page is read first because Enable decides from model_.general, not from the
        // controls.
        if (id == kIdOptTray && code == BN_CLICKED) {
            Read();
            Enable();
            return true;
        }
        return false;
    }

  private:
    uint16_t shown_hotkey_ = 0;

    // Start minimized and the minimize notification apply only with the tray icon, so both follow
    // TrayOptionsEnabled.
    void Enable() {
        const bool tray = TrayOptionsEnabled(model_.general);
        EnableWindow(Item(kIdOptStartMinimized), tray);
        EnableWindow(Item(kIdOptNoMinimizeNotification), tray);
    }
};

class ResultListPageWindow : public OptionsPageWindow {
  public:
    using OptionsPageWindow::OptionsPageWindow;
    int DialogNumber() const override { return 122; }
    win::DialogTemplate MakeTemplate() const override {
        win::DialogTemplate t = PageTemplate();
        AddCheck(t, u"&Explorer style result list  *", kIdOptExplorerList, 8, 6, 264);
        AddCheck(t, u"Show &folder size", kIdOptFolderSize, 8, 20, 264);
        AddCheck(t, u"Display &human readable file size", kIdOptHumanSize, 8, 34, 264);
        AddCheck(t, u"Show &all items for empty search", kIdOptAllForEmpty, 8, 48, 264);
        AddCheck(t, u"&Large thumbnails", kIdOptLargeThumbnails, 8, 62, 264);
        AddCheck(t, u"&Auto stretch columns on window resize", kIdOptAutoStretch, 8, 76, 264);
        AddCheck(t, u"Avoid &waking up sleeping hard disks", kIdOptAvoidWaking, 8, 90, 264);
        AddGroup(t, u"File infomation tooltip", kIdOptInfoTipGroup, 8, 104, 264, 40);
        AddCheck(t, u"Only appears while holding down the Ctrl key", kIdOptInfoTipCtrl, 16, 116,
                 250);
        AddCheck(t, u"Detailed file infomation", kIdOptDetailedInfoTip, 16, 129, 250);
        AddLabel(t, u"Global &Filter", kIdOptGlobalFilterLabel, 8, 148, 264);
        AddEdit(t, kIdOptGlobalFilter, 8, 159, 264, 30,
                ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL);
        AddLabel(t, u"* Takes effect after you restart Kavo", kIdOptRestartNote, 8, 194, 264);
        return t;
    }
    void Read() override {
        ResultListPage& p = model_.result_list;
        p.explorer_style_list = Checked(kIdOptExplorerList);
        p.show_folder_size = Checked(kIdOptFolderSize);
        p.human_readable_size = Checked(kIdOptHumanSize);
        p.show_all_items_for_empty_search = Checked(kIdOptAllForEmpty);
        p.large_thumbnails = Checked(kIdOptLargeThumbnails);
        p.auto_stretch_columns = Checked(kIdOptAutoStretch);
        p.avoid_waking_up_hdds = Checked(kIdOptAvoidWaking);
        p.info_tip_on_ctrl_down = Checked(kIdOptInfoTipCtrl);
        p.detailed_info_tip = Checked(kIdOptDetailedInfoTip);
        p.global_filter = ItemText(kIdOptGlobalFilter);
    }

  protected:
    void Fill() override {
        const ResultListPage& p = model_.result_list;
        SetChecked(kIdOptExplorerList, p.explorer_style_list);
        // Like the ribbon box on the General page, this box shows its stored state but is greyed
        // when the feature is unavailable.
        EnableWindow(Item(kIdOptExplorerList), model_.Inputs().explorer_list_available);
        SetChecked(kIdOptFolderSize, p.show_folder_size);
        SetChecked(kIdOptHumanSize, p.human_readable_size);
        SetChecked(kIdOptAllForEmpty, p.show_all_items_for_empty_search);
        SetChecked(kIdOptLargeThumbnails, p.large_thumbnails);
        SetChecked(kIdOptAutoStretch, p.auto_stretch_columns);
        SetChecked(kIdOptAvoidWaking, p.avoid_waking_up_hdds);
        SetChecked(kIdOptInfoTipCtrl, p.info_tip_on_ctrl_down);
        SetChecked(kIdOptDetailedInfoTip, p.detailed_info_tip);
        // Raises the edit's text limit above its default so that a long filter loads and edits
        // whole; the same is done for the exclusion names.
        SendMessageW(Item(kIdOptGlobalFilter), EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        SetItemText(kIdOptGlobalFilter, p.global_filter);
    }
};

class DatabasePageWindow : public OptionsPageWindow {
  public:
    using OptionsPageWindow::OptionsPageWindow;
    int DialogNumber() const override { return 111; }
    win::DialogTemplate MakeTemplate() const override {
        win::DialogTemplate t = PageTemplate();
        AddGroup(t, u"Building", kIdOptBuildingGroup, 8, 2, 264, 60);
        AddCheck(t, u"&Build in background", kIdOptBuildInBackground, 16, 14, 248);
        AddCheck(t, u"Build on &startup", kIdOptBuildOnStartup, 16, 28, 112);
        AddCheck(t, u"Follow changes &live", kIdOptLiveUpdates, 132, 28, 136);
        AddCheck(t, u"Build every", kIdOptAutoBuild, 16, 44, 108);
        AddEdit(t, kIdOptBuildEveryValue, 128, 42, 44);
        AddCombo(t, kIdOptBuildEveryUnit, 176, 41, 88, 60);
        AddGroup(t, u"Exclusion", kIdOptExclusionGroup, 8, 66, 264, 88);
        AddCheck(t, u"Exclude hidden files and folders", kIdOptExcludeHidden, 16, 78, 248);
        AddCheck(t, u"Exclude by name", kIdOptExcludeByName, 16, 92, 248);
        AddEdit(t, kIdOptExcludeNames, 16, 105, 248, 44,
                ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN | WS_VSCROLL);
        // The link's text comes from LocationLinkText and changes once editing starts; the edit
        // below stays disabled until then.
        t.Add(u"SysLink", LocationLinkText(/*editing=*/false), kIdOptLocationLink, 8, 160, 264, 10,
              WS_VISIBLE | WS_TABSTOP);
        AddEdit(t, kIdOptLocation, 8, 172, 264, 12, ES_AUTOHSCROLL | WS_DISABLED);
        // Created without WS_VISIBLE, so the browse button stays hidden until StartEditingLocation
        // shows it.
        t.Add(u"BUTTON", u"\u2026", kIdOptLocationBrowse, 252, 172, 20, 12, WS_TABSTOP);
        AddLabel(t, u"* Takes effect after you restart Kavo", kIdOptRestartNote, 8, 194, 264);
        return t;
    }
    void Read() override {
        DatabasePage& p = model_.database;
        p.build_in_background = Checked(kIdOptBuildInBackground);
        p.build_on_startup = Checked(kIdOptBuildOnStartup);
        p.live_updates = Checked(kIdOptLiveUpdates);
        p.auto_build = Checked(kIdOptAutoBuild);
        p.build_every_value = ItemText(kIdOptBuildEveryValue);
        const LRESULT unit = SendMessageW(Item(kIdOptBuildEveryUnit), CB_GETCURSEL, 0, 0);
        if (unit != CB_ERR) {
            p.build_every_unit = static_cast<int>(unit);
        }
        p.exclude_hidden = Checked(kIdOptExcludeHidden);
        p.exclude_by_name = Checked(kIdOptExcludeByName);
        p.exclude_names = ItemText(kIdOptExcludeNames);
        // The location is taken from the edit only after editing started, so an untouched location
        // is never rewritten from the control.
        if (p.location_editing) {
            p.location = ItemText(kIdOptLocation);
        }
    }

  protected:
    void Fill() override {
        const DatabasePage& p = model_.database;
        SetChecked(kIdOptBuildInBackground, p.build_in_background);
        SetChecked(kIdOptBuildOnStartup, p.build_on_startup);
        SetChecked(kIdOptLiveUpdates, p.live_updates);
        SetChecked(kIdOptAutoBuild, p.auto_build);
        // Caps the interval text at 32 characters; ValidateInterval judges its content.
        SendMessageW(Item(kIdOptBuildEveryValue), EM_SETLIMITTEXT, 32, 0);
        SetItemText(kIdOptBuildEveryValue, p.build_every_value);
        FillCombo(Item(kIdOptBuildEveryUnit), BuildEveryUnitItems(), p.build_every_unit);
        SetChecked(kIdOptExcludeHidden, p.exclude_hidden);
        SetChecked(kIdOptExcludeByName, p.exclude_by_name);
        SendMessageW(Item(kIdOptExcludeNames), EM_SETLIMITTEXT, 0x7FFFFFFE, 0);
        SetItemText(kIdOptExcludeNames, p.exclude_names);
        SendMessageW(Item(kIdOptLocation), EM_SETLIMITTEXT, MAX_PATH, 0);
        SetItemText(kIdOptLocation, p.location);
        Enable();
    }

    bool OnCommand(WORD id, WORD code, HWND) override {
        switch (id) {
            // Both boxes change which controls are enabled; any notification from these ids counts
            // as handled, but only a click reads the page again.
            case kIdOptExcludeByName:
            case kIdOptAutoBuild:
                if (code == BN_CLICKED) {
                    Read();
                    Enable();
                }
                return true;
            case kIdOptBuildEveryValue:
                // Posted rather than checked here, so CheckInterval sees where the focus ended up,
                // for example on Cancel; nothing is posted once closing.
                if (code == EN_KILLFOCUS && !closing_) {
                    PostMessageW(Hwnd(), kCheckInterval, 0, 0);
                }
                return true;
            case kIdOptLocationBrowse:
                if (code == BN_CLICKED) {
                    Browse();
                }
                return true;
            default:
                return false;
        }
    }

    INT_PTR OnMessage(UINT msg, WPARAM, LPARAM lp, bool* handled) override {
        *handled = false;
        if (msg == WM_NOTIFY) {
            const auto* nm = reinterpret_cast<const NMHDR*>(lp);
            // NM_CLICK comes from the mouse and NM_RETURN from Enter on the focused link; both
            // start editing.
            if (nm->idFrom == kIdOptLocationLink &&
                (nm->code == NM_CLICK || nm->code == NM_RETURN)) {
                StartEditingLocation();
                *handled = true;
            }
        } else if (msg == kCheckInterval) {
            CheckInterval();
            *handled = true;
        }
        return 0;
    }

  private:
    void Enable() {
        const DatabasePage& p = model_.database;
        EnableWindow(Item(kIdOptExcludeNames), ExcludeNamesEnabled(p));
        // The value edit and its unit list share one condition, so they are always enabled or
        // disabled together.
        EnableWindow(Item(kIdOptBuildEveryValue), BuildEveryEnabled(p));
        EnableWindow(Item(kIdOptBuildEveryUnit), BuildEveryEnabled(p));
    }

    // The warning only while the user stays in the dialog: not when the focus went to
    // Cancel, to another window, or the dialog is closing.
    void CheckInterval() {
        // The page is a child of the options dialog, so GetParent gives the dialog that owns the
        // warning and is compared with the foreground window.
        HWND dialog = GetParent(Hwnd());
        HWND focus = GetFocus();
        // GetFocus is null when the focus went to a window of another thread, which also
        // suppresses the warning.
        if (closing_ || !focus || focus == GetDlgItem(dialog, IDCANCEL) ||
            GetForegroundWindow() != dialog) {
            return;
        }
        // Only the interval text is copied into the model here; a message back from
        // ValidateInterval is shown as a warning and the focus stays where it went.
        model_.database.build_every_value = ItemText(kIdOptBuildEveryValue);
        if (const std::optional<std::u16string> message = model_.ValidateInterval()) {
            MessageBoxW(dialog, W(*message), L"Kavo", MB_OK | MB_ICONWARNING);
        }
    }

    // A one-way switch: the link text changes, the edit is narrowed to end two dialog units left
    // of the browse button, the button is shown, and the caret goes to the end of the text.
    void StartEditingLocation() {
        if (model_.database.location_editing) {
            return;
        }
        model_.database.location_editing = true;
        SetItemText(kIdOptLocationLink, LocationLinkText(/*editing=*/true));
        HWND edit = Item(kIdOptLocation);
        HWND browse = Item(kIdOptLocationBrowse);
        RECT e;
        RECT b;
        GetWindowRect(edit, &e);
        GetWindowRect(browse, &b);
        // Both rectangles are mapped from screen to page coordinates; a RECT is two POINTs, hence
        // the count of 2.
        MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&e), 2);
        MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&b), 2);
        // MapDialogRect turns 2 dialog units into pixels for the page's font: with a horizontal
        // base unit of 8 pixels, 2 units become 2 × 8 / 4 = 4 pixels.
        RECT gap = {0, 0, 2, 0};
        MapDialogRect(Hwnd(), &gap);
        // The new width is browse.left − gap − edit.left: with the edit at 12, the button at 378
        // and a 4-pixel gap, the edit becomes 362 pixels wide and keeps its height.
        SetWindowPos(edit, nullptr, 0, 0, b.left - gap.right - e.left, e.bottom - e.top,
                     SWP_NOMOVE | SWP_NOZORDER);
        ShowWindow(browse, SW_SHOW);
        EnableWindow(edit, TRUE);
        SetFocus(edit);
        const int length = GetWindowTextLengthW(edit);
        // Both ends of the selection at the text length put the caret after the last character
        // with nothing selected.
        SendMessageW(edit, EM_SETSEL, static_cast<WPARAM>(length), length);
    }

    // On BFFM_INITIALIZED, selects the folder whose path string is in data (TRUE means a path, not
    // a PIDL); null data leaves the dialog's default folder.
    static int CALLBACK BrowseStartsAt(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
        if (msg == BFFM_INITIALIZED && data) {
            SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
        }
        return 0;
    }

    void Browse() {
        const std::u16string title = Tr(u"TITLE.BrowseForDbLocation", u"Browse for DB location...");
        const std::u16string start = ItemText(kIdOptLocation);
        BROWSEINFOW bi = {};
        bi.hwndOwner = GetParent(Hwnd());
        bi.lpszTitle = W(title);
        // BIF_RETURNONLYFSDIRS allows only file-system folders, so the chosen item has a path for
        // SHGetPathFromIDListW.
        bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
        bi.lpfn = &BrowseStartsAt;
        bi.lParam = reinterpret_cast<LPARAM>(W(start));
        PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
        if (!pidl) {
            return;
        }
        // The buffer holds MAX_PATH characters plus the terminator; the PIDL is freed whether or
        // not a path was found, and the string is trimmed at the first null.
        std::wstring path(MAX_PATH + 1, L'\0');
        const BOOL ok = SHGetPathFromIDListW(pidl, path.data());
        CoTaskMemFree(pidl);
        if (ok) {
            path.resize(wcslen(path.c_str()));
            // The browse button is visible only after StartEditingLocation, so location_editing is
            // already set and Read will take this text.
            SetItemText(kIdOptLocation, std::u16string(win::U(path.c_str(), path.size())));
        }
    }
};

class VolumesPageWindow : public OptionsPageWindow {
  public:
    using OptionsPageWindow::OptionsPageWindow;
    int DialogNumber() const override { return 112; }
    win::DialogTemplate MakeTemplate() const override {
        win::DialogTemplate t = PageTemplate();
        AddLabel(t, u"Volumes to be included for Build All", kIdOptVolumesLabel, 8, 6, 264);
        // Owner-drawn fixed rows: every row is drawn by Draw from the model, and LBS_NOTIFY makes
        // the list report clicks.
        t.Add(u"LISTBOX", u"", kIdOptVolumeList, 8, 18, 264, 162,
              WS_VISIBLE | WS_TABSTOP | WS_BORDER | WS_VSCROLL | LBS_OWNERDRAWFIXED | LBS_NOTIFY |
                  LBS_NOINTEGRALHEIGHT);
        // A manual three-state box: a click does not change its state by itself; UpdateCheckAll
        // sets it from the items after each change.
        AddCheck(t, u"Check &all", kIdOptCheckAll, 8, 186, 140, BS_3STATE);
        t.Add(u"SysLink", u"<a>Reset defaults</a>", kIdOptResetVolumes, 152, 186, 120, 10,
              WS_VISIBLE | WS_TABSTOP | LWS_RIGHT);
        return t;
    }
    // The check states live in the model as they change.
    void Read() override {}

  protected:
    void Fill() override {
        HWND list = Item(kIdOptVolumeList);
        // The page pointer rides as the subclass data; ListProc removes the subclass itself on
        // WM_NCDESTROY.
        SetWindowSubclass(list, &ListProc, kVolumeListSubclass, reinterpret_cast<DWORD_PTR>(this));
        // The list asked its row height before this page could answer WM_MEASUREITEM.
        HDC dc = GetDC(Hwnd());
        const int dpi = GetDeviceCaps(dc, LOGPIXELSY);
        ReleaseDC(Hwnd(), dc);
        // 24 pixels at 96 dpi, scaled to the screen: at 144 dpi MulDiv(24, 144, 96) gives 36.
        SendMessageW(list, LB_SETITEMHEIGHT, 0, MulDiv(24, dpi, 96));
        // Icons and rows are added in step, so row i and icons_[i] both belong to model item i;
        // rows carry no text because Draw reads the model.
        icons_.clear();
        for (const VolumeItem& item : model_.volumes.items) {
            const std::u16string root = std::u16string(1, item.letter) + u":\\";
            SHFILEINFOW info = {};
            // info starts zeroed, so a failed call leaves hIcon null and Draw skips the icon for
            // that row.
            SHGetFileInfoW(W(root), 0, &info, sizeof info, SHGFI_ICON | SHGFI_SMALLICON);
            icons_.emplace_back(info.hIcon);
            SendMessageW(list, LB_ADDSTRING, 0, 0);
        }
        UpdateCheckAll();
    }

    bool OnCommand(WORD id, WORD code, HWND) override {
        if (id == kIdOptCheckAll && code == BN_CLICKED) {
            // ClickCheckAll changes the items in the model; Changed repaints them and queues the
            // Check all update.
            ClickCheckAll(model_.volumes.items);
            Changed();
            return true;
        }
        return false;
    }

    INT_PTR OnMessage(UINT msg, WPARAM, LPARAM lp, bool* handled) override {
        *handled = true;
        switch (msg) {
            case WM_DRAWITEM: {
                const auto* di = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
                if (di->CtlID != kIdOptVolumeList) {
                    break;
                }
                Draw(*di);
                // ModelessDialog::Proc stores this TRUE in DWLP_MSGRESULT, telling the list the
                // row was drawn.
                return TRUE;
            }
            case WM_NOTIFY: {
                const auto* nm = reinterpret_cast<const NMHDR*>(lp);
                if (nm->idFrom == kIdOptResetVolumes &&
                    (nm->code == NM_CLICK || nm->code == NM_RETURN)) {
                    ResetVolumeDefaults(model_.volumes.items);
                    Changed();
                    return 0;
                }
                break;
            }
            // Arrives after the click or key that changed the items has been processed, and sets
            // the three-state box from the new check states.
            case kVolumeListChanged:
                UpdateCheckAll();
                return 0;
            default:
                break;
        }
        *handled = false;
        return 0;
    }

  private:
    // The check box's square at the left of a row, in pixels of the list.
    static RECT CheckRect(const RECT& row) {
        // The square is at most 16 pixels, 4 pixels inside the row, and centred vertically: a
        // 36-pixel row gives side min(28, 16) = 16 and a top 10 pixels below the row's top.
        const int side = std::min<int>(row.bottom - row.top - 8, 16);
        const int top = row.top + (row.bottom - row.top - side) / 2;
        return RECT{row.left + 4, top, row.left + 4 + side, top + side};
    }

    void Toggle(int index) {
        // A negative index, such as LB_ERR from LB_GETCURSEL with no selection, is ignored;
        // Changed runs only when ToggleVolume reports true.
        if (index >= 0 && ToggleVolume(model_.volumes.items, static_cast<size_t>(index))) {
            Changed();
        }
    }

    // Repaints every row and posts the change, so Check all is updated after the current message
    // finishes.
    void Changed() {
        InvalidateRect(Item(kIdOptVolumeList), nullptr, TRUE);
        PostMessageW(Hwnd(), kVolumeListChanged, 0, 0);
    }

    void UpdateCheckAll() {
        const CheckAllState state = CheckAllStateOf(model_.volumes.items);
        // Mixed item states show the box as indeterminate.
        CheckDlgButton(Hwnd(), kIdOptCheckAll,
                       state == CheckAllState::kChecked     ? BST_CHECKED
                       : state == CheckAllState::kUnchecked ? BST_UNCHECKED
                                                            : BST_INDETERMINATE);
    }

    static LRESULT CALLBACK
    ListProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR, DWORD_PTR data) {
        auto* self = reinterpret_cast<VolumesPageWindow*>(data);
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK) {
            // LB_ITEMFROMPOINT gives the row in the low word and a nonzero high word when the
            // point lies outside the list's client area.
            const LRESULT hit = SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, lp);
            const int index = LOWORD(hit);
            if (HIWORD(hit) == 0) {
                RECT row;
                SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(index),
                             reinterpret_cast<LPARAM>(&row));
                const RECT box = CheckRect(row);
                const POINT at = {GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
                // A single click toggles only inside the check square, a double click anywhere on
                // the row; either way the message still goes on to DefSubclassProc, so the
                // selection moves too.
                if (msg == WM_LBUTTONDBLCLK || PtInRect(&box, at)) {
                    self->Toggle(index);
                }
            }
        } else if (msg == WM_KEYDOWN && wp == VK_SPACE) {
            // Space toggles the selected row and is swallowed, so the list box does not act on the
            // key itself.
            self->Toggle(static_cast<int>(SendMessageW(hwnd, LB_GETCURSEL, 0, 0)));
            return 0;
        } else if (msg == WM_CHAR && wp == L' ') {
            // The WM_CHAR that follows the space is swallowed too, so the list does not also treat
            // it as typed text.
            return 0;
        } else if (msg == WM_NCDESTROY) {
            // Removed on the window's last message; the call below still passes WM_NCDESTROY on to
            // the default procedure.
            RemoveWindowSubclass(hwnd, &ListProc, kVolumeListSubclass);
        }
        return DefSubclassProc(hwnd, msg, wp, lp);
    }

    void Draw(const DRAWITEMSTRUCT& di) {
        // itemID is −1 when the list is empty and only the focus is drawn; rows beyond the model's
        // items are skipped as well.
        if (di.itemID == static_cast<UINT>(-1) || di.itemID >= model_.volumes.items.size()) {
            return;
        }
        const VolumeItem& item = model_.volumes.items[di.itemID];
        HDC dc = di.hDC;
        const bool selected = (di.itemState & ODS_SELECTED) != 0;
        FillRect(dc, &di.rcItem, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        const RECT box = CheckRect(di.rcItem);
        RECT frame = box;
        // A copy is passed because DrawFrameControl takes a non-const RECT; a disabled item gets
        // the inactive look.
        DrawFrameControl(dc, &frame, DFC_BUTTON,
                         DFCS_BUTTONCHECK | DFCS_FLAT | (item.checked ? DFCS_CHECKED : 0) |
                             (item.enabled ? 0 : DFCS_INACTIVE));
        // Layout from left to right: check square, 6 pixels, small icon, 6 pixels, name; the size
        // text sits right-aligned 6 pixels from the row's end.
        int x = box.right + 6;
        const int height = di.rcItem.bottom - di.rcItem.top;
        const int icon = GetSystemMetrics(SM_CXSMICON);
        if (di.itemID < icons_.size() && icons_[di.itemID]) {
            DrawIconEx(dc, x, di.rcItem.top + (height - icon) / 2, icons_[di.itemID].Get(), icon,
                       icon, 0, nullptr, DI_NORMAL);
        }
        x += icon + 6;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, GetSysColor(!item.enabled ? COLOR_GRAYTEXT
                                     : selected    ? COLOR_HIGHLIGHTTEXT
                                                   : COLOR_WINDOWTEXT));
        RECT size_rect = di.rcItem;
        size_rect.right -= 6;
        DrawTextW(dc, W(item.size_text), -1, &size_rect,
                  DT_RIGHT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SIZE size_extent = {};
        GetTextExtentPoint32W(dc, W(item.size_text), static_cast<int>(item.size_text.size()),
                              &size_extent);
        RECT text_rect = di.rcItem;
        text_rect.left = x;
        // The name ends 8 pixels before the size text, and DT_END_ELLIPSIS shortens a long name:
        // with the row ending at 300 and a size text 60 pixels wide, the size starts at 234 and
        // the name ends at 226.
        text_rect.right = size_rect.right - size_extent.cx - 8;
        DrawTextW(dc, W(item.display_text), -1, &text_rect,
                  DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
        if (di.itemState & ODS_FOCUS) {
            DrawFocusRect(dc, &di.rcItem);
        }
    }

    std::vector<Icon> icons_;
};

class MiscPageWindow : public OptionsPageWindow {
  public:
    // actions_ is a reference to the caller's OptionsActions, which RunOptionsDialog takes by
    // reference and which outlives the dialog it runs.
    MiscPageWindow(OptionsModel& model, const OptionsActions& actions)
        : OptionsPageWindow(model), actions_(actions) {}
    int DialogNumber() const override { return 120; }
    win::DialogTemplate MakeTemplate() const override {
        win::DialogTemplate t = PageTemplate();
        AddGroup(t, u"Privacy", kIdOptPrivacyGroup, 8, 2, 264, 56);
        AddCheck(t, u"Remember recent &searches", kIdOptRememberSearches, 16, 14, 248);
        AddCheck(t, u"Remember recent &opened files", kIdOptRememberOpened, 16, 28, 248);
        AddCheck(t, u"Remember recent search &locations", kIdOptRememberLocations, 16, 42, 248);
        AddButton(t, u"Config named searches", kIdOptNamedSearches, 8, 68, 220);
        AddButton(t, u"Config custom actions", kIdOptCustomActions, 8, 88, 220);
        AddButton(t, u"Config Keyboard shortcuts", kIdOptShortcuts, 8, 108, 220);
        return t;
    }
    void Read() override {
        MiscPage& p = model_.misc;
        p.remember_recent_searches = Checked(kIdOptRememberSearches);
        p.remember_recent_opened = Checked(kIdOptRememberOpened);
        p.remember_recent_locations = Checked(kIdOptRememberLocations);
    }

  protected:
    void Fill() override {
        const MiscPage& p = model_.misc;
        SetChecked(kIdOptRememberSearches, p.remember_recent_searches);
        SetChecked(kIdOptRememberOpened, p.remember_recent_opened);
        SetChecked(kIdOptRememberLocations, p.remember_recent_locations);
        // A button whose action is empty is disabled, so OnCommand never calls an empty function
        // from a click.
        EnableWindow(Item(kIdOptNamedSearches), static_cast<bool>(actions_.config_named_searches));
        EnableWindow(Item(kIdOptCustomActions), static_cast<bool>(actions_.config_custom_actions));
        EnableWindow(Item(kIdOptShortcuts), static_cast<bool>(actions_.config_shortcuts));
    }
    bool OnCommand(WORD id, WORD code, HWND) override {
        if (code != BN_CLICKED) {
            return false;
        }
        // Maps the clicked button to its action; other ids and empty actions are left unhandled.
        const std::function<void(HWND)>* action =
            id == kIdOptNamedSearches   ? &actions_.config_named_searches
            : id == kIdOptCustomActions ? &actions_.config_custom_actions
            : id == kIdOptShortcuts     ? &actions_.config_shortcuts
                                        : nullptr;
        if (action && *action) {
            (*action)(Hwnd());
            return true;
        }
        return false;
    }

  private:
    const OptionsActions& actions_;
};

// --- the dialog ------------------------------------------------------------------------------

class OptionsDialog;
// The dialog whose keyboard hook runs on this thread (one modal options dialog at a time).
thread_local OptionsDialog* t_hooked_dialog = nullptr;

class OptionsDialog : public win::ModalDialog {
  public:
    // The model is loaded before the pages are made; no page window exists until ShowTab creates
    // it.
    OptionsDialog(const Settings& s, OptionsInputs inputs, const OptionsActions& actions)
        : settings_(s) {
        model_.Load(s, std::move(inputs));
        pages_[0] = std::make_unique<GeneralPageWindow>(model_);
        pages_[1] = std::make_unique<ResultListPageWindow>(model_);
        pages_[2] = std::make_unique<DatabasePageWindow>(model_);
        pages_[3] = std::make_unique<VolumesPageWindow>(model_);
        pages_[4] = std::make_unique<MiscPageWindow>(model_, actions);
    }
    // Filled by OnOk from model_.Save just before the dialog ends with IDOK.
    OptionsResult result;

  protected:
    bool OnInit() override {
        Localize(Hwnd(), kOptionsDialogId);
        // A keyboard hook on this thread only; t_hooked_dialog lets the static KeyboardHook find
        // this dialog.
        hook_ = SetWindowsHookExW(WH_KEYBOARD, &KeyboardHook, nullptr, GetCurrentThreadId());
        t_hooked_dialog = this;
        // Centred over the owner only when the owner is visible and not minimized; otherwise
        // DS_CENTER in the template decides.
        if (owner_ && IsWindowVisible(owner_) && !IsIconic(owner_)) {
            win::CenterOnOwner(Hwnd(), owner_);
        }
        HWND tab = Item(kOptionsTabControlId);
        const std::span<const OptionsTab> tabs = OptionsTabs();
        for (size_t i = 0; i < tabs.size(); ++i) {
            const std::u16string text =
                TrById(static_cast<uint16_t>(tabs[i].dialog_id), tabs[i].text);
            TCITEMW item = {};
            item.mask = TCIF_TEXT;
            // TCITEMW's pszText is non-const, hence the cast.
            item.pszText = const_cast<wchar_t*>(W(text));
            SendMessageW(tab, TCM_INSERTITEMW, i, reinterpret_cast<LPARAM>(&item));
        }
        ShowTab(0);
        // False because ShowTab has already put the focus on the tab control.
        return false;
    }

    bool OnCommand(WORD id, WORD, HWND) override {
        if (id == IDOK) {
            OnOk();
            return true;
        }
        if (id == IDCANCEL) {
            // Pages are marked closing before EndDialog, so the interval edit losing the focus to
            // Cancel raises no warning.
            SetClosing();
            EndDialog(Hwnd(), IDCANCEL);
            return true;
        }
        return false;
    }

    INT_PTR OnMessage(UINT msg, WPARAM, LPARAM lp, bool* handled) override {
        *handled = false;
        switch (msg) {
            case WM_NOTIFY: {
                const auto* nm = reinterpret_cast<const NMHDR*>(lp);
                if (nm->idFrom == static_cast<UINT_PTR>(kOptionsTabControlId) &&
                    nm->code == TCN_SELCHANGE) {
                    ShowTab(static_cast<int>(
                        SendMessageW(Item(kOptionsTabControlId), TCM_GETCURSEL, 0, 0)));
                    *handled = true;
                }
                break;
            }
            case WM_CLOSE:
                // Marks closing and leaves WM_CLOSE unhandled, so the dialog manager turns it into
                // IDCANCEL.
                SetClosing();
                break;
            case WM_DESTROY:
                // The hook is removed when the window is destroyed, and t_hooked_dialog is cleared
                // only when it still points at this dialog.
                if (hook_) {
                    UnhookWindowsHookEx(hook_);
                    hook_ = nullptr;
                }
                if (t_hooked_dialog == this) {
                    t_hooked_dialog = nullptr;
                }
                break;
            default:
                break;
        }
        return 0;
    }

  private:
    void SetClosing() {
        for (auto& page : pages_) {
            page->SetClosing();
        }
    }

    void ShowTab(int index) {
        // An out-of-range index, such as −1 from TCM_GETCURSEL, is ignored; a page that cannot be
        // created leaves the tab selected with no page shown.
        if (index < 0 || index >= kOptionsPageCount) {
            return;
        }
        HWND tab = Item(kOptionsTabControlId);
        SendMessageW(tab, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
        OptionsPageWindow& page = *pages_[static_cast<size_t>(index)];
        if (!page.Hwnd()) {
            win::DialogTemplate tpl = page.MakeTemplate();
            if (!page.Create(Hwnd(), tpl)) {
                return;
            }
            // MarkShown tells the model this page now exists; it runs only on the first creation.
            model_.MarkShown(static_cast<OptionsPage>(index));
        }
        RECT area;
        GetWindowRect(tab, &area);
        MapWindowPoints(nullptr, Hwnd(), reinterpret_cast<POINT*>(&area), 2);
        // FALSE turns the tab control's window rectangle into its display area, where the page is
        // placed and sized.
        SendMessageW(tab, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
        // Right after the tab control in z-order, so that Tab moves from the tabs into the page.
        SetWindowPos(page.Hwnd(), tab, area.left, area.top, area.right - area.left,
                     area.bottom - area.top, SWP_SHOWWINDOW);
        // The previous page is hidden after the new one is shown; choosing the tab already shown
        // keeps that page visible.
        if (current_ >= 0 && current_ != index) {
            ShowWindow(pages_[static_cast<size_t>(current_)]->Hwnd(), SW_HIDE);
        }
        current_ = index;
        SetFocus(tab);
    }

    void OnOk() {
        // Pages never shown are not read; their model values stay as Load left them.
        for (auto& page : pages_) {
            if (page->Hwnd()) {
                page->Read();
            }
        }
        // On a problem the dialog stays open: the offending page is shown, and its control is
        // focused with its whole text selected (EM_SETSEL 0, −1).
        if (const std::optional<OptionsProblem> problem = model_.Validate()) {
            MessageBoxW(Hwnd(), W(problem->message), L"Kavo", MB_OK | MB_ICONWARNING);
            ShowTab(static_cast<int>(problem->page));
            if (HWND control =
                    pages_[static_cast<size_t>(problem->page)]->Item(problem->control_id)) {
                SetFocus(control);
                SendMessageW(control, EM_SETSEL, 0, -1);
            }
            return;
        }
        SetClosing();
        // Saving happens only after validation passes; the returned result tells the caller which
        // changes to apply.
        result = model_.Save(settings_);
        EndDialog(Hwnd(), IDOK);
    }

    static LRESULT CALLBACK KeyboardHook(int code, WPARAM wp, LPARAM lp) {
        OptionsDialog* self = t_hooked_dialog;
        // Bit 31 of lParam is the transition state: 0 for a key press, 1 for a release.
        const bool key_down = (static_cast<DWORD_PTR>(lp) & 0x80000000u) == 0;
        // Acts only for this dialog in the foreground with Ctrl held down; GetKeyState is negative
        // while a key is down.
        if (code == HC_ACTION && self && key_down && GetForegroundWindow() == self->Hwnd() &&
            GetKeyState(VK_CONTROL) < 0 && (wp == VK_TAB || wp == VK_NEXT || wp == VK_PRIOR)) {
            const TabKey key = wp == VK_TAB    ? TabKey::kTab
                               : wp == VK_NEXT ? TabKey::kPageDown
                                               : TabKey::kPageUp;
            self->ShowTab(
                NextTabIndex(self->current_, kOptionsPageCount, key, GetKeyState(VK_SHIFT) < 0));
            // Returning 1 swallows the key, so Ctrl+Tab does not also move the focus between
            // controls.
            return 1;
        }
        return CallNextHookEx(nullptr, code, wp, lp);
    }

    const Settings& settings_;
    OptionsModel model_;
    // Declared after model_, so the pages are destroyed before the model they refer to.
    std::array<std::unique_ptr<OptionsPageWindow>, kOptionsPageCount> pages_;
    // −1 until the first ShowTab, so no page is hidden on the first call.
    int current_ = -1;
    HHOOK hook_ = nullptr;
};

}  // namespace

bool RunOptionsDialog(HWND owner,
                      const Settings& s,
                      OptionsInputs inputs,
                      const OptionsActions& actions,
                      OptionsResult* result) {
    // Registers the tab, SysLink and hotkey classes that the dialog and its page templates name.
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_TAB_CLASSES | ICC_LINK_CLASS | ICC_HOTKEY_CLASS};
    InitCommonControlsEx(&icc);
    win::DialogTemplate tpl(u"Kavo Options", 300, 270,
                            WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_CENTER);
    tpl.Add(u"SysTabControl32", u"", kOptionsTabControlId, 7, 7, 286, 236,
            WS_VISIBLE | WS_TABSTOP | WS_CLIPSIBLINGS);
    tpl.Add(u"BUTTON", u"OK", IDOK, 189, 249, 50, 14, WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON);
    tpl.Add(u"BUTTON", u"Cancel", IDCANCEL, 243, 249, 50, 14, WS_VISIBLE | WS_TABSTOP);
    // The dialog lives on this stack frame; its result is moved out only when it ended with IDOK.
    OptionsDialog dialog(s, std::move(inputs), actions);
    if (dialog.Run(owner, tpl) != IDOK) {
        return false;
    }
    if (result) {
        *result = std::move(dialog.result);
    }
    return true;
}

std::vector<DriveInfo> QueryOptionsDrives() {
    std::vector<DriveInfo> drives;
    // Bit i of the mask stands for drive letter 'A' + i.
    const DWORD mask = GetLogicalDrives();
    for (int i = 0; i < 26; ++i) {
        if (!(mask & (1u << i))) {
            continue;
        }
        DriveInfo d;
        d.letter = static_cast<char16_t>(u'A' + i);
        const std::u16string root = std::u16string(1, d.letter) + u":\\";
        d.type = GetDriveTypeW(W(root));
        // Keeps removable, fixed, remote and CD-ROM drives (DRIVE_REMOVABLE to DRIVE_CDROM);
        // unknown types, missing roots and RAM disks are skipped.
        if (d.type < DRIVE_REMOVABLE || d.type > DRIVE_CDROM) {
            continue;
        }
        d.display_name = scan::DriveDisplayName(d.letter);
        // No "insert a disk" box for an empty drive.
        const UINT old_mode = SetErrorMode(SEM_FAILCRITICALERRORS);
        wchar_t label[MAX_PATH + 1] = {};
        wchar_t file_system[MAX_PATH + 1] = {};
        if (GetVolumeInformationW(W(root), label, MAX_PATH + 1, nullptr, nullptr, nullptr,
                                  file_system, MAX_PATH + 1)) {
            d.file_system = win::U(file_system);
        }
        // has_marker is true when a file or folder named _kavoignore exists at the drive's root.
        d.has_marker = GetFileAttributesW(W(root + u"_kavoignore")) != INVALID_FILE_ATTRIBUTES;
        ULARGE_INTEGER total = {};
        ULARGE_INTEGER total_free = {};
        // When the call fails, total_bytes and free_bytes keep their defaults.
        if (GetDiskFreeSpaceExW(W(root), nullptr, &total, &total_free)) {
            d.total_bytes = total.QuadPart;
            d.free_bytes = total_free.QuadPart;
        }
        // The old error mode is restored before the next drive, so only these queries run without
        // the critical-error box.
        SetErrorMode(old_mode);
        drives.push_back(std::move(d));
    }
    return drives;
}

}  // namespace kavo::gui
