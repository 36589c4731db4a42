/*
 * Watches one drive root, subtree included, with overlapped ReadDirectoryChangesW on a thread of
 * its own. Start creates the stop event and the thread, and Stop signals that event and joins.
 * Each completed read is copied out, the next read is requested, and then the copy is parsed and
 * translated through SystemFolderContext's callbacks (FactsOf, ListInto). Records are pushed to
 * the sink, and a failure, an overflow, or a start that did not succeed ends the thread with a
 * single Lost call.
 */
#include <windows.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "live/folder_events.h"
#include "live/folder_watcher.h"
#include "live/watch_hub.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"
#include "scan/walker_list.h"

namespace kavo::live {
using win::W;

namespace {

static_assert(offsetof(FILE_NOTIFY_INFORMATION, FileName) == 12,
              "the reports are read as ParseNotifyBuffer lays them out");

// One read's buffer: some 25,000 short names between two reads. Windows reports a read that
// overflowed (no reports at all); Wine fills the buffer and drops what does not fit without a
// word, so the buffer is made large enough for the bursts seen in practice.
constexpr DWORD kBufferBytes = 1024 * 1024;

// Returns nothing when the attributes cannot be read, for example when the item has already gone.
// Folders get size 0, and both 64-bit values join their high and low halves.
std::optional<ItemFacts> FactsOf(const std::u16string& path) {
    WIN32_FILE_ATTRIBUTE_DATA a = {};
    if (!GetFileAttributesExW(W(path), GetFileExInfoStandard, &a)) {
        return std::nullopt;
    }
    ItemFacts f;
    f.attributes = a.dwFileAttributes;
    f.size = (f.attributes & FILE_ATTRIBUTE_DIRECTORY)
                 ? 0
                 : (static_cast<uint64_t>(a.nFileSizeHigh) << 32 | a.nFileSizeLow);
    f.last_write = static_cast<uint64_t>(a.ftLastWriteTime.dwHighDateTime) << 32 |
                   a.ftLastWriteTime.dwLowDateTime;
    return f;
}

// Adapts the callback to a scan::IListSink so that scan::ListFolder's items arrive as name and
// ItemFacts. The result is ListFolder's own.
bool ListInto(const std::u16string& folder,
              const std::function<void(std::u16string_view, const ItemFacts&)>& item) {
    class Sink : public scan::IListSink {
      public:
        explicit Sink(const std::function<void(std::u16string_view, const ItemFacts&)>& f)
            : f_(f) {}
        void OnItem(const scan::ListedItem& i) override {
            f_(i.name, ItemFacts{i.attributes, i.size, i.last_write});
        }

      private:
        const std::function<void(std::u16string_view, const ItemFacts&)>& f_;
    } sink(item);
    return scan::ListFolder(folder, scan::ListingMode::kStandard, sink);
}

class FolderWatcher final : public ILiveSource {
  public:
    FolderWatcher(char16_t drive, const IIgnoreRules* rules) : drive_(drive), rules_(rules) {}
    ~FolderWatcher() override { Stop(); }

    char16_t Drive() const override { return drive_; }

    // The thread holds on to sink until Stop joins it, so sink must outlive the watcher's run. The
    // stop event is manual-reset, so once set it stays set.
    void Start(ILiveSink& sink) override {
        stop_event_.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, &sink] { Run(sink); });
    }

    // Safe to call before Start, since there is then neither an event to set nor a thread to join.
    void Stop() override {
        if (stop_event_) {
            SetEvent(stop_event_.Get());
        }
        if (thread_.joinable()) {
            thread_.join();
        }
    }

  private:
    void Run(ILiveSink& sink) {
        const std::u16string root = std::u16string(1, drive_) + u":\\";
        win::FileHandle dir(CreateFileW(
            W(root), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr));
        if (!dir) {
            sink.Lost(drive_, SourceLoss::kNotStarted, platform::LastErrorText());
            return;
        }
        // done is the manual-reset event that each overlapped read signals when it completes.
        win::KernelHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        // DWORD-aligned, as the reports require.
        std::vector<DWORD> buffer(kBufferBytes / sizeof(DWORD));
        const FolderEventContext context = SystemFolderContext(drive_, rules_);
        OVERLAPPED ov = {};
        // The next read is asked for as soon as one completes, before its reports are
        // turned into changes (which reads each new file's size and time): what happens in
        // between is kept for that read instead of falling between two reads.
        auto ask = [&] {
            // Each read gets a fresh OVERLAPPED and an unsignalled event, so a stale signal cannot
            // pass for a completion.
            ov = OVERLAPPED{};
            ov.hEvent = done.Get();
            ResetEvent(done.Get());
            // TRUE watches the whole subtree. The filter reports name changes of files and
            // folders, size changes and write-time changes.
            return ReadDirectoryChangesW(dir.Get(), buffer.data(), kBufferBytes, TRUE,
                                         FILE_NOTIFY_CHANGE_FILE_NAME |
                                             FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                             FILE_NOTIFY_CHANGE_LAST_WRITE,
                                         nullptr, &ov, nullptr) != 0;
        };
        if (!ask()) {
            sink.Lost(drive_, SourceLoss::kNotStarted, platform::LastErrorText());
            return;
        }
        std::vector<uint8_t> read;
        for (;;) {
            const HANDLE waits[] = {done.Get(), stop_event_.Get()};
            const DWORD w = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            // Anything but done, including the stop event or a failed wait, ends the loop.
            if (w != WAIT_OBJECT_0) {
                // The pending read is cancelled and waited for, so the system stops writing into
                // buffer and ov before they are destroyed.
                CancelIo(dir.Get());
                DWORD ignored = 0;
                GetOverlappedResult(dir.Get(), &ov, &ignored, TRUE);
                return;  // stopped
            }
            DWORD got = 0;
            if (!GetOverlappedResult(dir.Get(), &ov, &got, FALSE)) {
                const DWORD e = GetLastError();
                sink.Lost(
                    drive_,
                    e == ERROR_NOTIFY_ENUM_DIR ? SourceLoss::kOverflow : SourceLoss::kVolumeGone,
                    platform::ErrorText(e));
                return;
            }
            if (got == 0) {
                // The system dropped the reports: more changed than the buffer holds.
                sink.Lost(drive_, SourceLoss::kOverflow, u"");
                return;
            }
            const auto* bytes = reinterpret_cast<const uint8_t*>(buffer.data());
            // The reports are copied out first because the next read writes into the same buffer.
            read.assign(bytes, bytes + got);
            if (!ask()) {
                sink.Lost(drive_, SourceLoss::kVolumeGone, platform::LastErrorText());
                return;
            }
            const std::vector<FolderEvent> events = ParseNotifyBuffer(read.data(), read.size());
            if (!events.empty()) {
                // A read whose reports were all skipped pushes nothing.
                sink.Push(TranslateFolderEvents(events, context));
            }
        }
    }

    const char16_t drive_;
    const IIgnoreRules* rules_;
    win::KernelHandle stop_event_;
    std::thread thread_;
};

}  // namespace

FolderEventContext SystemFolderContext(char16_t drive, const IIgnoreRules* rules) {
    FolderEventContext context;
    context.root = std::u16string(1, drive) + u":\\";
    context.facts = FactsOf;
    context.list = ListInto;
    context.rules = rules;
    return context;
}

std::unique_ptr<ILiveSource> MakeFolderWatcher(char16_t drive, const IIgnoreRules* rules) {
    return std::make_unique<FolderWatcher>(drive, rules);
}

}  // namespace kavo::live
