/*
 * Follows one volume's change journal on a thread of its own. Start spawns Run, which opens the
 * volume through the opener once and then calls ReadOnce each poll until a read fails or Stop sets
 * the flag under the lock. ReadOnce checks the journal's id and range against the kept state,
 * reads the records past the position into a collector and pushes the resulting batch to the sink.
 * Every end other than Stop is reported through the sink's Lost.
 */
#include "live/journal_follower.h"

#include <string>

#include "database/change_record.h"
#include "platform/system.h"

namespace kavo::live {

JournalFollower::JournalFollower(Opener open,
                                 NtfsVolumeTarget target,
                                 JournalState start,
                                 const IIgnoreRules& rules,
                                 JournalFollowerOptions options)
    : open_(std::move(open)),
      target_(std::move(target)),
      state_(start),
      rules_(rules),
      options_(options) {}

JournalFollower::~JournalFollower() {
    Stop();
}

void JournalFollower::Start(ILiveSink& sink) {
    // The thread holds the sink by reference, so the sink must outlive the run; Stop joins the
    // thread before the follower goes.
    thread_ = std::thread([this, &sink] { Run(sink); });
}

void JournalFollower::Stop() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
        // Run waits with stop_ as its predicate, so a stop set before that wait begins still ends
        // it at once.
        wake_.notify_all();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool JournalFollower::ReadOnce(platform::IRawVolume& volume, ILiveSink& sink) {
    platform::UsnJournalData journal;
    const uint32_t q = volume.QueryJournal(&journal);
    // A failing query after at least one good read means the journal went away. Before any read,
    // the failure is reported as not started, which the feed answers by trying another route.
    if (q != platform::kRawOk) {
        // Never read at all: this process (or this system) cannot follow the journal.
        sink.Lost(target_.drive_letter,
                  followed_ ? SourceLoss::kJournalGone : SourceLoss::kNotStarted,
                  platform::ErrorText(q));
        return false;
    }
    followed_ = true;
    // A position of -1 reads from the journal's start (the build stored no position).
    if (state_.next_usn < 0) {
        state_.next_usn = journal.first_usn;
    }
    // The id must match, and the position must lie between first_usn and next_usn and not below
    // lowest_valid_usn. For example, a stored position of 1000 with first_usn 4096 means the
    // records past it were purged, so only a build can tell what changed.
    if (journal.journal_id != state_.journal_id || state_.next_usn < journal.first_usn ||
        state_.next_usn < journal.lowest_valid_usn || state_.next_usn > journal.next_usn) {
        sink.Lost(target_.drive_letter, SourceLoss::kJournalGone, u"");
        return false;
    }
    if (state_.next_usn == journal.next_usn) {
        return true;  // nothing new
    }
    ChangeCollector collector;
    // The position is passed by pointer, so the read can leave it where the next read starts.
    ReadJournalChanges(volume, target_, collector, rules_, state_.journal_id, &state_.next_usn);
    // A volume reset among the records read breaks the journal's history, so the batch is not
    // pushed and the drive is reported lost.
    if (collector.VolumeResets() > 0) {
        sink.Lost(target_.drive_letter, SourceLoss::kJournalGone, u"");
        return false;
    }
    std::vector<ChangeRecord> batch = collector.Take();
    if (!batch.empty()) {
        sink.Push(std::move(batch));
    }
    return true;
}

void JournalFollower::Run(ILiveSink& sink) {
    std::u16string error;
    // The volume is opened once per run and kept for every read that follows.
    std::unique_ptr<platform::IRawVolume> volume = open_(&error);
    if (!volume) {
        sink.Lost(target_.drive_letter, SourceLoss::kNotStarted, error);
        return;
    }
    // Each pass reads and then waits up to the poll interval. wait_for returns true only once
    // stop_ is set, which ends the thread; on a timeout it returns false and the loop reads again.
    for (;;) {
        if (!ReadOnce(*volume, sink)) {
            return;
        }
        std::unique_lock<std::mutex> l(lock_);
        if (wake_.wait_for(l, options_.poll, [&] { return stop_; })) {
            return;
        }
    }
}

std::unique_ptr<ILiveSource> MakeDriveJournalFollower(char16_t drive,
                                                      JournalState start,
                                                      const IIgnoreRules& rules) {
    NtfsVolumeTarget target;
    target.drive_letter = drive;
    const std::u16string letter(1, drive);
    // The letter is captured by value, so the opener stays valid inside the follower after this
    // function returns.
    auto open = [letter](std::u16string* error) -> std::unique_ptr<platform::IRawVolume> {
        // The tests' seam: a process told to act as a standard user may not open a volume,
        // as a standard user may not (under Wine every process is an administrator).
        if (platform::GetEnv(u"KAVO_AS_STANDARD_USER") == u"1") {
            if (error) {
                *error = platform::ErrorText(5);  // access denied
            }
            return nullptr;
        }
        uint32_t code = 0;
        // On failure the second argument receives the system error code, which becomes the text of
        // the not-started loss.
        auto v = OpenNtfsVolume(u"\\\\.\\" + letter + u":", &code, letter + u":");
        if (!v && error) {
            *error = platform::ErrorText(code);
        }
        return v;
    };
    // The default options apply, so the journal is polled every 200 ms.
    return std::make_unique<JournalFollower>(std::move(open), target, start, rules);
}

}  // namespace kavo::live
