// The subcommands of kavo, each declared by the subsystem that runs it.
#pragma once

#include "database/clean.h"         // clean
#include "gui/window/run_gui.h"     // gui
#include "indexer/build_command.h"  // build, build_server
#include "process/subcommand.h"
#include "search/find_command.h"  // find
#include "web/web_command.h"      // web, webserver
