// The crash filter of the GUI process: on an unhandled exception on any thread it writes
// kavo.gui.log, a short report with the search text that the window showed last, and a dump
// of the process (process/crash_dump_win.h, "gui") into the database folder; then the system's
// own handling follows. The filter touches no window and waits for nothing that the UI
// thread holds: the UI thread hands it the search text through a lock-free copy
// (CrashSafeText) on every change.
#pragma once

#include <windows.h>

#include <string_view>

namespace kavo::gui {

// The main window's current search text, for the report (UI thread, on every change).
void NoteSearchTextForCrashReport(std::u16string_view text);

// Installs the filter for the whole process (once, at the start of `gui`).
void InstallGuiCrashFilter();

// The filter itself; the tests call it with exception pointers of their own making.
LONG WINAPI GuiCrashFilter(EXCEPTION_POINTERS* pointers);

}  // namespace kavo::gui
