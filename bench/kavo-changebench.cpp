// kavo-changebench IMAGE [COUNT...]: the change scan's time against the number of change
// records. Over the NTFS volume in IMAGE (read from the page cache, every request decoded
// from its bytes as on a volume without control requests), change records for the volume's
// own files are fed through the change scan: for each COUNT (default 1000 10000 100000) a
// journal of COUNT records (a third each: data changes, creations, rename pairs) is read
// into a listener that only counts. Prints per COUNT the milliseconds and the microseconds
// a record; with the time proportional to the records and not to the volume, the second
// figure stays flat as COUNT grows and does not grow with the volume.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "base/text.h"
#include "bench/counting_listener.h"
#include "platform/raw_volume_file.h"
#include "scan/journal_overlay.h"
#include "scan/mft_parser.h"
#include "scan/ntfs_decoded_volume.h"
#include "scan/ntfs_scan.h"
#include "scan/usn_record.h"

namespace {

using namespace kavo;

using bench::CountingListener;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: kavo-changebench IMAGE [COUNT...]\n");
        return 2;
    }
    std::vector<long> counts;
    for (int i = 2; i < argc; ++i)
        counts.push_back(std::atol(argv[i]));
    if (counts.empty())
        counts = {1000, 10000, 100000};
    uint32_t error = 0;
    auto volume = OpenImageVolume(Utf8ToUtf16(argv[1]), 0, &error);
    if (!volume) {
        std::fprintf(stderr, "cannot open %s (error %u)\n", argv[1], error);
        return 1;
    }
    // The volume's files, to name in the change records (not timed).
    ntfs::MftParser parser;
    if (parser.Load(*volume) == 0) {
        std::fprintf(stderr, "no NTFS volume in %s\n", argv[1]);
        return 1;
    }
    parser.Parse(*volume);
    struct File {
        uint64_t reference, parent;
        std::u16string name;
    };
    std::vector<File> files;
    const auto& entries = parser.Entries();
    for (uint32_t i = ntfs::kFirstUserRecord; i < entries.size(); ++i) {
        const ntfs::MftEntry& e = entries[i];
        if (e.InUse() && e.name && !e.IsFolder())
            files.push_back({i | (uint64_t{e.sequence} << 48), e.parent, std::u16string(e.Name())});
    }
    if (files.empty()) {
        std::fprintf(stderr, "no files on the volume\n");
        return 1;
    }
    std::printf("volume: %zu records, %zu files\n", entries.size(), files.size());
    for (const long count : counts) {
        std::vector<uint8_t> j;
        for (long i = 0; i < count; ++i) {
            const File& f = files[static_cast<size_t>(i) * 7919 % files.size()];
            switch (i % 3) {
                case 0:
                    AppendUsnRecord(&j, f.reference, f.parent,
                                    ntfs::kUsnDataExtend | ntfs::kUsnClose, 0x20, f.name);
                    break;
                case 1:
                    AppendUsnRecord(&j, f.reference, f.parent,
                                    ntfs::kUsnFileCreate | ntfs::kUsnClose, 0x20, f.name);
                    break;
                default:
                    AppendUsnRecord(&j, f.reference, f.parent, ntfs::kUsnRenameOldName, 0x20,
                                    u"old name");
                    AppendUsnRecord(&j, f.reference, f.parent,
                                    ntfs::kUsnRenameNewName | ntfs::kUsnClose, 0x20, f.name);
                    break;
            }
        }
        // A fresh view of the volume each time, so no count profits from another's caches.
        auto fresh = OpenImageVolume(Utf8ToUtf16(argv[1]), 0, &error);
        JournalOverlayVolume overlay(fresh.get(), std::move(j), 1);
        CountingListener listener;
        NoIgnoreRules rules;
        NtfsVolumeTarget target;
        target.drive_letter = u'E';
        int64_t next_usn = 0;
        const auto t0 = std::chrono::steady_clock::now();
        const int64_t read = ReadJournalChanges(overlay, target, listener, rules, 1, &next_usn);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count();
        std::printf("records=%lld calls=%llu ms=%.1f us_per_record=%.2f\n",
                    static_cast<long long>(read), static_cast<unsigned long long>(listener.calls),
                    ms, 1000.0 * ms / static_cast<double>(read > 0 ? read : 1));
    }
    return 0;
}
