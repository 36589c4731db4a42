// The dump that both crash filters (the build's and the main window's) write of their own
// process into the database folder. A file named _MAX_DMP in the folder asks for a full
// dump (kavo.<who>.max.dmp) instead of a small one (kavo.<who>.mini.dmp). Best effort: a
// file that cannot be created means no dump.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace kavo {

struct CrashDumpResult {
    std::u16string path;   // the file chosen
    bool created = false;  // the file could be created
    bool written = false;  // MiniDumpWriteDump reported success
};

// `folder` ends with a backslash; `who` is "build" or "gui". `pointers` may be null (a dump
// without exception information). `thread_id` is the thread the exception happened on (a
// filter may hand the writing to a thread of its own).
CrashDumpResult WriteCrashDump(const std::u16string& folder,
                               std::u16string_view who,
                               EXCEPTION_POINTERS* pointers,
                               DWORD thread_id = ::GetCurrentThreadId());

}  // namespace kavo
