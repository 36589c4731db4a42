/*
 * Wraps the shell's context menu for result paths. Build parses each path into an item id list and
 * gets an IContextMenu: from the item's parent folder for one path, or from the default folder
 * menu over the desktop for several. It then fills a popup menu with the shell's entries under ids
 * 1 to kShellLastId and inserts the program's own entries after position 0. Show hosts the menu in
 * a hidden window so that drawing and submenu messages reach IContextMenu2/3, and it either
 * returns an own entry's id or runs the shell command. Build must run before Show or
 * InvokeDefault; InvokeVerb builds the menu itself when needed.
 */
#include "gui/shell/shell_context_menu_win.h"

#include <shlobj.h>
#include <shobjidl.h>

#include <cstring>
#include <utility>

#include "lang/ui_text.h"
#include "platform/wide_win.h"

namespace kavo::gui {

using win::W;

namespace {

// RegisterClassW's result is not checked, so on later Shows the class that is already registered
// is used.
constexpr wchar_t kHostClass[] = L"KavoShellMenuHost";

// An absolute item id list, freed with the object.
struct IdList {
    PIDLIST_ABSOLUTE pidl = nullptr;
    IdList() = default;
    IdList(const IdList&) = delete;
    IdList& operator=(const IdList&) = delete;
    // A move hands the pointer over and nulls the source, so only one IdList frees a given list;
    // copying is deleted for the same reason.
    IdList(IdList&& o) noexcept : pidl(std::exchange(o.pidl, nullptr)) {}
    ~IdList() {
        if (pidl) {
            CoTaskMemFree(pidl);
        }
    }
};

// Gives false both when parsing fails and when it succeeds without a list.
bool Parse(const std::u16string& path, IdList& out) {
    SFGAOF attributes = 0;
    return SUCCEEDED(SHParseDisplayName(W(path), nullptr, &out.pidl, 0, &attributes)) && out.pidl;
}

struct RegKey {
    HKEY key = nullptr;
    ~RegKey() {
        if (key) {
            RegCloseKey(key);
        }
    }
};

// GetKeyState sets the high bit when the key is down, which reads as a negative SHORT.
bool ShiftDown() {
    return GetKeyState(VK_SHIFT) < 0;
}
bool ControlDown() {
    return GetKeyState(VK_CONTROL) < 0;
}

}  // namespace

ShellContextMenu::ShellContextMenu(HWND owner, std::vector<std::u16string> paths)
    : owner_(owner), paths_(std::move(paths)) {}

ShellContextMenu::~ShellContextMenu() {
    // Each pointer is released only if Build got that far, so an unbuilt or half-built object is
    // torn down without null calls.
    if (menu_) {
        DestroyMenu(menu_);
    }
    if (menu3_) {
        menu3_->Release();
    }
    if (menu2_) {
        menu2_->Release();
    }
    if (menu_object_) {
        menu_object_->Release();
    }
}

bool ShellContextMenu::Build(const ShellMenuFacts& facts, bool extended_verbs) {
    if (paths_.empty()) {
        return false;
    }
    if (paths_.size() == 1) {
        IdList item;
        if (!Parse(paths_[0], item)) {
            return false;
        }
        IShellFolder* parent = nullptr;
        PCUITEMID_CHILD child = nullptr;
        // child points into item.pidl, so it is only valid while item lives; that covers the
        // GetUIObjectOf call below.
        if (FAILED(SHBindToParent(item.pidl, IID_IShellFolder, reinterpret_cast<void**>(&parent),
                                  &child)) ||
            !parent) {
            return false;
        }
        const HRESULT hr = parent->GetUIObjectOf(owner_, 1, &child, IID_IContextMenu, nullptr,
                                                 reinterpret_cast<void**>(&menu_object_));
        parent->Release();
        if (FAILED(hr) || !menu_object_) {
            return false;
        }
    } else {
        // The default folder menu over the desktop, for items anywhere.
        std::vector<IdList> items;
        // Stays true only if every parsed path exists and is a directory; this decides which
        // registry classes below supply the verbs.
        bool folders = true;
        for (const std::u16string& p : paths_) {
            IdList item;
            if (!Parse(p, item)) {
                continue;  // left out
            }
            const DWORD a = GetFileAttributesW(W(p));
            folders = folders && a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
            items.push_back(std::move(item));
        }
        if (items.empty()) {
            return false;
        }
        std::vector<PCUITEMID_CHILD> children;
        for (const IdList& i : items) {
            // The absolute lists are passed as children of the desktop, which is the folder given
            // to CDefFolderMenu_Create2.
            children.push_back(reinterpret_cast<PCUITEMID_CHILD>(i.pidl));
        }
        IShellFolder* desktop = nullptr;
        if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) {
            return false;
        }
        // Up to four class keys are opened, and RegKey closes each when Build returns, after the
        // menu has been created. Names that are null or fail to open are skipped without raising
        // n. Example: all folders gives Folder, Directory, AllFileSystemObjects (n = 3); any file
        // gives *, Folder, AllFileSystemObjects.
        RegKey keys[4];
        HKEY opened[4];
        UINT n = 0;
        const wchar_t* names[] = {folders ? nullptr : L"*", L"Folder",
                                  folders ? L"Directory" : nullptr, L"AllFileSystemObjects"};
        for (const wchar_t* name : names) {
            if (name && RegOpenKeyExW(HKEY_CLASSES_ROOT, name, 0, KEY_READ, &keys[n].key) ==
                            ERROR_SUCCESS) {
                opened[n] = keys[n].key;
                ++n;
            }
        }
        const HRESULT hr =
            CDefFolderMenu_Create2(nullptr, owner_, static_cast<UINT>(children.size()),
                                   children.data(), desktop, nullptr, n, opened, &menu_object_);
        desktop->Release();
        if (FAILED(hr) || !menu_object_) {
            return false;
        }
    }
    menu_ = CreatePopupMenu();
    UINT flags = CMF_NORMAL;
    if (extended_verbs) {
        flags |= CMF_EXTENDEDVERBS;
    }
    // idCmdFirst is 1, so each shell entry's id is its command offset plus one, which is why
    // GetCommandString and InvokeCommand are always called with id - 1.
    if (FAILED(menu_object_->QueryContextMenu(menu_, 0, 1, kShellLastId, flags))) {
        return false;
    }
    // Makes sure a separator sits at position 1, right after the shell's first entry; when the
    // menu has one entry or none, a separator is appended instead.
    if (GetMenuItemCount(menu_) > 1) {
        MENUITEMINFOW mii = {};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_FTYPE;
        GetMenuItemInfoW(menu_, 1, TRUE, &mii);
        if (!(mii.fType & MFT_SEPARATOR)) {
            InsertMenuW(menu_, 1, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
        }
    } else {
        AppendMenuW(menu_, MF_SEPARATOR, 0, nullptr);
    }
    const std::vector<OwnEntry> own = OwnEntries(facts);
    // The separator added above makes the count at least 1, so at is always 1 here. Inserting in
    // reverse at one position keeps OwnEntries order: A, B, C inserted as C, B, A read A, B, C.
    const UINT at = GetMenuItemCount(menu_) > 0 ? 1 : 0;
    for (auto e = own.rbegin(); e != own.rend(); ++e) {
        InsertMenuW(menu_, at, MF_BYPOSITION | MF_STRING, e->id, W(e->text));
    }
    // Either query may fail and leave its pointer null; HostProc then falls back to the other
    // interface or to DefWindowProc.
    menu_object_->QueryInterface(IID_IContextMenu2, reinterpret_cast<void**>(&menu2_));
    menu_object_->QueryInterface(IID_IContextMenu3, reinterpret_cast<void**>(&menu3_));
    return true;
}

std::u16string ShellContextMenu::HelpText(UINT id) const {
    // Own ids start at 0x7000, above the shell's range, and are answered without the shell.
    if (id >= 0x7000) {
        return OwnEntryHelp(static_cast<uint16_t>(id));
    }
    if (id < 1 || id > kShellLastId || !menu_object_) {
        return {};
    }
    // Asks for the wide help text first, with the buffer passed as char* as the interface
    // requires; if that is empty it falls back to the ANSI form, converted with the active code
    // page.
    wchar_t text[512] = {};
    if (SUCCEEDED(menu_object_->GetCommandString(id - 1, GCS_HELPTEXTW, nullptr,
                                                 reinterpret_cast<char*>(text), 512)) &&
        text[0]) {
        return std::u16string(win::U(text));
    }
    char ansi[512] = {};
    if (SUCCEEDED(menu_object_->GetCommandString(id - 1, GCS_HELPTEXTA, nullptr, ansi, 512)) &&
        ansi[0]) {
        wchar_t wide[512] = {};
        MultiByteToWideChar(CP_ACP, 0, ansi, -1, wide, 512);
        return std::u16string(win::U(wide));
    }
    return u"ERR";
}

LRESULT CALLBACK ShellContextMenu::HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // GWLP_USERDATA holds the object only while TrackPopupMenuEx runs; before and after that,
    // every message goes straight to DefWindowProc.
    auto* self = reinterpret_cast<ShellContextMenu*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        if (msg == WM_MENUSELECT && self->help_) {
            const UINT id = LOWORD(wp);
            const UINT flags = HIWORD(wp);
            // A submenu or the menu closing (flags 0xFFFF) clears the help text instead of looking
            // up an id.
            self->help_((flags & MF_POPUP) || flags == 0xFFFF ? std::u16string()
                                                              : self->HelpText(id));
        }
        if (msg == WM_INITMENUPOPUP || msg == WM_DRAWITEM || msg == WM_MEASUREITEM ||
            msg == WM_MENUCHAR) {
            LRESULT result = 0;
            // IContextMenu3 gives its own result; IContextMenu2 gives none, so the usual answers
            // are returned instead: 0 for WM_INITMENUPOPUP and TRUE for the other messages.
            if (self->menu3_ && SUCCEEDED(self->menu3_->HandleMenuMsg2(msg, wp, lp, &result))) {
                return result;
            }
            if (self->menu2_ && SUCCEEDED(self->menu2_->HandleMenuMsg(msg, wp, lp))) {
                return msg == WM_INITMENUPOPUP ? 0 : TRUE;
            }
        }
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

ShellMenuChoice ShellContextMenu::Show(POINT at,
                                       const std::function<void(const std::u16string&)>& help) {
    ShellMenuChoice choice;
    if (!menu_) {
        return choice;
    }
    // A hidden window of this thread owns the menu, so that its messages reach the shell's
    // handlers.
    WNDCLASSW wc = {};
    wc.lpfnWndProc = &HostProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kHostClass;
    RegisterClassW(&wc);
    HWND host = CreateWindowExW(0, kHostClass, L"", WS_POPUP, 0, 0, 0, 0, owner_, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    if (!host) {
        return choice;
    }
    help_ = help;
    SetWindowLongPtrW(host, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    choice.shown = true;
    // The menu's owner must be in front, or the menu may close at once.
    SetForegroundWindow(host);
    // TPM_RETURNCMD makes the call return the chosen id, or 0 on cancel, instead of sending
    // WM_COMMAND, so the host window needs no command handling.
    const UINT id = static_cast<UINT>(TrackPopupMenuEx(
        menu_, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_LEFTALIGN, at.x, at.y, host, nullptr));
    // The posted WM_NULL after TrackPopupMenuEx is the usual step that lets a later menu from this
    // window close properly when the user clicks outside it.
    PostMessageW(host, WM_NULL, 0, 0);
    // The user data is cleared before DestroyWindow so that messages sent during destruction find
    // no object.
    SetWindowLongPtrW(host, GWLP_USERDATA, 0);
    DestroyWindow(host);
    help_ = nullptr;
    if (help) {
        // Clears the status help the menu left behind.
        help(u"");
    }
    if (id == 0) {
        return choice;
    }
    if (id >= 0x7000) {
        choice.own_id = static_cast<uint16_t>(id);
        return choice;
    }
    char verb[256] = {};
    // The verb name is read before invoking. A command without a verb leaves verb empty, and a
    // failed invoke prefixes "!"; for example, "delete" failing gives "!delete", and a nameless
    // failure gives "!".
    if (SUCCEEDED(menu_object_->GetCommandString(id - 1, GCS_VERBA, nullptr, verb, 256))) {
        choice.verb = std::u16string(verb, verb + strlen(verb));
    }
    if (!InvokeId(id, at)) {
        choice.verb = u"!" + choice.verb;
    }
    return choice;
}

bool ShellContextMenu::InvokeId(UINT id, POINT at) {
    CMINVOKECOMMANDINFOEX info = {};
    info.cbSize = sizeof info;
    // A point of (0,0) means no point, as InvokeDefault passes; any other point is given to the
    // handler as the place of the invoke.
    info.fMask = CMIC_MASK_UNICODE | (at.x || at.y ? CMIC_MASK_PTINVOKE : 0);
    if (ControlDown()) {
        info.fMask |= CMIC_MASK_CONTROL_DOWN;
    }
    if (ShiftDown()) {
        info.fMask |= CMIC_MASK_SHIFT_DOWN;
    }
    info.hwnd = owner_;
    // Both verb fields carry the command offset as an integer resource, so a handler reading
    // either form sees the same command.
    info.lpVerb = MAKEINTRESOURCEA(id - 1);
    info.lpVerbW = MAKEINTRESOURCEW(id - 1);
    info.nShow = SW_SHOWNORMAL;
    info.ptInvoke = at;
    return SUCCEEDED(menu_object_->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info)));
}

bool ShellContextMenu::InvokeVerb(const char* verb) {
    // On an unbuilt object, builds with facts of no known record so that a verb can be run without
    // showing a menu.
    if (!menu_object_ && !Build(ShellMenuFacts{paths_.size(), false, false, false, false},
                                /*extended_verbs=*/false)) {
        return false;
    }
    CMINVOKECOMMANDINFOEX info = {};
    info.cbSize = sizeof info;
    info.fMask = CMIC_MASK_UNICODE;
    if (ShiftDown()) {
        info.fMask |= CMIC_MASK_SHIFT_DOWN;
    }
    // The verb is widened byte by byte, which only keeps ASCII verb names intact.
    std::wstring wide(verb, verb + strlen(verb));
    info.hwnd = owner_;
    info.lpVerb = verb;
    info.lpVerbW = wide.c_str();
    info.nShow = SW_SHOWNORMAL;
    return SUCCEEDED(menu_object_->InvokeCommand(reinterpret_cast<CMINVOKECOMMANDINFO*>(&info)));
}

bool ShellContextMenu::InvokeDefault() {
    if (!menu_) {
        return false;
    }
    const UINT id = GetMenuDefaultItem(menu_, FALSE, 0);
    // Without a default item there is nothing to run (never the id before the first).
    if (id == static_cast<UINT>(-1) || id < 1 || id > kShellLastId) {
        return false;
    }
    // The zero point leaves CMIC_MASK_PTINVOKE off.
    return InvokeId(id, POINT{0, 0});
}

bool InvokeDefaultVerb(HWND owner, const std::u16string& path) {
    ShellContextMenu menu(owner, {path});
    // The menu is built only to find its default item, and it is destroyed along with menu when
    // the function returns.
    return menu.Build(ShellMenuFacts{1, false, false, false, false}, false) && menu.InvokeDefault();
}

}  // namespace kavo::gui
