#include <windows.h>

#include <commctrl.h>
#include <ole2.h>

#include <algorithm>

#include "database/clean.h"
#include "database/database_files.h"
#include "database/loaded_database.h"
#include "gui/window/crash_filter_win.h"
#include "gui/window/gui_app_win.h"

#include "gui/shell/shell_model.h"
#include "gui/window/gui_messages.h"
#include "gui/window/main_window_win.h"
#include "gui/window/run_gui.h"
#include "gui/window/window_state.h"
#include "indexer/build_platform.h"
#include "lang/language_select.h"
#include "lang/ui_text.h"
#include "platform/file.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/program_home.h"
#include "settings/settings.h"

namespace kavo {

namespace win {
OleScope::OleScope() : initialized_(SUCCEEDED(OleInitialize(nullptr))) {}
OleScope::~OleScope() {
    if (initialized_) {
        OleUninitialize();
    }
}
}  // namespace win

namespace gui {

using win::W;

GuiApp::GuiApp() = default;
GuiApp::~GuiApp() = default;

void GuiApp::AddModeless(HWND dialog) {
    modeless_.push_back(dialog);
}

void GuiApp::RemoveModeless(HWND dialog) {
    modeless_.erase(std::remove(modeless_.begin(), modeless_.end(), dialog), modeless_.end());
}

bool GuiApp::Dispatch(MSG& msg, bool with_dialogs) {
    if (CarriesPointer(msg.message)) {
        return true;  // a posted pointer is nobody's: dropped
    }
    if (with_dialogs) {
        for (auto it = modeless_.rbegin(); it != modeless_.rend(); ++it) {
            if (IsDialogMessageW(*it, &msg)) {
                return true;
            }
        }
    }
    CMainWindow* w = window_.get();
    const GuiTrace::SlowWork slow(w ? &w->Trace() : nullptr, "posted", msg.message, msg.hwnd);
    if (w && w->PreTranslate(msg)) {
        return true;
    }
    if (w && w->Accelerators() && TranslateAcceleratorW(w->Hwnd(), w->Accelerators(), &msg)) {
        return true;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
    return true;
}

int GuiApp::Run(CMainWindow&) {
    MSG msg;
    for (;;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                return static_cast<int>(msg.wParam);
            }
            Dispatch(msg, /*with_dialogs=*/true);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, INFINITE, QS_ALLINPUT);
    }
}

bool GuiApp::PumpOnce() {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        Dispatch(msg, /*with_dialogs=*/false);
    }
    return true;
}

namespace {

// The main window of this database folder, or null.
HWND FindOwnWindow(const std::u16string& folder) {
    const uint32_t tag = HomeTag(folder);
    HWND found = nullptr;
    HWND w = nullptr;
    while ((w = FindWindowExW(nullptr, w, W(kMainWindowClass), nullptr)) != nullptr) {
        if (reinterpret_cast<uintptr_t>(GetPropW(w, L"KavoHome")) == tag) {
            found = w;
            break;
        }
    }
    return found;
}

// Hands the text to the running instance of this folder. An instance that has no window
// yet (it waits at a start prompt) is waited for; false when it ended without one, so that
// this start goes on as the first. Gives up silently after ten minutes.
bool HandOver(const std::u16string& folder, const std::u16string& text) {
    HWND target = nullptr;
    for (int waited = 0;; waited += 100) {
        target = FindOwnWindow(folder);
        if (target) {
            break;
        }
        win::KernelHandle running(OpenMutexW(SYNCHRONIZE, FALSE, W(InstanceMutexName(folder))));
        if (!running && GetLastError() != ERROR_ACCESS_DENIED) {
            return false;
        }
        if (waited >= 10 * 60 * 1000) {
            return true;
        }
        Sleep(100);
    }
    // Tells the running window that the activation that follows is a hand-over.
    static win::KernelHandle activate(CreateMutexW(nullptr, FALSE, L"KAVO_INSTANCE_ACTIVATE"));
    COPYDATASTRUCT cds = {};
    cds.dwData = kCopyDataSearchText;
    cds.cbData = static_cast<DWORD>(text.size() * sizeof(char16_t));
    cds.lpData = const_cast<char16_t*>(text.data());
    DWORD_PTR result = 0;
    // A busy window must not hang this process: it gets five seconds.
    SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds),
                        SMTO_ABORTIFHUNG | SMTO_BLOCK, 5000, &result);
    ShowWindow(target, SW_SHOW);
    SetForegroundWindow(target);
    if (IsIconic(target)) {
        ShowWindow(target, SW_RESTORE);
    }
    return true;
}

bool StartPrompts(const std::u16string& folder, const Settings& settings, bool* rebuild) {
    // After an unclean end of the last window.
    const int64_t start = settings.Get(settings::kLastUIStartTime);
    const int64_t end = settings.Get(settings::kLastUIEndTime);
    if (start > end && !IsDebuggerPresent()) {
        const std::u16string text = Tr(
            u"MSG.CLEAN_AFTER_CRASH_PROMPT",
            u"Kavo Gui didn't shutdown correctly last time. \nMost of the time it happens because "
            u"of corrupted database.\nClean current database then do a full rebuild may solve "
            u"the problem.\nDo you want to clean the database now?");
        const int answer = MessageBoxW(nullptr, W(text), L"Kavo", MB_YESNOCANCEL | MB_ICONWARNING);
        if (answer == IDCANCEL) {
            return false;
        }
        if (answer == IDYES) {
            RunClean({u"kavo", u"clean"});
        }
    }
    // A database this version cannot read: every stamp but the one the loader reads.
    const std::u16string version = ReadFormatVersion(folder);
    if (version != u"4.0.0" && AnyDatabaseFilePresent(folder)) {
        const std::u16string text =
            Tr(u"MSG.REBUILD_DATABASE_REQUIRED_PROMPT",
               u"Your existing Kavo database is incompatible with current version of Kavo.\nA "
               u"database rebuild is required before you can proceed.\nClick OK to confirm "
               u"rebuild, or click Cancel to exit.");
        if (MessageBoxW(nullptr, W(text), L"Kavo", MB_OKCANCEL | MB_ICONINFORMATION) != IDOK) {
            return false;
        }
        RunClean({u"kavo", u"clean"});
        settings.DeleteKey(settings::kGlobal, u"DBVersion");
        settings.CleanUpAfterIncompatibleDatabase();
        *rebuild = true;
    }
    return true;
}

}  // namespace

}  // namespace gui

void RunGui(const Args& args) {
    using namespace gui;
    GuiTrace().Mark("main");
    const std::u16string folder = Process().database_folder;
    const Settings settings(Process().settings_path);
    // A build of this folder holds its lock: the window would load a half-written database.
    // The lock is only looked at, never taken.
    {
        win::KernelHandle build_lock(
            OpenMutexW(SYNCHRONIZE, FALSE, W(build::BuildLockName(folder))));
        if (build_lock || GetLastError() == ERROR_ACCESS_DENIED) {
            MessageBoxW(nullptr,
                        W(Tr(u"MSG.BUILD_IN_PROGRESS_RUN_LATER",
                             u"Kavo build in progress, please run GUI few seconds later.")),
                        L"Kavo", MB_OK | MB_ICONINFORMATION);
            return;
        }
    }
    const bool multi = settings.Get(settings::kMultiInstance);
    // "--tray" first (the start at logon that setup offers): the window starts in the tray.
    const bool tray = args.size() > 2 && args[2] == u"--tray";
    const size_t first = std::min(args.size(), tray ? size_t{3} : size_t{2});
    // "--search TEXT" (the jump list's items): the text as it is, one argument.
    const std::u16string text =
        first + 1 < args.size() && args[first] == u"--search"
            ? SearchTextOfArgument(args[first + 1])
            : JoinStartArguments(args.data() + first, args.size() - first,
                                 [](const std::u16string& p) { return platform::FileExists(p); });
    win::KernelHandle instance;
    bool running = false;
    while (true) {
        instance.Reset(CreateMutexW(nullptr, FALSE, W(InstanceMutexName(folder))));
        const DWORD instance_error = GetLastError();
        running = instance_error == ERROR_ALREADY_EXISTS || instance_error == ERROR_ACCESS_DENIED;
        if (multi || !running) {
            break;
        }
        // Only the running instance keeps the name alive while this one waits for it.
        instance.Reset();
        if (tray) {
            return;  // a start at logon with Kavo already running has nothing to do
        }
        if (HandOver(folder, text)) {
            return;
        }
        // It ended at its start prompt without a window: this start is the first now.
    }
    if (!running) {
        // A rebuild that never ended (its window was killed) left the database set aside:
        // it comes back. A running window may be rebuilding, so only the first start looks.
        RecoverRebuildSetAside(folder);
    }
    bool rebuild = false;
    if (!running && !StartPrompts(folder, settings, &rebuild)) {
        return;
    }
    if (!running) {
        settings.Set(settings::kLastUIStartTime, static_cast<int64_t>(platform::NowFileTime()));
    }
    GuiTrace().Mark("prompts_done");
    InstallGuiCrashFilter();
    // The user interface's language (System Default: the system's locale), before any
    // window or text is made.
    SetCurrentLanguage(SelectLanguage(settings.Get(settings::kLanguage),
                                      settings.ReadWholeText(settings::kOptions, u"LanguageFile"),
                                      ProgramFolder(), RealLanguageSystem()));
    win::OleScope ole;
    INITCOMMONCONTROLSEX icc = {sizeof icc, ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                ICC_HOTKEY_CLASS | ICC_DATE_CLASSES |
                                                ICC_COOL_CLASSES};
    InitCommonControlsEx(&icc);
    if (HMODULE shell = GetModuleHandleW(L"shell32.dll")) {
        using SetAppId = HRESULT(WINAPI*)(PCWSTR);
        if (auto f = reinterpret_cast<SetAppId>(reinterpret_cast<void*>(
                GetProcAddress(shell, "SetCurrentProcessExplicitAppUserModelID")))) {
            f(L"Tamrik.Kavo.Gui");
        }
    }
    GuiApp app;
    app.window_ = std::make_unique<CMainWindow>(app);
    StartOptions start;
    start.search_text = text;
    start.instance_mutex = std::move(instance);
    start.rebuild_accepted = rebuild;
    start.tray = tray;
    if (!app.window_->Create(start)) {
        return;
    }
    app.window_->Show();
    app.Run(*app.window_);
    app.window_.reset();
    if (app.Restart()) {
        std::u16string line = win::U(GetCommandLineW());
        STARTUPINFOW si = {};
        si.cb = sizeof si;
        PROCESS_INFORMATION pi = {};
        if (CreateProcessW(nullptr, const_cast<wchar_t*>(W(line)), nullptr, nullptr, TRUE,
                           CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi)) {
            Sleep(500);
            CloseHandle(pi.hThread);
            CloseHandle(pi.hProcess);
        }
    }
}

}  // namespace kavo
