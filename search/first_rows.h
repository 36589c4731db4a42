// The first rows of a large result, shown before the whole result is known. The parallel
// walk joins its ranges in order, so once the ranges from the first one on are done their
// candidates are the first rows of the final result, as long as nothing reorders the result
// afterwards (a sort term does). The list shows those rows, then the whole result when the
// search ends: the rows shown stay where they are and only rows after them are added.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavo {

struct ResultSnapshot;

// When a walk shows its first rows. A walk whose whole result comes before `after_us`
// shows none (drawing rows twice would only delay "Found"); from `after_us` on a screenful
// of known rows is shown, from `few_after_us` on the rows known even when fewer; and only
// while the walk, at the pace it went so far, has at least `min_left_us` to go: drawing the
// first rows takes the window about that long, so sooner the whole result is drawn as soon.
struct FirstRowsRule {
    int32_t wanted = 0;  // a screenful of the list; 0: no first rows
    int64_t after_us = 6000;
    int64_t few_after_us = 15000;
    int64_t min_left_us = 15000;
    // How long some of the walk's threads pause, until the list has drawn the first rows
    // (SearchEngine::FirstRowsDrawn): the walk's threads would otherwise keep every
    // processor from the window's thread while it draws. 0: no pause.
    int64_t draw_wait_us = 20000;
};

// How far a running walk is.
struct WalkProgress {
    size_t known = 0;         // the candidates of the ranges done from the first one on
    int32_t ranges_done = 0;  // those ranges
    int32_t ranges = 0;       // all ranges of the walk
    int64_t elapsed_us = 0;   // since the walk began
};

// How many rows of the known beginning of a running walk to show now; 0: none yet.
int32_t FirstRowsToShow(const FirstRowsRule& rule, const WalkProgress& walk);

// Whether `next` keeps the rows of `shown` (the first rows of a search) where they are:
// the same query, and its records begin with those of `shown`. The list then adds the rows
// after them instead of drawing everything anew.
bool ContinuesShownRows(const ResultSnapshot& shown, const ResultSnapshot& next);

}  // namespace kavo
