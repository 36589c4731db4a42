// Command lines for CreateProcessW and ShellExecuteExW, written so that CommandLineToArgvW
// (and the C run-time of the started program) reads back exactly the arguments given.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// CreateProcessW accepts at most 32,767 units, terminating zero included.
constexpr size_t kMaxCommandLineUnits = 32766;

// One argument as CommandLineToArgvW reads it back: unchanged when it is not empty and holds
// no space, tab, line feed, vertical tab or double quote; otherwise in double quotes, with
// each quote escaped by a backslash and the backslashes before a quote (or before the
// closing quote) doubled.
std::u16string QuoteArgument(std::u16string_view arg);

// The program path (always in quotes: it may not contain a quote, and CommandLineToArgvW
// takes argument 0 up to the next quote without escapes) followed by each argument quoted
// as above. nullopt when the path holds a quote or the whole line would be longer than
// `max_units`: a line is never cut into another command.
std::optional<std::u16string> BuildCommandLine(std::u16string_view program,
                                               const std::vector<std::u16string>& args,
                                               size_t max_units = kMaxCommandLineUnits);

// Splits a command line by the rules of CommandLineToArgvW (argument 0 up to the next quote
// or white space without escapes; then the 2n / 2n+1 backslash rules and "" inside quotes).
std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

}  // namespace kavo
