// What the tests of the journal follow through the build service share: the journal
// Windows wrote, a sink that collects from a source's thread, and records as text.
#pragma once

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "base/text.h"
#include "database/change_record.h"
#include "live/live_index.h"
#include "tests/support/test_support.h"

namespace kavo::live::test {

using namespace std::chrono_literals;

// The id the overlay volumes give the recorded journal and the id followers and requests start
// from. Tests stand for a re-created journal by using this id plus one.
constexpr uint64_t kJournalId = 0x01d4b29a6f9cc0e9ull;
// The length the recorded journal is cut to. A follower that has read all of the cut journal
// stands at this position.
constexpr int64_t kListedNextUsn = 29792;

// Reads the whole file, then resize cuts it to kListedNextUsn bytes. A shorter or unreadable file
// is padded with zero bytes to that length instead.
inline std::vector<uint8_t> JournalBytes() {
    std::ifstream in(::kavo::test::SharedDataHostPath("ntfs/dfir-usnjrnlj/usnjrnlj.bin"),
                     std::ios::binary);
    std::vector<uint8_t> j{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    j.resize(kListedNextUsn);
    return j;
}

// One line per record, so that two record lists compare as string lists and a mismatch prints
// readable fields: the kind as its number, folder or file, key, parent key and path, old and new
// name, time and size.
inline std::string Dump(const ChangeRecord& c) {
    return std::to_string(static_cast<int>(c.kind)) + (c.is_folder ? " dir " : " file ") +
           std::to_string(c.key) + " in " + std::to_string(c.parent.key) + "|" +
           Utf16ToUtf8(c.parent.path) + " " + Utf16ToUtf8(c.old_name) + " -> " +
           Utf16ToUtf8(c.name) + " t" + std::to_string(c.time) + " s" + std::to_string(c.size);
}

// Keeps the records' order, so comparing two results also checks order.
inline std::vector<std::string> Dumps(const std::vector<ChangeRecord>& changes) {
    std::vector<std::string> out;
    for (const ChangeRecord& c : changes) {
        out.push_back(Dump(c));
    }
    return out;
}

// Collects what a source reports, from its thread.
class Sink : public ILiveSink {
  public:
    // Called on the source's thread. Each batch is appended under the lock, which flattens batches
    // into one list of changes, and every waiter is woken.
    void Push(std::vector<ChangeRecord> batch) override {
        std::lock_guard<std::mutex> l(lock_);
        changes_.insert(changes_.end(), batch.begin(), batch.end());
        changed_.notify_all();
    }
    // Keeps each loss with its detail text, so tests can count losses and search their detail.
    void Lost(char16_t drive, SourceLoss why, const std::u16string& detail) override {
        std::lock_guard<std::mutex> l(lock_);
        lost_.push_back({drive, why, detail});
        changed_.notify_all();
    }
    // One reported loss as Lost received it.
    struct Loss {
        char16_t drive;
        SourceLoss why;
        std::u16string detail;
    };
    // Waits until `done` holds of (changes, losses); false after 10 seconds.
    template <typename Done>
    bool WaitFor(Done done) {
        // done is called with the lock held, once before any wait and again after each wake.
        // WaitFor returns true as soon as done holds, so a test fails after 10 seconds instead of
        // hanging.
        std::unique_lock<std::mutex> l(lock_);
        return changed_.wait_for(l, 10s, [&] { return done(changes_, lost_); });
    }
    // Returns a copy taken under the lock, so a test can read while the source thread still
    // pushes.
    std::vector<ChangeRecord> Changes() {
        std::lock_guard<std::mutex> l(lock_);
        return changes_;
    }
    std::vector<Loss> Losses() {
        std::lock_guard<std::mutex> l(lock_);
        return lost_;
    }

  private:
    // Guards changes_ and lost_ against the source's thread.
    std::mutex lock_;
    // Notified on every Push and Lost; WaitFor waits on it.
    std::condition_variable changed_;
    std::vector<ChangeRecord> changes_;
    std::vector<Loss> lost_;
};

// A predicate for WaitFor that ignores the changes and holds once any loss has arrived.
inline bool AnyLoss(const std::vector<ChangeRecord>&, const std::vector<Sink::Loss>& lost) {
    return !lost.empty();
}

}  // namespace kavo::live::test
