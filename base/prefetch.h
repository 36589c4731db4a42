// Reading memory ahead of its use, in loops whose reads would otherwise wait one after another.
//
// The Windows programs are built for every 32-bit x86 processor, and the prefetch instructions
// came with SSE: there `__builtin_prefetch` compiles to nothing. A loop that prefetches is
// therefore written as a template over `kPrefetch` and chooses once, by `PrefetchWorks()`,
// which form runs; `Prefetch<true>` then issues the instruction itself.
#pragma once

namespace kavo {

// Whether this processor has the prefetch instructions (always true outside 32-bit x86 builds
// without SSE; there, what the processor says of itself).
bool PrefetchWorks();

template <bool kPrefetch>
inline void Prefetch(const void* p) {
    if constexpr (kPrefetch) {
#if defined(__i386__) && !defined(__SSE__)
        asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char*>(p)));
#else
        __builtin_prefetch(p);
#endif
    }
}

}  // namespace kavo
