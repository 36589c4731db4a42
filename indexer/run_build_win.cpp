/*
 * Runs the Windows build command with the parsed arguments.
 */
#include "indexer/build_command.h"

namespace kavo {

void RunBuild(const Args& args) {
    CBuildCommand().Run(args);
}

}  // namespace kavo
