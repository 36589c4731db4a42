/*
 * Decides when a running parallel walk may show its first rows early, and whether a later snapshot
 * continues the rows already shown, so the list only appends rows after them.
 */
#include "search/first_rows.h"

#include <algorithm>

#include "search/search_engine.h"

namespace kavo {

int32_t FirstRowsToShow(const FirstRowsRule& rule, const WalkProgress& walk) {
    if (rule.wanted <= 0 || walk.known == 0 || walk.ranges_done <= 0 ||
        walk.ranges_done >= walk.ranges || walk.elapsed_us < rule.after_us) {
        return 0;
    }
    if (walk.known < static_cast<size_t>(rule.wanted) && walk.elapsed_us < rule.few_after_us) {
        return 0;
    }
    // The ranges still to come, at the pace of those done (which go first to last).
    const int64_t left = walk.elapsed_us * (walk.ranges - walk.ranges_done) / walk.ranges_done;
    // With the default rule, a walk at 8000 us that has finished 2 of 10 ranges has 8000 * 8 / 2 =
    // 32000 us left, which is at least 15000, so its rows are shown.
    if (left < rule.min_left_us) {
        return 0;
    }
    return static_cast<int32_t>(std::min(walk.known, static_cast<size_t>(rule.wanted)));
}

bool ContinuesShownRows(const ResultSnapshot& shown, const ResultSnapshot& next) {
    if (!shown.first_rows || &shown == &next || shown.query != next.query ||
        shown.current_folder != next.current_folder || !next.sort_keys.empty() ||
        next.records.size() < shown.records.size()) {
        return false;
    }
    // Only a prefix is compared: next may add rows after the shown ones but must hold the same
    // records in the same places.
    return std::equal(shown.records.begin(), shown.records.end(), next.records.begin());
}

}  // namespace kavo
