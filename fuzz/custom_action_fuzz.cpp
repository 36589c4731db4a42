// Custom-action command lines from random commands and paths, and the config dialog's text.
// The input (UTF-8) is "command", a NUL byte, then the selected path (no NUL: nothing
// selected). For programs that split their command line into arguments, the result must
// split into the arguments the command means, with the path in place of each "%1".
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/case_map.h"
#include "base/text.h"
#include "gui/commands/config_text.h"
#include "gui/commands/custom_actions.h"

namespace {

using namespace kavo;
using namespace kavo::gui;

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Splits a command line into arguments (2n backslashes before a quote: n and a delimiter;
// 2n+1: n and a quote character; other backslashes are themselves). In `command`, each
// "%1" stands for `value`, taken as it is.
std::vector<std::u16string> SplitArguments(std::u16string_view command,
                                           const std::u16string* value) {
    std::vector<std::u16string> args;
    std::u16string arg;
    bool started = false;
    bool in_quotes = false;
    size_t backslashes = 0;
    for (size_t i = 0; i < command.size(); ++i) {
        const char16_t c = command[i];
        if (value && command.substr(i, 2) == u"%1") {
            arg.append(backslashes, u'\\');
            backslashes = 0;
            arg += *value;
            started = true;
            ++i;
            continue;
        }
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            arg.append(backslashes / 2, u'\\');
            if (backslashes % 2 == 1) {
                arg.push_back(u'"');
            } else {
                in_quotes = !in_quotes;
            }
            backslashes = 0;
            started = true;
            continue;
        }
        arg.append(backslashes, u'\\');
        started = started || backslashes > 0;
        backslashes = 0;
        if (IsBlank(c) && !in_quotes) {
            if (started) {
                args.push_back(std::move(arg));
                arg.clear();
                started = false;
            }
            continue;
        }
        arg.push_back(c);
        started = true;
    }
    arg.append(backslashes, u'\\');
    if (started || !arg.empty()) {
        args.push_back(std::move(arg));
    }
    return args;
}

void CheckArguments(const std::u16string& command, const std::u16string& path) {
    // Only "%1", no optional sections, and no program that may be the command shell.
    std::u16string plain;
    for (const char16_t c : command) {
        if (c != u'[' && c != u']' && c != u'~') {
            plain.push_back(c);
        }
    }
    const std::u16string lower = Lower(plain);
    if (lower.find(u"cmd") != std::u16string::npos || lower.find(u".bat") != std::u16string::npos) {
        return;
    }
    const ActionCommandLine r = ExpandCustomAction(plain, path);
    if (r.refusal == ActionRefusal::kNone &&
        SplitArguments(r.command_line, nullptr) != SplitArguments(plain, &path)) {
        __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) {
        return 0;
    }
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const size_t nul = bytes.find('\0');
    const std::u16string command = Utf8ToUtf16(bytes.substr(0, nul));
    std::optional<std::u16string> selected;
    if (nul != std::string_view::npos) {
        selected = Utf8ToUtf16(bytes.substr(nul + 1));
    }
    const ActionCommandLine r = ExpandCustomAction(command, selected);
    if (r.refusal != ActionRefusal::kNone && !r.command_line.empty()) {
        __builtin_trap();
    }
    if (r.refusal == ActionRefusal::kNoFileSelected && selected) {
        __builtin_trap();
    }
    if (r.refusal == ActionRefusal::kUnsafeForCommandShell && !selected) {
        __builtin_trap();
    }
    ExpandCustomAction(command, std::nullopt);
    RunsInCommandShell(ProgramOfCommand(command));
    if (selected) {
        CheckArguments(command, *selected);
    }

    const std::u16string whole = Utf8ToUtf16(bytes);
    for (const ConfigKind kind : {ConfigKind::kNamedSearches, ConfigKind::kCustomActions}) {
        const ParsedConfig parsed = ParseConfigText(whole, kind);
        if (parsed.problem) {
            ConfigProblemMessage(*parsed.problem, kind);
            continue;
        }
        if (ParseConfigText(ConfigText(parsed.entries), kind).entries != parsed.entries) {
            __builtin_trap();
        }
    }
    return 0;
}
