#include "gui/commands/custom_actions.h"

#include <algorithm>

#include "base/case_map.h"
#include "base/text.h"
#include "search/named_searches.h"

namespace kavo::gui {

namespace {

constexpr int64_t kMostNamedSearches = 1000;

struct DefaultAction {
    const char16_t* name;
    const char16_t* command;
};

constexpr DefaultAction kDefaultActions[] = {
    {u"Open path in command prompt", u"cmd /K cd /d \"%~dp1\""},
    {u"Notepad", u"notepad.exe \"%1\""},
    {u"Open path test", u"%WINDIR%\\explorer.exe /select,\"%1\""},
};

std::vector<NamedEntry> ReadEntries(const Settings& s,
                                    const char16_t* section,
                                    const char16_t* value_prefix,
                                    int64_t most) {
    const int64_t count =
        std::clamp<int64_t>(s.ReadInteger(section, settings::kCountKey, 0), 0, most);
    std::vector<NamedEntry> entries;
    for (int64_t i = 1; i <= count; ++i) {
        const std::u16string n = ToDecimal(i);
        entries.push_back(
            {s.ReadWholeText(section, u"Name" + n), s.ReadWholeText(section, value_prefix + n)});
    }
    return entries;
}

bool IsBlank(char16_t c) {
    return c == u' ' || c == u'\t';
}

// Whether some program that the system may take from the start of `command` runs in the
// command shell: the quoted program, or for an unquoted one each name that ends at a space
// or tab (the system tries "C:\Program", then "C:\Program Files\run.bat", ...).
bool MayRunInCommandShell(std::u16string_view command) {
    size_t b = 0;
    while (b < command.size() && IsBlank(command[b])) {
        ++b;
    }
    if (b < command.size() && command[b] == u'"') {
        return RunsInCommandShell(ProgramOfCommand(command));
    }
    for (size_t e = b; e <= command.size(); ++e) {
        if (e < command.size() && command[e] == u'"') {
            break;
        }
        if ((e == command.size() || IsBlank(command[e])) && e > b &&
            RunsInCommandShell(command.substr(b, e - b))) {
            return true;
        }
    }
    return false;
}

bool UnsafeForCommandShell(std::u16string_view path) {
    return std::any_of(path.begin(), path.end(), [](char16_t c) {
        return c < 0x20 || c == u'%' || c == u'!' || c == u'^' || c == u'&' || c == u'|' ||
               c == u'<' || c == u'>' || c == u'"';
    });
}

// "%~dp1" of a path.
std::u16string FolderOf(std::u16string_view path) {
    const size_t cut = path.rfind(u'\\');
    if (cut == std::u16string_view::npos) {
        return {};
    }
    if (cut == 0) {
        return u"\\";
    }
    std::u16string folder(path.substr(0, cut));
    if (folder.back() == u':') {
        folder.push_back(u'\\');  // "C:" alone is the current folder of drive C
    }
    return folder;
}

enum class PieceKind { kText, kPath, kFolder, kOpen, kClose };

struct Piece {
    PieceKind kind;
    std::u16string_view text;  // kText
};

std::vector<Piece> ParseTemplate(std::u16string_view t) {
    std::vector<Piece> pieces;
    size_t text_begin = 0;
    const auto flush = [&](size_t end) {
        if (end > text_begin) {
            pieces.push_back({PieceKind::kText, t.substr(text_begin, end - text_begin)});
        }
    };
    size_t i = 0;
    while (i < t.size()) {
        PieceKind kind = PieceKind::kText;
        size_t len = 1;
        if (t[i] == u'[') {
            kind = PieceKind::kOpen;
        } else if (t[i] == u']') {
            kind = PieceKind::kClose;
        } else if (t.substr(i, 2) == u"%1") {
            kind = PieceKind::kPath;
            len = 2;
        } else if (t.size() - i >= 5 && t.substr(i, 2) == u"%~" && LowerUnit(t[i + 2]) == u'd' &&
                   LowerUnit(t[i + 3]) == u'p' && t[i + 4] == u'1') {
            kind = PieceKind::kFolder;
            len = 5;
        }
        if (kind == PieceKind::kText) {
            ++i;
            continue;
        }
        flush(i);
        pieces.push_back({kind, {}});
        i += len;
        text_begin = i;
    }
    flush(t.size());
    return pieces;
}

// The pieces that stay: optional sections without their brackets when `selected`, left
// out otherwise. A "[" inside a section and a "]" outside one are text.
std::vector<Piece> ResolveSections(const std::vector<Piece>& pieces, bool selected) {
    std::vector<Piece> kept;
    bool in_section = false;
    for (const Piece& p : pieces) {
        if (p.kind == PieceKind::kOpen && !in_section) {
            in_section = true;
            continue;
        }
        if (p.kind == PieceKind::kClose && in_section) {
            in_section = false;
            continue;
        }
        if (in_section && !selected) {
            continue;
        }
        if (p.kind == PieceKind::kOpen) {
            kept.push_back({PieceKind::kText, u"["});
        } else if (p.kind == PieceKind::kClose) {
            kept.push_back({PieceKind::kText, u"]"});
        } else {
            kept.push_back(p);
        }
    }
    return kept;
}

// Builds a command line whose arguments read back as the command means them (the rules by
// which a program splits its command line: 2n backslashes before a quote are n backslashes
// and the quote delimits, 2n+1 are n backslashes and a quote character; other backslashes
// are themselves). The command's own text is read by those rules with each placeholder as
// an opaque part; the values put in are escaped to fit.
class ArgvBuilder {
  public:
    const std::u16string& Text() const { return out_; }

    void AppendCommandText(std::u16string_view text) {
        if (after_value_) {
            // A quote right after a placeholder (perhaps behind backslashes of the command)
            // keeps its meaning: the backslashes before it in the result are doubled.
            const size_t i = text.find_first_not_of(u'\\');
            if (i != std::u16string_view::npos && text[i] == u'"') {
                PutBackslashes(trailing_);
            }
            after_value_ = false;
        }
        for (const char16_t c : text) {
            PutChar(c);
            if (c == u'\\') {
                ++backslashes_;
                continue;
            }
            if (c == u'"' && backslashes_ % 2 == 0) {
                in_quotes_ = !in_quotes_;
            }
            backslashes_ = 0;
        }
    }

    // A value that must read back exactly, whatever the quoting around the placeholder.
    void AppendValue(std::u16string_view v) {
        const bool wrap =
            !in_quotes_ && (v.empty() || v.find_first_of(u" \t\n\v") != std::u16string_view::npos);
        if (wrap) {
            PutDelimitingQuote();
        }
        for (const char16_t c : v) {
            if (c == u'"') {
                PutBackslashes(trailing_ + 1);
            }
            PutChar(c);
        }
        if (wrap) {
            PutDelimitingQuote();
        }
        backslashes_ = 0;
        after_value_ = true;
    }

  private:
    void PutChar(char16_t c) {
        out_.push_back(c);
        trailing_ = c == u'\\' ? trailing_ + 1 : 0;
    }
    void PutBackslashes(size_t n) {
        out_.append(n, u'\\');
        trailing_ += n;
    }
    void PutDelimitingQuote() {
        PutBackslashes(trailing_);
        PutChar(u'"');
    }

    std::u16string out_;
    size_t trailing_ = 0;  // the backslashes at the end of out_
    bool in_quotes_ = false;
    size_t backslashes_ = 0;  // the run of backslashes just read in the command's own text
    bool after_value_ = false;
};

}  // namespace

void EnsureCustomActions(const Settings& s) {
    if (s.ReadInteger(settings::kCustomAction, settings::kCountKey, -1) != -1) {
        return;
    }
    int64_t n = 0;
    for (const DefaultAction& a : kDefaultActions) {
        ++n;
        s.WriteText(settings::kCustomAction, u"Name" + ToDecimal(n), a.name);
        s.WriteText(settings::kCustomAction, u"Command" + ToDecimal(n), a.command);
    }
    s.WriteInteger(settings::kCustomAction, settings::kCountKey, n);
}

std::vector<NamedEntry> ReadCustomActions(const Settings& s) {
    EnsureCustomActions(s);
    return ReadEntries(s, settings::kCustomAction, u"Command", settings::kMaxCustomActions);
}

std::vector<NamedEntry> ReadNamedSearches(const Settings& s) {
    EnsureNamedSearches(s.Path());
    return ReadEntries(s, settings::kNamedSearch, u"Search", kMostNamedSearches);
}

void WriteNamedEntries(const Settings& s,
                       const char16_t* section,
                       const char16_t* value_prefix,
                       const std::vector<NamedEntry>& entries) {
    const std::u16string prefix(value_prefix);
    int64_t n = 0;
    for (const NamedEntry& e : entries) {
        ++n;
        s.WriteText(section, u"Name" + ToDecimal(n), e.name);
        s.WriteText(section, prefix + ToDecimal(n), e.value);
    }
    s.WriteInteger(section, settings::kCountKey, n);
}

std::u16string ProgramOfCommand(std::u16string_view command) {
    size_t b = 0;
    while (b < command.size() && IsBlank(command[b])) {
        ++b;
    }
    if (b < command.size() && command[b] == u'"') {
        const size_t close = command.find(u'"', b + 1);
        const size_t e = close == std::u16string_view::npos ? command.size() : close;
        return std::u16string(command.substr(b + 1, e - b - 1));
    }
    size_t e = b;
    while (e < command.size() && !IsBlank(command[e])) {
        ++e;
    }
    return std::u16string(command.substr(b, e - b));
}

bool RunsInCommandShell(std::u16string_view program) {
    const size_t slash = program.find_last_of(u"\\/");
    std::u16string_view name =
        slash == std::u16string_view::npos ? program : program.substr(slash + 1);
    while (!name.empty() && (name.back() == u'.' || name.back() == u' ')) {
        name.remove_suffix(1);
    }
    const std::u16string lower = Lower(name);
    return lower == u"cmd" || lower == u"cmd.exe" || EndsWith(lower, u".bat") ||
           EndsWith(lower, u".cmd");
}

ActionCommandLine ExpandCustomAction(std::u16string_view command,
                                     const std::optional<std::u16string>& selected) {
    const std::vector<Piece> pieces = ResolveSections(ParseTemplate(command), selected.has_value());
    const bool has_placeholder = std::any_of(pieces.begin(), pieces.end(), [](const Piece& p) {
        return p.kind == PieceKind::kPath || p.kind == PieceKind::kFolder;
    });
    if (!selected) {
        if (has_placeholder) {
            return {{}, ActionRefusal::kNoFileSelected};
        }
        std::u16string out;
        for (const Piece& p : pieces) {
            out += p.text;
        }
        return {out, ActionRefusal::kNone};
    }
    const std::u16string& path = *selected;
    const bool unsafe = has_placeholder && UnsafeForCommandShell(path);
    const bool shell = MayRunInCommandShell(command);
    if (shell && unsafe) {
        return {{}, ActionRefusal::kUnsafeForCommandShell};
    }
    const std::u16string folder = FolderOf(path);
    if (shell) {
        // The shell does not follow the argument rules: "C:\" in quotes is read as it is.
        std::u16string out;
        for (const Piece& p : pieces) {
            out += p.kind == PieceKind::kPath     ? std::u16string_view(path)
                   : p.kind == PieceKind::kFolder ? std::u16string_view(folder)
                                                  : p.text;
        }
        return {out, ActionRefusal::kNone};
    }
    ArgvBuilder b;
    for (const Piece& p : pieces) {
        if (p.kind == PieceKind::kPath) {
            b.AppendValue(path);
        } else if (p.kind == PieceKind::kFolder) {
            b.AppendValue(folder);
        } else {
            b.AppendCommandText(p.text);
        }
    }
    // A placeholder in the program's place: the selected item may itself be a batch file.
    if (unsafe && RunsInCommandShell(ProgramOfCommand(b.Text()))) {
        return {{}, ActionRefusal::kUnsafeForCommandShell};
    }
    return {b.Text(), ActionRefusal::kNone};
}

}  // namespace kavo::gui
