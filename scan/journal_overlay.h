// A volume whose journal requests are answered from change records held in memory (a $J
// stream's bytes), every other request going to the volume it wraps: for feeding change
// records written by tests and benchmarks through the change scan over a real volume.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/raw_volume.h"

namespace kavo {

// Delegates to `inner` (may be null: then only the journal answers) but serves the journal
// requests from raw `$J` bytes with the given id, as the image seam does.
class JournalOverlayVolume : public platform::IRawVolume {
  public:
    JournalOverlayVolume(platform::IRawVolume* inner, std::vector<uint8_t> j, uint64_t id)
        : inner_(inner), j_(std::move(j)), id_(id) {}
    uint32_t ReadAt(uint64_t o, void* b, size_t s, size_t* g) override;
    uint32_t GetVolumeData(platform::NtfsVolumeData* out) override;
    uint32_t GetFileRecord(uint64_t r, void* b, size_t c, size_t* s, uint64_t* n) override;
    uint32_t QueryJournal(platform::UsnJournalData* out) override;
    uint32_t CreateJournal(uint64_t, uint64_t) override { return platform::kRawErrorNotSupported; }
    uint32_t ReadJournal(const platform::ReadJournalRequest& request,
                         void* out,
                         size_t capacity,
                         size_t* got) override;
    uint32_t FileSizeById(uint64_t r, uint64_t* s) override;
    std::optional<uint32_t> PathAttributes(const std::u16string& p) override;
    bool FileExistsAt(const std::u16string& p) override;
    std::optional<uint64_t> FolderFileIndex(const std::u16string& p) override;

  private:
    platform::IRawVolume* inner_;
    std::vector<uint8_t> j_;
    uint64_t id_;
};

// Appends one version-2 change record to `j` (8-byte aligned; a record that
// would cross a 4 KiB page starts the next page, as the file system writes them).
void AppendUsnRecord(std::vector<uint8_t>* j,
                     uint64_t file,
                     uint64_t parent,
                     uint32_t reason,
                     uint32_t attributes,
                     std::u16string_view name);
}  // namespace kavo
