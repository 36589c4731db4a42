// What the x86 processor running the program says it can do. The Windows programs are built
// for every 32-bit x86 processor, so code that needs a later instruction set asks here once
// and keeps a plain form for the others.
#pragma once

namespace kavo {

// SSE (the prefetch instructions) and SSE2 (128-bit integer operations): true where the build
// already assumes them, else what cpuid tells; false on other processors.
bool ProcessorHasSse();
bool ProcessorHasSse2();

}  // namespace kavo
