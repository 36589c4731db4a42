/*
 * Writes and reads Windows command lines by the CommandLineToArgvW rules. QuoteArgument escapes
 * one argument, BuildCommandLine joins a quoted program path and the escaped arguments under a
 * length cap, and SplitCommandLine reads a line back into arguments by the same backslash and
 * quote rules. Argument 0 is handled apart in both directions, because it is read up to the next
 * quote without escapes.
 */
#include "indexer/command_line.h"

namespace kavo {

namespace {
bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}
}  // namespace

std::u16string QuoteArgument(std::u16string_view arg) {
    // An empty argument must be quoted, or it would vanish from the line; it is written as two
    // quotes.
    const bool plain = !arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos;
    if (plain) {
        return std::u16string(arg);
    }
    std::u16string out = u"\"";
    size_t backslashes = 0;
    for (char16_t c : arg) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            // A quote is escaped by doubling the backslashes before it and adding one: the
            // argument say "hi" becomes "say \"hi\"".
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        // Backslashes not followed by a quote are copied as they are, so C:\a b stays C:\a b
        // inside the quotes.
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

std::optional<std::u16string> BuildCommandLine(std::u16string_view program,
                                               const std::vector<std::u16string>& args,
                                               size_t max_units) {
    // The program path is written in quotes without escapes, so a quote in it could not be written
    // and is refused, as is a zero unit.
    if (program.empty() || program.find(u'"') != std::u16string_view::npos ||
        program.find(u'\0') != std::u16string_view::npos) {
        return std::nullopt;
    }
    std::u16string line = u"\"";
    line += program;
    line += u'"';
    for (const std::u16string& a : args) {
        if (a.find(u'\0') != std::u16string::npos) {
            return std::nullopt;
        }
        line += u' ';
        line += QuoteArgument(a);
        // The check after each argument stops early; the one after the loop covers a program path
        // that is too long with no arguments.
        if (line.size() > max_units) {
            return std::nullopt;
        }
    }
    if (line.size() > max_units) {
        return std::nullopt;
    }
    return line;
}

std::vector<std::u16string> SplitCommandLine(std::u16string_view line) {
    std::vector<std::u16string> out;
    size_t i = 0;
    // Argument 0: up to the closing quote, or up to white space; backslashes are literal.
    std::u16string first;
    // A quoted argument 0 runs to the next quote with no escapes; without a closing quote it takes
    // the rest of the line.
    if (i < line.size() && line[i] == u'"') {
        ++i;
        while (i < line.size() && line[i] != u'"') {
            first.push_back(line[i++]);
        }
        if (i < line.size()) {
            ++i;
        }
    } else {
        while (i < line.size() && !IsBlank(line[i])) {
            first.push_back(line[i++]);
        }
    }
    out.push_back(first);
    while (true) {
        while (i < line.size() && IsBlank(line[i])) {
            ++i;
        }
        if (i >= line.size()) {
            break;
        }
        std::u16string arg;
        bool quoted = false;
        while (i < line.size()) {
            const char16_t c = line[i];
            if (c == u'\\') {
                size_t n = 0;
                while (i < line.size() && line[i] == u'\\') {
                    ++n;
                    ++i;
                }
                // 2n backslashes before a quote give n backslashes and leave the quote to toggle
                // quoting; 2n+1 give n backslashes and a literal quote, so \\\" reads as \".
                if (i < line.size() && line[i] == u'"') {
                    arg.append(n / 2, u'\\');
                    if (n % 2 == 1) {
                        arg.push_back(u'"');
                        ++i;
                    }
                } else {
                    arg.append(n, u'\\');
                }
                continue;
            }
            if (c == u'"') {
                // Inside quotes, "" gives one literal quote and quoting stays on.
                if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
                    arg.push_back(u'"');  // "" inside quotes: a literal quote
                    i += 2;
                    continue;
                }
                quoted = !quoted;
                ++i;
                continue;
            }
            // Only a blank outside quotes ends an argument; inside quotes it is kept.
            if (!quoted && IsBlank(c)) {
                break;
            }
            arg.push_back(c);
            ++i;
        }
        out.push_back(arg);
    }
    return out;
}

}  // namespace kavo
