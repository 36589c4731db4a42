// Subcommands that the native build does not contain: it serves the tests, and the window
// exists only on Windows.
#include "main/status_out.h"
#include "main/subcommands.h"

namespace kavo {

#ifndef _WIN32
void RunGui(const Args&) {
    StatusOut(u"kavo: the '%s' subcommand runs only on Windows.", u"gui");
}
#endif

}  // namespace kavo
