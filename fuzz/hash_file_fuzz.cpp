// Feeds arbitrary digest files to the digest program's strict reader, and what it accepts to
// a digest run over a few files, as a damaged or hostile kavo.hash would reach them.
// Input layout: one options byte (bit 0: version 1 or 0; bit 1: a stray header byte; bits
// 2-3: the entry count is the entries present, one more, one fewer, or the next four bytes),
// then the entries. The 27,648-byte header is made here, so that the entries get the tries.
//   out/fuzz/bin/hash_file_fuzz -max_len=65536 -max_total_time=300 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_set>
#include <vector>

#include "database/hash_file.h"
#include "digestor/digest_run.h"

using namespace kavo;
using namespace kavo::digest;

namespace {

class Opener : public IFileOpener, public IDigestListener {
  public:
    class File : public IOpenedFile {
      public:
        explicit File(uint64_t key) : key_(key) {}
        bool Stat(uint64_t* size, PackedTime* time) override {
            *size = 100 + key_ % 3;
            *time = static_cast<PackedTime>(key_ >> 32);
            return key_ % 5 != 0;
        }
        std::optional<size_t> ReadAt(uint64_t offset, uint8_t* buffer, size_t count) override {
            const uint64_t size = 100 + key_ % 3;
            if (offset >= size) {
                return size_t{0};
            }
            const size_t n = static_cast<size_t>(std::min<uint64_t>(count, size - offset));
            std::memset(buffer, static_cast<int>(key_ % 2), n);
            return n;
        }

      private:
        uint64_t key_;
    };
    std::unique_ptr<IOpenedFile> Open(const InputFile& f) override {
        return std::make_unique<File>(f.key);
    }
    std::u16string PathOf(const InputFile&) override { return u"C:\\x"; }
    void OnHashStatus(const std::u16string&) override {}
    void OnProgress(Phase, uint32_t, uint32_t) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) {
        return 0;
    }
    const uint8_t options = data[0];
    std::vector<uint8_t> file(kHashCountOffset + 4, 0);
    file[0] = options & 1;
    if (options & 2) {
        file[4 + data[size / 2] % 1000] = 1;
    }
    const uint8_t* rest = data + 1;
    size_t rest_size = size - 1;
    uint32_t count = static_cast<uint32_t>(rest_size / kHashEntryBytes);
    switch ((options >> 2) & 3) {
        case 1:
            ++count;
            break;
        case 2:
            count = count ? count - 1 : 0;
            break;
        case 3:
            if (rest_size >= 4) {
                std::memcpy(&count, rest, 4);
                rest += 4;
                rest_size -= 4;
            }
            break;
        default:
            break;
    }
    std::memcpy(file.data() + kHashCountOffset, &count, 4);
    file.insert(file.end(), rest, rest + rest_size);

    std::u16string problem;
    HashFile parsed = ParseHashFileStrict(file, &problem);
    if (!problem.empty()) {
        if (!parsed.entries.empty()) {
            std::abort();  // a refused file gives nothing
        }
        return 0;
    }
    std::unordered_set<uint64_t> keys;
    for (const HashEntry& e : parsed.entries) {
        if (!keys.insert(e.key).second || (e.HasFullDigest() && (e.partial == 0 && file[0] == 1))) {
            std::abort();
        }
    }
    // A run over files with some of the same keys, a few new ones, and the saved result.
    std::vector<InputFile> files;
    for (size_t i = 0; i < parsed.entries.size() && i < 64; i += 2) {
        const HashEntry& e = parsed.entries[i];
        files.push_back(
            {e.key, e.time, static_cast<SizeCode>(100 + e.key % 3), static_cast<int32_t>(i)});
    }
    for (uint64_t k = 0; k < 4; ++k) {
        files.push_back({0xABCD00000000ull + k, 0xABCD, static_cast<SizeCode>(100 + k % 3), 0});
    }
    Opener opener;
    PauseGate gate;
    DigestRun run(files, parsed.entries, opener, opener);
    run.Run(gate);
    std::vector<HashEntry> kept;
    std::vector<HashEntry> fresh;
    run.EntriesToSave(&kept, &fresh);
    for (const HashEntry& e : fresh) {
        if (e.HasFullDigest() && e.partial == 0) {
            std::abort();
        }
    }
    return 0;
}
