// The subcommands of kavo. Each receives the whole argument vector (argument 0 the program,
// argument 1 the subcommand) and returns when it is done. The process's exit code is 0 once
// a subcommand ran, unless the subcommand stored another in Process().exit_code (`build` and
// `build_server` do: build/build_exit_codes.h).
#pragma once

#include <string>
#include <vector>

namespace kavo {

using Args = std::vector<std::u16string>;

void RunClean(const Args& args);        // main/clean.cpp
void RunBuild(const Args& args);        // build/
void RunFind(const Args& args);         // search/
void RunGui(const Args& args);          // gui/
void RunBuildServer(const Args& args);  // build/
void RunWeb(const Args& args);          // web/

// Empties one drive in the database (clean with a drive letter).
void CleanDrive(char16_t letter);

}  // namespace kavo
