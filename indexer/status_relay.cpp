/*
 * Carries a child's build output to an IStatusInfoListener. AnsiDecoder turns byte chunks into
 * text without splitting a two-byte character. LineSplitter turns text chunks into whole lines.
 * StatusRelay queues those lines through Push from the reading side. Deliver, on the listener's
 * thread, drains the queue in batches and paces lines unless a backlog builds up. Close lets
 * Deliver return once the queue is empty.
 */
#include "indexer/status_relay.h"

#include <thread>

namespace kavo {

const char16_t kBuildSourceTag[] = u"BUILD";

void LineSplitter::Take(std::u16string line, std::vector<std::u16string>& out) {
    if (!line.empty() && line.back() == u'\r') {
        line.pop_back();
    }
    // Lines shorter than two characters after the CR is removed are dropped, so empty lines and
    // lone characters never reach the listener.
    if (line.size() >= 2) {
        out.push_back(std::move(line));
    }
}

std::vector<std::u16string> LineSplitter::Add(std::u16string_view text) {
    std::vector<std::u16string> out;
    size_t start = 0;
    while (start < text.size()) {
        // A NUL ends a line just as a line feed does.
        const size_t end = text.find_first_of(std::u16string_view(u"\n\0", 2), start);
        if (end == std::u16string_view::npos) {
            partial_.append(text.substr(start));
            break;
        }
        if (partial_.empty()) {
            Take(std::u16string(text.substr(start, end - start)), out);
        } else {
            partial_.append(text.substr(start, end - start));
            Take(std::move(partial_), out);
            // Cleared after the move so the buffer is known to be empty for the next partial line.
            partial_.clear();
        }
        start = end + 1;
    }
    return out;
}

std::vector<std::u16string> LineSplitter::Finish() {
    std::vector<std::u16string> out;
    Take(std::move(partial_), out);
    partial_.clear();
    return out;
}

AnsiDecoder::AnsiDecoder(std::function<std::u16string(std::string_view)> convert,
                         std::function<bool(unsigned char)> is_lead)
    : convert_(std::move(convert)), is_lead_(std::move(is_lead)) {}

std::u16string AnsiDecoder::Add(std::string_view bytes) {
    pending_.append(bytes);
    size_t whole = pending_.size();
    if (is_lead_) {
        // A line feed is never part of a two-byte character, so characters start right after
        // the last one; only the bytes after it are walked.
        const size_t lf = pending_.rfind('\n');
        // With pending "ab\ncd", the walk starts at index 3; bytes up to and including the line
        // feed are whole without being checked.
        size_t i = lf == std::string::npos ? 0 : lf + 1;
        whole = i;
        while (i < pending_.size()) {
            const size_t len = is_lead_(static_cast<unsigned char>(pending_[i])) ? 2 : 1;
            // A lead byte whose second byte has not arrived stays pending for the next Add.
            if (i + len > pending_.size()) {
                break;
            }
            i += len;
            whole = i;
        }
    }
    std::u16string text =
        whole == 0 ? std::u16string() : convert_(std::string_view(pending_).substr(0, whole));
    pending_.erase(0, whole);
    return text;
}

std::u16string AnsiDecoder::Finish() {
    // Converts whatever is left, even a lone lead byte, because no more bytes will come.
    std::u16string text = pending_.empty() ? std::u16string() : convert_(pending_);
    pending_.clear();
    return text;
}

StatusRelay::StatusRelay(std::chrono::milliseconds pace, size_t backlog)
    : pace_(pace), backlog_(backlog) {}

void StatusRelay::Push(std::vector<std::u16string> lines) {
    if (lines.empty()) {
        return;
    }
    bool wake = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (size_t i = 0; i < lines.size(); ++i) {
            lines_.push_back(std::move(lines[i]));
            // Marks the first line of each Push, and that line is delivered without a pause.
            first_of_burst_.push_back(i == 0);
        }
        // Only a delivering side that waits for lines needs waking; one that is busy takes
        // these with the lines it already has.
        wake = waiting_;
    }
    if (wake) {
        cv_.notify_one();
    }
}

void StatusRelay::Close() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closed_ = true;
    }
    cv_.notify_one();
}

std::chrono::milliseconds StatusRelay::PauseBefore(bool first_of_burst,
                                                   size_t waiting,
                                                   std::chrono::milliseconds pace,
                                                   size_t backlog) {
    // With a pace of 50 ms and a backlog of 20, 25 waiting lines give no pause, while 10 waiting
    // lines that are not first of a burst give 50 ms.
    if (first_of_burst || pace.count() <= 0 || waiting > backlog) {
        return std::chrono::milliseconds(0);
    }
    return pace;
}

size_t StatusRelay::Deliver(IStatusInfoListener& listener,
                            const std::function<bool()>& stop,
                            std::chrono::milliseconds poll) {
    const std::u16string tag = kBuildSourceTag;
    size_t delivered = 0;
    std::deque<std::u16string> batch;
    std::deque<bool> batch_first;
    while (true) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // wait_for with poll rechecks stop even when no notify arrives.
            while (lines_.empty() && !closed_) {
                if (stop && stop()) {
                    return delivered;
                }
                waiting_ = true;
                cv_.wait_for(lock, poll);
                waiting_ = false;
            }
            if (lines_.empty()) {
                return delivered;  // closed and delivered
            }
            // Everything that waits is taken at once, so the drain meets the lock rarely.
            batch.swap(lines_);
            batch_first.swap(first_of_burst_);
        }
        while (!batch.empty()) {
            if (stop && stop()) {
                return delivered;
            }
            size_t waiting = batch.size();
            // The queue is locked for its size only when pacing is on, because only PauseBefore
            // uses the count.
            if (pace_.count() > 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                waiting += lines_.size();
            }
            const std::chrono::milliseconds pause =
                PauseBefore(batch_first.front(), waiting, pace_, backlog_);
            if (pause.count() > 0) {
                std::this_thread::sleep_for(pause);
            }
            listener.OnStatusInfo(batch.front(), tag);
            batch.pop_front();
            batch_first.pop_front();
            ++delivered;
        }
    }
}

}  // namespace kavo
