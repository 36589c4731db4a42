/*
 * Colours a search query for the box by classing each token from TokenizeQuerySpans as a group
 * bracket, path, named search, switch or bar. A group arrives as one token. Its inside is pushed
 * on a work stack and tokenized again as a text of its own, with its offset added back, down to
 * kMaxColourDepth levels. Spans come out in stack order and are sorted by start at the end.
 * ColourRgb turns each class into a 0x00BBGGRR value.
 */
#include "gui/search_box/query_colour.h"

#include <algorithm>

#include "search/query.h"

namespace kavo::gui {

namespace {

// Red goes in the low byte and blue in the third, so Rgb(255, 128, 0) is 0x000080FF.
constexpr uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) {
    return r | (g << 8) | (b << 16);
}

// A stretch of the query still to tokenize: its offset and length in the whole text, and how many
// groups enclose it.
struct Range {
    size_t start;
    size_t length;
    int depth;
};

// The path tests come first, so "c:x" and "@a\x" are paths, not named searches. A lone "@" is
// plain text. The caller must pass a non-empty token, since t[0] is read unchecked.
QueryColour TermColour(std::u16string_view t) {
    if ((t.size() >= 2 && t[1] == u':') ||
        (t.size() > 2 && t.find(u'\\', 2) != std::u16string_view::npos)) {
        return QueryColour::kPath;
    }
    if (t.size() >= 2 && t[0] == u'@') {
        return QueryColour::kNamedSearch;
    }
    if (t[0] == u'/') {
        return QueryColour::kSwitch;
    }
    if (t == u"|") {
        return QueryColour::kBar;
    }
    return QueryColour::kText;
}

}  // namespace

std::vector<ColourSpan> ColourQuery(std::u16string_view text) {
    std::vector<ColourSpan> spans;
    std::vector<Range> work = {{0, text.size(), 0}};
    while (!work.empty()) {
        const Range r = work.back();
        work.pop_back();
        const std::vector<QueryToken> tokens = TokenizeQuerySpans(text.substr(r.start, r.length));
        for (size_t i = 0; i < tokens.size(); ++i) {
            const QueryToken& t = tokens[i];
            const size_t at = r.start + t.start;
            // A group token "<a b>" at 3 gives bold brackets at 3 and 7 and an inner range {4, 3}
            // one level deeper. An unclosed "<a" gets only its opening bracket, and its inside is
            // still coloured.
            if (t.text[0] == u'<') {
                spans.push_back({at, 1, QueryColour::kGroup, true});
                const bool closed = t.length >= 2 && t.text.back() == u'>';
                const size_t inner = t.length - 1 - (closed ? 1 : 0);
                if (inner > 0 && r.depth + 1 < kMaxColourDepth) {
                    work.push_back({at + 1, inner, r.depth + 1});
                }
                if (closed) {
                    spans.push_back({at + t.length - 1, 1, QueryColour::kGroup, true});
                }
                continue;
            }
            // A "!" is green, not bold, only when the next token opens a group; otherwise it falls
            // through to plain text.
            if (t.text == u"!" && i + 1 < tokens.size() && tokens[i + 1].text[0] == u'<') {
                spans.push_back({at, 1, QueryColour::kGroup, false});
                continue;
            }
            const QueryColour c = TermColour(t.text);
            if (c != QueryColour::kText) {
                spans.push_back({at, t.length, c, false});
            }
        }
    }
    std::sort(spans.begin(), spans.end(),
              [](const ColourSpan& a, const ColourSpan& b) { return a.start < b.start; });
    return spans;
}

// kText returns 0 (black), so callers pass only the span colours ColourQuery produces.
uint32_t ColourRgb(QueryColour colour) {
    switch (colour) {
        case QueryColour::kGroup:
            return Rgb(0, 192, 0);
        case QueryColour::kPath:
            return Rgb(0, 0, 255);
        case QueryColour::kNamedSearch:
            return Rgb(255, 0, 0);
        case QueryColour::kSwitch:
            return Rgb(255, 128, 0);
        case QueryColour::kBar:
            return Rgb(255, 0, 255);
        case QueryColour::kText:
            break;
    }
    return 0;
}

}  // namespace kavo::gui
