#include "live/live_index.h"

#include <algorithm>
#include <utility>

namespace kavo::live {

LiveIndex::LiveIndex(std::shared_ptr<LoadedDatabase> base,
                     ILiveIndexOwner& owner,
                     LiveIndexOptions options)
    : owner_(owner), options_(options) {
    live_ = std::make_unique<LiveDatabase>(std::move(base));
    thread_ = std::thread([this] { Run(); });
}

LiveIndex::~LiveIndex() {
    Stop();
}

void LiveIndex::AddSource(std::unique_ptr<ILiveSource> source) {
    // Started under the lock, so that a Stop on another thread (a source may add another
    // from its own thread) either never sees it or stops it after its start.
    std::lock_guard<std::mutex> l(lock_);
    if (stop_) {
        return;
    }
    source->Start(*this);
    sources_.push_back(std::move(source));
}

std::u16string LiveIndex::Drives() const {
    std::lock_guard<std::mutex> l(lock_);
    std::u16string d;
    for (const auto& s : sources_) {
        d.push_back(s->Drive());
    }
    return d;
}

void LiveIndex::Push(std::vector<ChangeRecord> batch) {
    if (batch.empty()) {
        return;
    }
    std::lock_guard<std::mutex> l(lock_);
    if (stop_) {
        return;
    }
    pending_.push_back(std::move(batch));
    ++pushed_;
    wake_.notify_all();
}

void LiveIndex::Lost(char16_t drive, SourceLoss why, const std::u16string& detail) {
    owner_.OnLiveSourceLost(drive, why, detail);
}

void LiveIndex::Flush() {
    std::unique_lock<std::mutex> l(lock_);
    const uint64_t target = pushed_;
    idle_.wait(l, [&] { return stop_ || done_ >= target; });
}

void LiveIndex::Stop() {
    std::vector<std::unique_ptr<ILiveSource>> sources;
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
        sources.swap(sources_);
        wake_.notify_all();
        idle_.notify_all();
    }
    // The sources may be pushing: they see stop_ and their pushes are dropped.
    for (auto& s : sources) {
        s->Stop();
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LiveIndex::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_handover = Clock::now() - options_.publish_interval;
    Clock::duration last_fold{0};
    uint64_t taken = 0;
    // Takes what was pushed (with the lock held): false when stopped.
    auto take = [&](std::deque<std::vector<ChangeRecord>>& batches) {
        if (stop_) {
            return false;
        }
        batches.swap(pending_);
        taken = pushed_;
        return true;
    };
    // Applies batches (without the lock).
    auto apply = [&](const std::deque<std::vector<ChangeRecord>>& batches) {
        for (const auto& b : batches) {
            live_->Apply(b);
        }
    };
    for (;;) {
        std::deque<std::vector<ChangeRecord>> batches;
        {
            std::unique_lock<std::mutex> l(lock_);
            wake_.wait(l, [&] { return stop_ || !pending_.empty(); });
            if (!take(batches)) {
                return;
            }
        }
        apply(batches);
        if (live_->Current()->DeltaSize() > 0) {
            // Changes that come within the interval join this hand-over.
            // A large database folds for seconds: the pause after a fold is at least as long
            // as the fold, so that folding takes at most half of one core during a burst.
            const Clock::time_point due =
                last_handover + std::max<Clock::duration>(options_.publish_interval, last_fold);
            while (Clock::now() < due) {
                std::deque<std::vector<ChangeRecord>> more;
                {
                    std::unique_lock<std::mutex> l(lock_);
                    wake_.wait_until(l, due, [&] { return stop_ || !pending_.empty(); });
                    if (!take(more)) {
                        return;
                    }
                }
                apply(more);
            }
            // The owner has the new arrays before the writer's maps of them are made.
            const Clock::time_point t0 = Clock::now();
            owner_.OnLiveFold();
            live_->Merge([&](const std::shared_ptr<LoadedDatabase>& db) {
                owner_.OnLiveDatabase(db);
                last_handover = Clock::now();
            });
            last_fold = Clock::now() - t0;
        }
        std::lock_guard<std::mutex> l(lock_);
        done_ = std::max(done_, taken);
        idle_.notify_all();
    }
}

}  // namespace kavo::live
