// The text of the named-search and custom-action config dialogs: one "name=value" line per
// entry. Parsing the edited text back checks every line and, for custom actions, the limit
// of the menu.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

// One entry of a numbered settings list: a named search (name, query) or a custom action
// (name, command).
struct NamedEntry {
    std::u16string name;
    std::u16string value;
    bool operator==(const NamedEntry&) const = default;
};

enum class ConfigKind { kNamedSearches, kCustomActions };

// "name=value\r\n" for every entry (the last line ends with "\r\n" too).
std::u16string ConfigText(const std::vector<NamedEntry>& entries);

struct ConfigProblem {
    enum class Kind { kBadLine, kTooMany } kind;
    std::u16string line;  // kBadLine: the first offending line, trimmed
    bool operator==(const ConfigProblem&) const = default;
};

struct ParsedConfig {
    std::vector<NamedEntry> entries;       // empty when there is a problem
    std::optional<ConfigProblem> problem;  // nullopt: the text is good
};

// Carriage returns are removed and the text split at line feeds; every line is trimmed of
// spaces and tabs and empty lines are skipped. Each other line needs a "=" after its first
// character: the name is the trimmed text before the first "=", the value the trimmed text
// after it (may be empty). Custom actions allow at most settings::kMaxCustomActions lines.
// The first bad line is reported before a count that is too high.
ParsedConfig ParseConfigText(std::u16string_view text, ConfigKind kind);

// The message box of a problem, translated.
struct ConfigMessage {
    std::u16string title;
    std::u16string text;
};
ConfigMessage ConfigProblemMessage(const ConfigProblem& p, ConfigKind kind);

}  // namespace kavo::gui
