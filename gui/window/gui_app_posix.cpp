// The native build has no window: it serves the tests, and the window exists only on
// Windows.
#include "gui/window/run_gui.h"
#include "process/status_out.h"

namespace kavo {

void RunGui(const Args&) {
    StatusOut(u"kavo: the '%s' subcommand runs only on Windows.", u"gui");
}

}  // namespace kavo
