// Random bytes as the start of an NTFS volume (the rest reads as zeros), answered by the
// decoding raw volume as on Wine or an image: the journal lookup through $Extend's index,
// path questions through the folder indexes (index roots, index blocks and their bitmaps),
// file records, sizes by reference, and the full scan. Input capped at 512 KiB.
//   Good seeds: the first few hundred KiB of a small volume made with mkntfs and ntfs-3g
//   (tools/make-fuzz-seeds.sh writes one).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/raw_volume_file.h"
#include "scan/ntfs_decoded_volume.h"
#include "scan/ntfs_scan.h"

namespace {

using namespace kavo;

// The input as the first bytes of a volume of 2 MiB.
class InputVolume final : public platform::UnsupportedRequests {
  public:
    InputVolume(const uint8_t* data, size_t size) : bytes_(data, data + size) {}
    uint32_t ReadAt(uint64_t offset, void* buffer, size_t size, size_t* got) override {
        constexpr uint64_t kVolume = 2u << 20;
        if (offset >= kVolume || size > kVolume - offset) {
            *got = 0;
            return 38;  // end of the volume
        }
        auto* out = static_cast<uint8_t*>(buffer);
        std::memset(out, 0, size);
        if (offset < bytes_.size()) {
            const size_t n = static_cast<size_t>(std::min<uint64_t>(size, bytes_.size() - offset));
            std::memcpy(out, bytes_.data() + offset, n);
        }
        *got = size;
        return platform::kRawOk;
    }

  private:
    std::vector<uint8_t> bytes_;
};

class NullListener final : public IKvListener {
  public:
    void OnDriveBuilt(char16_t) override {}
    void OnIgnoredFolder(std::u16string_view) override {}
    void OnRemoveVolume(char16_t, uint32_t) override {}
    void OnFileAdded(const ScanEntry&) override {}
    void OnFileChanged(const ScanEntry&, std::optional<std::u16string_view>) override {}
    void OnFileRemoved(const ScanEntry&) override {}
};

class NoRules final : public IIgnoreRules {
  public:
    bool ExcludeHidden() const override { return true; }
    bool IsNameExcluded(std::u16string_view, bool) const override { return false; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 512 * 1024)
        return 0;
    auto volume = MakeDecodedVolume(std::make_unique<InputVolume>(data, size), u"C:");
    platform::UsnJournalData journal;
    volume->QueryJournal(&journal);
    for (const char16_t* path :
         {u"C:", u"C:\\docs", u"C:\\docs\\_kavoignore", u"C:\\docs\\file1.txt", u"C:\\a.txt",
          u"C:\\$Extend\\$UsnJrnl", u"D:\\docs"}) {
        volume->PathAttributes(path);
        volume->FileExistsAt(path);
        volume->FolderFileIndex(path);
    }
    std::vector<uint8_t> record(65536);
    for (uint64_t r : {0u, 5u, 11u, 16u, 40u}) {
        size_t got = 0;
        uint64_t number = 0;
        volume->GetFileRecord(r, record.data(), record.size(), &got, &number);
        uint64_t bytes = 0;
        volume->FileSizeById(r, &bytes);
    }
    NullListener listener;
    NoRules rules;
    NtfsVolumeTarget target;
    target.drive_letter = u'C';
    FullMftScan(*volume, target, listener, rules);
    return 0;
}
