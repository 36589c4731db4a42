// Feeds a folder watcher's read (the reports as the system lays them out) through the reading,
// the translation into change records over a made-up disk and the live database: nothing
// crashes, and every record the database then holds has a path.
//   out/fuzz/bin/folder_events_fuzz -max_len=4096 -max_total_time=300 CORPUS_DIR
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "database/live_database.h"
#include "live/folder_events.h"
#include "tests/database/change_model.h"

using namespace kavo;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) {
        return 0;
    }
    static const std::shared_ptr<LoadedDatabase> base = BuildLoadedDatabase(test::SmallTree());
    const std::vector<live::FolderEvent> events = live::ParseNotifyBuffer(data, size);
    live::FolderEventContext context;
    context.root = u"D:\\";
    // Names of an even length are files, others folders; a folder lists one file.
    context.facts = [](const std::u16string& path) -> std::optional<live::ItemFacts> {
        live::ItemFacts f;
        f.attributes = path.size() % 2 == 0 ? 0x20 : 0x10;
        f.size = path.size();
        return f;
    };
    context.list =
        [](const std::u16string&,
           const std::function<void(std::u16string_view, const live::ItemFacts&)>& item) {
            item(u"inner.txt", live::ItemFacts{0x20, 1, 0});
            return true;
        };
    const std::vector<ChangeRecord> changes = live::TranslateFolderEvents(events, context);
    LiveDatabase live(base);
    live.Apply(changes);
    const auto snap = live.Current();
    snap->ForEachInNameOrder([&](int32_t id) {
        if (snap->PathOfRecord(id, true).empty()) {
            std::abort();
        }
    });
    return 0;
}
