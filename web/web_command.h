// The `web` and `webserver` subcommands: serve the web search until a key is pressed.
#pragma once

#include "process/subcommand.h"

namespace kavo {

void RunWeb(const Args& args);

}  // namespace kavo
