// One run of the digest program over the files of the database, without any window:
//
//   1. The sampled pass: every file record is looked up in the digests of the previous run.
//      An entry whose size and time still equal the record's is kept without touching the
//      file. Any other file is opened, checked against its record, and its partial digest
//      (the XXH32 of the three-piece sample) computed.
//   2. The full pass: files that share a partial digest and a size with another file are
//      the candidates; each candidate without a full digest gets the MD5 of its content,
//      read in large blocks. Nothing else is ever read whole.
//
// A digest is trusted only for the file the database describes: before its digest is taken,
// an opened file must have the size and modification time of its record, and a full digest
// is kept only when the file did not change while it was read. A file that fails the check
// gets no digest and counts as skipped, so two files are reported as duplicates only when
// both were read as they are in the database.
//
// Threads: Run is called on the hashing thread; the UI thread may at any time Pause, Resume
// or Stop through the PauseGate, and calls Save only after Run has returned.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "database/hash_file.h"
#include "database/record_values.h"

namespace kavo::digest {

// A file record of the database, as the passes need it.
struct InputFile {
    RecordKey key = 0;
    PackedTime time = 0;
    SizeCode size = 0;
    int32_t record = -1;  // index in the loaded database, for its path
};

// An opened file.
class IOpenedFile {
  public:
    virtual ~IOpenedFile() = default;
    // Current size in bytes and last-write time; false when they cannot be asked.
    virtual bool Stat(uint64_t* size, PackedTime* time) = 0;
    // Reads up to `count` bytes at `offset`: the number read (0 at the end), or nullopt on a
    // read failure.
    virtual std::optional<size_t> ReadAt(uint64_t offset, uint8_t* buffer, size_t count) = 0;
};

class IFileOpener {
  public:
    virtual ~IFileOpener() = default;
    // Opens the file of a record for reading; null when it cannot be opened. The caller
    // checks that what was opened is the record's file.
    virtual std::unique_ptr<IOpenedFile> Open(const InputFile& file) = 0;
    // The file's path, for the detailed log.
    virtual std::u16string PathOf(const InputFile& file) = 0;
};

enum class Phase : uint32_t { kSampled = 0, kFull = 1 };

// What a run tells its window. Both may be called from the hashing thread.
class IDigestListener {
  public:
    virtual ~IDigestListener() = default;
    // One line for the detailed log.
    virtual void OnHashStatus(const std::u16string& text) = 0;
    // `done` of `total` files of the pass.
    virtual void OnProgress(Phase phase, uint32_t done, uint32_t total) = 0;
};

// Pause and stop for the hashing thread. The thread is never suspended: it waits here, at a
// point where it holds no lock, between files and between blocks of a long read.
class PauseGate {
  public:
    void SetPaused(bool paused);
    void Stop();  // also ends a pause
    bool Paused() const;
    bool Stopped() const { return stopped_.load(std::memory_order_acquire); }
    // Waits while paused; false when the run is to stop.
    bool Pass();

  private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    bool paused_ = false;
    std::atomic<bool> stopped_{false};
};

struct DigestCounters {
    uint32_t processed = 0;    // file records gone through in the sampled pass
    uint32_t hashed = 0;       // files given a new partial digest (or found empty)
    uint32_t unchanged = 0;    // files whose stored digests were kept without reading
    uint32_t skipped = 0;      // files not opened, or not as their record says
    uint32_t full = 0;         // full digests obtained
    uint32_t full_reused = 0;  // of those, kept from the previous run without reading
    uint32_t candidates = 0;   // files of the full pass
    uint32_t opened = 0;       // files opened at all
    uint64_t full_bytes = 0;   // bytes read for full digests
};

// Whether an opened file is the record's file as the database saw it.
bool MatchesRecord(const InputFile& file, uint64_t size, PackedTime time);

// Block size of full reads.
inline constexpr size_t kFullReadBlock = 1u << 20;

// The MD5 of a whole file of `size` bytes, read in blocks from the start; nullopt when a read
// fails, the file ends early or grows, or the gate stops the run. `bytes_read` gets what was
// read.
std::optional<Md5Digest> FullDigestOfFile(IOpenedFile& file,
                                          uint64_t size,
                                          std::vector<uint8_t>& buffer,
                                          PauseGate* gate,
                                          uint64_t* bytes_read);

// The partial digest of an opened file of `size` bytes; nullopt when a read fails or ends
// short.
std::optional<uint32_t> PartialDigestOfFile(IOpenedFile& file, uint64_t size);

class DigestRun {
  public:
    // `old_entries`: the previous run's digests in file order (already checked).
    DigestRun(std::vector<InputFile> files,
              std::vector<HashEntry> old_entries,
              IFileOpener& opener,
              IDigestListener& listener);

    // Both passes; returns when done or stopped.
    void Run(PauseGate& gate);

    // After Run: whether it went through every file (the digests of files no longer in the
    // database are then dropped; otherwise every old entry is kept).
    bool Completed() const { return completed_; }
    const DigestCounters& Counters() const { return counters_; }
    uint32_t Total() const { return static_cast<uint32_t>(files_.size()); }

    // What Save writes: the kept old entries (in the previous file's order) and the new ones.
    void EntriesToSave(std::vector<HashEntry>* old_kept, std::vector<HashEntry>* fresh) const;
    // Writes kavo.hash through its .tmp file; false on failure (the previous file stays).
    bool Save(const std::u16string& hash_path) const;

  private:
    HashEntry& Entry(size_t index);
    void SampledPass(PauseGate& gate);
    void FullPass(PauseGate& gate);
    void VisitFile(size_t file_index);
    void HashOne(size_t entry_index, const InputFile& file);
    void ObtainFull(size_t entry_index, PauseGate& gate);
    void Clear(HashEntry& e);
    void Report(const std::u16string& text) { listener_.OnHashStatus(text); }
    uint32_t ElapsedMs() const;

    std::vector<InputFile> files_;
    std::vector<HashEntry> old_;
    std::vector<uint8_t> keep_;  // per old entry: its key was met
    std::vector<HashEntry> new_;
    std::unordered_map<RecordKey, size_t> key_map_;
    // Per entry (old, then new): the file that met it in this run, or -1.
    std::vector<int64_t> file_of_entry_;
    std::vector<size_t> met_;  // entries met, in order
    IFileOpener& opener_;
    IDigestListener& listener_;
    DigestCounters counters_;
    bool completed_ = false;
    uint64_t start_ms_ = 0;
    std::vector<uint8_t> buffer_;
};

}  // namespace kavo::digest
