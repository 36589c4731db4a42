/*
 * Removes one drive's records from the database, resets that drive's scan state, saves the store
 * and then tells the main windows.
 */
#include "base/case_map.h"
#include "database/clean.h"
#include "database/database_files.h"
#include "database/open_database.h"
#include "database/record_store.h"
#include "process/notify.h"
#include "process/process.h"
#include "process/status_out.h"

namespace kavo {

void CleanDrive(char16_t letter, uintptr_t own_window) {
    const char16_t drive = UpperUnit(letter);
    ProcessState& p = Process();
    p.build_log.Open(p.database_folder + u"kavo.build.log", false);
    {
        RecordStore store;
        // An unreadable database is left as it is rather than saved empty.
        if (LoadRecordStore(p.database_folder, store).Unreadable()) {
            p.build_log.Close();
            return;
        }
        OpenDatabase open(store);
        if (drive >= u'A' && drive <= u'Z') {
            store.RemoveVolumeRecords(drive, 0);
            DriveSlot& slot = store.Drive(static_cast<uint32_t>(drive - u'A'));
            // The next build of the drive is then a full scan.
            slot.serial = 0;
            slot.journal_id = 0;
            slot.next_usn = 0;
        }
        // Taken before saving, so a false result caused by an earlier started save prints no
        // error.
        const bool saved_before = store.SaveStarted();
        if (!SaveRecordStore(store, false) && !saved_before) {
            StatusOut(u"ERROR: the database could not be written; the previous files are kept.\n");
        }
    }
    p.build_log.Close();
    // Sent after the store's scope closes, once the files are written.
    NotifyMainWindows(kUmDatabaseChanged, own_window);
}

}  // namespace kavo
