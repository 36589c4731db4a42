// Letting the last owners of large objects go on a thread of their own: freeing some hundred
// megabytes block by block takes long enough to be felt on a window's thread.
#pragma once

#include <system_error>
#include <thread>
#include <utility>

namespace kavo {

// Takes the owners (smart pointers; empty ones are fine) and resets them, in order, on a
// detached thread; without a thread to be had, here. Nothing to free: no thread.
template <typename... Owners>
void FreeElsewhere(Owners&&... owners) {
    if (!(static_cast<bool>(owners) || ...)) {
        return;
    }
    auto free = [... owned = std::move(owners)]() mutable { (owned.reset(), ...); };
    try {
        std::thread(std::move(free)).detach();
    } catch (const std::system_error&) {
        free();
    }
}

}  // namespace kavo
