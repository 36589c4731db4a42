// The digest program's two passes over a tree of real files, from the page cache:
//   - opening alone (open, size and time, close), by path and, on Windows, by file id;
//   - the sampled pass: open, check, the 8 KiB three-piece sample and its XXH32;
//   - the XXH32 of samples already in memory, to show what the pass costs beyond opening;
//   - the full pass: the MD5 of every file in 1 MiB blocks, next to md5sum over the same
//     files in the same run (--md5sum, natively).
// Prints one key=value line.
//   kavo-digestbench TREE [--limit N] [--id-sample N] [--md5sum]
// Opening by id is measured over the first --id-sample files (200 by default): under Wine it
// searches the folders for the id and takes far longer than opening by path.
// Under Wine the tree is a Windows path (Z:\usr\share).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "database/hash_file.h"
#include "digestor/digest_run.h"
#include "digestor/local_files.h"

using namespace kavo;
using namespace kavo::digest;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

struct Opened {
    uint32_t files = 0;
    uint32_t failed = 0;
    double seconds = 0;
};

template <typename OpenFn>
Opened OpenAll(const std::vector<LocalFile>& files, OpenFn open) {
    Opened r;
    const auto t0 = Clock::now();
    for (const LocalFile& f : files) {
        const std::unique_ptr<IOpenedFile> h = open(f);
        uint64_t size = 0;
        PackedTime time = 0;
        if (h && h->Stat(&size, &time)) {
            ++r.files;
        } else {
            ++r.failed;
        }
    }
    r.seconds = Seconds(t0);
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: kavo-digestbench TREE [--limit N] [--id-sample N] [--md5sum]\n");
        return 2;
    }
    const std::u16string root = Utf8ToUtf16(argv[1]);
    size_t limit = SIZE_MAX;
    bool md5sum = false;
    size_t id_sample = 200;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--limit" && i + 1 < argc) {
            limit = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--id-sample" && i + 1 < argc) {
            id_sample = std::strtoull(argv[++i], nullptr, 10);
        } else if (a == "--md5sum") {
            md5sum = true;
        }
    }
    std::vector<LocalFile> files = ListLocalFiles(root);
    if (files.size() > limit) {
        files.resize(limit);
    }
    uint64_t total_bytes = 0;
    for (const LocalFile& f : files) {
        total_bytes += f.size;
    }

    // Warm the page cache: one full read of everything, untimed.
    std::vector<uint8_t> buffer;
    for (const LocalFile& f : files) {
        if (auto h = OpenLocalFile(f.path)) {
            uint64_t read = 0;
            FullDigestOfFile(*h, f.size, buffer, nullptr, &read);
        }
    }

    const Opened by_path = OpenAll(files, [](const LocalFile& f) { return OpenLocalFile(f.path); });
    // The sampled pass by path.
    uint32_t sampled = 0;
    auto t0 = Clock::now();
    for (const LocalFile& f : files) {
        const std::unique_ptr<IOpenedFile> h = OpenLocalFile(f.path);
        uint64_t size = 0;
        PackedTime time = 0;
        if (h && h->Stat(&size, &time) && PartialDigestOfFile(*h, size)) {
            ++sampled;
        }
    }
    const double sampled_s = Seconds(t0);

    // The digest of samples in memory alone.
    std::vector<uint8_t> sample(8192, 0x5A);
    uint32_t sink = 0;
    t0 = Clock::now();
    for (size_t i = 0; i < files.size(); ++i) {
        sample[i % sample.size()] = static_cast<uint8_t>(i);
        sink += PartialDigestOfBytes(sample.data(), sample.size());
    }
    const double xxh_s = Seconds(t0);

    // The full pass.
    uint64_t full_bytes = 0;
    t0 = Clock::now();
    for (const LocalFile& f : files) {
        if (auto h = OpenLocalFile(f.path)) {
            uint64_t read = 0;
            FullDigestOfFile(*h, f.size, buffer, nullptr, &read);
            full_bytes += read;
        }
    }
    const double full_s = Seconds(t0);

    // Opening by id last: under Wine its search through the folders disturbs what follows.
    const std::vector<LocalFile> sample_files(files.begin(),
                                              files.begin() + std::min(id_sample, files.size()));
    const Opened sample_by_path =
        OpenAll(sample_files, [](const LocalFile& f) { return OpenLocalFile(f.path); });
    LocalIdOpener ids(root);
    const Opened by_id = OpenAll(sample_files, [&](const LocalFile& f) { return ids.Open(f.id); });

    double md5sum_s = 0;
    if (md5sum) {
        const std::string list =
            "/tmp/kavo-digestbench-list." + std::to_string(Clock::now().time_since_epoch().count());
        {
            std::ofstream out(list, std::ios::binary);
            for (const LocalFile& f : files) {
                out << Utf16ToUtf8(f.path) << '\0';
            }
        }
        const std::string cmd = "xargs -0 md5sum < '" + list + "' > /dev/null 2>&1";
        t0 = Clock::now();
        const int rc = std::system(cmd.c_str());
        md5sum_s = Seconds(t0);
        std::remove(list.c_str());
        (void)rc;
    }

    const double mb = static_cast<double>(full_bytes) / (1 << 20);
    std::printf(
        "files=%zu bytes=%llu open_path_per_s=%.0f open_path_failed=%u id_sample=%zu "
        "sample_open_path_per_s=%.0f open_id_per_s=%.0f open_id_failed=%u sampled_per_s=%.0f "
        "xxh32_samples_per_s=%.0f full_mb_s=%.1f",
        files.size(), static_cast<unsigned long long>(total_bytes),
        by_path.files / std::max(by_path.seconds, 1e-9), by_path.failed, sample_files.size(),
        sample_by_path.files / std::max(sample_by_path.seconds, 1e-9),
        by_id.files / std::max(by_id.seconds, 1e-9), by_id.failed,
        sampled / std::max(sampled_s, 1e-9), files.size() / std::max(xxh_s, 1e-9),
        mb / std::max(full_s, 1e-9));
    if (md5sum) {
        std::printf(" md5sum_mb_s=%.1f full_vs_md5sum=%.2f", mb / std::max(md5sum_s, 1e-9),
                    md5sum_s / std::max(full_s, 1e-9));
    }
    std::printf(" (sink %u)\n", sink & 1);
    return 0;
}
