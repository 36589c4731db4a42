// kavo-treebench --synthetic RECORDS DBDIR: writes a database of about RECORDS records under
// C:\ and D:\ (one folder in six; fan-outs and names from a fixed seed) into DBDIR.
//
// kavo-treebench DBDIR [RUNS]: loads the database of DBDIR (as the main window's load
// thread does) and builds the folder tree's child map RUNS times (default 5). Checks the map
// once against a plain one (children gathered and sorted by name) and ends with one line:
//   records= folders= load_ms= map_ms= map_share= map_bytes_per_folder= plain_ms=
// map_ms is the median build time; map_share the map's time as a share of the load's (the
// budget is 0.10); map_bytes_per_folder the map's memory a folder record (the budget is 8,
// plus a few bytes in all); plain_ms the plain build, for comparison.
//
// A database from real paths: kavo-dbbench LIST DBDIR (LIST from ../shared/tools/make-corpus).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "base/text.h"
#include "database/database_files.h"
#include "database/loaded_database.h"
#include "database/record_store.h"
#include "gui/tree/folder_map.h"
#include "platform/file.h"

using namespace kavo;

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

std::u16string Folder(const char* arg) {
    std::u16string folder = Utf8ToUtf16(arg);
    ReplaceAll(folder, u'/', u'\\');
    if (folder.empty() || folder.back() != u'\\') {
        folder += u'\\';
    }
    return folder;
}

std::u16string RandomName(std::mt19937& rng) {
    static const char16_t kLetters[] =
        u"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    const size_t length = 3 + rng() % 12;
    std::u16string name;
    for (size_t i = 0; i < length; ++i) {
        name.push_back(kLetters[rng() % (std::size(kLetters) - 1)]);
    }
    return name;
}

int Synthetic(int64_t records, const std::u16string& dbdir) {
    platform::MakeDirectory(dbdir);
    for (const char16_t* f : {u"kavo.frs", u"kavo.nrs", u"kavo.hid"}) {
        platform::RemoveFile(dbdir + f);
    }
    RecordStore store;
    LoadRecordStore(dbdir, store);
    std::mt19937 rng(20240601);
    uint32_t next = 1024;
    std::vector<RecordKey> folders;
    auto add = [&](const std::u16string& name, RecordKey parent, bool is_folder, uint32_t drive) {
        const RecordKey key = MakeRecordKey(next++, drive);
        ScanEntry e;
        e.key = key;
        e.parent_key = parent;
        e.is_folder = is_folder ? 1 : 0;
        e.size = is_folder ? 0 : static_cast<SizeCode>(rng() % 5000000u);
        e.time = 1100000000u + rng() % 600000000u;
        e.name = name;
        store.AddRecord(e);
        if (is_folder) {
            folders.push_back(key);
        }
        return key;
    };
    add(u"C:", 0, true, 2);
    add(u"D:", 0, true, 3);
    for (int64_t i = 2; i < records; ++i) {
        // Parents drawn towards recent folders make a deep, bushy tree.
        const size_t n = folders.size();
        const size_t back = std::min<size_t>(n, 1 + rng() % 64);
        const RecordKey parent = folders[n - 1 - rng() % back];
        add(RandomName(rng), parent, rng() % 6 == 0, static_cast<uint32_t>((parent >> 32) & 0xFF));
    }
    if (!SaveRecordStore(store, true)) {
        std::fprintf(stderr, "save failed\n");
        return 1;
    }
    std::printf("records=%d folders=%zu\n", store.RecordCount(), folders.size());
    return 0;
}

// The plain map: every folder's children gathered and sorted by name.
std::vector<std::vector<int32_t>> PlainMap(const LoadedDatabase& db) {
    std::vector<std::vector<int32_t>> kids(static_cast<size_t>(db.FolderRecordCount()) + 1);
    for (int32_t f = 0; f < db.FolderRecordCount(); ++f) {
        const int32_t p = db.Parent(f);
        if (p >= 0) {
            kids[static_cast<size_t>(p)].push_back(f);
        } else if (gui::IsDriveRecord(db, f)) {
            kids.back().push_back(f);
        }
    }
    for (auto& k : kids) {
        std::sort(k.begin(), k.end(), [&](int32_t a, int32_t b) {
            const auto la = db.LowerNameOfRecord(a);
            const auto lb = db.LowerNameOfRecord(b);
            return la != lb ? la < lb : a < b;
        });
    }
    return kids;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--synthetic") {
        return Synthetic(std::atoll(argv[2]), Folder(argv[3]));
    }
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr,
                     "usage: kavo-treebench DBDIR [RUNS]\n"
                     "       kavo-treebench --synthetic RECORDS DBDIR\n");
        return 2;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    Clock::time_point t0 = Clock::now();
    DbStatus status;
    const std::unique_ptr<LoadedDatabase> db = LoadedDatabase::Load(Folder(argv[1]), &status);
    const double load_ms = MsSince(t0);
    if (db->RecordCount() == 0) {
        std::fprintf(stderr, "no database in %s\n", argv[1]);
        return 1;
    }
    std::vector<double> times;
    gui::FolderChildMap map;
    for (int i = 0; i < runs; ++i) {
        t0 = Clock::now();
        map = gui::FolderChildMap(*db);
        times.push_back(MsSince(t0));
    }
    std::sort(times.begin(), times.end());
    const double map_ms = times[times.size() / 2];

    t0 = Clock::now();
    const std::vector<std::vector<int32_t>> plain = PlainMap(*db);
    const double plain_ms = MsSince(t0);
    for (int32_t node = -1; node < db->FolderRecordCount(); ++node) {
        const auto got = map.Children(node);
        const auto& want = plain[node < 0 ? plain.size() - 1 : static_cast<size_t>(node)];
        if (!std::equal(got.begin(), got.end(), want.begin(), want.end())) {
            std::fprintf(stderr, "mismatch at node %d\n", node);
            return 1;
        }
    }
    const double folders = std::max(1, db->FolderRecordCount());
    std::printf(
        "records=%d folders=%d load_ms=%.1f map_ms=%.2f map_share=%.4f "
        "map_bytes_per_folder=%.2f plain_ms=%.1f\n",
        db->RecordCount(), db->FolderRecordCount(), load_ms, map_ms, map_ms / load_ms,
        static_cast<double>(map.Bytes()) / folders, plain_ms);
    return 0;
}
