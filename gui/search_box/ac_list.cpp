/*
 * Implements the search box's completion logic without a window. It provides sources of candidate
 * words, finds the trigger character before the caret, filters candidates by the typed prefix,
 * splices a chosen word into the text, and tracks the highlighted row and scroll top of a popup
 * showing at most 12 rows. CompletionRows chains the trigger search and the filtering, and
 * ChooseCompletion later rewrites the text. AcListState keeps count_, top_ and highlight_
 * consistent: Reset must follow any change of rows, and MoveTo and ScrollTo clamp top_ to 0 ...
 * MaxTop().
 */
#include "gui/search_box/ac_list.h"

#include <algorithm>

#include "base/case_map.h"
#include "search/named_searches.h"

namespace kavo::gui {

namespace {

bool StartsWithIgnoringCase(std::u16string_view s, std::u16string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace

// The names are reread on every call and cached in names_. GetItem reads only that cache, so it
// returns names from the latest GetCount and empty strings before the first one.
int CNamedSearchAcSource::GetCount() const {
    names_ = NamedSearchNames(path_);
    return static_cast<int>(names_.size());
}

std::u16string CNamedSearchAcSource::GetItem(int index) const {
    return index >= 0 && static_cast<size_t>(index) < names_.size()
               ? names_[static_cast<size_t>(index)]
               : std::u16string();
}

std::unique_ptr<IAcSource> MakeSwitchAcSource() {
    return std::make_unique<CSimpleAcSource>(std::vector<std::u16string>{
        u"size", u"date", u"f", u"d", u"dup", u"hash", u"hidden", u"online", u"offline", u"sort"});
}

// Example: for "abc /si" with the caret at 7, the '/' at 4 follows a space and no space comes
// after it, so 4 is returned.
std::optional<size_t> FindCompletionTrigger(std::u16string_view text,
                                            size_t caret,
                                            char16_t trigger) {
    caret = std::min(caret, text.size());
    const std::u16string_view before = text.substr(0, caret);
    // Only the last trigger before the caret is tested; if it fails the checks below, no earlier
    // trigger is tried.
    const size_t at = before.rfind(trigger);
    if (at == std::u16string_view::npos) {
        return std::nullopt;
    }
    if (at > 0) {
        const char16_t p = before[at - 1];
        if (p != u' ' && p != u'<' && p != u'|') {
            return std::nullopt;
        }
    }
    // For "a /size x" with the caret at the end, the '/' at 2 is followed by a space, so the
    // result is nullopt.
    if (before.find(u' ', at + 1) != std::u16string_view::npos) {
        return std::nullopt;
    }
    return at;
}

// GetCount is called once, before any GetItem call, which is the order CNamedSearchAcSource needs.
std::vector<std::u16string> CompletionCandidates(const IAcSource& source,
                                                 std::u16string_view typed) {
    std::vector<std::u16string> out;
    const int n = source.GetCount();
    for (int i = 0; i < n; ++i) {
        std::u16string item = source.GetItem(i);
        if (StartsWithIgnoringCase(item, typed)) {
            out.push_back(std::move(item));
        }
    }
    // With the switch words, typed "d" keeps date, d and dup. Typed "dup" leaves only dup, which
    // equals the text, so the result is empty.
    if (out.size() == 1 && EqualsIgnoreCase(out[0], typed)) {
        out.clear();
    }
    return out;
}

std::vector<std::u16string> CompletionRows(const IAcSource& source,
                                           std::u16string_view text,
                                           size_t caret,
                                           char16_t trigger) {
    const std::optional<size_t> at = FindCompletionTrigger(text, caret, trigger);
    if (!at) {
        return {};
    }
    caret = std::min(caret, text.size());
    // The typed text runs from just after the trigger up to the caret: "/si" with the caret at 3
    // gives "si".
    return CompletionCandidates(source, text.substr(*at + 1, caret - *at - 1));
}

std::optional<ChosenText> ChooseCompletion(std::u16string_view text,
                                           size_t caret,
                                           char16_t trigger,
                                           std::u16string_view choice) {
    caret = std::min(caret, text.size());
    // This search skips FindCompletionTrigger's checks on the preceding character and on spaces.
    const size_t at = text.substr(0, caret).rfind(trigger);
    if (at == std::u16string_view::npos) {
        return std::nullopt;
    }
    // Example: "x /si foo" with the caret at 5 and choice "size" gives at 2 and end 5, so the
    // result is "x /size: foo" with the caret at 8.
    size_t end = text.find_first_of(u" |>", caret);
    if (end == std::u16string_view::npos) {
        end = text.size();
    }
    std::u16string inserted(choice);
    // Only the '/' popup appends ':', and the three listed switches are inserted without it.
    if (trigger == u'/' && choice != u"hidden" && choice != u"online" && choice != u"offline") {
        inserted += u':';
    }
    ChosenText out;
    out.text.assign(text.substr(0, at + 1));
    out.text += inserted;
    out.caret = out.text.size();
    out.text.append(text.substr(end));
    return out;
}

void AcListState::Reset(int count) {
    count_ = std::max(count, 0);
    top_ = 0;
    highlight_ = -1;
}

// Example: with 20 rows, top 0 and a move to 15, the top becomes 15 - 12 + 1 = 4, within MaxTop 8.
void AcListState::MoveTo(int row) {
    if (count_ == 0) {
        highlight_ = -1;
        return;
    }
    highlight_ = std::clamp(row, 0, count_ - 1);
    if (highlight_ < top_) {
        top_ = highlight_;
    } else if (highlight_ >= top_ + kAcVisibleRows) {
        top_ = highlight_ - kAcVisibleRows + 1;
    }
    top_ = std::clamp(top_, 0, MaxTop());
}

AcKeyResult AcListState::OnKey(AcKey key) {
    AcKeyResult r;
    switch (key) {
        case AcKey::kUp:
            // Up from the first row, or from no highlight, wraps to the last row. With no rows,
            // MoveTo(-1) leaves nothing highlighted.
            MoveTo(highlight_ <= 0 ? count_ - 1 : highlight_ - 1);
            break;
        case AcKey::kDown:
            MoveTo(highlight_ < 0 || highlight_ >= count_ - 1 ? 0 : highlight_ + 1);
            break;
        case AcKey::kPageUp:
            MoveTo(highlight_ < 0 ? 0 : highlight_ - kAcVisibleRows);
            break;
        case AcKey::kPageDown:
            // Page Down with nothing highlighted lands on row 11, the last row of the first page,
            // clamped to the count.
            MoveTo(highlight_ < 0 ? kAcVisibleRows - 1 : highlight_ + kAcVisibleRows);
            break;
        case AcKey::kHome:
            MoveTo(0);
            break;
        case AcKey::kEnd:
            MoveTo(count_ - 1);
            break;
        case AcKey::kTab:
            if (count_ > 0) {
                // Tab picks the first row when none is highlighted. Enter passes highlight_
                // unchanged, so with no highlight it only hides.
                r.choose = highlight_ >= 0 ? highlight_ : 0;
            }
            r.hide = true;
            break;
        case AcKey::kEnter:
            r.choose = highlight_;
            r.hide = true;
            break;
        case AcKey::kEscape:
            r.hide = true;
            break;
    }
    return r;
}

void AcListState::ScrollBy(int rows) {
    ScrollTo(top_ + rows);
}

void AcListState::ScrollTo(int top) {
    top_ = std::clamp(top, 0, MaxTop());
}

int AcListState::RowAt(int y, int row_height) const {
    if (y < 0 || row_height <= 0) {
        return -1;
    }
    const int row = top_ + y / row_height;
    // A row past the list's end, or below the 12 visible rows, gives -1.
    return row < count_ && row < top_ + kAcVisibleRows ? row : -1;
}

AcPlacement PlaceAcPopup(const AcPlacementInput& in) {
    AcPlacement p;
    p.scroll_bar = in.count > kAcVisibleRows;
    // Example: a widest text of 100 with 15 rows and a 17-pixel bar gives 100 + 8 + 3 + 17 = 128
    // wide and 16 * 12 + 2 = 194 high.
    p.width = std::max(in.widest_text, 60) + 2 * kAcTextMargin + 3 +
              (p.scroll_bar ? in.scroll_bar_width : 0);
    p.height = in.row_height * std::min(kAcVisibleRows, std::max(in.count, 0)) + 2;
    p.x = in.trigger_right;
    p.y = in.edit_bottom;
    if (p.x + p.width > in.work_right) {
        p.x = in.work_right - p.width;
    }
    p.x = std::max(p.x, in.work_left);
    // The popup moves above the edit only when it fits there; otherwise it stays below, even past
    // the work area's bottom.
    if (p.y + p.height > in.work_bottom && in.edit_top - p.height >= in.work_top) {
        p.y = in.edit_top - p.height;
    }
    return p;
}

int WheelRows(int& accumulated, int lines) {
    if (lines <= 0) {
        accumulated = 0;
        return 0;
    }
    // With 3 lines, step is 40. An accumulated 130 gives rows 3, leaves 10, and returns -3.
    const int step = std::max(120 / lines, 1);
    const int rows = accumulated / step;
    accumulated -= rows * step;
    // The wheel turned towards the user (negative delta) scrolls down.
    return -rows;
}

}  // namespace kavo::gui
