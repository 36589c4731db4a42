// The colours of a query's parts in the search box: where each term, group bracket and
// alternative bar lies and how it is drawn. The text is cut into tokens as the query
// language cuts it; groups are coloured inside as a query of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kavo::gui {

enum class QueryColour : uint8_t {
    kText,         // the window text colour
    kGroup,        // green: group brackets, and a "!" before a group
    kPath,         // blue: folder terms
    kNamedSearch,  // red: @name
    kSwitch,       // orange: /switch
    kBar,          // magenta: the alternative separator
};

struct ColourSpan {
    size_t start = 0;  // UTF-16 units
    size_t length = 0;
    QueryColour colour = QueryColour::kText;
    bool bold = false;
    bool operator==(const ColourSpan&) const = default;
};

// The coloured spans of `text` in text order, none overlapping; units outside every span
// have the window text colour. Groups nested deeper than kMaxColourDepth keep their inside
// uncoloured (the search box holds at most 259 units, so a query there never reaches it).
inline constexpr int kMaxColourDepth = 64;
std::vector<ColourSpan> ColourQuery(std::u16string_view text);

// The RGB value (0x00BBGGRR, as Windows stores colours) of a colour other than kText.
uint32_t ColourRgb(QueryColour colour);

}  // namespace kavo::gui
