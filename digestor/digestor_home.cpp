/*
 * Picks the base folder with a pure function that takes every outside fact as an argument, then
 * applies this process's portable check and hands the base, with the program's path, to
 * SettleDatabaseFolder.
 */
#include "digestor/digestor_home.h"

#include "platform/file.h"
#include "platform/system.h"
#include "process/program_home.h"

namespace kavo::digest {

std::u16string DigestorBaseFolder(const std::u16string& dbdir,
                                  const std::u16string& program_folder,
                                  bool launcher_beside,
                                  const std::u16string& per_user_folder) {
    if (!dbdir.empty()) {
        return dbdir.back() == u'\\' ? dbdir : dbdir + u'\\';
    }
    return launcher_beside ? per_user_folder : program_folder + u".kavo\\";
}

std::u16string DigestorDatabaseFolder(const std::u16string& dbdir) {
    const std::u16string program_folder = ProgramFolder();
    // A portable copy keeps its settings and databases beside its programs.
    const std::u16string base =
        dbdir.empty() && IsPortableCopy(program_folder)
            ? program_folder
            : DigestorBaseFolder(dbdir, program_folder,
                                 platform::FileExists(program_folder + u"Kavo_Gui.exe"),
                                 PerUserDefaultFolder());
    return SettleDatabaseFolder(base, platform::ProgramPath(260));
}

}  // namespace kavo::digest
