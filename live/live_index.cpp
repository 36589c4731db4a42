#include "live/live_index.h"

#include <algorithm>
#include <iterator>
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
    // A fold under way ends at its next step: nothing after the stop takes its database.
    live_->CancelMerges();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void LiveIndex::Run() {
    using Clock = std::chrono::steady_clock;
    Clock::time_point last_handover = Clock::now() - options_.publish_interval;
    Clock::duration last_fold{0};
    for (;;) {
        std::vector<ChangeRecord> changes;
        uint64_t taken = 0;
        {
            std::unique_lock<std::mutex> l(lock_);
            const auto woken = [&] { return stop_ || !pending_.empty(); };
            if (!wake_.wait_for(l, options_.spare_kept, woken)) {
                // A quiet spell: the memory kept for the next fold goes.
                l.unlock();
                live_->DropSpare();
                l.lock();
                wake_.wait(l, woken);
            }
            // Changes that come within the interval join this hand-over. A large database
            // folds for a while: the pause after a fold is at least as long as the fold, so
            // that folding takes at most half of one core during a burst. The batches wait
            // as they came and are applied at once: applying publishes a snapshot, whose
            // cost grows with the delta, so a burst applied batch by batch would cost the
            // square of its length.
            const Clock::time_point due =
                last_handover + std::max<Clock::duration>(options_.publish_interval, last_fold);
            wake_.wait_until(l, due, [&] { return stop_; });
            if (stop_) {
                return;
            }
            size_t count = 0;
            for (const auto& b : pending_) {
                count += b.size();
            }
            changes.reserve(count);
            for (auto& b : pending_) {
                std::move(b.begin(), b.end(), std::back_inserter(changes));
            }
            pending_.clear();
            taken = pushed_;
        }
        live_->Apply(changes);
        if (live_->Current()->DeltaSize() > 0) {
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
