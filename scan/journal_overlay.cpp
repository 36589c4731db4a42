/*
 * Serves journal queries and reads from the in-memory `$J` bytes and forwards the remaining
 * requests, other than journal creation, to the wrapped volume, failing them as not supported when
 * there is none. AppendUsnRecord builds those bytes one record at a time: a caller appends records
 * and then hands the vector to the overlay. Each record's USN is its byte offset in the vector,
 * and the next USN reported is the vector's length.
 */
#include "scan/journal_overlay.h"

#include <algorithm>
#include <cstring>

#include "scan/usn_record.h"

namespace kavo {

uint32_t JournalOverlayVolume::ReadAt(uint64_t o, void* b, size_t s, size_t* g) {
    // Without a wrapped volume, *g is set to 0 so that a caller sees nothing read.
    if (!inner_) {
        *g = 0;
        return platform::kRawErrorNotSupported;
    }
    return inner_->ReadAt(o, b, s, g);
}
uint32_t JournalOverlayVolume::GetVolumeData(platform::NtfsVolumeData* out) {
    return inner_ ? inner_->GetVolumeData(out) : platform::kRawErrorNotSupported;
}
uint32_t JournalOverlayVolume::GetFileRecord(uint64_t r,
                                             void* b,
                                             size_t c,
                                             size_t* s,
                                             uint64_t* n) {
    return inner_ ? inner_->GetFileRecord(r, b, c, s, n) : platform::kRawErrorNotSupported;
}
uint32_t JournalOverlayVolume::QueryJournal(platform::UsnJournalData* out) {
    *out = platform::UsnJournalData{};
    out->journal_id = id_;
    // The next USN is the stream's byte length, the offset at which a further appended record
    // would start; the other sizes are fixed values.
    out->next_usn = static_cast<int64_t>(j_.size());
    out->maximum_size = 0x2000000;
    out->allocation_delta = 0x100000;
    out->max_usn = 0x7FFFFFFFFFFF0000;
    return platform::kRawOk;
}
uint32_t JournalOverlayVolume::ReadJournal(const platform::ReadJournalRequest& request,
                                           void* out,
                                           size_t capacity,
                                           size_t* got) {
    // A request naming another journal id is refused, as with a journal that was recreated.
    if (request.journal_id != id_)
        return platform::kRawErrorInvalidParameter;
    // Bytes past the end of the stream read as zeros. An offset exactly at the end is accepted and
    // yields all zeros; only offsets beyond the end fail.
    auto read = [this](uint64_t offset, uint8_t* to, size_t size) {
        if (offset > j_.size())
            return false;
        size_t n = static_cast<size_t>(std::min<uint64_t>(size, j_.size() - offset));
        std::memcpy(to, j_.data() + offset, n);
        std::memset(to + n, 0, size - n);
        return true;
    };
    // The stream's length is passed as the end of the journal, and the request's reason mask is
    // passed through as given.
    ntfs::FillJournalOutput(read, static_cast<uint64_t>(request.start_usn), j_.size(),
                            request.reason_mask, static_cast<uint8_t*>(out), capacity, got);
    return platform::kRawOk;
}
uint32_t JournalOverlayVolume::FileSizeById(uint64_t r, uint64_t* s) {
    return inner_ ? inner_->FileSizeById(r, s) : platform::kRawErrorNotSupported;
}
std::optional<uint32_t> JournalOverlayVolume::PathAttributes(const std::u16string& p) {
    return inner_ ? inner_->PathAttributes(p) : std::nullopt;
}
bool JournalOverlayVolume::FileExistsAt(const std::u16string& p) {
    return inner_ && inner_->FileExistsAt(p);
}
std::optional<uint64_t> JournalOverlayVolume::FolderFileIndex(const std::u16string& p) {
    return inner_ ? inner_->FolderFileIndex(p) : std::nullopt;
}

void AppendUsnRecord(std::vector<uint8_t>* j,
                     uint64_t file,
                     uint64_t parent,
                     uint32_t reason,
                     uint32_t attributes,
                     std::u16string_view name) {
    const size_t at = j->size();
    // The length is 60 header bytes plus two bytes per name unit, rounded up to a multiple of 8.
    // For example, a 5-unit name gives 60 + 10 = 70, rounded to 72.
    uint32_t length = static_cast<uint32_t>((60 + 2 * name.size() + 7) & ~size_t{7});
    // Records do not cross a 4 KiB page: pad the rest of the page with zeros.
    if (at / 4096 != (at + length - 1) / 4096)
        j->resize((at / 4096 + 1) * 4096, 0);
    // The record's offset after any page padding, not `at`, becomes its USN at offset 24. For
    // example, at 4090 with length 72 the record would end in the next page, so the vector is
    // padded to 4096 and the record starts there.
    const size_t start = j->size();
    j->resize(start + length, 0);
    uint8_t* r = j->data() + start;
    auto put16 = [](uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); };
    auto put32 = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
    auto put64 = [](uint8_t* p, uint64_t v) { std::memcpy(p, &v, 8); };
    put32(r, length);
    // Marks the record as version 2.
    put16(r + 4, 2);
    put64(r + 8, file);
    put64(r + 16, parent);
    put64(r + 24, start);
    put64(r + 32, 132000000000000000ull);
    put32(r + 40, reason);
    put32(r + 52, attributes);
    // The name length is stored in bytes, and the name follows the 60-byte header, as the name
    // offset written next records.
    put16(r + 56, static_cast<uint16_t>(2 * name.size()));
    put16(r + 58, 60);
    for (size_t i = 0; i < name.size(); ++i)
        put16(r + 60 + 2 * i, name[i]);
}

}  // namespace kavo
