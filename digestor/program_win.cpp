// Digestor.exe: computes the content digests of the database's files into kavo.hash.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "digestor/digestor_home.h"
#include "digestor/digestor_texts.h"
#include "digestor/digestor_window_win.h"
#include "platform/wide_win.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show) {
    // The progress bar and standard control classes are registered before the window creates them.
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
    ::InitCommonControlsEx(&controls);

    std::vector<std::u16string> args;
    int argc = 0;
    if (wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc)) {
        // Index 0 is the program's own path, so only the arguments after it are collected.
        for (int i = 1; i < argc; ++i) {
            args.emplace_back(kavo::win::U(argv[i]));
        }
        ::LocalFree(argv);
    }
    // The database folder comes from the arguments, and the window is built on it.
    const std::u16string dbdir = kavo::digest::DbdirArgument(args.data(), args.size());
    kavo::digest::CDigestorWindow window(kavo::digest::DigestorDatabaseFolder(dbdir));
    // Returns exit code 1 when the window cannot be created; otherwise it returns the message
    // loop's result.
    if (!window.Create(instance, show)) {
        return 1;
    }
    return window.RunMessageLoop();
}
