/*
 * Deletes the database folder's leftover files and the ignore-folder settings, then notifies the
 * main windows that the database changed. RunClean cleans one drive when its third argument names
 * one, and everything otherwise.
 */
#include "database/clean.h"
#include "base/case_map.h"
#include "platform/file.h"
#include "platform/profile.h"
#include "process/notify.h"
#include "process/process.h"
#include "process/status_out.h"

namespace kavo {

void RunClean(const Args& args) {
    // A third argument whose first unit UpperUnit maps to nonzero selects that one drive. An empty
    // or absent third argument cleans everything.
    if (args.size() > 2 && !args[2].empty() && UpperUnit(args[2][0]) != 0) {
        CleanDrive(UpperUnit(args[2][0]));
        return;
    }
    CleanAll();
}

void CleanAll(uintptr_t own_window) {
    // The first four are files of earlier database layouts; nothing else uses them.
    static const char16_t* const kFiles[] = {u"FRN_FUID.map",  u"FUID_FRN.map", u"kavo.file.bas",
                                             u"kavo.file.ext", u"kavo.nrs",     u"kavo.hid",
                                             u"kavo.frs"};
    const std::u16string& folder = Process().database_folder;
    for (const char16_t* name : kFiles) {
        const std::u16string path = folder + name;
        // Absent files are skipped without a status line.
        if (!platform::FileExists(path)) {
            continue;
        }
        StatusOut(u"Deleting %s\n", path);
        // A failed delete is reported, and the loop goes on with the next file.
        if (!platform::RemoveFile(path)) {
            StatusOut(u"Delete failed..\n");
        }
    }
    platform::ProfileDeleteSection(Process().settings_path, u"KavoIgnoreFolders");
    NotifyMainWindows(kUmDatabaseChanged, own_window);
}

}  // namespace kavo
