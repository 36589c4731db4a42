#include "base/prefetch.h"

#if defined(__i386__) && !defined(__SSE__)
#include <cpuid.h>
#endif

namespace kavo {

bool PrefetchWorks() {
#if defined(__i386__) && !defined(__SSE__)
    static const bool works = [] {
        unsigned a = 0;
        unsigned b = 0;
        unsigned c = 0;
        unsigned d = 0;
        return __get_cpuid(1, &a, &b, &c, &d) != 0 && (d & bit_SSE) != 0;
    }();
    return works;
#else
    return true;
#endif
}

}  // namespace kavo
