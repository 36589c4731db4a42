#include "digestor/digest_run.h"

#include <chrono>
#include <map>

#include "base/format.h"
#include "digestor/digestor_texts.h"
#include "platform/md5.h"

namespace kavo::digest {

namespace {

uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Throttle of the full pass's progress messages.
constexpr uint64_t kProgressIntervalMs = 100;
// Files up to this size are read whole for their sample.
constexpr size_t kWholeSampleBytes = 32768;
// Files larger than this get their own line in the detailed log.
constexpr uint64_t kReportFullBytes = 1024 * 1024;

}  // namespace

// --- PauseGate ---------------------------------------------------------------------------

void PauseGate::SetPaused(bool paused) {
    std::lock_guard<std::mutex> lock(mutex_);
    paused_ = paused;
    cv_.notify_all();
}

void PauseGate::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.store(true, std::memory_order_release);
    paused_ = false;
    cv_.notify_all();
}

bool PauseGate::Paused() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return paused_;
}

bool PauseGate::Pass() {
    if (Stopped()) {
        return false;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return !paused_ || stopped_.load(std::memory_order_relaxed); });
    return !stopped_.load(std::memory_order_relaxed);
}

// --- reading files ------------------------------------------------------------------------

bool MatchesRecord(const InputFile& file, uint64_t size, PackedTime time) {
    return file.size != kUnknownSize && file.size == SizeToCode(size) && file.time == time;
}

std::optional<uint32_t> PartialDigestOfFile(IOpenedFile& file, uint64_t size) {
    if (size <= kWholeSampleBytes) {
        // One read of the whole file instead of three: each read is a system call, which
        // costs far more than the bytes it brings (most of all under Wine).
        uint8_t whole[kWholeSampleBytes];
        size_t got = 0;
        while (got < size) {
            const std::optional<size_t> n = file.ReadAt(got, whole + got, size - got);
            if (!n || *n == 0) {
                return std::nullopt;
            }
            got += *n;
        }
        return PartialDigestOfBytes(whole, static_cast<size_t>(size));
    }
    bool ok = true;
    const uint32_t digest =
        PartialDigest(size, [&](uint64_t offset, uint8_t* buffer, size_t count) -> size_t {
            size_t got = 0;
            while (ok && got < count) {
                const std::optional<size_t> n =
                    file.ReadAt(offset + got, buffer + got, count - got);
                if (!n || *n == 0) {
                    ok = false;  // a short sample would digest zeros instead of the file
                    break;
                }
                got += *n;
            }
            return got;
        });
    if (!ok) {
        return std::nullopt;
    }
    return digest;
}

std::optional<Md5Digest> FullDigestOfFile(IOpenedFile& file,
                                          uint64_t size,
                                          std::vector<uint8_t>& buffer,
                                          PauseGate* gate,
                                          uint64_t* bytes_read) {
    buffer.resize(kFullReadBlock);
    platform::Md5 md5;
    uint64_t offset = 0;
    *bytes_read = 0;
    while (true) {
        if (gate && !gate->Pass()) {
            return std::nullopt;
        }
        const std::optional<size_t> n = file.ReadAt(offset, buffer.data(), buffer.size());
        if (!n) {
            return std::nullopt;
        }
        if (*n == 0) {
            break;
        }
        md5.Update(buffer.data(), *n);
        offset += *n;
        *bytes_read = offset;
        if (offset > size) {
            return std::nullopt;  // the file grew while it was read
        }
    }
    if (offset != size) {
        return std::nullopt;
    }
    const Md5Digest d = md5.Finish();
    if (!md5.Ok()) {
        return std::nullopt;
    }
    return d;
}

// --- the run ------------------------------------------------------------------------------

DigestRun::DigestRun(std::vector<InputFile> files,
                     std::vector<HashEntry> old_entries,
                     IFileOpener& opener,
                     IDigestListener& listener)
    : files_(std::move(files)),
      old_(std::move(old_entries)),
      opener_(opener),
      listener_(listener) {}

HashEntry& DigestRun::Entry(size_t index) {
    return index < old_.size() ? old_[index] : new_[index - old_.size()];
}

uint32_t DigestRun::ElapsedMs() const {
    return static_cast<uint32_t>(NowMs() - start_ms_);
}

void DigestRun::Clear(HashEntry& e) {
    // Zero size and time make the next run read the file again.
    e.time = 0;
    e.size = 0;
    e.partial = 0;
    e.full = {};
}

void DigestRun::Run(PauseGate& gate) {
    start_ms_ = NowMs();
    keep_.assign(old_.size(), 0);
    file_of_entry_.assign(old_.size(), -1);
    key_map_.reserve(old_.size() + files_.size());
    for (size_t i = 0; i < old_.size(); ++i) {
        key_map_.emplace(old_[i].key, i);  // keys are unique in a checked file
    }
    Report(Format(Text("DIGESTOR.HASHING"), Total()));
    SampledPass(gate);
    if (!gate.Stopped()) {
        FullPass(gate);
    }
    completed_ = !gate.Stopped();
    Report(Format(Text("DIGESTOR.SUMMARY"), counters_.hashed, counters_.full,
                  counters_.full_bytes >> 20));
    Report(Format(Text("DIGESTOR.ELAPSED"), ElapsedMs()));
    Report(Format(Text("DIGESTOR.SUMMARY_KEPT"), counters_.unchanged, counters_.skipped,
                  counters_.full_reused, counters_.opened));
}

void DigestRun::SampledPass(PauseGate& gate) {
    const uint32_t total = Total();
    uint32_t reported_hashed = UINT32_MAX;
    for (size_t j = 0; j < files_.size(); ++j) {
        if (!gate.Pass()) {
            break;
        }
        if (counters_.processed % 1000 == 0) {
            if (counters_.hashed != reported_hashed) {
                reported_hashed = counters_.hashed;
                const uint32_t seconds = ElapsedMs() / 1000;
                Report(Format(Text("DIGESTOR.PROGRESS_LINE"), counters_.processed, total,
                              counters_.hashed, counters_.full,
                              counters_.full - counters_.full_reused, counters_.skipped,
                              seconds / 60, seconds % 60));
            }
            listener_.OnProgress(Phase::kSampled, counters_.processed, total);
        }
        VisitFile(j);
        ++counters_.processed;
    }
    listener_.OnProgress(Phase::kSampled, counters_.processed, total);
}

void DigestRun::VisitFile(size_t file_index) {
    const InputFile& f = files_[file_index];
    size_t index;
    bool needs = true;
    if (const auto it = key_map_.find(f.key); it != key_map_.end()) {
        index = it->second;
        if (file_of_entry_[index] >= 0) {
            return;  // the same key twice in the database: the first record holds it
        }
        if (index < old_.size()) {
            keep_[index] = 1;
        }
        const HashEntry& e = Entry(index);
        needs = (e.partial == 0 && f.size != 0) || (e.time != f.time && f.size != 0) ||
                e.size != f.size;
    } else {
        index = old_.size() + new_.size();
        HashEntry e;
        e.key = f.key;
        new_.push_back(e);
        file_of_entry_.push_back(-1);
        key_map_.emplace(f.key, index);
    }
    file_of_entry_[index] = static_cast<int64_t>(file_index);
    met_.push_back(index);
    if (!needs) {
        ++counters_.unchanged;
        return;
    }
    if (f.size == 0) {
        // An empty file (as the database saw it) has no digest; nothing to read.
        HashEntry& e = Entry(index);
        Clear(e);
        e.time = f.time;
        ++counters_.hashed;
        return;
    }
    HashOne(index, f);
}

void DigestRun::HashOne(size_t index, const InputFile& f) {
    HashEntry& e = Entry(index);
    const std::unique_ptr<IOpenedFile> file = opener_.Open(f);
    if (!file) {
        ++counters_.skipped;
        Report(Format(Text("DIGESTOR.NOT_OPENED"), opener_.PathOf(f)));
        Clear(e);
        return;
    }
    ++counters_.opened;
    uint64_t size = 0;
    PackedTime time = 0;
    if (!file->Stat(&size, &time) || !MatchesRecord(f, size, time)) {
        ++counters_.skipped;
        Report(Format(Text("DIGESTOR.CHANGED"), opener_.PathOf(f)));
        Clear(e);
        return;
    }
    const std::optional<uint32_t> partial = PartialDigestOfFile(*file, size);
    if (!partial) {
        ++counters_.skipped;
        Report(Format(Text("DIGESTOR.NOT_OPENED"), opener_.PathOf(f)));
        Clear(e);
        return;
    }
    // A stored full digest stays only for the same content as far as can be told: the same
    // size and time, and the same sample (none stored counts as the same, for files of an
    // earlier format whose samples are made again).
    const bool same =
        e.time == time && e.size == SizeToCode(size) && (e.partial == 0 || e.partial == *partial);
    if (!same) {
        e.full = {};
    }
    e.partial = *partial;
    e.time = time;
    e.size = SizeToCode(size);
    ++counters_.hashed;
}

void DigestRun::FullPass(PauseGate& gate) {
    // Groups of met entries by (partial digest, size), in the order of their first member.
    std::map<std::pair<uint32_t, SizeCode>, size_t> group_of;
    std::vector<std::vector<size_t>> groups;
    for (const size_t index : met_) {
        const HashEntry& e = Entry(index);
        if (e.partial == 0) {
            continue;
        }
        const auto [it, added] = group_of.try_emplace({e.partial, e.size}, groups.size());
        if (added) {
            groups.emplace_back();
        }
        groups[it->second].push_back(index);
    }
    std::vector<size_t> work;
    for (const std::vector<size_t>& g : groups) {
        if (g.size() < 2) {
            continue;
        }
        for (const size_t index : g) {
            if (Entry(index).HasFullDigest()) {
                ++counters_.full;
                ++counters_.full_reused;
            } else {
                work.push_back(index);
            }
        }
    }
    counters_.candidates = static_cast<uint32_t>(work.size());
    const uint32_t total = static_cast<uint32_t>(work.size());
    if (total == 0) {
        return;
    }
    Report(Format(Text("DIGESTOR.FULL_PASS"), total));
    listener_.OnProgress(Phase::kFull, 0, total);
    uint64_t last = NowMs();
    uint32_t done = 0;
    for (const size_t index : work) {
        if (!gate.Pass()) {
            break;
        }
        ObtainFull(index, gate);
        ++done;
        if (NowMs() - last >= kProgressIntervalMs) {
            last = NowMs();
            listener_.OnProgress(Phase::kFull, done, total);
        }
    }
    listener_.OnProgress(Phase::kFull, done, total);
}

void DigestRun::ObtainFull(size_t index, PauseGate& gate) {
    HashEntry& e = Entry(index);
    const InputFile& f = files_[static_cast<size_t>(file_of_entry_[index])];
    const std::unique_ptr<IOpenedFile> file = opener_.Open(f);
    if (!file) {
        ++counters_.skipped;
        Report(Format(Text("DIGESTOR.NOT_OPENED"), opener_.PathOf(f)));
        return;  // keeps its partial digest; without a full digest it is no duplicate
    }
    ++counters_.opened;
    uint64_t size = 0;
    PackedTime time = 0;
    // The file must still be the one the database and the sampled pass saw.
    if (!file->Stat(&size, &time) || !MatchesRecord(f, size, time) || e.time != time ||
        e.size != SizeToCode(size)) {
        ++counters_.skipped;
        Report(Format(Text("DIGESTOR.CHANGED"), opener_.PathOf(f)));
        Clear(e);
        return;
    }
    if (size > kReportFullBytes) {
        Report(Format(Text("DIGESTOR.FULL_HASHING"), opener_.PathOf(f), size / 1024));
    }
    uint64_t read = 0;
    const std::optional<Md5Digest> digest = FullDigestOfFile(*file, size, buffer_, &gate, &read);
    counters_.full_bytes += read;
    if (!digest) {
        if (!gate.Stopped()) {
            ++counters_.skipped;
            Report(Format(Text("DIGESTOR.CHANGED"), opener_.PathOf(f)));
        }
        return;
    }
    uint64_t size_after = 0;
    PackedTime time_after = 0;
    if (!file->Stat(&size_after, &time_after) || size_after != size || time_after != time) {
        ++counters_.skipped;
        Report(Format(Text("DIGESTOR.CHANGED"), opener_.PathOf(f)));
        Clear(e);
        return;
    }
    e.full = *digest;
    ++counters_.full;
}

void DigestRun::EntriesToSave(std::vector<HashEntry>* old_kept,
                              std::vector<HashEntry>* fresh) const {
    old_kept->clear();
    for (size_t i = 0; i < old_.size(); ++i) {
        // A run that stopped early has not met every file still in the database, so it
        // keeps every old entry (those it reached are updated in place).
        if (!completed_ || (i < keep_.size() && keep_[i])) {
            old_kept->push_back(old_[i]);
        }
    }
    *fresh = new_;
}

bool DigestRun::Save(const std::u16string& hash_path) const {
    std::vector<HashEntry> kept;
    std::vector<HashEntry> fresh;
    EntriesToSave(&kept, &fresh);
    return WriteHashFile(hash_path, kept, fresh);
}

}  // namespace kavo::digest
