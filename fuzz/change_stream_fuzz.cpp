// Feeds change streams to the live database and checks it against the plain model of the tree
// (tests/database/change_model.h) after every batch: any sequence of creates, changes,
// renames and deletes, by key or by folder path, with odd names and missing or wrong parents,
// batches cut and merges run where the input's bits say (a merge runs on its own thread when
// bit 5 of the first byte is set, while the following batches apply). Each change takes 8
// bytes; the input is capped at 512 changes.
//   out/fuzz/bin/change_stream_fuzz -max_len=4096 -max_total_time=300 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "database/live_database.h"
#include "tests/database/change_model.h"

using namespace kavo;

namespace {

constexpr size_t kMaxInput = 8 * 512;

const std::shared_ptr<LoadedDatabase>& Base() {
    static const std::shared_ptr<LoadedDatabase> base = [] {
        const std::vector<NewRecord> tree = test::SmallTree();
        return BuildLoadedDatabase(tree);
    }();
    return base;
}

void Check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > kMaxInput) {
        return 0;
    }
    const bool threaded = (data[0] & 32u) != 0;
    // The base is shared by every input: applying changes never writes into it.
    test::ChangeModel model(*Base());
    LiveDatabase live(Base());
    for (const test::StreamStep& s : test::DecodeChangeStream(data, size)) {
        int applied = 0;
        for (const ChangeRecord& c : s.batch) {
            applied += model.Apply(c) ? 1 : 0;
        }
        Check(live.Apply(s.batch).applied == applied);
        const std::shared_ptr<const LiveSnapshot> snap = live.Current();
        Check(test::Dump(*snap) == model.Dump());
        // Paths and names of every record can be built (paths may be cut, never empty).
        snap->ForEachInNameOrder([&](int32_t id) {
            Check(!snap->PathOfRecord(id, true).empty());
            Check(!snap->LowerPathOfRecord(id).empty());
        });
        if (s.merge_after) {
            if (threaded) {
                live.StartMerge();
            } else {
                const MergeStats m = live.Merge();
                Check(m.merged || snap->DeltaSize() == 0);
                Check(test::Dump(*live.Current()) == model.Dump());
            }
        }
    }
    live.WaitMerge();
    Check(test::Dump(*live.Current()) == model.Dump());
    // The merged arrays load back as a database that holds the same tree.
    DbStatus status;
    std::shared_ptr<LoadedDatabase> merged = MergeSnapshot(*live.Current(), nullptr, &status);
    Check(status.Ok());
    LiveDatabase again(merged);
    Check(test::Dump(*again.Current()) == model.Dump());
    // They are the arrays their files would load as.
    std::shared_ptr<LoadedDatabase> loaded = ReloadAsFiles(*merged, &status);
    Check(status.Ok());
    Check(test::ArraysDiffer(*merged, *loaded).empty());
    return 0;
}
