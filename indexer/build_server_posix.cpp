#include "indexer/build_command.h"
#include "process/status_out.h"

namespace kavo {

// The elevated build exists only on Windows.
void RunBuildServer(const Args&) {
    StatusOut(u"kavo: the 'build_server' subcommand runs only on Windows.");
}

}  // namespace kavo
