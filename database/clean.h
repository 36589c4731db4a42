// The `clean` subcommand: deletes the database files of the database folder and forgets the
// ignored folders, or, with a drive letter, empties that one drive in the database.
#pragma once

#include "process/subcommand.h"

namespace kavo {

void RunClean(const Args& args);

// Empties one drive in the database (clean with a drive letter).
void CleanDrive(char16_t letter);

}  // namespace kavo
