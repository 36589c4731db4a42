// The completion popups of the search box without their window: the candidate sources,
// which candidates a text offers, the row highlight and scrolling under the keys, and where
// the popup goes on the screen.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo::gui {

// Completion candidates.
class IAcSource {
  public:
    virtual int GetCount() const = 0;
    virtual std::u16string GetItem(int index) const = 0;
    virtual ~IAcSource() = default;
};

class CSimpleAcSource : public IAcSource {
  public:
    explicit CSimpleAcSource(std::vector<std::u16string> items) : items_(std::move(items)) {}
    int GetCount() const override { return static_cast<int>(items_.size()); }
    std::u16string GetItem(int index) const override {
        return index >= 0 && index < GetCount() ? items_[static_cast<size_t>(index)]
                                                : std::u16string();
    }

  private:
    std::vector<std::u16string> items_;
};

// The named searches of a settings file, read again whenever the count is asked, so that
// a changed list shows at the next popup.
class CNamedSearchAcSource : public IAcSource {
  public:
    explicit CNamedSearchAcSource(std::u16string settings_path) : path_(std::move(settings_path)) {}
    int GetCount() const override;
    std::u16string GetItem(int index) const override;

  private:
    std::u16string path_;
    mutable std::vector<std::u16string> names_;
};

// The switch words the "/" popup offers, in order.
std::unique_ptr<IAcSource> MakeSwitchAcSource();

// Where the trigger character of a completion lies for a caret: the last `trigger` before
// the caret, at the start of the text or after a space, '<' or '|', with no space between
// it and the caret. nullopt when there is none.
std::optional<size_t> FindCompletionTrigger(std::u16string_view text,
                                            size_t caret,
                                            char16_t trigger);

// The candidates to show for the text typed after the trigger: those beginning with it
// (ignoring case), in the source's order. Empty (hide the popup) also when the only one
// equals the typed text.
std::vector<std::u16string> CompletionCandidates(const IAcSource& source,
                                                 std::u16string_view typed);

// The rows a popup shows for `text` with the caret at `caret`; empty when it hides.
std::vector<std::u16string> CompletionRows(const IAcSource& source,
                                           std::u16string_view text,
                                           size_t caret,
                                           char16_t trigger);

// The text after choosing `choice` in the popup of `trigger`: the text from after the
// trigger before the caret to the end of the current word (the first space, '|' or '>'
// at or after the caret, or the end) becomes the choice; a switch word gets ':' unless
// it stands alone ("hidden", "online", "offline"). nullopt without a trigger before the
// caret.
struct ChosenText {
    std::u16string text;
    size_t caret = 0;
};
std::optional<ChosenText> ChooseCompletion(std::u16string_view text,
                                           size_t caret,
                                           char16_t trigger,
                                           std::u16string_view choice);

// The highlight and scroll position of a popup's rows.
inline constexpr int kAcVisibleRows = 12;
inline constexpr int kAcTextMargin = 4;

enum class AcKey { kUp, kDown, kPageUp, kPageDown, kHome, kEnd, kTab, kEnter, kEscape };

struct AcKeyResult {
    bool hide = false;
    int choose = -1;  // the row chosen, or -1
};

class AcListState {
  public:
    // New rows: nothing highlighted, the first row on top.
    void Reset(int count);
    int Count() const { return count_; }
    int Top() const { return top_; }
    int Highlight() const { return highlight_; }
    AcKeyResult OnKey(AcKey key);
    // The wheel or the scroll bar: `rows` down (negative: up), kept within the rows.
    void ScrollBy(int rows);
    void ScrollTo(int top);
    // The row under a client y for a row height; -1 outside the rows.
    int RowAt(int y, int row_height) const;
    void SetHighlight(int row) { highlight_ = row >= 0 && row < count_ ? row : -1; }
    int MaxTop() const { return count_ > kAcVisibleRows ? count_ - kAcVisibleRows : 0; }

  private:
    void MoveTo(int row);
    int count_ = 0;
    int top_ = 0;
    int highlight_ = -1;
};

// Where the popup goes: below the edit's client bottom, at the screen x just right of the
// trigger character, sized for the widest candidate, kept on the work area (moved left
// when it would leave the right edge, above the edit when there is no room below).
struct AcPlacementInput {
    int trigger_right = 0;  // screen x: the trigger character's left + its width
    int edit_top = 0;       // screen y of the edit's client top and bottom
    int edit_bottom = 0;
    int widest_text = 0;  // pixels
    int count = 0;
    int row_height = 16;
    int scroll_bar_width = 17;
    int work_left = 0, work_top = 0, work_right = 1 << 20, work_bottom = 1 << 20;
};
struct AcPlacement {
    int x = 0, y = 0, width = 0, height = 0;
    bool scroll_bar = false;
};
AcPlacement PlaceAcPopup(const AcPlacementInput& in);

// Rows to scroll for an accumulated wheel delta (120 per notch) at the system's wheel
// lines; the delta not yet used stays in `accumulated`. `lines` 0 scrolls nothing.
int WheelRows(int& accumulated, int lines);

}  // namespace kavo::gui
