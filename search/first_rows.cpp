#include "search/first_rows.h"

#include <algorithm>

#include "search/search_engine.h"

namespace kavo {

int32_t FirstRowsToShow(const FirstRowsRule& rule,
                        size_t known,
                        int64_t elapsed_us,
                        bool walk_done) {
    if (rule.wanted <= 0 || walk_done || known == 0 || elapsed_us < rule.after_us) {
        return 0;
    }
    if (known < static_cast<size_t>(rule.wanted) && elapsed_us < rule.few_after_us) {
        return 0;
    }
    return static_cast<int32_t>(std::min(known, static_cast<size_t>(rule.wanted)));
}

bool ContinuesShownRows(const ResultSnapshot& shown, const ResultSnapshot& next) {
    if (!shown.first_rows || &shown == &next || shown.query != next.query ||
        shown.current_folder != next.current_folder || !next.sort_keys.empty() ||
        next.records.size() < shown.records.size()) {
        return false;
    }
    return std::equal(shown.records.begin(), shown.records.end(), next.records.begin());
}

}  // namespace kavo
