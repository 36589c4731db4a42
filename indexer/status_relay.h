// Turns a running build's output into status lines and hands them to a listener.
//
// The output is read by one thread (the drain) and delivered by another (the caller of
// Deliver), so that pausing between lines for the status bar never holds up the reading of
// the pipe: a child that writes faster than lines are shown never blocks on a full pipe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/status_info_listener.h"

namespace kavo {

extern const char16_t kBuildSourceTag[];  // "BUILD"

// Cuts received text into lines at each line feed and each zero unit (a build_server message
// ends in one). A piece without its end is kept until more text arrives, so a line split
// between two reads is delivered whole. A carriage return before the line feed is dropped.
// Lines of fewer than 2 units are dropped.
class LineSplitter {
  public:
    // Appends received text; returns the lines it completes.
    std::vector<std::u16string> Add(std::u16string_view text);
    // The end of the output: the last unterminated piece, if it makes a line.
    std::vector<std::u16string> Finish();

  private:
    void Take(std::u16string line, std::vector<std::u16string>& out);
    std::u16string partial_;
};

// Bytes of output in the ANSI code page, possibly ending in the middle of a double-byte
// character: complete characters are converted, the rest waits for the next piece.
class AnsiDecoder {
  public:
    // `convert` turns whole ANSI bytes into UTF-16; `is_lead` says whether a byte starts a
    // two-byte character (IsDBCSLeadByte on Windows); empty for a single-byte code page.
    AnsiDecoder(std::function<std::u16string(std::string_view)> convert,
                std::function<bool(unsigned char)> is_lead);
    std::u16string Add(std::string_view bytes);
    std::u16string Finish();

  private:
    std::function<std::u16string(std::string_view)> convert_;
    std::function<bool(unsigned char)> is_lead_;
    std::string pending_;
};

// The lines between the drain and the delivering thread.
class StatusRelay {
  public:
    using Clock = std::chrono::steady_clock;

    // `pace`: the pause before each line after the first of a burst (0 for the console).
    // A backlog is never paced: while more than `backlog` lines wait, lines are delivered at
    // once, so a fast build cannot make the status lines fall behind by more than
    // backlog x pace.
    explicit StatusRelay(std::chrono::milliseconds pace = std::chrono::milliseconds(0),
                         size_t backlog = 50);

    // Drain side.
    void Push(std::vector<std::u16string> lines);
    void Close();  // no more lines

    // Delivery side: delivers every line to `listener` with the tag "BUILD" until Close and
    // the queue is empty, or until `stop()` answers true (checked at least every `poll`).
    // Returns the number of lines delivered.
    size_t Deliver(IStatusInfoListener& listener,
                   const std::function<bool()>& stop = {},
                   std::chrono::milliseconds poll = std::chrono::milliseconds(100));

    // How long to pause before delivering the next line, given how many lines wait (the
    // next one included) and whether it is the first line of a burst.
    static std::chrono::milliseconds PauseBefore(bool first_of_burst,
                                                 size_t waiting,
                                                 std::chrono::milliseconds pace,
                                                 size_t backlog);

  private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::u16string> lines_;
    // Lines that arrived together form a burst; its first line is shown at once.
    std::deque<bool> first_of_burst_;
    bool closed_ = false;
    bool waiting_ = false;  // the delivering side waits for lines
    std::chrono::milliseconds pace_;
    size_t backlog_;
};

}  // namespace kavo
