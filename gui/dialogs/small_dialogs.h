// The small windows of the Database and Help commands as data: the database statistics
// (dialog 106), go to row (133), the tip of the day (114), the about box and the list of
// ignored folders. The update check is in update_check.h. The window sides only show what
// these functions return.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/settings.h"

namespace kavo::gui {

// --- statistics (106) -----------------------------------------------------------------------

// A local calendar time (the window side converts the database time with
// SystemTimeToTzSpecificLocalTime).
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

struct StatisticsTexts {
    std::u16string all_items;   // 1001
    std::u16string folders;     // 1003
    std::u16string files;       // 1002: records less folders
    std::u16string last_build;  // 1004: empty for a database never stamped by a full build
};
// Counts with a comma before every group of three digits ("1,234"); the time as
// "%02d-%02d-%02d %02d:%02d:%02d" (year, month, day, hour, minute, second).
StatisticsTexts MakeStatisticsTexts(uint64_t records,
                                    uint64_t folders,
                                    std::optional<LocalDateTime> last_build);

// --- go to row (133) ------------------------------------------------------------------------

// Label 1115: "Enter Row Number(1 - %d):" with the row count; a translated label (the
// language's text for 1115, which carries no range) gets "(1 - <count>):" appended.
std::u16string GoToRowLabel(uint64_t row_count, const std::u16string* translated_label);
// What edit 1116 starts with: UIState/GotoRow (1 when absent).
std::u16string GoToRowInitialText(const Settings& s);

struct GoToRowResult {
    std::optional<uint64_t> row;  // 1-based row, from 1 to the row count
    std::u16string message;       // when refused: "Please enter an integer between 1 and %d."
};
// Reads the edit (spaces around allowed, an optional "+", decimal digits; numbers that do
// not fit 64 bits are refused, never wrapped).
GoToRowResult ParseGoToRow(std::u16string_view text, uint64_t row_count);
// After OK: UIState/GotoRow = row.
void SaveGoToRow(const Settings& s, uint64_t row);

// --- tip of the day (114) -------------------------------------------------------------------

// The ten built-in tips.
std::span<const char16_t* const> BuiltInTips();

class TipOfTheDay {
  public:
    // The language's tips when it has any, otherwise the built-in ones; the first index is
    // `tick` (GetTickCount) modulo their number.
    TipOfTheDay(std::vector<std::u16string> language_tips, uint32_t tick);

    // At initialisation: Global/DefaultTodIndex, when present, a whole number and an index
    // of the list, becomes the current index and the key is deleted; -1, an index past the
    // end and text that is not a number are ignored (and kept).
    void ApplyDefaultIndex(const Settings& s);

    void Next();  // wraps to the first after the last
    void Prev();  // wraps to the last before the first

    size_t Count() const { return tips_.size(); }
    size_t Index() const { return index_; }
    // The tip shown: without its leading "*", and whether it is news ("What's New" in red).
    std::u16string Text() const;
    bool IsNews() const;
    // "Did you know..." (TITLE.DidYouKnow) or "What's New" (TITLE.WhatsNew).
    std::u16string Title() const;

  private:
    std::vector<std::u16string> tips_;
    size_t index_ = 0;
};

// The check box 1039: Global/ShowTipOnStartup not 0 (checked when absent).
bool ShowTipsAtStartupChecked(const Settings& s);
// On destruction of the window: ShowTipOnStartup = 1 when checked, else 0.
void SaveShowTipsAtStartup(const Settings& s, bool checked);
// The start-up rule: the tip shows at start unless ShowTipOnStartup is 0 or a build was
// started at start-up.
bool ShowTipAtStartup(const Settings& s, bool build_started);

// --- about ---------------------------------------------------------------------------------

// Title "About Kavo" (TITLE.ABOUT) and text (MSG.ABOUT, "%s" for the version).
std::u16string AboutTitle();
std::u16string AboutText();

// --- ignored folders -----------------------------------------------------------------------

// "No folder containing _kavoignore exists." (MSG.NO_KAVOIGNORE_FOLDER_FOUND).
std::u16string NoIgnoredFoldersText();
// The file "_kavoIgnore_folders.txt" that lists the folders: UTF-8 with a byte-order mark
// (every name survives, whatever the code page), one folder a line, each ended by CR LF;
// a line break inside a name is shown as its control picture. Empty for no folders.
std::string IgnoredFoldersFileBytes(std::span<const std::u16string> folders);
inline constexpr char16_t kIgnoredFoldersFileName[] = u"_kavoIgnore_folders.txt";

}  // namespace kavo::gui
