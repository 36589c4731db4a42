/*
 * Turns named entries into the editable name=value text and parses edited text back. Parsing
 * reports the first malformed line or, for custom actions, a count over the limit. It also builds
 * the translated message box text for each kind of problem.
 */
#include "gui/commands/config_text.h"

#include "gui/commands/recent_list.h"
#include "lang/ui_text.h"
#include "settings/settings.h"

namespace kavo::gui {

std::u16string ConfigText(const std::vector<NamedEntry>& entries) {
    std::u16string text;
    for (const NamedEntry& e : entries) {
        text += e.name;
        text += u'=';
        text += e.value;
        text += u"\r\n";
    }
    return text;
}

ParsedConfig ParseConfigText(std::u16string_view text, ConfigKind kind) {
    ParsedConfig parsed;
    // Each pass takes the text up to the next line feed, or to the end, and steps past it, so a
    // trailing line ending adds no line; "a=1\r\n=x" yields one entry and then fails on "=x".
    size_t begin = 0;
    while (begin < text.size()) {
        size_t end = text.find(u'\n', begin);
        if (end == std::u16string_view::npos) {
            end = text.size();
        }
        std::u16string piece;
        for (const char16_t c : text.substr(begin, end - begin)) {
            if (c != u'\r') {
                piece.push_back(c);
            }
        }
        begin = end + 1;
        const std::u16string line = TrimText(piece);
        if (line.empty()) {
            continue;
        }
        const size_t eq = line.find(u'=');
        // After trimming, the first character is never blank, so eq == 0 means the name would be
        // empty; any bad line discards every entry found so far.
        if (eq == std::u16string::npos || eq == 0) {
            return {{}, ConfigProblem{ConfigProblem::Kind::kBadLine, line}};
        }
        parsed.entries.push_back({TrimText(std::u16string_view(line).substr(0, eq)),
                                  TrimText(std::u16string_view(line).substr(eq + 1))});
    }
    // The count is checked only after every line has parsed, so a bad line is reported ahead of
    // too many entries.
    if (kind == ConfigKind::kCustomActions &&
        parsed.entries.size() > static_cast<size_t>(settings::kMaxCustomActions)) {
        return {{}, ConfigProblem{ConfigProblem::Kind::kTooMany, {}}};
    }
    return parsed;
}

ConfigMessage ConfigProblemMessage(const ConfigProblem& p, ConfigKind kind) {
    // kTooMany comes only from custom actions, so its message needs no kind check.
    if (p.kind == ConfigProblem::Kind::kTooMany) {
        return {Tr(u"TITLE.InvalidConfig", u"Invalid config"),
                Tr(u"MSG.TooManyCustomActions", u"Custom actions is limited to 24 items")};
    }
    if (kind == ConfigKind::kCustomActions) {
        return {Tr(u"TITLE.InvalidCustomActionConfig", u"Invalid custom action config"), p.line};
    }
    return {Tr(u"TITLE.InvalidNamedSearchConfig", u"Invalid named search config"), p.line};
}

}  // namespace kavo::gui
