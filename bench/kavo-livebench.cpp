// kavo-livebench [RECORDS] [CHANGES] [RUNS] [BURST]: the live database on a generated database of
// RECORDS records (default 1,000,000; a tenth folders, names from a fixed syllable list, fixed
// seed). Prints:
//   - the time of a name walk (mask check, substring test, records of the accepted entries in
//     name order) over the snapshot for a few texts, with an empty delta, with CHANGES changes
//     (default 65,536: creates, renames, deletes and size changes in batches of 256), and after
//     the merge; the three snapshots are walked in turn, RUNS rounds (default 15), and the
//     median of each is printed with the result counts, which must agree;
//   - the apply throughput and the delta's size;
//   - the merge's time (new arrays, then the swap under the writer's lock), its own estimate of
//     the extra memory it held, and the process's peak resident memory before and after it
//     (Linux: VmHWM, reset before the merge where the kernel allows);
//   - the fold the live index makes most: 8 creates over the whole database (the new arrays
//     alone, and the whole merge with the writer's maps of the new base);
//   - a burst of BURST creates (4th argument, default 100,000) pushed into a live index as fast
//     as they come: its hand-overs, its longest fold, and the time from the last push to the
//     hand-over holding every file.
// The walk is the one a name walker makes over a snapshot: the base's name entries with the
// placed records merged in by their entry position; only the entries the delta touches
// (LiveSnapshot::TouchedEntries) look at the placed and gone records.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "base/case_map.h"
#include "database/live_database.h"
#include "live/live_index.h"

using namespace kavo;

namespace {

double Ms(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// Peak and current resident memory in KiB from /proc/self/status; 0 elsewhere.
long StatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string want = std::string(field) + ":";
    while (std::getline(in, line)) {
        if (line.rfind(want, 0) == 0) {
            return std::atol(line.c_str() + want.size());
        }
    }
    return 0;
}

bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    return static_cast<bool>(out);
}

const char* const kSyllables[] = {"re",  "port",  "data", "lib", "win", "sys", "a",   "doc",
                                  "img", "cache", "tmp",  "_",   "x",   "32",  "bin", "log",
                                  "ser", "vice",  "kav",  "o",   "new", "old", "mid", "zq"};

std::u16string MakeName(std::mt19937& rng, bool folder) {
    std::string s;
    const int parts = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < parts; ++i) {
        s += kSyllables[rng() % std::size(kSyllables)];
    }
    if (rng() % 4 == 0) {
        s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    }
    s += std::to_string(rng() % 100);
    if (!folder) {
        static const char* const kExt[] = {".txt", ".dll", ".jpg", ".log", ".cpp"};
        s += kExt[rng() % std::size(kExt)];
    }
    return std::u16string(s.begin(), s.end());
}

bool Contains(std::u16string_view name, std::u16string_view text) {
    return name.find(text) != std::u16string_view::npos;
}

// Candidates of `text` in name order over the snapshot.
size_t Walk(const LiveSnapshot& s, std::u16string_view text, std::vector<int32_t>& out) {
    out.clear();
    const LoadedDatabase& db = s.Base();
    const NameBits mask = ComputeNameBits(text);
    // The placed records that pass, in their order (the delta is small).
    std::vector<int32_t> placed;
    const std::span<const PlacedRecord> all = s.Placed();
    for (size_t i = 0; i < all.size(); ++i) {
        const PlacedRecord& p = all[i];
        if ((p.bits & mask) == mask && p.length >= text.size() &&
            Contains(s.PlacedLowerName(p), text)) {
            placed.push_back(static_cast<int32_t>(i));
        }
    }
    const std::span<const int32_t> gone = s.Gone();
    const std::span<const int32_t> touched = s.TouchedEntries();
    size_t g = 0, p = 0, t = 0;
    const int32_t names = db.NameCount();
    int32_t next_touched = touched.empty() ? names : touched[0];
    for (int32_t e = 0; e < names; ++e) {
        const NameEntry& ne = db.Entry(e);
        const bool pass =
            (ne.bits & mask) == mask && ne.length >= text.size() && Contains(db.LowerName(e), text);
        const int32_t end = ne.first + ne.count;
        if (e != next_touched) {
            if (pass) {
                for (int32_t r = ne.first; r < end; ++r) {
                    out.push_back(r);
                }
            }
            continue;
        }
        next_touched = ++t < touched.size() ? touched[t] : names;
        while (p < placed.size() && all[static_cast<size_t>(placed[p])].entry_pos <= e) {
            out.push_back(all[static_cast<size_t>(placed[p++])].id);
        }
        if (!pass) {
            continue;
        }
        while (g < gone.size() && gone[g] < ne.first) {
            ++g;
        }
        for (int32_t r = ne.first; r < end; ++r) {
            if (g < gone.size() && gone[g] == r) {
                ++g;
                continue;
            }
            out.push_back(r);
        }
    }
    while (p < placed.size()) {
        out.push_back(all[static_cast<size_t>(placed[p++])].id);
    }
    return out.size();
}

struct Timing {
    double median_ms[3];
    size_t count[3];
};

// Runs the walk over each snapshot in turn, RUNS rounds, so that the three see the same
// conditions of a machine shared with other work.
Timing TimeWalks(const LiveSnapshot* const (&snaps)[3], std::u16string_view text, int runs) {
    std::vector<int32_t> out;
    std::vector<double> ms[3];
    Timing t{};
    for (int i = 0; i < runs; ++i) {
        for (int k = 0; k < 3; ++k) {
            const auto t0 = std::chrono::steady_clock::now();
            t.count[k] = Walk(*snaps[k], text, out);
            ms[k].push_back(Ms(t0));
        }
    }
    for (int k = 0; k < 3; ++k) {
        std::sort(ms[k].begin(), ms[k].end());
        t.median_ms[k] = ms[k][ms[k].size() / 2];
    }
    return t;
}

}  // namespace

// Counts the live index's hand-overs and times its folds.
struct BurstOwner final : live::ILiveIndexOwner {
    void OnLiveFold() override { fold_start = std::chrono::steady_clock::now(); }
    void OnLiveDatabase(std::shared_ptr<LoadedDatabase> db) override {
        longest_ms.store(std::max(longest_ms.load(), Ms(fold_start)));
        ++handovers;
        std::lock_guard<std::mutex> l(lock);
        records = db->RecordCount();
        changed.notify_all();
    }
    void OnLiveSourceLost(char16_t, live::SourceLoss, const std::u16string&) override {}
    void WaitFor(int32_t count) {
        std::unique_lock<std::mutex> l(lock);
        changed.wait(l, [&] { return records >= count; });
    }
    std::chrono::steady_clock::time_point fold_start;  // the index's thread
    std::atomic<int> handovers{0};
    std::atomic<double> longest_ms{0};
    std::mutex lock;
    std::condition_variable changed;
    int32_t records = 0;
};

int main(int argc, char** argv) {
    const size_t records = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const size_t changes = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 65536;
    const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
    std::mt19937 rng(1);

    // The database: two roots, a tenth of the records folders, the rest files.
    std::vector<NewRecord> list;
    list.reserve(records);
    for (int d = 0; d < 2; ++d) {
        NewRecord root;
        root.key = MakeRecordKey(1024, 2u + static_cast<uint32_t>(d));
        root.name = d == 0 ? u"C:" : u"D:";
        root.is_folder = true;
        list.push_back(root);
    }
    std::vector<int32_t> folders = {0, 1};
    uint32_t next_number = 1025;
    while (list.size() < records) {
        NewRecord r;
        r.is_folder = list.size() < records / 10;
        r.parent = folders[rng() % folders.size()];
        r.key = MakeRecordKey(next_number++, DriveIndexOf(list[static_cast<size_t>(r.parent)].key));
        r.name = MakeName(rng, r.is_folder);
        r.size = r.is_folder ? 0 : static_cast<SizeCode>(rng() % 1000000);
        r.time = static_cast<PackedTime>(rng());
        if (r.is_folder) {
            folders.push_back(static_cast<int32_t>(list.size()));
        }
        list.push_back(std::move(r));
    }
    auto t0 = std::chrono::steady_clock::now();
    std::shared_ptr<LoadedDatabase> base = BuildLoadedDatabase(list);
    std::printf("database: %d records, %d names, built in %.0f ms\n", base->RecordCount(),
                base->NameCount(), Ms(t0));

    LiveDatabase::Options options;
    options.merge_threshold = SIZE_MAX;  // merged below, by hand
    LiveDatabase live(base, options);
    const std::u16string texts[] = {u"a", u"re", u"port", u"vice1", u"zqzq"};
    const std::shared_ptr<const LiveSnapshot> no_delta = live.Current();

    // The changes: creates into random folders, renames, deletes and size changes of files.
    const size_t file_first = records / 10;
    std::vector<ChangeRecord> all;
    all.reserve(changes);
    uint32_t new_number = 100000000;
    for (size_t i = 0; i < changes; ++i) {
        const uint32_t kind = rng() % 10;
        const size_t victim = file_first + rng() % (list.size() - file_first);
        const NewRecord& v = list[victim];
        if (kind < 4) {
            const NewRecord& f = list[static_cast<size_t>(folders[rng() % folders.size()])];
            all.push_back(MakeCreate(MakeRecordKey(new_number++, DriveIndexOf(f.key)), f.key,
                                     MakeName(rng, false), false, 1234, 5678));
        } else if (kind < 7) {
            all.push_back(MakeRename(v.key, v.name, list[static_cast<size_t>(v.parent)].key,
                                     MakeName(rng, false), false, v.size, v.time + 1));
        } else if (kind < 9) {
            all.push_back(MakeDelete(v.key, v.name, false));
        } else {
            all.push_back(MakeChange(v.key, v.name, false, v.size + 1, v.time + 1));
        }
    }
    t0 = std::chrono::steady_clock::now();
    size_t applied = 0;
    constexpr size_t kBatch = 256;
    for (size_t i = 0; i < all.size(); i += kBatch) {
        const size_t n = std::min(kBatch, all.size() - i);
        applied += static_cast<size_t>(
            live.Apply(std::span<const ChangeRecord>(all.data() + i, n)).applied);
    }
    const double apply_ms = Ms(t0);
    const std::shared_ptr<const LiveSnapshot> with_delta = live.Current();
    std::printf(
        "applied %zu of %zu changes in batches of %zu: %.0f ms (%.1f us a change); delta: %zu "
        "entries (%zu placed, %zu gone, %zu overridden)\n",
        applied, all.size(), kBatch, apply_ms, apply_ms * 1000.0 / static_cast<double>(all.size()),
        with_delta->DeltaSize(), with_delta->Placed().size(), with_delta->Gone().size(),
        with_delta->Overrides().size());

    const long rss_before = StatusKb("VmRSS");
    const bool reset = ResetPeak();
    const long hwm_before = StatusKb("VmHWM");
    const MergeStats m = live.Merge();
    const long hwm_after = StatusKb("VmHWM");
    std::printf(
        "merge: %s, %d records, %zu delta entries folded; new arrays %.0f ms, swap %.2f ms; "
        "extra memory held (estimate) %.1f MiB; resident %.1f MiB before, peak %.1f MiB during "
        "(peak %s)\n",
        m.merged ? "done" : "FAILED", m.records, m.folded, m.build_ms, m.swap_ms,
        static_cast<double>(m.transient_bytes) / 1048576.0,
        static_cast<double>(rss_before) / 1024.0, static_cast<double>(hwm_after) / 1024.0,
        reset && hwm_before <= rss_before + 1024 ? "reset before the merge"
                                                 : "of the whole process");

    const std::shared_ptr<const LiveSnapshot> merged = live.Current();
    const LiveSnapshot* const snaps[3] = {no_delta.get(), with_delta.get(), merged.get()};
    std::printf("%-8s %10s %10s %10s %8s %10s %10s\n", "text", "no delta", "delta", "merged",
                "ratio", "count", "count*");
    bool agree = true;
    for (const std::u16string& text : texts) {
        const Timing t = TimeWalks(snaps, text, runs);
        const std::string name(text.begin(), text.end());
        std::printf("%-8s %8.2fms %8.2fms %8.2fms %8.3f %10zu %10zu\n", name.c_str(),
                    t.median_ms[0], t.median_ms[1], t.median_ms[2], t.median_ms[1] / t.median_ms[0],
                    t.count[1], t.count[2]);
        agree = agree && t.count[1] == t.count[2];
    }
    std::printf("count: with the delta, count*: after the merge (%s)\n",
                agree ? "they agree" : "THEY DIFFER");
    // The live index's usual fold: a handful of changes over the whole database. The new
    // arrays alone (MergeSnapshot), then the whole merge with the writer's maps of the new base.
    std::vector<double> arrays_ms, fold_ms;
    for (int round = 0; round < 5; ++round) {
        std::vector<ChangeRecord> few;
        for (int k = 0; k < 8; ++k) {
            const NewRecord& f = list[static_cast<size_t>(folders[rng() % folders.size()])];
            few.push_back(MakeCreate(MakeRecordKey(new_number++, DriveIndexOf(f.key)), f.key,
                                     MakeName(rng, false), false, 1, 2));
        }
        live.Apply(few);
        auto t1 = std::chrono::steady_clock::now();
        MergeSnapshot(*live.Current());
        arrays_ms.push_back(Ms(t1));
        t1 = std::chrono::steady_clock::now();
        live.Merge();
        fold_ms.push_back(Ms(t1));
    }
    std::sort(arrays_ms.begin(), arrays_ms.end());
    std::sort(fold_ms.begin(), fold_ms.end());
    std::printf("fold of 8 creates (median of 5): new arrays %.0f ms, whole merge %.0f ms\n",
                arrays_ms[2], fold_ms[2]);

    // A burst through the live index: BURST creates (default 100,000) pushed in batches of 64
    // from another thread as fast as they come, as a folder watcher's reads would push them.
    // The hand-overs, the longest fold, and the time from the last push to the hand-over
    // that holds every file.
    const size_t burst = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 100000;
    const std::shared_ptr<LoadedDatabase> start = live.Current()->BasePtr();
    const int32_t want = start->RecordCount() + static_cast<int32_t>(burst);
    BurstOwner owner;
    {
        live::LiveIndex index(start, owner);
        std::vector<ChangeRecord> batch;
        const auto p0 = std::chrono::steady_clock::now();
        for (size_t k = 0; k < burst; ++k) {
            const NewRecord& f = list[static_cast<size_t>(folders[rng() % folders.size()])];
            batch.push_back(MakeCreate(MakeRecordKey(new_number++, DriveIndexOf(f.key)), f.key,
                                       u"burst" + MakeName(rng, false), false, 1, 2));
            if (batch.size() == 64 || k + 1 == burst) {
                index.Push(std::move(batch));
                batch.clear();
            }
        }
        const double push_ms = Ms(p0);
        const auto p1 = std::chrono::steady_clock::now();
        owner.WaitFor(want);
        std::printf(
            "burst of %zu creates through the live index: pushed in %.0f ms; every file handed "
            "over %.0f ms after the last push; %d hand-overs, longest fold %.0f ms\n",
            burst, push_ms, Ms(p1), owner.handovers.load(), owner.longest_ms.load());
    }

    return agree && m.merged ? 0 : 1;
}
