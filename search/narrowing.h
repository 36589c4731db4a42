// When a query can be answered from the previous query's result: a query whose every name
// term holds one of the previous query's terms (typing "re" after "r", "report" after
// "rep", "re port" after "re") finds a subset of what the previous one found, so a search
// of the previous result's records alone gives the same result in the same order.
//
// Only queries of plain name terms qualify (the name walkers' substring tests: no wildcard,
// alternative, switch, named search, group or path term), with the same folder part and the
// same hidden rule; the previous one without a sort term, so that its records are in walker
// (record) order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {

// What decides whether one query's result contains another's.
struct NarrowingKey {
    std::vector<std::u16string> terms;  // lower case: a name must contain each of them
    std::u16string folder;              // the query's folder part, as typed
    bool apply_hidden = true;           // hidden records are left out
    bool sorted = false;                // the query has a sort term
    bool operator==(const NarrowingKey&) const = default;
};

// The key of a trimmed query text, nullopt when the query is not one of plain name terms
// (or lists a folder's children, `children`).
std::optional<NarrowingKey> NarrowingKeyOf(std::u16string_view text, bool children);

// Whether every record that `after` finds is found by `before`, and `before`'s result is in
// walker order: then `after` may search within `before`'s complete result.
bool Narrows(const NarrowingKey& before, const NarrowingKey& after);

}  // namespace kavo
