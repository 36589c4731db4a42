// The build_server subcommand: the elevated end of the launcher's last route. It serves one
// client on \\.\pipe\kavo_server and sends it the build's status lines as pipe messages.
#include <windows.h>

#include "base/format.h"
#include "base/text.h"
#include "indexer/build_command.h"
#include "indexer/build_exit_codes.h"
#include "indexer/launcher_texts.h"
#include "platform/named_pipe_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "process/process.h"
#include "process/status_out.h"

namespace kavo {

void RunBuildServer(const Args& args) {
    win::PipeSecurity security;
    // The first instance: if another program already serves the name, it is not us.
    win::FileHandle pipe = win::CreateServerPipe(L"\\\\.\\pipe\\kavo_server", /*first=*/true,
                                                 /*max_instances=*/1, security);
    if (!pipe) {
        const std::u16string text =
            Format(Text(LauncherText::kServerPipeFailed), ToDecimalUnsigned(::GetLastError()));
        platform::StdoutWrite(text);
        platform::StdoutFlush();
        Process().exit_code.store(kBuildExitFailed);
        return;
    }
    if (!win::WaitForClient(pipe.Get(), 5000, nullptr)) {
        ::OutputDebugStringW(win::W(Text(LauncherText::kServerClientTimeout)));
        Process().exit_code.store(kBuildExitFailed);
        return;
    }
    Process().build_output_pipe.store(reinterpret_cast<intptr_t>(pipe.Get()));
    Args build_args = args;
    build_args[1] = u"build";
    // The build's exit code becomes this process's, which the launcher reads. A client that
    // goes away only makes the status messages fail: the build goes on to its save.
    CBuildCommand().Run(build_args, /*elevated=*/true);
    Process().build_output_pipe.store(-1);
    ::FlushFileBuffers(pipe.Get());
}

}  // namespace kavo
