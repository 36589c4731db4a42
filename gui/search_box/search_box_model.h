// The search box's editing without its window: word moves and deletes, the word a double
// click selects, the word-wise undo history, and the items of the box's context menu.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

// The characters that end words in the box: ':', '/', '@', '|', '\' and space.
bool IsWordDelimiter(char16_t c);

// Ctrl+Left and Ctrl+Backspace: the start of the word left of `pos` (spaces, then a run of
// delimiters, then the word's characters are passed over).
size_t WordLeft(std::u16string_view text, size_t pos);
// Ctrl+Right and Ctrl+Delete: the start of the next word (the word's characters, then the
// delimiters after them are passed over).
size_t WordRight(std::u16string_view text, size_t pos);

// The range a double click at unit `pos` selects: the run of non-delimiters around it (the
// one delimiter itself when it is one); a word ending in '>' reaches back to its '<'.
struct TextRange {
    size_t start = 0;
    size_t end = 0;
    bool operator==(const TextRange&) const = default;
};
TextRange WordAt(std::u16string_view text, size_t pos);

// Keys that matter to the undo history's word boundaries.
enum class EditKey { kOther, kSpace, kBack, kDelete, kHome, kEnd, kLeft, kRight };

// The undo history of the box: one entry per word. Typing a space, '@' or '|', a cut, a
// paste, a clear, every Ctrl+Backspace, and Space, Backspace, Delete, Home, End, Left or
// Right after a different key move the word boundary; a text change records a new entry
// only when the boundary moved since the last one, and otherwise updates the last entry,
// so that one undo takes back a whole word. A change after an undo drops the entries after
// the current one.
class UndoHistory {
  public:
    struct Entry {
        uint32_t selection = 0;  // start in the low 16 bits, end in the high 16 bits
        std::u16string text;
    };
    static uint32_t PackSelection(size_t start, size_t end);
    static size_t SelectionStart(uint32_t packed) { return packed & 0xFFFF; }
    static size_t SelectionEnd(uint32_t packed) { return packed >> 16; }

    UndoHistory();

    // A key press (WM_KEYDOWN) and a typed character (WM_CHAR).
    void OnKey(EditKey key, bool ctrl);
    void OnChar(char16_t c);
    // Cut, paste, clear and texts put in by the program.
    void Boundary() { ++counter_; }

    // The text changed (not by Undo or Redo).
    void Record(std::u16string_view text, size_t sel_start, size_t sel_end);
    // The entry to restore, or nullopt when there is nothing to undo or redo.
    std::optional<Entry> Undo();
    std::optional<Entry> Redo();
    bool CanUndo() const { return index_ > 0; }
    bool CanRedo() const { return index_ + 1 < entries_.size(); }
    size_t Size() const { return entries_.size(); }
    size_t Index() const { return index_; }

  private:
    std::vector<Entry> entries_;
    size_t index_ = 0;
    uint64_t counter_ = 1;
    uint64_t recorded_counter_ = 0;
    bool after_undo_ = false;
    EditKey last_key_ = EditKey::kOther;
};

// The search box's context menu: command ids, language keys and English texts; 0 is a
// separator.
struct EditMenuItem {
    uint16_t id;
    const char16_t* text_key;
    const char16_t* text;
};
enum : uint16_t {
    kCmdBoxUndo = 40280,
    kCmdBoxCut = 40281,
    kCmdBoxCopy = 40282,
    kCmdBoxPaste = 40283,
    kCmdBoxDelete = 40284,
    kCmdBoxSelectAll = 40285,
};
const std::vector<EditMenuItem>& SearchBoxMenu();

// Whether an item is enabled for the box's state.
struct EditMenuState {
    bool can_undo = false;
    bool has_selection = false;
    bool clipboard_has_text = false;
    bool all_selected = false;
};
bool SearchBoxMenuEnabled(uint16_t id, const EditMenuState& s);

// Clipboard text as the one-line box takes it: line breaks and tabs become spaces.
std::u16string PlainPasteText(std::u16string_view clip);

}  // namespace kavo::gui
