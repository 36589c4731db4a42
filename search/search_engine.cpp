/*
 * Runs queries against a loaded database on one reusable worker thread, or on the caller's thread
 * when none can be made, and publishes each result as an immutable ResultSnapshot that readers
 * share by pointer. StartSearch stores the trimmed text as pending, then wakes the worker or
 * signals the running search. ThreadProcedure runs RunQuery, reruns while the pending text
 * changes, publishes, and notifies the listener. run_ is held for a whole run and by everything
 * touching the index, ctx_ or the narrowing base. lock_ guards the pending query and the run,
 * cancel and drawing flags. snapshot_lock_ guards only the published pointers.
 */
#include "search/search_engine.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "base/case_map.h"
#include "base/format.h"
#include "base/text.h"
#include "platform/file.h"
#include "platform/local_time.h"
#include "platform/logical_drives.h"
#include "search/civil_time.h"
#include "search/first_rows.h"
#include "search/named_searches.h"
#include "search/parallel_collect.h"

namespace kavo {

namespace {

// A walker's candidates among the records of an earlier result: its units are those records.
class WithinRecords : public IKavoFindResult {
  public:
    // Holds the inner walker and the record span by reference, so both must outlive this object;
    // Walk creates it only for the length of one CollectParallel call.
    WithinRecords(const IKavoFindResult& inner, std::span<const int32_t> records)
        : inner_(inner), records_(records) {}
    // Each record goes through the inner walker on its own, with a default filter. Records the
    // inner walker rejects are skipped, so Current is always a record it would have produced.
    bool Next() override {
        while (next_ < records_.size()) {
            one_.clear();
            inner_.CollectAmong(records_.subspan(next_++, 1), CandidateFilter{}, one_);
            if (!one_.empty()) {
                current_ = one_.front();
                return true;
            }
        }
        return false;
    }
    int32_t Current() const override { return current_; }
    // One unit is one record of the earlier result, so CollectUnits(begin, end) covers
    // records_[begin, end) and parallel collection can split the result like any walk.
    int32_t UnitCount() const override { return static_cast<int32_t>(records_.size()); }
    void CollectUnits(int32_t begin,
                      int32_t end,
                      const CandidateFilter& filter,
                      std::vector<int32_t>& out) const override {
        inner_.CollectAmong(
            records_.subspan(static_cast<size_t>(begin), static_cast<size_t>(end - begin)), filter,
            out);
    }
    void CollectAmong(std::span<const int32_t> records,
                      const CandidateFilter& filter,
                      std::vector<int32_t>& out) const override {
        inner_.CollectAmong(records, filter, out);
    }

  private:
    const IKavoFindResult& inner_;
    std::span<const int32_t> records_;
    size_t next_ = 0;
    int32_t current_ = -1;
    std::vector<int32_t> one_;
};

// While the window draws a walk's first rows, this many of the walk's threads pause at
// their next stop check: the window's thread and the window server each get a processor to
// draw on, and the walk keeps the rest (on two processors, it waits for the drawing).
constexpr int kThreadsPausedForDrawing = 2;

}  // namespace

// Only spaces are trimmed; tabs stay. Example: "  a b  " gives "a b", and a text made only of
// spaces gives an empty one.
std::u16string TrimmedQuery(const std::u16string& s) {
    size_t b = 0;
    size_t e = s.size();
    while (b < e && s[b] == u' ') {
        ++b;
    }
    while (e > b && s[e - 1] == u' ') {
        --e;
    }
    return s.substr(b, e - b);
}

// The engine starts idle with an empty snapshot. The named-search and drive lookups are defaults
// that the setters below may replace.
SearchEngine::SearchEngine(const LoadedDatabase* db,
                           IFileListSourceChangeListener* listener,
                           const DigestInformation* digest)
    : db_(db), listener_(listener), snapshot_(EmptySnapshot()) {
    ctx_.db = db;
    ctx_.digest = digest;
    ctx_.named_search = [](const std::u16string& name) { return FindNamedSearch(name); };
    ctx_.logical_drives = [] { return platform::LogicalDrivesMask(); };
    idle_.Set();
}

// Cancel and WaitIdle come first, so no run is still using the engine. The worker is then moved
// out under lock_ and joined only after the lock is dropped, because WorkerLoop needs lock_ to see
// quit_.
SearchEngine::~SearchEngine() {
    Cancel();
    WaitIdle();
    std::thread worker;
    {
        std::lock_guard<std::mutex> g(lock_);
        quit_ = true;
        worker = std::move(worker_);
    }
    wake_cv_.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

// run_ is held for the whole of each run, so this setter and the two below take effect only
// between runs, never while RunQuery is reading ctx_ or the index.
void SearchEngine::SetNamedSearchLookup(std::function<std::u16string(const std::u16string&)> f) {
    std::lock_guard<std::mutex> run(run_);
    ctx_.named_search = std::move(f);
}

void SearchEngine::SetLogicalDrives(std::function<uint32_t()> f) {
    std::lock_guard<std::mutex> run(run_);
    ctx_.logical_drives = std::move(f);
}

void SearchEngine::SetSearchIndex(std::shared_ptr<const SearchIndex> index) {
    std::lock_guard<std::mutex> run(run_);
    index_ = std::move(index);
}

// Never blocks. While a run holds run_, or when the index is missing or was built for a different
// number of names, the result is nullptr.
std::shared_ptr<const SearchIndex> SearchEngine::BuiltIndex() {
    std::unique_lock<std::mutex> run(run_, std::try_to_lock);
    if (!run.owns_lock() || !index_ || index_->size() != static_cast<size_t>(db_->NameCount())) {
        return nullptr;
    }
    return index_;
}

// Walk copies the rule when a walk starts, so a change applies from the next walk on.
void SearchEngine::SetFirstRows(const FirstRowsRule& rule) {
    std::lock_guard<std::mutex> g(lock_);
    first_rows_rule_ = rule;
}

void SearchEngine::FirstRowsDrawn() {
    {
        std::lock_guard<std::mutex> g(lock_);
        awaiting_draw_ = false;
    }
    drawn_cv_.notify_all();
}

// Afterwards awaiting_draw_ and draw_pauses_ are cleared, so the first thread to leave ends the
// pause for all of them and no later stop check pauses again for this draw.
void SearchEngine::PauseForDrawing(const std::u16string& text) {
    std::unique_lock<std::mutex> g(lock_);
    // Another of the walk's threads may have seen the newer query's signal and cleared it:
    // the pending text tells as well.
    drawn_cv_.wait_until(g, draw_deadline_, [this, &text] {
        return !awaiting_draw_ || cancel_ || new_query_.IsSet() || pending_query_ != text;
    });
    awaiting_draw_ = false;
    draw_pauses_.store(0, std::memory_order_relaxed);
}

void SearchEngine::Initialize() {
    initialized_ = true;
}

void SearchEngine::Shutdown() {
    // A running search still uses the results: let it end first.
    Cancel();
    WaitIdle();
    {
        std::lock_guard<std::mutex> run(run_);
        narrowing_.reset();
        Publish(EmptySnapshot());
    }
    initialized_ = false;
}

std::shared_ptr<ResultSnapshot> SearchEngine::EmptySnapshot() const {
    return std::make_shared<ResultSnapshot>();
}

// Each reader gets its own shared pointer, so a result it holds stays whole while newer ones are
// published.
std::shared_ptr<const ResultSnapshot> SearchEngine::Snapshot() const {
    std::lock_guard<std::mutex> g(snapshot_lock_);
    return snapshot_;
}

std::shared_ptr<const ResultSnapshot> SearchEngine::FirstRows() const {
    std::lock_guard<std::mutex> g(snapshot_lock_);
    return first_rows_;
}

// Each publish stamps a new generation and drops the first-rows preview, which stands in only
// until a full result exists.
void SearchEngine::Publish(std::shared_ptr<ResultSnapshot> s) {
    std::shared_ptr<const ResultSnapshot> old;
    std::shared_ptr<const ResultSnapshot> first;
    {
        std::lock_guard<std::mutex> g(snapshot_lock_);
        s->generation = ++generation_;
        old = std::exchange(snapshot_, std::move(s));
        first = std::move(first_rows_);
    }
    // The previous result, when nobody holds it any more, is freed here, outside the lock.
}

void SearchEngine::WaitIdle() {
    while (!WaitIdleFor(10)) {
    }
}

// A negative wait counts as zero, which still checks once: WaitIdleFor(0) returns true only when
// no search thread is live.
bool SearchEngine::WaitIdleFor(int milliseconds) {
    const auto end =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    for (;;) {
        if (live_threads_.load() == 0) {
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        // A search that has just ended may have set idle while a newer one runs: then
        // sleep instead of spinning on the set event.
        if (idle_.Wait(std::min(left, std::chrono::milliseconds(10))) &&
            live_threads_.load() != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

bool SearchEngine::IsRunning() {
    std::lock_guard<std::mutex> g(lock_);
    return running_;
}

// Does nothing when no search is running. Otherwise the stop checks see new_query_, find cancel_
// and end the walk; threads paused for drawing are woken as well.
void SearchEngine::Cancel() {
    std::lock_guard<std::mutex> g(lock_);
    if (running_) {
        cancel_ = true;
        new_query_.Set();
        drawn_cv_.notify_all();
    }
}

void SearchEngine::StartSearch(const std::u16string& query, bool on_own_thread) {
    const bool children = !query.empty() && query.back() == u'\\';
    const std::u16string text = TrimmedQuery(query);
    {
        std::lock_guard<std::mutex> g(lock_);
        pending_query_ = text;
        list_children_ = children;
        cancel_ = false;
        if (running_) {
            new_query_.Set();
            drawn_cv_.notify_all();
            return;
        }
        running_ = true;
        idle_.Reset();
        live_threads_.fetch_add(1);
        // No thread to be had (no resources, no memory): the search runs on the caller's
        // thread instead, so running and idle never wait for a thread that does not exist.
        if (on_own_thread && EnsureWorker()) {
            wake_ = true;
            wake_cv_.notify_one();
            return;
        }
    }
    // Reached when on_own_thread is false or no worker could be made. The whole search, reruns
    // included, finishes before StartSearch returns.
    ThreadProcedure();
}

// Called under lock_. Once made, the worker lives until the destructor. Any exception while
// creating the thread gives false.
bool SearchEngine::EnsureWorker() {
    if (worker_.joinable()) {
        return true;
    }
    try {
        worker_ = std::thread([this] { WorkerLoop(); });
        return true;
    } catch (...) {
        return false;
    }
}

// Holds lock_ only while sleeping between runs. quit_ takes precedence over a pending wake. lock_
// is released during ThreadProcedure so that StartSearch and Cancel can reach the running search.
void SearchEngine::WorkerLoop() {
    std::unique_lock<std::mutex> g(lock_);
    for (;;) {
        wake_cv_.wait(g, [this] { return wake_ || quit_; });
        if (quit_) {
            return;
        }
        wake_ = false;
        g.unlock();
        ThreadProcedure();
        g.lock();
    }
}

// Each pass reads the pending text under lock_ and runs it under run_. A cancelled pass publishes
// nothing. Every other pass publishes, and a rerun publishes the stopped run's partial result
// before starting over. A result is marked complete only when no rerun follows and the run neither
// failed nor was stopped. Only the final pass sends the finish notice and sets idle.
void SearchEngine::ThreadProcedure() {
    enum class Next { kRerun, kEnd, kEndCancelled };
    for (;;) {
        Next next = Next::kEnd;
        bool cut_short = false;
        bool published = false;
        {
            std::lock_guard<std::mutex> run(run_);
            std::u16string text;
            bool children = false;
            bool cancelled = false;
            {
                std::lock_guard<std::mutex> g(lock_);
                text = pending_query_;
                children = list_children_;
                cancelled = cancel_;
            }
            RunOutcome out;
            if (!cancelled) {
                RunQuerySafely(text, children, out);
            }
            {
                std::lock_guard<std::mutex> g(lock_);
                if (cancel_) {
                    next = Next::kEndCancelled;
                } else if (pending_query_ != text || list_children_ != children ||
                           (out.stopped && !out.failed)) {
                    // A newer text, or the same text handed in again after this run had
                    // been stopped: run the pending text.
                    next = Next::kRerun;
                }
                if (next != Next::kRerun) {
                    running_ = false;
                    cancel_ = false;
                    cut_short = next == Next::kEndCancelled || new_query_.IsSet();
                    // Cleared before a newer search can start, so that its signal is never
                    // lost.
                    new_query_.Reset();
                }
            }
            if (next != Next::kEndCancelled) {
                try {
                    auto s = std::make_shared<ResultSnapshot>();
                    s->records = std::move(out.records);
                    s->sort_keys = std::move(out.sort_keys);
                    s->current_folder = std::move(out.folder);
                    s->query = std::move(text);
                    s->listed_children = out.listed_children;
                    s->complete = next == Next::kEnd && !out.failed && !out.stopped;
                    s->narrowed = out.narrowed;
                    // A stopped run's part is no base, nor is a result too large to pay; the
                    // last base stays.
                    const bool base = s->complete && out.key.has_value() &&
                                      WorthSearchingWithin(s->records.size());
                    std::shared_ptr<const ResultSnapshot> kept = s;
                    Publish(std::move(s));
                    published = true;
                    if (base) {
                        // The base keeps the published snapshot itself, together with the query
                        // key and the database's mark generation, which NarrowingBaseFor compares
                        // later.
                        narrowing_ = NarrowingBase{std::move(kept), std::move(*out.key), out.marks};
                    }
                } catch (const std::exception&) {
                    // No memory for the snapshot: the previous result stays.
                }
            }
        }
        if (published) {
            listener_->OnResultsCounted(0);
        }
        if (next == Next::kRerun) {
            continue;
        }
        listener_->OnSearchFinished(cut_short);
        idle_.Set();
        // Once the count is zero the owner may destroy the engine, which joins this thread.
        live_threads_.fetch_sub(1);
        return;
    }
}

void SearchEngine::RunQuerySafely(const std::u16string& text, bool children, RunOutcome& out) {
    // A failure inside a run (out of memory) ends the run with what it has; the caller then
    // publishes it and finishes the thread normally, so running, idle and the listener stay
    // consistent.
    try {
        RunQuery(text, children, out);
    } catch (const std::exception&) {
        out.failed = true;
    }
}

// The event is tested without the lock first, so a stop check stays cheap, and it is reset once
// seen. The walk stops only for a cancel or a different pending text, so handing in the same text
// again does not stop it.
bool SearchEngine::CheckNewQuery(const std::u16string& text) {
    if (!new_query_.IsSet()) {
        return false;
    }
    new_query_.Reset();
    std::lock_guard<std::mutex> g(lock_);
    return cancel_ || pending_query_ != text;
}

// Dispatch follows the parsed folder. A lone "\" lists records whose parent is -1. A folder term
// with a backslash that names no record is searched as a fragment of parent paths. A resolved
// folder with the trailing-backslash flag lists its children. Everything else walks, limited to
// the folder when one resolved. Sorting happens only for a /sort term on a run that was not
// stopped.
void SearchEngine::RunQuery(const std::u16string& text, bool children, RunOutcome& out) {
    const ParsedQuery q = ParseQuery(text);
    out.folder = q.folder;
    out.key = NarrowingKeyOf(text, children);
    out.marks = db_->MarkGeneration();
    listener_->OnSearchStarted(0);
    const ResultSnapshot* within = NarrowingBaseFor(out);
    out.in_walk_order = q.sortText.empty();
    {
        std::lock_guard<std::mutex> g(snapshot_lock_);
        first_rows_.reset();  // an earlier run's, never published
    }
    {
        std::lock_guard<std::mutex> g(lock_);
        awaiting_draw_ = false;
    }
    draw_pauses_.store(0, std::memory_order_relaxed);

    int32_t folder = -1;
    int32_t root = -1;
    // Only a folder term whose second unit is ':' is looked up as a record, in lower case. Its
    // root supplies the drive for the filter.
    if (q.folder.size() >= 2 && q.folder[1] == u':') {
        folder = db_->RecordOfPath(Lower(q.folder));
        if (folder >= 0) {
            root = db_->RootOfRecord(folder);
        }
    }
    if (text == u"\\") {
        ListChildren(-1, text, out);
        return;
    }
    if (folder < 0 && !q.folder.empty() && q.folder.find(u'\\') != std::u16string::npos) {
        FragmentSearch(q, text, within, out);
        return;
    }
    if (folder >= 0 && children) {
        ListChildren(folder, text, out);
        return;
    }

    FindResultPtr walker =
        (!show_all_for_empty_ && text.empty()) ? MakeEmptyResult() : ChooseFindResult(q, ctx_);
    CandidateFilter filter;
    filter.db = db_;
    // Hidden records are filtered out unless "/hidden" appears anywhere in the text, matched as
    // written.
    filter.apply_hidden = text.find(u"/hidden") == std::u16string::npos;
    if (folder >= 0) {
        filter.mode = CandidateFilter::Folder::kInsideFolder;
        filter.folder = folder;
        filter.is_drive_root = folder == root;
        filter.drive = db_->DriveIndex(root);
    }
    Walk(*walker, filter, text, within, out);
    walker->Release();
    if (!q.sortText.empty() && !out.stopped) {
        out.sort_keys = ParseSortText(q.sortText);
        SortRecords(*db_, ctx_.digest, out.records, out.sort_keys, show_folder_size_, fast_path_);
    }
}

// A base is used only on the fast path with narrowing on, when the new query has a key, the
// database's marks are unchanged since the base was made, and Narrows accepts the old key for the
// new one. The pointer stays valid for the run because narrowing_ is replaced only under run_.
const ResultSnapshot* SearchEngine::NarrowingBaseFor(const RunOutcome& out) const {
    if (!fast_path_ || !narrowing_on_ || !out.key || !narrowing_ ||
        narrowing_->marks != out.marks || !Narrows(narrowing_->key, *out.key)) {
        return nullptr;
    }
    return narrowing_->result.get();
}

// Example: with 4,000,000 names, a result of up to 1,000,000 records can become a base.
bool SearchEngine::WorthSearchingWithin(size_t records) const {
    // The walk over all name entries streams a few bytes per entry; one over a result reads
    // a record, its entry and the entry's filters apart per record, about four times the
    // cost per unit (kavo-searchbench --typed over 3.9 million names): a result of more
    // than a quarter of the names costs more than the whole walk.
    return records <= static_cast<size_t>(db_->NameCount()) / 4;
}

void SearchEngine::Walk(IKavoFindResult& walker,
                        const CandidateFilter& filter,
                        const std::u16string& text,
                        const ResultSnapshot* within,
                        RunOutcome& out) {
    // The fast path rebuilds the index whenever its size no longer matches the name count, then
    // collects in parallel. Otherwise a single walker is pulled one record at a time, with a stop
    // check every 100 records.
    if (fast_path_) {
        if (!index_ || index_->size() != static_cast<size_t>(db_->NameCount())) {
            index_ = SearchIndex::Build(*db_);
        }
        walker.UseIndex(index_.get());
        // draw_pauses_ counts down from kThreadsPausedForDrawing. Only callers whose fetch_sub
        // returned a positive count pause, so no more than that many threads wait for the drawing.
        auto stop = [this, &text] {
            if (draw_pauses_.load(std::memory_order_relaxed) > 0 &&
                draw_pauses_.fetch_sub(1, std::memory_order_relaxed) > 0) {
                PauseForDrawing(text);
            }
            return CheckNewQuery(text);
        };
        // The first rows, once the beginning of the walk holds them (called under the walk's
        // lock of that beginning: once shown, nothing more is done).
        FirstRowsRule rule;
        // First rows are previewed only when the result keeps walk order; with a sort, the rule
        // stays default-constructed.
        if (out.in_walk_order) {
            std::lock_guard<std::mutex> g(lock_);
            rule = first_rows_rule_;
        }
        const auto began = std::chrono::steady_clock::now();
        bool shown = false;
        const CollectPrefixWatch watch = [&](const CollectPrefix& p) {
            if (shown) {
                return;
            }
            const int64_t elapsed = std::chrono::duration_cast<std::chrono::microseconds>(
                                        std::chrono::steady_clock::now() - began)
                                        .count();
            WalkProgress walk;
            walk.known = p.records;
            walk.ranges_done = static_cast<int32_t>(p.parts.size());
            walk.ranges = p.ranges;
            walk.elapsed_us = elapsed;
            // Progress is offered on each call until FirstRowsToShow asks for rows; after that,
            // `shown` makes the watch do nothing.
            const int32_t n = FirstRowsToShow(rule, walk);
            if (n <= 0) {
                return;
            }
            shown = true;
            try {
                auto s = std::make_shared<ResultSnapshot>();
                s->records = p.First(static_cast<size_t>(n));
                s->current_folder = out.folder;
                s->query = text;
                s->complete = false;
                s->first_rows = true;
                {
                    // The preview goes only to first_rows_, not through Publish, so it takes no
                    // generation and the next Publish drops it.
                    std::lock_guard<std::mutex> g(snapshot_lock_);
                    first_rows_ = std::move(s);
                }
                // Walk threads pause only when the rule asks for a drawing wait, and the deadline
                // bounds every pause.
                if (rule.draw_wait_us > 0) {
                    std::lock_guard<std::mutex> g(lock_);
                    awaiting_draw_ = true;
                    draw_pauses_.store(kThreadsPausedForDrawing, std::memory_order_relaxed);
                    draw_deadline_ = std::chrono::steady_clock::now() +
                                     std::chrono::microseconds(rule.draw_wait_us);
                }
            } catch (const std::exception&) {
                return;  // no memory for them: the whole result comes as usual
            }
            listener_->OnFirstRows();
        };
        const CollectPrefixWatch* w = rule.wanted > 0 ? &watch : nullptr;
        if (within) {
            out.narrowed = true;
            const WithinRecords among(walker, within->records);
            // CollectParallel returns false when a stop check ended the walk.
            out.stopped = !CollectParallel(among, filter, stop, out.records, &workspace_, 0, w);
        } else {
            out.stopped = !CollectParallel(walker, filter, stop, out.records, &workspace_, 0, w);
        }
        return;
    }
    int64_t pulled = 0;
    while (walker.Next()) {
        const int32_t r = walker.Current();
        if (filter.Keep(r)) {
            out.records.push_back(r);
        }
        if (++pulled % 100 == 0 && CheckNewQuery(text)) {
            out.stopped = true;
            break;
        }
    }
}

// Scans every record and keeps the direct children of folder (-1 for records with no parent) that
// carry no hidden mark, whatever the query says about /hidden. The stop check runs every 1000
// records.
void SearchEngine::ListChildren(int32_t folder, const std::u16string& text, RunOutcome& out) {
    out.listed_children = true;
    const int32_t n = db_->RecordCount();
    const std::span<const int32_t> parents = db_->Parents();
    for (int32_t r = 0; r < n; ++r) {
        if (parents[static_cast<size_t>(r)] == folder && db_->HiddenMark(r) == 0) {
            out.records.push_back(r);
        }
        if ((r + 1) % 1000 == 0 && CheckNewQuery(text)) {
            out.stopped = true;
            break;
        }
    }
}

// Used when the folder term names no record. The filter runs in parent-path mode with the fragment
// from FolderFragment, and show_all_for_empty_ is not consulted.
void SearchEngine::FragmentSearch(const ParsedQuery& q,
                                  const std::u16string& text,
                                  const ResultSnapshot* within,
                                  RunOutcome& out) {
    FindResultPtr walker = ChooseFindResult(q, ctx_);
    CandidateFilter filter;
    filter.db = db_;
    filter.apply_hidden = text.find(u"/hidden") == std::u16string::npos;
    filter.mode = CandidateFilter::Folder::kParentPathHas;
    filter.fragment = FolderFragment(q.folder);
    Walk(*walker, filter, text, within, out);
    walker->Release();
}

// The records are copied first, and a negative n counts as none. Cancel only signals; taking run_
// waits for a running pass to let go, so this result is published after it. The snapshot takes the
// pending query text.
void SearchEngine::SetResults(const int32_t* records, int32_t n) {
    auto s = std::make_shared<ResultSnapshot>();
    s->records.assign(records, records + std::max(n, 0));
    Cancel();
    {
        std::lock_guard<std::mutex> run(run_);
        {
            std::lock_guard<std::mutex> g(lock_);
            s->query = pending_query_;
        }
        Publish(std::move(s));
    }
    listener_->OnSearchFinished(false);
}

// Spaces are trimmed as TrimmedQuery trims them, and the folder is parsed from the trimmed text.
// The records and keys are stored as given, not re-sorted.
void SearchEngine::SetResults(const int32_t* records,
                              int32_t n,
                              const std::u16string& query,
                              std::vector<SortKey> sort_keys) {
    auto s = std::make_shared<ResultSnapshot>();
    s->records.assign(records, records + std::max(n, 0));
    s->sort_keys = std::move(sort_keys);
    const size_t b = query.find_first_not_of(u' ');
    const size_t e = query.find_last_not_of(u' ');
    s->query = b == std::u16string::npos ? std::u16string() : query.substr(b, e - b + 1);
    s->current_folder = ParseQuery(s->query).folder;
    Cancel();
    {
        std::lock_guard<std::mutex> run(run_);
        Publish(std::move(s));
    }
    listener_->OnSearchFinished(false);
}

int32_t SearchEngine::ResultCount() const {
    return static_cast<int32_t>(Snapshot()->records.size());
}

int32_t SearchEngine::RecordAt(int32_t i) const {
    const std::shared_ptr<const ResultSnapshot> s = Snapshot();
    if (i < 0 || static_cast<size_t>(i) >= s->records.size()) {
        return -1;
    }
    return s->records[static_cast<size_t>(i)];
}

// Sorts a copy of the current snapshot and publishes it as a new generation. This happens under
// run_, so nothing else publishes between reading the snapshot and replacing it.
void SearchEngine::SortByKeys(const std::vector<SortKey>& keys) {
    if (keys.empty()) {
        return;
    }
    std::lock_guard<std::mutex> run(run_);
    const std::shared_ptr<const ResultSnapshot> base = Snapshot();
    auto s = std::make_shared<ResultSnapshot>(*base);
    s->sort_keys = keys;
    SortRecords(*db_, ctx_.digest, s->records, keys, show_folder_size_, fast_path_);
    Publish(std::move(s));
}

void SearchEngine::SortSingle(uint32_t key, bool ascending) {
    SortKey k;
    k.key = key;
    k.ascending = ascending;
    SortByKeys({k});
}

// A single ascending name key counts as needing no sort.
bool SearchEngine::NeedsSort() const {
    const std::shared_ptr<const ResultSnapshot> s = Snapshot();
    if (s->sort_keys.empty()) {
        return false;
    }
    return !(s->sort_keys.size() == 1 && s->sort_keys[0].key == kSortName &&
             s->sort_keys[0].ascending);
}

// Re-filters the current result by its own query: without "/hidden" only unmarked records stay,
// and with it only marked records stay. The sort keys, folder, query, listed_children and complete
// are carried over; narrowed and first_rows are not.
void SearchEngine::ApplyHiddenRule() {
    std::lock_guard<std::mutex> run(run_);
    const std::shared_ptr<const ResultSnapshot> base = Snapshot();
    const bool show_hidden = base->query.find(u"/hidden") != std::u16string::npos;
    auto s = std::make_shared<ResultSnapshot>();
    s->sort_keys = base->sort_keys;
    s->current_folder = base->current_folder;
    s->query = base->query;
    s->listed_children = base->listed_children;
    s->complete = base->complete;
    s->records.reserve(base->records.size());
    for (const int32_t r : base->records) {
        const bool marked = db_->HiddenMark(r) != 0;
        if (marked == show_hidden) {
            s->records.push_back(r);
        }
    }
    Publish(std::move(s));
}

std::optional<ItemInfo> SearchEngine::GetItemInfo(int32_t i) const {
    return GetItemInfo(*Snapshot(), i);
}

// The full path decides. A trailing backslash marks a folder and is removed, then the last
// backslash splits the name from the folder path. Example: "c:\a\b.txt" gives "b.txt" in "c:\a",
// and "c:\" gives the folder "c:" with an empty folder path.
std::optional<ItemInfo> SearchEngine::GetItemInfo(const ResultSnapshot& s, int32_t i) const {
    if (i < 0 || static_cast<size_t>(i) >= s.records.size()) {
        return std::nullopt;
    }
    const int32_t r = s.records[static_cast<size_t>(i)];
    ItemInfo info;
    std::u16string path = db_->PathOfRecord(r, true);
    if (!path.empty() && path.back() == u'\\') {
        info.is_folder = true;
        path.pop_back();
    }
    const size_t slash = path.rfind(u'\\');
    if (slash == std::u16string::npos) {
        info.name = std::move(path);
    } else {
        info.name = path.substr(slash + 1);
        info.folder_path = path.substr(0, slash);
    }
    return info;
}

// The stamp becomes UTC file time, then local time, and is printed as year-month-day hour:minute,
// for example "2015-03-15 09:05".
std::u16string DateText(uint32_t stamp) {
    const uint64_t local = platform::UtcFileTimeToLocal(FileTimeFromPackedTime(stamp));
    const CivilTime t = CivilFromFileTime(local);
    return Format(u"%02d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour, t.minute);
}

std::optional<ItemInfo> SearchEngine::ItemTexts(int32_t i, bool show_folder_size) const {
    return ItemTexts(*Snapshot(), i, show_folder_size);
}

std::optional<ItemInfo> SearchEngine::ItemTexts(const ResultSnapshot& s,
                                                int32_t i,
                                                bool show_folder_size) const {
    // Sizes are shown in whole KiB, rounded down, so 1500 bytes give "1". A folder size appears
    // only when asked for and when FolderSize does not return -1; otherwise size_text stays as
    // GetItemInfo left it.
    std::optional<ItemInfo> info = GetItemInfo(s, i);
    if (!info) {
        return info;
    }
    const int32_t r = s.records[static_cast<size_t>(i)];
    if (!db_->IsFolder(r)) {
        const int64_t bytes = SizeCodeToBytes(db_->Size(r));
        info->size_text = Format(u"%lld", static_cast<long long>(bytes / 1024));
    } else if (show_folder_size) {
        const int64_t total = db_->FolderSize(r);
        if (total != -1) {
            info->size_text = Format(u"%lld", static_cast<long long>(total / 1024));
        }
    }
    info->date_text = DateText(db_->Time(r));
    return info;
}

bool SearchEngine::Export(const std::u16string& path, bool show_folder_size) const {
    return Export(*Snapshot(), path, show_folder_size);
}

// A ".csv" extension, in any case, gives a quoted header and one row per record built by
// ItemTexts. Any other path gets one full path per line. Both formats start with the UTF-8 byte
// order mark and end lines with CRLF.
bool SearchEngine::Export(const ResultSnapshot& s,
                          const std::u16string& path,
                          bool show_folder_size) const {
    platform::FileWriter w;
    if (!w.Open(path)) {
        return false;
    }
    std::string out = "\xEF\xBB\xBF";
    const size_t dot = path.rfind(u'.');
    const bool csv = dot != std::u16string::npos && EqualsIgnoreCase(path.substr(dot), u".csv");
    const int32_t n = static_cast<int32_t>(s.records.size());
    if (csv) {
        out += "\"Name\",\"Path\",\"Size(KB)\",\"Date modified\"\r\n";
    }
    for (int32_t i = 0; i < n; ++i) {
        if (csv) {
            const std::optional<ItemInfo> t = ItemTexts(s, i, show_folder_size);
            out += Utf16ToUtf8(Format(u"\"%s\",\"%s\",\"%s\",\"%s\"\r\n", t->name, t->folder_path,
                                      t->size_text, t->date_text));
        } else {
            out += Utf16ToUtf8(db_->PathOfRecord(s.records[static_cast<size_t>(i)], true));
            out += "\r\n";
        }
        // Output is written in chunks of about 1 MiB, and any failed write returns false before
        // Commit is reached.
        if (out.size() >= (1u << 20)) {
            if (!w.Write(out.data(), out.size())) {
                return false;
            }
            out.clear();
        }
    }
    if (!w.Write(out.data(), out.size())) {
        return false;
    }
    return w.Commit();
}

}  // namespace kavo
