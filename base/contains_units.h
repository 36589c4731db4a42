// Substring tests over UTF-16 names, the inner loop of every name walk.
//
// On x86 processors with SSE2 the test looks for the text's first two units at eight start
// positions at once and compares the rest only where both match; elsewhere (and for names too
// short for a block) it compares unit by unit. The Windows programs are built for every 32-bit
// x86 processor, so the form is chosen once at run time there.
#pragma once

#include <string_view>

namespace kavo {

// Whether `name` contains `text` (unit for unit; an empty text is contained in every name).
// Reads only the units of `name`.
bool ContainsUnits(std::u16string_view name, std::u16string_view text);

// The unit-by-unit form, for tests that compare the two.
bool ContainsUnitsPlain(std::u16string_view name, std::u16string_view text);

}  // namespace kavo
