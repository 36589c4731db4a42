#include "base/contains_units.h"

#include <cstdint>

#include "base/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define KAVO_SSE2_BLOCKS 1
#endif

namespace kavo {

bool ContainsUnitsPlain(std::u16string_view name, std::u16string_view text) {
    const size_t tlen = text.size();
    if (tlen > name.size()) {
        return false;
    }
    if (tlen == 0) {
        return true;
    }
    const char16_t first = text[0];
    const size_t last_start = name.size() - tlen;
    for (size_t i = 0; i <= last_start; ++i) {
        if (name[i] != first) {
            continue;
        }
        size_t k = 1;
        while (k < tlen && name[i + k] == text[k]) {
            ++k;
        }
        if (k == tlen) {
            return true;
        }
    }
    return false;
}

#ifdef KAVO_SSE2_BLOCKS
namespace {

// Blocks of eight start positions; each block loads the units at its starts and the units
// one further, so a block at `b` reads name[b .. b + 8]. Blocks start at 0, 8, 16 ... and the
// last one is moved back to end at the name's last unit (its starts already seen are masked
// off), so nothing past the name is read. Needs tlen >= 2 and a name of nine units or more.
__attribute__((target("sse2"))) bool ContainsUnitsSse2(const char16_t* name,
                                                       uint32_t length,
                                                       const char16_t* text,
                                                       uint32_t tlen) {
    const uint32_t last_start = length - tlen;
    const uint32_t last_block = length - 9;
    const __m128i first = _mm_set1_epi16(static_cast<short>(text[0]));
    const __m128i second = _mm_set1_epi16(static_cast<short>(text[1]));
    uint32_t next = 0;  // the first start not yet examined
    for (;;) {
        const uint32_t block = next < last_block ? next : last_block;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + block));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(name + block + 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second));
        // Two mask bits a unit: keep one per start.
        uint32_t hits = static_cast<uint32_t>(_mm_movemask_epi8(both)) & 0x5555u;
        hits &= ~0u << (2 * (next - block));
        if (last_start < block + 7) {
            hits &= (1u << (2 * (last_start - block + 1))) - 1;
        }
        while (hits != 0) {
            const uint32_t at = block + static_cast<uint32_t>(__builtin_ctz(hits)) / 2;
            uint32_t k = 2;
            while (k < tlen && name[at + k] == text[k]) {
                ++k;
            }
            if (k == tlen) {
                return true;
            }
            hits &= hits - 1;
        }
        next = block + 8;
        if (next > last_start) {
            return false;
        }
    }
}

}  // namespace
#endif

bool ContainsUnits(std::u16string_view name, std::u16string_view text) {
#ifdef KAVO_SSE2_BLOCKS
    if (text.size() >= 2 && name.size() >= 9 && ProcessorHasSse2()) {
        if (text.size() > name.size()) {
            return false;
        }
        return ContainsUnitsSse2(name.data(), static_cast<uint32_t>(name.size()), text.data(),
                                 static_cast<uint32_t>(text.size()));
    }
#endif
    return ContainsUnitsPlain(name, text);
}

}  // namespace kavo
