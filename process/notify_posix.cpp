/*
 * Posts nothing, because this platform has no main windows to notify.
 */
#include "process/notify.h"

namespace kavo {

void NotifyMainWindows(uint32_t, uintptr_t) {}

}  // namespace kavo
