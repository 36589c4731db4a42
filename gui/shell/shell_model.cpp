/*
 * Implements the shell decisions that need no shell: the own context-menu entries chosen from
 * ShellMenuFacts, the byte layouts of CF_HDROP and the Shell IDList Array written and read in
 * little-endian order, command-line quoting, and the jump list items built from recent searches.
 * The Read functions return empty instead of a partial result when a bound or terminator is
 * missing. RefreshJumpList ties the jump list together: it calls the sink's Begin, prunes the
 * removed searches, then calls Commit.
 */
#include "gui/shell/shell_model.h"

#include <algorithm>
#include <cstring>

#include "database/loaded_database.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// Little-endian: 20 (0x14) becomes the bytes 14 00 00 00.
void Put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The caller must make sure that at + 4 <= b.size().
uint32_t Get32(std::span<const uint8_t> b, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        v |= static_cast<uint32_t>(b[at + static_cast<size_t>(i)]) << (8 * i);
    }
    return v;
}

// The size of the item id list at `at` with its terminating zero, or 0 when it runs past
// the block.
size_t IdListSize(std::span<const uint8_t> b, size_t at) {
    size_t p = at;
    while (p + 2 <= b.size()) {
        // cb is the little-endian size of one item id, counting its own two size bytes, and 0 ends
        // the list. Example: at = 10 with ids of 5 and 3 bytes and then 00 00: p goes 10, 15, 18,
        // and the size is 18 + 2 - 10 = 10.
        const size_t cb = b[p] | static_cast<size_t>(b[p + 1]) << 8;
        if (cb == 0) {
            return p + 2 - at;
        }
        // A cb of 1 could not even hold its size field and would never leave the loop sensibly, so
        // it counts as malformed.
        if (cb < 2) {
            return 0;
        }
        p += cb;
    }
    return 0;
}

}  // namespace

std::vector<OwnEntry> OwnEntries(const ShellMenuFacts& f) {
    std::vector<OwnEntry> entries;
    const bool one = f.items == 1;
    // Find duplicates comes first, and only for one item whose record is known and has copies.
    if (one && f.record_known && f.duplicates) {
        entries.push_back({kShellFindDuplicates, Tr(u"Action.FindDuplicates", u"Find duplicates")});
    }
    entries.push_back({kShellOpenPath, Tr(u"Action.OpenPath", u"Open Path")});
    // For several items only the "any hidden" fact is used, since their records are not looked up.
    if ((one && f.record_known && f.hidden) || (!one && f.hidden)) {
        entries.push_back(
            {kShellUnhide,
             one ? Tr(u"Action.UnhideSelectedItems", u"Unhide selected item(s)")
                 : Tr(u"Action.UnhideSelectedItemsPlural", u"Unhide selected items")});
    }
    // Exactly one of these two follows for a known single item. Example: tree shown gives Open
    // Path, Locate in folder tree, Copy Full Name.
    if (one && f.record_known) {
        if (f.tree_shown) {
            entries.push_back(
                {kShellLocateInTree, Tr(u"Action.LocateInFolderTree", u"Locate in folder tree")});
        } else {
            entries.push_back({kShellSearchContainingFolder,
                               Tr(u"Action.SearchContainingFolder", u"Search containing folder")});
        }
    }
    entries.push_back(
        {kShellCopyFullName, Tr(u"Action.CopyFullName", u"Copy Full Name to Clipboard")});
    return entries;
}

// Only Open Path and Copy Full Name have help; every other id gives empty.
std::u16string OwnEntryHelp(uint16_t id) {
    switch (id) {
        case kShellOpenPath:
            return Tr(u"MSG.OpenPathHelp", u"Show selected item(s) in Windows Explorer");
        case kShellCopyFullName:
            return Tr(u"MSG.CopyFullNameHelp", u"Copy full path of selected item(s) to clipboard");
        default:
            return {};
    }
}

std::vector<uint8_t> MakeDropFiles(std::span<const std::u16string> paths) {
    std::vector<uint8_t> out;
    Put32(out, 20);  // pFiles: the names follow the header
    Put32(out, 0);   // pt.x
    Put32(out, 0);   // pt.y
    Put32(out, 0);   // fNC
    Put32(out, 1);   // fWide
    // Writes one UTF-16 unit low byte first, matching the little-endian header.
    const auto unit = [&](char16_t c) {
        out.push_back(static_cast<uint8_t>(c & 0xFF));
        out.push_back(static_cast<uint8_t>(c >> 8));
    };
    for (const std::u16string& p : paths) {
        for (const char16_t c : p) {
            unit(c);
        }
        unit(0);
    }
    // This zero ends the list. With no paths a second zero is added, so the name part still has a
    // double terminator (4 zero bytes).
    unit(0);
    if (paths.empty()) {
        unit(0);
    }
    return out;
}

std::vector<std::u16string> ReadDropFiles(std::span<const uint8_t> b) {
    if (b.size() < 20) {
        return {};
    }
    const size_t start = Get32(b, 0);
    const bool wide = Get32(b, 16) != 0;
    // start must point into the block at or past the header; a start equal to the size leaves the
    // loop unrun, which gives empty.
    if (start < 20 || start > b.size()) {
        return {};
    }
    std::vector<std::u16string> paths;
    std::u16string current;
    const size_t step = wide ? 2 : 1;
    // In wide mode a single trailing byte is never read.
    for (size_t p = start; p + step <= b.size(); p += step) {
        const char16_t c =
            wide ? static_cast<char16_t>(b[p] | b[p + 1] << 8) : static_cast<char16_t>(b[p]);
        if (c != 0) {
            current.push_back(c);
            continue;
        }
        // A zero with nothing collected ends the list, so an empty path cannot be stored: it would
        // read as the end.
        if (current.empty()) {
            return paths;  // the closing zero
        }
        paths.push_back(std::move(current));
        current.clear();
    }
    return {};  // no closing zero: not a whole block
}

std::vector<uint8_t> MakeIdListArray(std::span<const std::vector<uint8_t>> items) {
    std::vector<uint8_t> out;
    const size_t count = items.size();
    Put32(out, static_cast<uint32_t>(count));
    // Offsets of the parent and of each item, then the lists.
    size_t offset = 4 + 4 * (count + 1);
    std::vector<uint32_t> offsets;
    offsets.push_back(static_cast<uint32_t>(offset));
    // The desktop's list is only its 00 00 terminator.
    offset += 2;  // the desktop's empty list
    for (const std::vector<uint8_t>& item : items) {
        offsets.push_back(static_cast<uint32_t>(offset));
        offset += item.size();
    }
    for (const uint32_t o : offsets) {
        Put32(out, o);
    }
    out.push_back(0);
    out.push_back(0);
    for (const std::vector<uint8_t>& item : items) {
        out.insert(out.end(), item.begin(), item.end());
    }
    return out;
}

std::vector<std::vector<uint8_t>> ReadIdListArray(std::span<const uint8_t> b) {
    if (b.size() < 8) {
        return {};
    }
    const size_t count = Get32(b, 0);
    // (size - 4) / 4 - 1 is the largest count whose count + 1 offsets fit after the count field;
    // for example, 16 bytes allow count 2. The 8-byte minimum keeps this from underflowing.
    if (count > (b.size() - 4) / 4 - 1) {
        return {};
    }
    std::vector<std::vector<uint8_t>> lists;
    // i runs to count inclusive because entry 0 is the parent's list.
    for (size_t i = 0; i <= count; ++i) {
        const size_t at = Get32(b, 4 + 4 * i);
        if (at >= b.size()) {
            return {};
        }
        const size_t n = IdListSize(b, at);
        if (n == 0) {
            return {};
        }
        // Each list is copied with its terminating zero, as IdListSize counts it.
        lists.emplace_back(b.begin() + static_cast<std::ptrdiff_t>(at),
                           b.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return lists;
}

std::u16string QuoteArgument(std::u16string_view text, bool always) {
    // Plain only when not forced, not empty, and free of space, tab and quote; an empty text must
    // be quoted or it would vanish from the command line.
    const bool plain =
        !always && !text.empty() && text.find_first_of(u" \t\"") == std::u16string_view::npos;
    if (plain) {
        return std::u16string(text);
    }
    std::u16string out = u"\"";
    size_t backslashes = 0;
    // Backslashes are counted and written only once the next character is known. Before a quote
    // they are doubled plus one to escape it; elsewhere they are kept as they are. Example: a\"b
    // becomes "a\\\"b".
    for (const char16_t c : text) {
        if (c == u'\\') {
            ++backslashes;
            continue;
        }
        if (c == u'"') {
            out.append(backslashes * 2 + 1, u'\\');
        } else {
            out.append(backslashes, u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    out.append(backslashes * 2, u'\\');
    out.push_back(u'"');
    return out;
}

std::vector<JumpItem> JumpListItems(std::span<const std::u16string> recent_searches,
                                    std::span<const std::u16string> removed_titles) {
    std::vector<JumpItem> items;
    for (const std::u16string& text : recent_searches) {
        // Removed titles are compared with the whole search text, since each item's title is its
        // text.
        if (std::find(removed_titles.begin(), removed_titles.end(), text) != removed_titles.end()) {
            continue;
        }
        std::u16string argument = text;
        if (!argument.empty() && argument[0] == u'@') {
            argument.insert(argument.begin(), u'\t');  // "@..." would name a resource string
        }
        // The text as it is, one argument after --search: never read as an option.
        items.push_back({text, u"--search " + QuoteArgument(argument, /*always=*/true)});
    }
    return items;
}

std::u16string SearchTextOfArgument(std::u16string_view argument) {
    if (!argument.empty() && argument[0] == u'\t') {
        argument.remove_prefix(1);
    }
    return std::u16string(argument);
}

// Pruning recent_searches as well keeps a search the user removed from coming back on a later
// refresh.
void RefreshJumpList(IJumpListSink& sink, std::vector<std::u16string>& recent_searches) {
    const std::vector<std::u16string> removed = sink.Begin();
    std::erase_if(recent_searches, [&](const std::u16string& s) {
        return std::find(removed.begin(), removed.end(), s) != removed.end();
    });
    sink.Commit(JumpListItems(recent_searches, removed));
}

bool IsCutPath(std::u16string_view path) {
    return path.starts_with(kCutPathMark);
}

}  // namespace kavo::gui
