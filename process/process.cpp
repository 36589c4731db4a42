/*
 * Holds the single ProcessState, built on the first call to Process().
 */
#include "process/process.h"

namespace kavo {

ProcessState& Process() {
    static ProcessState state;
    return state;
}

}  // namespace kavo
