// The service's pipe as a message channel of the journal follow (live/service_follow.h),
// for both of its ends.
#pragma once

#include <windows.h>

#include <memory>

#include "live/service_follow.h"

namespace kavo::live {

// A channel over the message pipe `pipe` (overlapped, message read mode), which it does not
// own. Every wait ends when `cancel` is signalled; with a null `cancel` the channel has an
// event of its own, which Interrupt signals (otherwise Interrupt does nothing).
std::unique_ptr<IMessageChannel> MakePipeChannel(HANDLE pipe, HANDLE cancel);

}  // namespace kavo::live
