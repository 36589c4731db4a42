// Kavo_Srv: the build service and its console.
//   Kavo_Srv /sc            the interactive service menu
//   Kavo_Srv /sc install    install the service and start it (also: Kavo_Srv install)
//   Kavo_Srv /sc uninstall  stop the service and remove it (also: Kavo_Srv uninstall)
// Started by the service control manager it serves builds on \\.\pipe\Kavo_Service_3.5.1.
#include <windows.h>

#include <string>
#include <vector>

#include "indexer/build_platform.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "service/service_logic.h"
#include "service/service_texts.h"
#include "service/service_win.h"

namespace {

BOOL WINAPI OnConsoleControl(DWORD) {
    return FALSE;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    using namespace kavo;
    using namespace kavo::service;
    platform::SetUserLocale();
    std::vector<std::u16string> args;
    for (int i = 1; i < argc; ++i) {
        args.emplace_back(win::U(argv[i]));
    }
    auto print = [](const std::u16string& text) {
        platform::StdoutWrite(text);
        platform::StdoutFlush();
    };
    switch (ParseArguments(args)) {
        case Action::kMenu:
            InteractiveMenu();
            return 0;
        case Action::kInstall:
            InstallAndStart();
            return 0;
        case Action::kUninstall:
            StopAndRemove();
            return 0;
        case Action::kUnsupported:
            print(T(Txt::kUnsupported));
            return 0;
        case Action::kByParent:
            break;
    }
    switch (ModeForParent(platform::ParentProcessName(), !args.empty())) {
        case ParentMode::kService:
            if (!RunAsService()) {
                ::OutputDebugStringW(L"WTF");
            }
            break;
        case ParentMode::kPipeServerOnConsole: {
            win::KernelHandle stop(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
            ServePipe(stop.Get());
            break;
        }
        case ParentMode::kMenuOrBanner:
            if (build::IsAdministrator()) {
                InteractiveMenu();
            } else {
                print(T(Txt::kBanner));
                print(u"\n");
                print(T(Txt::kPressKey));
                platform::WaitForKeyPress();
            }
            break;
        case ParentMode::kBanner:
            print(T(Txt::kBanner));
            break;
    }
    return 0;
}
