#include "base/cpu_features.h"

// cpuid is asked only where the build does not assume both already.
#if (defined(__i386__) || defined(__x86_64__)) && !defined(__SSE2__)
#define KAVO_ASK_CPUID 1
#include <cpuid.h>
#endif

namespace kavo {

#ifdef KAVO_ASK_CPUID
namespace {

// The feature bits of cpuid's leaf 1 (EDX), read once.
unsigned FeatureBits() {
    static const unsigned bits = [] {
        unsigned a = 0;
        unsigned b = 0;
        unsigned c = 0;
        unsigned d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 ? d : 0u;
    }();
    return bits;
}

}  // namespace
#endif

bool ProcessorHasSse() {
#if defined(__SSE__)
    return true;
#elif defined(KAVO_ASK_CPUID)
    return (FeatureBits() & bit_SSE) != 0;
#else
    return false;
#endif
}

bool ProcessorHasSse2() {
#if defined(__SSE2__)
    return true;
#elif defined(KAVO_ASK_CPUID)
    return (FeatureBits() & bit_SSE2) != 0;
#else
    return false;
#endif
}

}  // namespace kavo
