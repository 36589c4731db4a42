/*
 * Sends a status line, cut to 8,191 units, as one message on the build-output pipe when one is set
 * (a pipe value of -1 means none), otherwise to standard output followed by a newline and a flush;
 * build-log lines go to the process's open build log.
 */
#include "process/status_out.h"

#include "platform/system.h"
#include "process/process.h"

namespace kavo {

void StatusOutText(std::u16string_view text) {
    constexpr size_t kMaxUnits = 8191;
    if (text.size() > kMaxUnits) {
        text = text.substr(0, kMaxUnits);
    }
    const intptr_t pipe = Process().build_output_pipe.load();
    if (pipe != -1) {
        platform::WritePipeMessage(pipe, text);
        return;
    }
    platform::StdoutWrite(text);
    platform::StdoutWrite(u"\n");
    platform::StdoutFlush();
}

void BuildLogText(std::u16string_view text) {
    Process().build_log.WriteLine(text);
}

}  // namespace kavo
