// Custom actions: command lines stored under a name in the settings file (section
// "CustomAction": "Count", "Name%d", "Command%d" numbered from 1, at most
// settings::kMaxCustomActions), run on the selected result from the "More Actions" menus.
// A missing "Count", or -1, means the list was never set up: the defaults are written the
// first time the list is needed. "Count" 0 is a valid empty list.
//
// A command names the selected item with placeholders: "%1" is its full path and "%~dp1"
// its folder. Text in "[" ... "]" is optional: it is used without the brackets when an item
// is selected and left out when none is, so "notepad.exe ["%1"]" also runs with nothing
// selected.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/commands/config_text.h"
#include "settings/settings.h"

namespace kavo::gui {

// Writes the default custom actions unless the list is already set up.
void EnsureCustomActions(const Settings& s);
// The custom actions (set up first), at most settings::kMaxCustomActions, values whole and
// as stored (environment variables not expanded). Entries with an empty name are kept, so
// that entry i is always the i-th action.
std::vector<NamedEntry> ReadCustomActions(const Settings& s);
// The named searches (set up first), at most 1,000.
std::vector<NamedEntry> ReadNamedSearches(const Settings& s);
// Writes "Count" and "Name%d" / `value_prefix` + "%d" ("Search" or "Command") for every
// entry. Keys beyond the new count are left as they are (the count hides them).
void WriteNamedEntries(const Settings& s,
                       const char16_t* section,
                       const char16_t* value_prefix,
                       const std::vector<NamedEntry>& entries);

// The program a command line starts: the text inside leading double quotes (to the end when
// the quote is not closed), else up to the first space or tab; leading spaces and tabs are
// skipped.
std::u16string ProgramOfCommand(std::u16string_view command);
// Whether the program is the command shell or a batch file (which the system runs in the
// command shell): its file name (after the last "\" or "/", trailing dots and spaces
// dropped as the file system does) is "cmd" or "cmd.exe", or ends in ".bat" or ".cmd",
// compared without case.
bool RunsInCommandShell(std::u16string_view program);

enum class ActionRefusal {
    kNone,
    kNoFileSelected,         // a placeholder outside "[...]" and nothing selected
    kUnsafeForCommandShell,  // the command shell would read part of the path as syntax
};

struct ActionCommandLine {
    std::u16string command_line;  // empty when refused
    ActionRefusal refusal = ActionRefusal::kNone;
    bool operator==(const ActionCommandLine&) const = default;
};

// The command line that runs a custom action. `command` is the stored command with the
// environment variables already expanded; `selected` is the full path of the first
// selected result, or nullopt when nothing is selected.
//
// The command is parsed once into text, placeholders ("%1", "%~dp1" with "dp" in either
// case) and optional sections, and the path is then put in as a value that is never looked
// at again: brackets, "%1" or "%" in a file name stay as they are. A "[" inside an optional
// section and a "]" outside one are plain text; a section that is not closed runs to the
// end. A "%" that does not begin a placeholder ("100%") is plain text.
//
// "%~dp1" is the path up to its last "\", with "\" kept after a bare drive ("C:\" for a file
// in the root of C:, since "C:" alone means the current folder of that drive), "\" for
// "\name", and empty for a path without "\".
//
// When the command runs in the command shell (see RunsInCommandShell: the command's program,
// checked at every space when it is not quoted, as the system tries each of those names;
// or the program of the result, for a placeholder in the program's place), a path holding
// % ! ^ & | < > " or a control character is refused: the shell expands variables and reads
// these even inside quotes. Otherwise, for the shell, the path goes in as it is.
// For every other program the path is quoted by the rules that split a command line into
// arguments: inside a quoted part of the command it goes in as it is; outside one it is
// put in quotes when it is empty or holds white space. Backslashes that end up before a
// double quote are doubled (and a double quote in the path escaped) so that the program
// reads back exactly the path: "%~dp1" in quotes gives "C:\\" for the root of C:.
ActionCommandLine ExpandCustomAction(std::u16string_view command,
                                     const std::optional<std::u16string>& selected);

}  // namespace kavo::gui
