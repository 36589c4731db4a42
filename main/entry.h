// The entry routine of kavo and its subcommand dispatcher.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kavo {

extern const char16_t kUsageText[];
extern const char16_t kVersionText[];

// Takes the first "--dbdir FOLDER" out of `args`: "/" becomes "\", a trailing "\" is
// ensured. Returns the folder ("" when --dbdir is last or absent).
std::u16string TakeDbdir(std::vector<std::u16string>& args);
// The same for another folder option; "--dbfolder FOLDER" names the database folder itself,
// already settled (a delegated build), so that no KavoHome redirection is applied again.
std::u16string TakeFolderOption(std::vector<std::u16string>& args, std::u16string_view option);

// Prepares the process and runs one subcommand. Returns the process exit code: 1 when the
// Ctrl-C handler cannot be installed, otherwise the code the subcommand left in
// Process().exit_code (0 unless it set one; `build` does).
int EntryRoutine(std::vector<std::u16string> args);

// Runs the subcommand named by args[1]. True when one ran, false when only the usage text
// was printed.
bool Dispatch(const std::vector<std::u16string>& args);

// Prints the usage text, then waits for a key when started from the desktop shell.
void PrintUsage();

}  // namespace kavo
