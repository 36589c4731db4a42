// What the shell integration decides without the shell: the program's own entries of the
// result context menu and their order, the drag formats' memory layouts (a file drop list
// and an item id list array), and the jump list's items from the recent searches.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

// The program's own entries of the result context menu (ids above the shell's 1 ... 0x6FFF).
enum : uint16_t {
    kShellOpenPath = 0x7000,
    kShellCopyFullName = 0x7001,
    kShellLocateInTree = 0x7002,
    kShellSearchContainingFolder = 0x7003,
    kShellFindDuplicates = 0x7004,
    kShellUnhide = 0x7005,
};
// The shell's own entries get ids from 1 up to this.
inline constexpr uint16_t kShellLastId = 0x6FFF;

struct ShellMenuFacts {
    size_t items = 1;          // selected results the menu is for
    bool record_known = true;  // one item: its record is known
    bool tree_shown = false;   // the folder tree is shown
    bool hidden = false;       // one item: marked hidden; several: any of them
    bool duplicates = false;   // one item: digests are loaded and it has copies
};

struct OwnEntry {
    uint16_t id;
    std::u16string text;
    bool operator==(const OwnEntry&) const = default;
};

// The own entries in menu order, as they follow the shell's first entry (usually the
// default verb); a separator and the shell's other entries follow them.
std::vector<OwnEntry> OwnEntries(const ShellMenuFacts& facts);
// The status-bar help of an own entry (empty for those without one).
std::u16string OwnEntryHelp(uint16_t id);

// CF_HDROP: a DROPFILES header (20 bytes, wide names) and the paths, each ended by a zero,
// with one more zero at the end.
std::vector<uint8_t> MakeDropFiles(std::span<const std::u16string> paths);
// The paths of a CF_HDROP block (wide or ANSI as its header says); empty when malformed.
std::vector<std::u16string> ReadDropFiles(std::span<const uint8_t> block);

// "Shell IDList Array" (CIDA): the count, the offsets, the parent's item id list (the
// desktop: empty) and each item's id list relative to it. `items` are absolute item id lists
// as the shell makes them, each ended by its two zero bytes.
std::vector<uint8_t> MakeIdListArray(std::span<const std::vector<uint8_t>> items);
// The item id lists of a CIDA block (parent first); empty when malformed.
std::vector<std::vector<uint8_t>> ReadIdListArray(std::span<const uint8_t> block);

// One argument of a command line by the system's argument rules: quoted when it holds a
// space, a tab or a quote, is empty, or `always`; backslashes before a quote doubled.
std::u16string QuoteArgument(std::u16string_view text, bool always = false);

// A jump list item: its title and the arguments of Kavo_Gui that search its text.
struct JumpItem {
    std::u16string title;
    std::u16string arguments;
    bool operator==(const JumpItem&) const = default;
};
// The items for the recent searches, leaving out those whose titles the user removed from
// the list. The arguments are "--search" and the text as one quoted argument, which the
// window takes as it is (never as an option); a text that starts with '@' gets a tab first,
// so that the link does not read it as the name of a resource string.
std::vector<JumpItem> JumpListItems(std::span<const std::u16string> recent_searches,
                                    std::span<const std::u16string> removed_titles);
// The search text of the argument after --search (the tab before '@' dropped).
std::u16string SearchTextOfArgument(std::u16string_view argument);

// The taskbar's jump list as the window uses it: Begin gives the titles the user removed
// since the last commit; Commit replaces the "Recent Searches" category.
class IJumpListSink {
  public:
    virtual ~IJumpListSink() = default;
    virtual std::vector<std::u16string> Begin() = 0;
    virtual void Commit(const std::vector<JumpItem>& items) = 0;
};
// Drops the searches the user removed from the jump list, then commits the rest to it.
void RefreshJumpList(IJumpListSink& sink, std::vector<std::u16string>& recent_searches);

// A path the database could only give cut (it starts with the cut mark): shell actions,
// drags, clipboard copies and web requests refuse it.
bool IsCutPath(std::u16string_view path);

}  // namespace kavo::gui
