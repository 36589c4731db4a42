/*
 * Only 32-bit x86 builds without SSE ask the processor; all others prefetch.
 */
#include "base/prefetch.h"

#include "base/cpu_features.h"

namespace kavo {

bool PrefetchWorks() {
#if defined(__i386__) && !defined(__SSE__)
    return ProcessorHasSse();
#else
    return true;
#endif
}

}  // namespace kavo
