// The `gui` subcommand: the main window (on Windows; the native build only says so).
#pragma once

#include "process/subcommand.h"

namespace kavo {

void RunGui(const Args& args);

}  // namespace kavo
