// The digest program's database folder: the --dbdir folder; without it the per-user folder
// when the GUI launcher sits beside the program (an installed system), otherwise the
// program's own folder followed by ".kavo\" (a portable copy). The base folder's kavo.ini
// may then redirect it per program path, as for the main program.
#pragma once

#include <string>

namespace kavo::digest {

std::u16string DigestorBaseFolder(const std::u16string& dbdir,
                                  const std::u16string& program_folder,
                                  bool launcher_beside,
                                  const std::u16string& per_user_folder);

// The same for this process, with the redirection applied.
std::u16string DigestorDatabaseFolder(const std::u16string& dbdir);

}  // namespace kavo::digest
