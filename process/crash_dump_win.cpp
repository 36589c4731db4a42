/*
 * Writes a minidump of the current process into a given folder. The dump is full or small
 * depending on whether a _MAX_DMP entry exists there. WriteCrashDump creates the file first and
 * reports creation and writing separately. For a small dump, SmallDumpCallback trims modules that
 * no memory references.
 */
#include "process/crash_dump_win.h"

#include <dbghelp.h>

#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "process/crash_report.h"

namespace kavo {

namespace {

// The small dump keeps threads and only the modules that the stacks point into.
BOOL CALLBACK SmallDumpCallback(PVOID,
                                const PMINIDUMP_CALLBACK_INPUT input,
                                PMINIDUMP_CALLBACK_OUTPUT output) {
    if (input == nullptr || output == nullptr) {
        return FALSE;
    }
    switch (input->CallbackType) {
        // A module that nothing in the scanned memory points to loses ModuleWriteModule.
        // MiniDumpScanMemory, used for the small dump, is what sets ModuleReferencedByMemory.
        case ModuleCallback:
            if ((output->ModuleWriteFlags & ModuleReferencedByMemory) == 0) {
                output->ModuleWriteFlags &= ~ModuleWriteModule;
            }
            return TRUE;
        // Threads and module inclusion are accepted as the writer proposes them.
        case ThreadCallback:
        case ThreadExCallback:
        case IncludeThreadCallback:
        case IncludeModuleCallback:
            return TRUE;
        default:
            return FALSE;
    }
}

}  // namespace

CrashDumpResult WriteCrashDump(const std::u16string& folder,
                               std::u16string_view who,
                               EXCEPTION_POINTERS* pointers,
                               DWORD thread_id) {
    CrashDumpResult result;
    // Any entry named _MAX_DMP counts, whether a file or a folder.
    const bool full = ::GetFileAttributesW(win::W(folder + u"_MAX_DMP")) != INVALID_FILE_ATTRIBUTES;
    result.path = folder + CrashDumpFileName(who, full);
    // Share mode 0 keeps other openers out while the dump is written, and CREATE_ALWAYS replaces
    // an earlier dump of the same name.
    win::FileHandle file(::CreateFileW(win::W(result.path), GENERIC_READ | GENERIC_WRITE, 0,
                                       nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    // Here result carries the chosen path, but created and written both stay false.
    if (!file) {
        return result;
    }
    result.created = true;
    MINIDUMP_EXCEPTION_INFORMATION info;
    info.ThreadId = thread_id;
    info.ExceptionPointers = pointers;
    // FALSE because the pointers refer to this process's own memory, which is the process being
    // dumped.
    info.ClientPointers = FALSE;
    MINIDUMP_CALLBACK_INFORMATION callback{SmallDumpCallback, nullptr};
    // The dump needs no symbols: a dump writer that looks at the process's modules first
    // (Wine's does) then reads only their headers instead of all their debug information.
    ::SymSetOptions(::SymGetOptions() | SYMOPT_DEFERRED_LOADS);
    const auto type =
        full ? static_cast<MINIDUMP_TYPE>(MiniDumpWithFullMemory | MiniDumpWithHandleData |
                                          MiniDumpWithUnloadedModules | MiniDumpWithFullMemoryInfo |
                                          MiniDumpWithThreadInfo)
             : static_cast<MINIDUMP_TYPE>(MiniDumpWithIndirectlyReferencedMemory |
                                          MiniDumpScanMemory);
    // Exception information is passed only when pointers is non-null, and the callback only for
    // the small dump.
    result.written = ::MiniDumpWriteDump(::GetCurrentProcess(), ::GetCurrentProcessId(), file.Get(),
                                         type, pointers != nullptr ? &info : nullptr, nullptr,
                                         full ? nullptr : &callback) != FALSE;
    return result;
}

}  // namespace kavo
