// The `clean` subcommand: deletes the database files of the database folder and forgets the
// ignored folders, or, with a drive letter, empties that one drive in the database.
#pragma once

#include <cstdint>

#include "process/subcommand.h"

namespace kavo {

void RunClean(const Args& args);

// Deletes the database files (clean without a drive letter). The main windows are told with
// `own_window` as the sender (a window of this process passes itself: it reloads unasked).
void CleanAll(uintptr_t own_window = 0);

// Empties one drive in the database (clean with a drive letter).
void CleanDrive(char16_t letter, uintptr_t own_window = 0);

}  // namespace kavo
