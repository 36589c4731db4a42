// The database commands of the main window besides building: Clean (all drives or one),
// the Clean menu, loading another database location, Show Ignored Folders, Digestor.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <array>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "database/clean.h"
#include "gui/commands/menus_win.h"
#include "gui/dialogs/small_dialogs.h"
#include "gui/window/gui_app_win.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "lang/ui_text.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/program_home.h"
#include "scan/ignore_rules.h"

namespace kavo::gui {

using win::W;

namespace {

// A folder as the home is stored: exactly one backslash at its end.
std::u16string WithOneBackslash(std::u16string folder) {
    // Both kinds of separator are stripped before one backslash is added, so "D:\Db//" and "D:\Db"
    // both become "D:\Db\"; an empty string becomes a lone "\".
    while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) {
        folder.pop_back();
    }
    return folder + u"\\";
}

// The folder browser opens at the folder its data names.
int CALLBACK BrowseStartsAt(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
    // BFFM_INITIALIZED arrives once the dialog exists; with wParam TRUE, lParam is read as a path
    // string, so data must point to a path that outlives the dialog.
    if (msg == BFFM_INITIALIZED) {
        SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    }
    return 0;
}

// Case and trailing separators are ignored, so "d:\db" and "D:\DB\\" count as the same folder.
bool SameFolder(const std::u16string& a, const std::u16string& b) {
    return EqualsIgnoreCase(WithOneBackslash(a), WithOneBackslash(b));
}

}  // namespace

// Each drive item's id is range.first plus the drive's index (A=0), so drive C gets range.first +
// 2, and the letter can be recovered from the id's offset.
void CMainWindow::FillCleanMenu(HMENU menu) {
    // One item per drive the database holds.
    std::vector<std::u16string> labels;
    std::array<bool, 26> present{};
    if (db_) {
        for (const uint8_t d : db_->DriveIndices()) {
            // Indices of 26 or more are skipped, so the fixed array is never indexed past its end.
            if (d < 26) {
                present[d] = true;
            }
        }
    }
    const DynamicRange& range = RangeOf(DynamicList::kCleanDrives);
    // Placeholder and old items go; the drive items take their ids from their letter.
    for (int i = GetMenuItemCount(menu); i-- > 0;) {
        const UINT id = GetMenuItemID(menu, i);
        if (id == kCmdCleanDrivePlaceholder ||
            (id >= range.first && id < static_cast<UINT>(range.first + range.capacity))) {
            DeleteMenu(menu, static_cast<UINT>(i), MF_BYPOSITION);
        }
    }
    // Drive items go in from position 0 in letter order, above any items that were kept.
    UINT at = 0;
    for (int d = 0; d < 26; ++d) {
        if (!present[static_cast<size_t>(d)]) {
            continue;
        }
        const char16_t letter = static_cast<char16_t>(u'A' + d);
        std::u16string text = db_->DriveDisplayName(letter);
        // With no display name, the label is just the letter and a colon, e.g. "C:".
        if (text.empty()) {
            text = std::u16string(1, letter) + u":";
        }
        // The access key is the drive letter.
        const size_t pos = text.find(letter);
        std::u16string shown;
        for (size_t i = 0; i < text.size(); ++i) {
            if (i == pos) {
                shown.push_back(u'&');
            } else if (text[i] == u'&') {
                shown.push_back(u'&');
            }
            shown.push_back(text[i]);
        }
        InsertMenuW(menu, at++, MF_BYPOSITION | MF_STRING, range.first + static_cast<UINT>(d),
                    W(shown));
    }
    // The grayed placeholder keeps the submenu from being empty; it is removed by its id on the
    // next fill.
    if (at == 0) {
        InsertMenuW(menu, 0, MF_BYPOSITION | MF_STRING | MF_GRAYED, kCmdCleanDrivePlaceholder,
                    W(Tr(u"Menu.Empty", u"(Empty)")));
    }
}

void CMainWindow::AskAndCleanAll() {
    if (MessageBoxW(hwnd_,
                    W(Tr(u"MSG.CLEAN_DATABASE_CONFIRM",
                         u"Are you sure you want to clean file database? \n(After cleaned, make "
                         u"sure to build the database, \notherwise, file searching will not "
                         u"work.)")),
                    L"Kavo", MB_YESNO | MB_ICONINFORMATION) == IDYES) {
        // Drive 0 stands for a clean of every drive.
        CleanDatabase(0);
    }
}

void CMainWindow::CleanDatabase(char16_t drive) {
    // Nothing starts while a build, a clean or the build lock is active. The notice is shown only
    // when automatic building is off.
    if (build_running_ || clean_running_ || BuildLockHeld()) {
        if (!auto_build_on_) {
            MessageBoxW(
                hwnd_,
                W(Tr(u"MSG.BUILD_IN_PROGRESS", u"A build is in progress, operation canceled.")),
                L"Kavo", MB_OK | MB_ICONINFORMATION);
        }
        return;
    }
    // A database of this one drive is cleaned whole.
    if (drive != 0 && db_) {
        bool others = false;
        const uint8_t index = static_cast<uint8_t>(drive - u'A');
        for (const uint8_t d : db_->DriveIndices()) {
            if (d != index) {
                others = true;
                break;
            }
        }
        if (!others) {
            drive = 0;
        }
    }
    // A finished clean thread is joined before the member is assigned again, because assigning to
    // a joinable std::thread calls std::terminate.
    if (clean_thread_.joinable()) {
        clean_thread_.join();
    }
    // Set before the thread starts, so a second call stops at the check above until OnCleanDone
    // clears it.
    clean_running_ = true;
    EnableBuildCommands(false);
    ShowStatusText(Tr(u"MSG.CLEANING", u"Cleaning the database..."));
    // The thread captures only the window handle, not this, and uses it only as a number and to
    // post.
    HWND hwnd = hwnd_;
    // The clean runs as the `clean` subcommand would; it tells every main window (this one
    // too) to reload when it is done.
    clean_thread_ = std::thread([hwnd, drive] {
        const uintptr_t self = reinterpret_cast<uintptr_t>(hwnd);
        if (drive != 0) {
            CleanDrive(drive, self);
        } else {
            CleanAll(self);
        }
        // Posted as the thread's last step, so OnCleanDone runs on the window's thread and its
        // join returns at once.
        PostMessageW(hwnd, UM_CLEAN_DONE, 0, 0);
    });
}

void CMainWindow::OnCleanDone() {
    if (clean_thread_.joinable()) {
        clean_thread_.join();
    }
    clean_running_ = false;
    // The build commands come back only if no build started in the meantime.
    if (!build_running_) {
        EnableBuildCommands(true);
    }
    ShowIdleOrFoundStatus();
}

RecentList& CMainWindow::RecentDbLocations() {
    // The list is loaded on first use, and the current database folder is added, so the folder in
    // use is always in the list.
    if (!recent_db_locations_ready_) {
        recent_db_locations_ready_ = true;
        recent_db_locations_.Load(Settings(BaseFolder(Process().dbdir) + u"kavo.ini"));
        recent_db_locations_.Add(Process().database_folder);
    }
    return recent_db_locations_;
}

void CMainWindow::LoadDatabaseLocation(const std::u16string& folder) {
    const std::u16string base = BaseFolder(Process().dbdir);
    // An empty folder means the default location, which is the base folder of dbdir.
    const std::u16string target = folder.empty() ? base : WithOneBackslash(folder);
    if (SameFolder(target, Process().database_folder)) {
        return;  // already the current one
    }
    // The default location is no redirection at all.
    if (!SaveRedirection(Process().dbdir, SameFolder(target, base) ? u"" : target)) {
        MessageBoxW(hwnd_,
                    W(Format(Tr(u"MSG.DB_LOCATION_NOT_SAVED",
                                u"The database location could not be saved in %s:\n%s"),
                             base + u"kavo.ini", platform::LastErrorText())),
                    L"Kavo", MB_OK | MB_ICONWARNING);
        return;
    }
    RecentList& list = RecentDbLocations();
    list.Add(target);
    list.Save(Settings(base + u"kavo.ini"));
    // The new location is not loaded in this process: the restart flag is set and the window is
    // asked to exit.
    app_.SetRestart();
    PostMessageW(hwnd_, UM_EXIT, 0, 0);
}

void CMainWindow::BrowseDatabaseLocation() {
    const std::u16string title = Tr(u"TITLE.BrowseForDbLocation", u"Browse for DB location...");
    BROWSEINFOW bi = {};
    bi.hwndOwner = hwnd_;
    bi.lpszTitle = W(title);
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    const std::u16string start = Process().database_folder;
    bi.lpfn = &BrowseStartsAt;
    // lParam points into start's buffer, which lives until this function returns, after the modal
    // dialog has closed.
    bi.lParam = reinterpret_cast<LPARAM>(W(start));
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    if (!pidl) {
        return;
    }
    // Paths of any length (SHGetPathFromIDListEx grows past MAX_PATH on newer systems).
    std::wstring path(32768, L'\0');
    const BOOL ok = SHGetPathFromIDListW(pidl, path.data());
    // The item list is freed whether or not the path could be read.
    CoTaskMemFree(pidl);
    if (!ok) {
        return;
    }
    // The buffer is trimmed to its first null, so the string holds the path only.
    path.resize(wcslen(path.c_str()));
    LoadDatabaseLocation(std::u16string(win::U(path.c_str(), path.size())));
}

void CMainWindow::ChooseRecentDbLocation(size_t index) {
    RecentList& list = RecentDbLocations();
    // An index past the end of the list is ignored.
    if (index < list.Items().size()) {
        LoadDatabaseLocation(list.Items()[index]);
    }
}

void CMainWindow::ClearRecentDbLocations() {
    RecentList& list = RecentDbLocations();
    list.Clear();
    // After clearing, the current folder is added again, as RecentDbLocations does on loading.
    list.Add(Process().database_folder);
    list.Save(Settings(BaseFolder(Process().dbdir) + u"kavo.ini"));
}

void CMainWindow::ShowIgnoredFolders() {
    const std::vector<std::u16string> folders = scan::ReadIgnoreList(Process().settings_path);
    if (folders.empty()) {
        MessageBoxW(hwnd_, W(NoIgnoredFoldersText()), L"Kavo", MB_OK | MB_ICONINFORMATION);
        return;
    }
    // UTF-8 with a byte-order mark: every name survives, whatever the code page.
    std::string text = "\xEF\xBB\xBF";
    for (const std::u16string& f : folders) {
        text += Utf16ToUtf8(f);
        text += "\r\n";
    }
    wchar_t temp[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
    // The same file name is used on every call, so each call overwrites the previous list.
    const std::u16string file = std::u16string(win::U(temp, n)) + u"_kavoignore_folders.txt";
    // When GetTempPathW fails, n is 0, and the warning shows only the bare file name with the
    // error text.
    if (n == 0 || !platform::WriteWholeFile(file, text.data(), text.size())) {
        MessageBoxW(hwnd_, W(file + u"\n" + platform::LastErrorText()), L"Kavo",
                    MB_OK | MB_ICONWARNING);
        return;
    }
    ShellExecuteW(hwnd_, L"Open", W(file), nullptr, nullptr, SW_SHOWNORMAL);
}

void CMainWindow::StartDigestor() {
    const std::u16string program = ProgramFolder() + u"Digestor.exe";
    if (!platform::FileExists(program)) {
        SayFileNotFound(program);
        return;
    }
    std::u16string folder = Process().database_folder;
    // For example, "D:\Db\" is passed as "D:\Db\\", which the usual Windows argument rules read
    // back as D:\Db\.
    if (!folder.empty() && folder.back() == u'\\') {
        folder.push_back(u'\\');  // so that the closing quote is not taken as escaped
    }
    const std::u16string parameters = u" --dbdir \"" + folder + u"\"";
    // Elevated unless this process is an administrator already.
    BOOL admin = FALSE;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID group = nullptr;
    // When the SID cannot be allocated, admin stays FALSE and Digestor is started with "runas".
    if (AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0,
                                 0, 0, 0, 0, &group)) {
        CheckTokenMembership(nullptr, group, &admin);
        FreeSid(group);
    }
    SHELLEXECUTEINFOW sei = {};
    sei.cbSize = sizeof sei;
    sei.hwnd = hwnd_;
    sei.lpVerb = admin ? L"open" : L"runas";
    sei.lpFile = W(program);
    sei.lpParameters = W(parameters);
    sei.nShow = SW_SHOWNORMAL;
    // ERROR_CANCELLED is what ShellExecuteExW reports when the elevation prompt is declined; no
    // warning is shown then.
    if (!ShellExecuteExW(&sei) && GetLastError() != ERROR_CANCELLED) {
        MessageBoxW(hwnd_, W(program + u"\n" + platform::LastErrorText()), L"Kavo",
                    MB_OK | MB_ICONWARNING);
    }
}

}  // namespace kavo::gui
