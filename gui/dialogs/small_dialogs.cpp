/*
 * Computes the texts and state shown by the statistics, go-to-row, tip-of-the-day, about and
 * ignored-folders windows, with no window code of its own. Most functions turn counts, settings or
 * typed text into strings. The go-to-row and tip functions also read and write Settings keys.
 * TipOfTheDay holds a tip list and a current index. The constructor picks the list and a starting
 * index, ApplyDefaultIndex may then replace that index from settings, and Next, Prev, Text, IsNews
 * and Title all work on it.
 */
#include "gui/dialogs/small_dialogs.h"

#include "base/format.h"
#include "base/text.h"
#include "base/version.h"
#include "lang/ui_text.h"

namespace kavo::gui {

namespace {

// Used when the language supplies no tips; a tip counts as news only when it starts with "*", and
// none of these do.
constexpr const char16_t* kTips[] = {
    u"Boolean Logic Searching. \nSpace separated conditions are searched through AND logic; "
    u"\"|\" separated conditions are searched through OR logic. OR and AND can be used at the "
    u"same time, but OR logic are processed first.\nFor example, search by \"Exp*  "
    u"*.exe|*.dll\" will find files whose name starts with \"Exp\" and ends with \".exe\" or "
    u"\".dll\".\n\n",
    u"Named search. \nSearch terms can be assigned a name, and be used through \"@Name\".\nFor "
    u"Example, search by \"@Office My 2014\" will find office files whose name contains both "
    u"\"my\" and \"2014\".\nAuto-completion is supported when inputing search names. Try it "
    u"out by pressing \"@\" character in the search box.\n",
    u"You can use the Esc key to clear the search box. Esc is also used to close the main "
    u"window if the search box is currently empty. You can disable the latter in the options "
    u"dialog to avoid closing Kavo unintentionally.",
    u"The Start menu shortcut of Kavo can have a keyboard hot-key: right click the shortcut, "
    u"choose \"Properties\" and press a key combination such as Ctrl+Alt+K in its \"Shortcut "
    u"key\" box. Pressing it then brings up Kavo from anywhere.",
    u"To search files inside a specific folder, you can right click on the folder listed in "
    u"Windows Explorer and choose \"Search here by Kavo\" from the context menu.\nIf the folder "
    u"you want to search into is opened in Explorer, right click on a blank area in the "
    u"Explorer window.",
    u"If folder name contains space, you can either double quote the folder path or end the "
    u"folder path with a slash(\\). \nFor Example: \n    \"c:\\program files\" *.txt\n    "
    u"c:\\program files\\ *.txt",
    u"To show files in Explorer, select the files you want to show in the result list, then "
    u"right click on them, choose \"Open Path\" from the context menu.",
    u"You can exclude folders from being scanned by adding their names in the text box below "
    u"\"Exclude by name\" checkbox in the Database options page.\nEnter one name per line, be "
    u"sure to include a trailing slash for folder names. \nFor Example: .git\\",
    u"Kavo does not automatically scan file changes, you need to explicitly invoke it's build "
    u"commands to update the database.\nThe build commands can be accessed from the "
    u"\"Database\" dropdown menu.\nYou can also simply pressing F7 to call the \"Build All\" "
    u"command.",
    u"You can find files by keywords. Keywords are words separated by spaces (that all of them "
    u"must be contained in the result file names(in any order).\nFor example:\n    lumo find "
    u"you mp3",
};

}  // namespace

// --- statistics ------------------------------------------------------------------------------

StatisticsTexts MakeStatisticsTexts(uint64_t records,
                                    uint64_t folders,
                                    std::optional<LocalDateTime> last_build) {
    StatisticsTexts t;
    t.all_items = GroupedDecimal(records);
    t.folders = GroupedDecimal(folders);
    // More folders than records gives a file count of zero rather than a wrapped value.
    t.files = GroupedDecimal(records >= folders ? records - folders : 0);
    if (last_build) {
        const LocalDateTime& d = *last_build;
        // %02d only pads, so a four-digit year prints in full and single-digit fields get a
        // leading zero.
        t.last_build = Format(u"%02d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour,
                              d.minute, d.second);
    }
    return t;
}

// --- go to row -------------------------------------------------------------------------------

std::u16string GoToRowLabel(uint64_t row_count, const std::u16string* translated_label) {
    // Example: a row count of 250 appends "(1 - 250):" to the translated text.
    if (translated_label) {
        // The translation is shown as it is, never used as a format.
        return *translated_label + u"(1 - " + ToDecimalUnsigned(row_count) + u"):";
    }
    // The count is widened to unsigned long long to match %llu, giving for example "Enter Row
    // Number(1 - 250):".
    return Format(u"Enter Row Number(1 - %llu):", static_cast<unsigned long long>(row_count));
}

std::u16string GoToRowInitialText(const Settings& s) {
    // The stored row is shown even when it exceeds the current row count; the range is checked
    // only when ParseGoToRow runs on OK.
    return ToDecimal(s.Get(settings::kGotoRow));
}

GoToRowResult ParseGoToRow(std::u16string_view text, uint64_t row_count) {
    GoToRowResult r;
    // Trimming comes before the sign check, so " +12 " becomes "12". Only one '+' is dropped, so
    // "++1" or "-1" fail the digit test.
    std::u16string t = TrimSpaces(text);
    if (StartsWith(t, u"+")) {
        t.erase(0, 1);
    }
    uint64_t v = 0;
    // Empty text, including a lone "+", is refused.
    bool ok = !t.empty();
    for (char16_t c : t) {
        // v*10 + d fits exactly when v <= (UINT64_MAX - d)/10, so the check runs before the
        // multiply. The digit range test comes first, so c - '0' is only evaluated for 0 to 9.
        if (c < u'0' || c > u'9' || v > (UINT64_MAX - (c - u'0')) / 10) {
            ok = false;
            break;
        }
        v = v * 10 + static_cast<uint64_t>(c - u'0');
    }
    // Zero and values above the row count get the same message as non-numbers; with a row count of
    // 0, every input is refused.
    if (ok && v >= 1 && v <= row_count) {
        r.row = v;
        return r;
    }
    // Here the translation is used as the format, with the count widened for %llu.
    r.message =
        Format(Tr(u"MSG.GOTO_ROW_OUT_OF_RANGE", u"Please enter an integer between 1 and %llu."),
               static_cast<unsigned long long>(row_count));
    return r;
}

void SaveGoToRow(const Settings& s, uint64_t row) {
    s.Set(settings::kGotoRow, static_cast<int64_t>(row));
}

// --- tip of the day --------------------------------------------------------------------------

std::span<const char16_t* const> BuiltInTips() {
    // The array converts to a span over all ten entries.
    return kTips;
}

TipOfTheDay::TipOfTheDay(std::vector<std::u16string> language_tips, uint32_t tick)
    : tips_(std::move(language_tips)) {
    if (tips_.empty()) {
        // After this fallback the list holds at least the ten built-in tips.
        tips_.assign(std::begin(kTips), std::end(kTips));
    }
    // Example: a tick of 12345 with ten tips starts at index 5.
    index_ = tips_.empty() ? 0 : tick % tips_.size();
}

void TipOfTheDay::ApplyDefaultIndex(const Settings& s) {
    const char16_t* section = settings::kDefaultTodIndex.section;
    const char16_t* key = settings::kDefaultTodIndex.key;
    // A missing key leaves the tick-based index in place.
    if (!s.KeyExists(section, key)) {
        return;
    }
    // ParseInt64 gives no value for text that is not a number, which the next test rejects.
    const std::optional<int64_t> v = ParseInt64(TrimSpaces(s.ReadText(section, key)));
    // With ten tips, 0 to 9 are accepted; 10 is ignored and the key kept.
    if (!v || *v < 0 || static_cast<uint64_t>(*v) >= tips_.size()) {
        return;  // -1 (no request), not a number, or past the end of this list
    }
    index_ = static_cast<size_t>(*v);
    // The key is deleted only after a valid index is applied, so a request takes effect once.
    s.DeleteKey(section, key);
}

void TipOfTheDay::Next() {
    if (!tips_.empty()) {
        // With ten tips, index 9 moves to 0.
        index_ = (index_ + 1) % tips_.size();
    }
}

void TipOfTheDay::Prev() {
    if (!tips_.empty()) {
        // Index 0 moves to the last tip, 9 with ten tips.
        index_ = index_ == 0 ? tips_.size() - 1 : index_ - 1;
    }
}

bool TipOfTheDay::IsNews() const {
    // The index check keeps an out-of-range index from being read; news is marked by a leading
    // "*".
    return index_ < tips_.size() && StartsWith(tips_[index_], u"*");
}

std::u16string TipOfTheDay::Text() const {
    if (index_ >= tips_.size()) {
        return {};
    }
    // Only the first character, the "*", is removed from a news tip.
    return IsNews() ? tips_[index_].substr(1) : tips_[index_];
}

std::u16string TipOfTheDay::Title() const {
    // This uses the same IsNews test as Text, so the title and body always agree.
    return IsNews() ? Tr(u"TITLE.WhatsNew", u"What's New")
                    : Tr(u"TITLE.DidYouKnow", u"Did you know...");
}

bool ShowTipsAtStartupChecked(const Settings& s) {
    // Default 1 when the key is absent, so the box starts checked; any non-zero value counts as
    // checked.
    return s.ReadInteger(settings::kShowTipOnStartup.section, settings::kShowTipOnStartup.key, 1) !=
           0;
}

void SaveShowTipsAtStartup(const Settings& s, bool checked) {
    s.Set(settings::kShowTipOnStartup, checked);
}

bool ShowTipAtStartup(const Settings& s, bool build_started) {
    // A build started at start-up suppresses the tip whatever the setting says.
    return !build_started && ShowTipsAtStartupChecked(s);
}

// --- about -----------------------------------------------------------------------------------

std::u16string AboutTitle() {
    return Tr(u"TITLE.ABOUT", u"About Kavo");
}

std::u16string AboutText() {
    // The translated format takes one %s, filled with kKavoVersion.
    return Format(Tr(u"MSG.ABOUT",
                     u"Kavo %s\nFile-name search for the drives of this computer.\n\nCopyright "
                     u"(C) the Kavo authors."),
                  kKavoVersion);
}

// --- ignored folders -------------------------------------------------------------------------

std::u16string NoIgnoredFoldersText() {
    return Tr(u"MSG.NO_KAVOIGNORE_FOLDER_FOUND", u"No folder containing _kavoignore exists.");
}

std::string IgnoredFoldersFileBytes(std::span<const std::u16string> folders) {
    // No folders gives no bytes at all, not a file holding only the byte-order mark.
    if (folders.empty()) {
        return {};
    }
    // The three bytes of the UTF-8 byte-order mark.
    std::string bytes = "\xEF\xBB\xBF";
    for (const std::u16string& folder : folders) {
        // Control characters are replaced by their pictures before the UTF-16 to UTF-8 conversion,
        // so each folder stays on one CR LF-ended line.
        bytes += Utf16ToUtf8(ControlPictures(folder));
        bytes += "\r\n";
    }
    return bytes;
}

}  // namespace kavo::gui
