/*
 * Decides whether a new query may search only the previous query's records. Each query text gets a
 * key of lower-case terms, and keys are given only to the walkers that test substrings.
 */
#include "search/narrowing.h"

#include <algorithm>

#include "base/case_map.h"
#include "search/find_result.h"
#include "search/query.h"

namespace kavo {

std::optional<NarrowingKey> NarrowingKeyOf(std::u16string_view text, bool children) {
    // A bare backslash or a listing of children gets no key.
    if (children || text == u"\\") {
        return std::nullopt;
    }
    const ParsedQuery q = ParseQuery(text);
    const WalkerChoice w = ChooseWalker(q);
    NarrowingKey key;
    switch (w.kind) {
        case WalkerKind::kSingleChar:
        case WalkerKind::kNameBits:
            key.terms.push_back(w.text);
            break;
        case WalkerKind::kKeywords:
            for (const std::u16string& t : q.terms) {
                key.terms.push_back(Lower(t));
            }
            break;
        default:
            return std::nullopt;
    }
    key.folder = q.folder;
    // Any "/hidden" anywhere in the text turns the hidden rule off.
    key.apply_hidden = text.find(u"/hidden") == std::u16string_view::npos;
    key.sorted = !q.sortText.empty();
    return key;
}

bool Narrows(const NarrowingKey& before, const NarrowingKey& after) {
    if (before.sorted || before.folder != after.folder ||
        before.apply_hidden != after.apply_hidden) {
        return false;
    }
    // A name that holds every term of `after` holds every term of `before` when each of
    // those lies within one of `after`'s.
    return std::all_of(before.terms.begin(), before.terms.end(), [&](const std::u16string& b) {
        return std::any_of(after.terms.begin(), after.terms.end(), [&](const std::u16string& a) {
            // For example, before {"rep"} and after {"report"}: "report" holds "rep", so this is
            // true. Before {"re","x"} and after {"re"} is false.
            return a.find(b) != std::u16string::npos;
        });
    });
}

}  // namespace kavo
