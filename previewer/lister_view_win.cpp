/*
 * Hosts lister plugins on Windows. LoadPlugins finds the plugin modules below the lister folder,
 * loads each one, reads its entry points and detect string and keeps them sorted by relative path;
 * Create runs it once and makes a child host window whose user data points back to the view.
 * TryShow offers a file to the plugins in that order, and the first window a plugin returns
 * becomes current_ and fills the host. Close hands that window back to its plugin, or destroys it.
 * In an elevated process plugins load only from a folder that only administrators and the system
 * can write.
 */
#include "previewer/lister_view_win.h"

#include <aclapi.h>
#include <sddl.h>

#include <algorithm>

#include "base/case_map.h"
#include "platform/file.h"
#include "platform/wide_win.h"
#include "previewer/plugin_search.h"

namespace kavo::preview {

using win::W;

namespace {

// Goes to the debugger output, with a prefix so the lines can be found.
void Log(const std::u16string& text) {
    ::OutputDebugStringW(W(u"KvView: " + text + u"\n"));
}

// Converts through the system ANSI code page: the first call measures, the second fills. A failed
// measuring call gives 0 and so an empty string.
std::string ToAnsi(const std::u16string& s) {
    const int n = ::WideCharToMultiByte(CP_ACP, 0, W(s), static_cast<int>(s.size()), nullptr, 0,
                                        nullptr, nullptr);
    std::string out(static_cast<size_t>(std::max(n, 0)), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, W(s), static_cast<int>(s.size()), out.data(), n, nullptr,
                          nullptr);
    return out;
}

// `s` must end with a NUL. With length -1 the count n includes that NUL, so n - 1 units are kept;
// n <= 1 covers both an empty text and a failed conversion.
std::u16string FromAnsi(const char* s) {
    const int n = ::MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);
    if (n <= 1) {
        return {};
    }
    std::u16string out(static_cast<size_t>(n - 1), u'\0');
    ::MultiByteToWideChar(CP_ACP, 0, s, -1, reinterpret_cast<wchar_t*>(out.data()), n);
    return out;
}

// GetProcAddress returns FARPROC, so the cast goes through void*. A missing export gives nullptr,
// which every caller tests.
template <typename Fn>
Fn Entry(HMODULE m, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(::GetProcAddress(m, name)));
}

// True for the Administrators group, LocalSystem and TrustedInstaller; each well-known SID is
// built in a stack buffer of the largest SID size.
bool IsAdminSid(PSID sid) {
    for (const WELL_KNOWN_SID_TYPE t : {WinBuiltinAdministratorsSid, WinLocalSystemSid}) {
        BYTE buf[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof buf;
        if (::CreateWellKnownSid(t, nullptr, buf, &size) && ::EqualSid(sid, buf)) {
            return true;
        }
    }
    // NT SERVICE\TrustedInstaller
    PSID trusted = nullptr;
    bool is = false;
    if (::ConvertStringSidToSidW(L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464",
                                 &trusted)) {
        is = ::EqualSid(sid, trusted);
        ::LocalFree(trusted);
    }
    return is;
}

}  // namespace

// A token that cannot be opened or queried counts as not elevated. The KernelHandle closes the
// token on every return path.
bool ProcessIsElevated() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return false;
    }
    win::KernelHandle owned(token);
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    if (!::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size)) {
        return false;
    }
    return elevation.TokenIsElevated != 0;
}

// The owner must be an admin SID and a DACL must be present, since a null DACL grants everyone
// full access. Then every access-allowed entry that grants any write right must name an admin SID.
// Other entry types, deny entries included, are skipped, and a failed GetAce gives false.
// LocalFree of `sd` also frees `owner` and `dacl`, which point into it.
bool WritableOnlyByAdmins(const std::u16string& folder) {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR sd = nullptr;
    if (::GetNamedSecurityInfoW(W(folder), SE_FILE_OBJECT,
                                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner,
                                nullptr, &dacl, nullptr, &sd) != ERROR_SUCCESS) {
        return false;
    }
    bool only_admins = owner != nullptr && IsAdminSid(owner) && dacl != nullptr;
    // Generic rights are included because an entry may hold GENERIC_WRITE or GENERIC_ALL unmapped,
    // inheritable entries in particular.
    constexpr ACCESS_MASK kWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                   FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                   WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;
    for (DWORD i = 0; only_admins && i < dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(dacl, i, &ace)) {
            only_admins = false;
            break;
        }
        const auto* header = static_cast<ACE_HEADER*>(ace);
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            continue;
        }
        const auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        // SidStart is the first DWORD of the SID stored inline in the entry, so its address is the
        // entry's PSID.
        if ((allowed->Mask & kWrite) != 0 && !IsAdminSid(const_cast<DWORD*>(&allowed->SidStart))) {
            only_admins = false;
        }
    }
    ::LocalFree(sd);
    return only_admins;
}

// Close runs first so the plugin window is closed while the host still exists. Clearing the user
// data makes HostProc pass any later message to DefWindowProcW instead of reaching a destroyed
// view.
CListerView::~CListerView() {
    Close();
    if (host_) {
        ::SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
    }
}

void CListerView::LoadPlugins() {
    if (!platform::IsDirectory(folder_)) {
        return;
    }
#ifdef KVVIEW_TEST_IGNORES_ELEVATION
    // Only in the test build for Wine, where every process is elevated and folders keep no
    // access rules of their own; KvView.exe itself always applies the rule.
    const bool elevated = false;
#else
    const bool elevated = ProcessIsElevated();
#endif
    // Because of the &&, the security query runs only in an elevated process.
    if (elevated && !MayLoadPlugins(true, WritableOnlyByAdmins(folder_))) {
        Log(u"plugins not loaded: elevated, and " + folder_ + u" is writable by other users");
        return;
    }
    const std::vector<std::u16string> files = FindPluginFiles(folder_, SystemDirSource());
    if (files.empty()) {
        return;
    }
    // The block is zero-filled first, so the ini name copied below keeps a terminating NUL: at
    // most MAX_PATH - 1 bytes are copied, and a longer name is cut.
    ListDefaultParams params{};
    params.size = sizeof params;
    params.version_low = 30;
    params.version_high = 1;
    const std::string ini = ToAnsi(ini_file_);
    std::copy_n(ini.begin(), std::min<size_t>(ini.size(), MAX_PATH - 1), params.default_ini_name);

    for (const std::u16string& relative : files) {
        const std::u16string full = folder_ + relative;
        ListerPlugin p;
        p.relative_path = relative;
        // LOAD_WITH_ALTERED_SEARCH_PATH looks for the plugin's own DLLs starting in the plugin's
        // folder; it needs the full path built above.
        p.module.Reset(::LoadLibraryExW(W(full), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
        if (!p.module) {
            Log(u"cannot load " + full);
            continue;
        }
        const HMODULE m = p.module.Get();
        p.load = Entry<ListLoadFn>(m, "ListLoad");
        p.load_w = Entry<ListLoadWFn>(m, "ListLoadW");
        p.close_window = Entry<ListCloseWindowFn>(m, "ListCloseWindow");
        p.set_default_params = Entry<ListSetDefaultParamsFn>(m, "ListSetDefaultParams");
        // A plugin must export ListLoad or ListLoadW; one that exports neither is never offered a
        // file.
        if (!p.load && !p.load_w) {
            Log(u"not a lister plugin: " + full);
            continue;  // the module is freed with `p`
        }
        if (const auto detect = Entry<ListGetDetectStringFn>(m, "ListGetDetectString")) {
            // The plugin may fill the whole buffer: the byte after it ends the text.
            char buf[2048 + 1] = {};
            detect(buf, 2048);
            buf[2048] = '\0';
            p.detect = FromAnsi(buf);
        }
        // Each plugin gets its own copy, so anything one plugin writes into the block never
        // reaches the next one.
        if (p.set_default_params) {
            ListDefaultParams copy = params;
            p.set_default_params(&copy);
        }
        // The string is parsed once here. A nullptr matcher makes MayShow offer every file to this
        // plugin.
        p.matcher = ParseDetectString(p.detect);
        plugins_.push_back(std::move(p));
    }
    // The stable sort by relative path, ignoring case, sets the order in which TryShow offers
    // files.
    std::stable_sort(plugins_.begin(), plugins_.end(), [](const auto& a, const auto& b) {
        return CompareIgnoreCase(a.relative_path, b.relative_path) < 0;
    });
}

// initialised_ is set before loading, so the plugins are looked for once even when none is found.
// With no plugins no host window is made, and TryShow always returns false.
void CListerView::Create(HWND parent) {
    if (initialised_) {
        return;
    }
    initialised_ = true;
    LoadPlugins();
    if (plugins_.empty()) {
        return;
    }
    HINSTANCE inst = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    WNDCLASSW wc{};
    wc.lpfnWndProc = HostProc;
    wc.hInstance = inst;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = L"ListerView";
    ::RegisterClassW(&wc);
    host_ = ::CreateWindowExW(0, L"ListerView", L"", WS_CHILD | WS_CLIPCHILDREN, 0, 0, 32, 32,
                              parent, nullptr, inst, nullptr);
    ::SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// One DetectFileInfo serves every plugin, so the file is opened at most once however many detect
// strings test it. A plugin is skipped only when its matcher answers 0; an unknown answer (-1)
// still offers the file.
bool CListerView::TryShow(const std::u16string& path) {
    if (plugins_.empty() || host_ == nullptr) {
        return false;
    }
    DetectFileInfo info(path);
    for (ListerPlugin& p : plugins_) {
        if (!MayShow(p.matcher.get(), info)) {
            continue;
        }
        HWND window = nullptr;
        if (p.load_w) {
            // The copy is passed because the interface takes a non-const pointer.
            std::u16string copy = path;
            window = p.load_w(host_, reinterpret_cast<wchar_t*>(copy.data()), 0);
        } else {
            std::string ansi = ToAnsi(path);
            window = p.load(host_, ansi.data(), 0);
        }
        if (window) {
            // current_ points into plugins_, which is not changed after LoadPlugins, so the
            // pointer stays valid until Close clears it.
            current_ = &p;
            current_window_ = window;
            FitPluginWindow();
            return true;
        }
    }
    return false;
}

// The plugin window already exists from TryShow, so Load only records the path and shows the host.
void CListerView::Load(const std::u16string& path) {
    path_ = path;
    if (host_) {
        ::ShowWindow(host_, SW_SHOW);
    }
}

// A plugin that exports ListCloseWindow closes its own window; otherwise DestroyWindow does it.
// The host is hidden in both cases.
void CListerView::Close() {
    if (current_) {
        if (current_->close_window) {
            current_->close_window(current_window_);
        } else {
            ::DestroyWindow(current_window_);
        }
        current_ = nullptr;
        current_window_ = nullptr;
    }
    if (host_) {
        ::ShowWindow(host_, SW_HIDE);
    }
}

// The plugin window fills the host's client area; HostProc calls this again on every WM_SIZE.
void CListerView::FitPluginWindow() {
    if (current_window_) {
        RECT rc;
        ::GetClientRect(host_, &rc);
        ::MoveWindow(current_window_, 0, 0, rc.right, rc.bottom, TRUE);
    }
}

// Focus given to the host passes on to the plugin window. Messages handled here return 0, and all
// others go to DefWindowProcW.
LRESULT CALLBACK CListerView::HostProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    auto* self = reinterpret_cast<CListerView*>(::GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (self) {
        switch (msg) {
            case WM_SIZE:
                self->FitPluginWindow();
                return 0;
            case WM_SETFOCUS:
                if (self->current_window_) {
                    ::SetFocus(self->current_window_);
                }
                return 0;
            default:
                break;
        }
    }
    return ::DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace kavo::preview
