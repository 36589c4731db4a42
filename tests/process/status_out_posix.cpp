/*
 * Checks pipe mode: while Process().build_output_pipe holds a pipe's write end, each status
 * message is written followed by a zero byte, and longer text is cut to 8191 units.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include "process/process.h"
#include "process/status_out.h"

namespace kavo {
namespace {

TEST(StatusOut, PipeModeSendsZeroEndedMessagesCutTo8191Units) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    Process().build_output_pipe.store(fds[1]);
    StatusOut(u"Building %c:", u'C');
    StatusOutText(std::u16string(9000, u'x'));
    // Unsetting before the close keeps later output off the closed descriptor, and the close lets
    // read reach end of file.
    Process().build_output_pipe.store(-1);
    ::close(fds[1]);

    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) {
        got.append(buf, static_cast<size_t>(n));
    }
    ::close(fds[0]);
    EXPECT_EQ(got, std::string("Building C:\0", 12) + std::string(8191, 'x') + '\0');
}

}  // namespace
}  // namespace kavo
