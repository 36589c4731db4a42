// The search engine: runs queries over the loaded database, on a search thread of its own
// or inline, and publishes each result (record indices in result order) as an immutable
// snapshot that the result list, its row worker, the export and the web service hold while
// they read it.
//
// Threads: StartSearch may be called from any thread. A search on its own thread runs on the
// engine's one search thread, made at the first such search and kept, waiting, until the
// engine ends: a keystroke wakes it instead of starting a thread. While a search runs, a newer
// query handed in replaces the pending text; the running search notices within 100 candidates,
// publishes what it has (flagged incomplete), and runs the newest text; the listener hears
// OnSearchFinished once, after the last run. Cancel stops a running search without
// publishing anything.
//
// A query that narrows the previous one (search/narrowing.h: "rep" after "re") searches only
// the records of the newest complete result of such a query that is small enough to pay (a
// quarter of the name list), when that result was found over today's hidden marks: the same
// records in the same order as a search of the whole database.
//
// Every change of the result is a new snapshot: a search run, SortByKeys / SortSingle,
// SetResults and ApplyHiddenRule. These take one mutex for "the run" (a search run holds it
// from its start to its publication), so a sort, SetResults or ApplyHiddenRule called while
// a search runs waits until that run has published, then works on the newest snapshot;
// SetResults cancels the running search first. Readers never take that mutex: Snapshot()
// takes a short lock of its own and returns the newest published snapshot, which stays
// unchanged for as long as the reader holds it.
//
// The database and the digest information must not be replaced while a search runs or a
// reader holds a snapshot of them (the records index that database). Listener calls come on
// the thread that runs the search (or on SetResults' caller); OnSearchStarted comes while
// the run mutex is held, so a listener must not sort or set results from it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/event.h"
#include "database/loaded_database.h"
#include "search/digest_info.h"
#include "search/find_result.h"
#include "search/first_rows.h"
#include "search/matchers.h"
#include "search/narrowing.h"
#include "search/parallel_collect.h"
#include "search/query.h"
#include "search/search_index.h"

namespace kavo {

class IFileListSourceChangeListener {
  public:
    virtual ~IFileListSourceChangeListener() = default;
    virtual void OnSearchStarted(int reserved) = 0;
    virtual void OnResultsCounted(int reserved) = 0;
    // `cut_short`: a newer query was handed in when the search thread ended.
    virtual void OnSearchFinished(bool cut_short) = 0;
    // The running search has its first rows (SearchEngine::FirstRows). Comes from any of
    // the walk's threads, at most once a run, before that run publishes.
    virtual void OnFirstRows() {}
    virtual int OnSourceChanged() = 0;
};

class NopFileListSourceChangeListener : public IFileListSourceChangeListener {
  public:
    void OnSearchStarted(int) override {}
    void OnResultsCounted(int) override {}
    void OnSearchFinished(bool) override {}
    int OnSourceChanged() override { return 0; }
};

// One result position, as the list and the export show it.
struct ItemInfo {
    bool is_folder = false;
    std::u16string name;
    std::u16string folder_path;  // the full path up to the last backslash; empty for roots
    std::u16string size_text;    // ItemTexts only
    std::u16string date_text;    // ItemTexts only
};

// One published result. Immutable once published: hold the pointer while reading it.
struct ResultSnapshot {
    std::vector<int32_t> records;    // record indices in result order
    std::vector<SortKey> sort_keys;  // the order of `records`; empty: walker (name) order
    std::u16string current_folder;   // the folder part of the query that found them
    std::u16string query;            // the trimmed query text (the pending text for SetResults)
    uint64_t generation = 0;         // grows by one with every publication of an engine
    bool listed_children = false;    // the children of a folder (or the volume roots)
    // False when the run was stopped by a newer query before it ended, or failed (out of
    // memory): the records are then a part of the query's result.
    bool complete = true;
    // Found by searching within an earlier result's records (see search/narrowing.h).
    bool narrowed = false;
    // The first rows of a running search's result (see search/first_rows.h): the final
    // result begins with these records, in this order.
    bool first_rows = false;
};

// A query as the engine keeps it (ResultSnapshot::query): without leading and trailing
// spaces.
std::u16string TrimmedQuery(const std::u16string& query);

class SearchEngine {
  public:
    // `db` and `listener` must outlive the engine; `digest` may be null.
    SearchEngine(const LoadedDatabase* db,
                 IFileListSourceChangeListener* listener,
                 const DigestInformation* digest = nullptr);
    ~SearchEngine();
    SearchEngine(const SearchEngine&) = delete;
    SearchEngine& operator=(const SearchEngine&) = delete;

    void Initialize();
    // Waits for a running search thread to end, then drops the results.
    void Shutdown();

    void StartSearch(const std::u16string& query, bool on_own_thread);
    // Makes the given records the result: cancels a running search, publishes them (query:
    // the pending text; no sort keys) and reports OnSearchFinished on the caller's thread.
    void SetResults(const int32_t* records, int32_t n);
    // The same for rows found earlier (the navigation history's copy): published as the
    // result of `query` (trimmed here) in the order `sort_keys`, as that search published them.
    void SetResults(const int32_t* records,
                    int32_t n,
                    const std::u16string& query,
                    std::vector<SortKey> sort_keys);

    // The newest published result; never null (an empty one before the first search and
    // after Shutdown). Safe from any thread.
    std::shared_ptr<const ResultSnapshot> Snapshot() const;
    // The first rows of the running search's result, once it has them (see SetFirstRows);
    // null before, and once that run (or any later one) has published. Safe from any thread.
    std::shared_ptr<const ResultSnapshot> FirstRows() const;

    // These read the newest snapshot at the moment of the call; a reader that makes several
    // calls over one result holds a Snapshot() and uses the overloads taking it.
    int32_t ResultCount() const;
    // -1 when i is not a valid position.
    int32_t RecordAt(int32_t i) const;
    std::optional<ItemInfo> GetItemInfo(int32_t i) const;
    std::optional<ItemInfo> ItemTexts(int32_t i, bool show_folder_size) const;
    std::optional<ItemInfo> GetItemInfo(const ResultSnapshot& s, int32_t i) const;
    std::optional<ItemInfo> ItemTexts(const ResultSnapshot& s,
                                      int32_t i,
                                      bool show_folder_size) const;

    // Each publishes the newest snapshot sorted (no keys: nothing happens). Waits for a
    // running search run to publish first.
    void SortByKeys(const std::vector<SortKey>& keys);
    void SortSingle(uint32_t key, bool ascending);
    // Whether the newest snapshot is in an order other than NAME ascending.
    bool NeedsSort() const;
    std::vector<SortKey> SortKeys() const { return Snapshot()->sort_keys; }

    // Publishes the newest snapshot re-filtered by the hidden marks (after hide, unhide or
    // delete): without "/hidden" in its query the marked records go, with it the unmarked
    // ones; the order stays. Waits for a running search run to publish first.
    void ApplyHiddenRule();
    // Writes the results as a text list, or as CSV when the path ends with ".csv" (any
    // case); UTF-8 with a byte-order mark. False when the file could not be written.
    bool Export(const std::u16string& path, bool show_folder_size) const;
    bool Export(const ResultSnapshot& s, const std::u16string& path, bool show_folder_size) const;

    std::u16string CurrentFolder() const { return Snapshot()->current_folder; }
    bool IsRunning();
    // Stops a running search: it ends at its next check (within 100 candidates) without
    // publishing, the newest snapshot stays the current result, and the listener hears
    // OnSearchFinished(true). Nothing when no search runs. A later StartSearch runs as usual.
    void Cancel();
    // Waits until no search of this engine runs (its search thread then only waits).
    void WaitIdle();
    // Waits at most `milliseconds` (0: only looks); true once no search runs, so that a
    // message pump can loop on it.
    bool WaitIdleFor(int milliseconds);

    // The settings below may be changed while a search runs; a run reads each once.
    void SetShowAllForEmpty(bool v) { show_all_for_empty_ = v; }
    // Whether the SIZE order uses folder totals (the ShowFolderSize setting).
    void SetShowFolderSize(bool v) { show_folder_size_ = v; }
    // Off: every walk pulls one candidate at a time and every sort compares records
    // directly (the plain reference algorithms); on (the default): the parallel walk and the
    // precomputed-key sorts, which give the same results in the same order.
    void SetFastPath(bool v) { fast_path_ = v; }
    // Whether a query that narrows the previous one searches within its result (on by
    // default; only with the fast path). Off, every search walks the whole database.
    void SetNarrowing(bool v) { narrowing_on_ = v; }
    // When a long walk makes its first rows ready before it ends, and how many (a
    // screenful of the list; the default wants none). Only the fast path's walks, of queries
    // without a sort term, have them: their result is in the walk's order.
    void SetFirstRows(const FirstRowsRule& rule);
    // The first rows were drawn (or passed over): the walk paused for them goes on.
    void FirstRowsDrawn();
    // How named searches are found (the settings file's by default).
    void SetNamedSearchLookup(std::function<std::u16string(const std::u16string&)> f);
    void SetLogicalDrives(std::function<uint32_t()> f);
    // The name filters of the fast path for this engine's database. Without one the engine
    // builds its own on its first fast search; an owner that makes engines often (the web
    // service) builds one with SearchIndex::Build and hands it to each.
    void SetSearchIndex(std::shared_ptr<const SearchIndex> index);
    // The filters the engine has for its database, when it has them and no search runs;
    // never waits.
    std::shared_ptr<const SearchIndex> BuiltIndex();

  private:
    // What one run found, before it is published.
    struct RunOutcome {
        std::vector<int32_t> records;
        std::vector<SortKey> sort_keys;
        std::u16string folder;
        bool listed_children = false;
        bool stopped = false;  // a newer query or Cancel stopped it
        bool failed = false;
        bool narrowed = false;
        bool in_walk_order = false;       // nothing reorders the walk's records afterwards
        std::optional<NarrowingKey> key;  // what a later query may narrow
        uint64_t marks = 0;               // the database's mark generation at the start
    };
    // A complete result that a narrower query may search within.
    struct NarrowingBase {
        std::shared_ptr<const ResultSnapshot> result;
        NarrowingKey key;
        uint64_t marks = 0;
    };

    void ThreadProcedure();
    // The search thread: waits for a wake, runs ThreadProcedure, waits again until quit_.
    void WorkerLoop();
    // Makes the search thread when there is none; false when no thread can be had. Called
    // with lock_ held.
    bool EnsureWorker();
    void RunQuery(const std::u16string& text, bool children, RunOutcome& out);
    void RunQuerySafely(const std::u16string& text, bool children, RunOutcome& out);
    void ListChildren(int32_t folder, const std::u16string& text, RunOutcome& out);
    void FragmentSearch(const ParsedQuery& q,
                        const std::u16string& text,
                        const ResultSnapshot* within,
                        RunOutcome& out);
    // The records of a result that the run may search instead of the whole database, or
    // null. Called with run_ held.
    const ResultSnapshot* NarrowingBaseFor(const RunOutcome& out) const;
    // Whether a result of this many records is worth keeping to search within.
    bool WorthSearchingWithin(size_t records) const;
    // `within`: search only these records (a complete result that holds every candidate).
    void Walk(IKavoFindResult& walker,
              const CandidateFilter& filter,
              const std::u16string& text,
              const ResultSnapshot* within,
              RunOutcome& out);
    bool CheckNewQuery(const std::u16string& text);
    // While the first rows wait to be drawn: waits until they are, a query other than
    // `text` or Cancel comes, or the rule's wait is over. On the walk's thread that made them.
    void PauseForDrawing(const std::u16string& text);
    // Makes `s` the newest snapshot, giving it the next generation. Called with run_ held.
    void Publish(std::shared_ptr<ResultSnapshot> s);
    std::shared_ptr<ResultSnapshot> EmptySnapshot() const;

    const LoadedDatabase* db_;
    IFileListSourceChangeListener* listener_;
    MatchContext ctx_;  // changed only under run_

    std::atomic<bool> show_all_for_empty_{true};
    std::atomic<bool> show_folder_size_{false};
    std::atomic<bool> fast_path_{true};
    std::atomic<bool> narrowing_on_{true};
    FirstRowsRule first_rows_rule_;  // guarded by lock_
    // Some of the walk's threads (draw_pauses_ of them, taken by their next stop checks) pause
    // until the first rows are drawn, at most until draw_deadline_.
    std::atomic<int> draw_pauses_{0};
    bool awaiting_draw_ = false;                           // guarded by lock_
    std::chrono::steady_clock::time_point draw_deadline_;  // guarded by lock_
    std::condition_variable drawn_cv_;                     // with lock_
    bool initialized_ = false;

    // "The run": held by a search run from its start to its publication, and by the calls
    // that make a new snapshot from the newest one. Taken before lock_, never inside it.
    std::mutex run_;
    std::shared_ptr<const SearchIndex> index_;  // guarded by run_
    CollectWorkspace workspace_;                // guarded by run_
    std::optional<NarrowingBase> narrowing_;    // guarded by run_

    std::mutex lock_;
    bool running_ = false;             // guarded by lock_
    std::u16string pending_query_;     // guarded by lock_
    bool list_children_ = false;       // guarded by lock_
    std::atomic<bool> cancel_{false};  // written under lock_
    ManualResetEvent new_query_;
    ManualResetEvent idle_;
    std::atomic<int> live_threads_{0};  // searches running (0 or 1)
    std::condition_variable wake_cv_;   // with lock_
    bool wake_ = false;                 // guarded by lock_: a search waits for the thread
    bool quit_ = false;                 // guarded by lock_: the engine ends
    std::thread worker_;                // made and joined under lock_ / by the destructor

    mutable std::mutex snapshot_lock_;
    std::shared_ptr<const ResultSnapshot> snapshot_;    // guarded by snapshot_lock_
    std::shared_ptr<const ResultSnapshot> first_rows_;  // guarded by snapshot_lock_
    uint64_t generation_ = 0;                           // guarded by snapshot_lock_
};

// The one-key and multi-key orders over a list of records, exposed so that the reference
// (direct comparisons) and the fast (precomputed keys) forms can be checked against each
// other. Equal records are ordered by record index (ascending order; reversed with it).
void SortRecords(const LoadedDatabase& db,
                 const DigestInformation* digest,
                 std::vector<int32_t>& records,
                 const std::vector<SortKey>& keys,
                 bool show_folder_size,
                 bool fast);

// Date text of a PackedTime in local time: "2015-02-28 17:11".
std::u16string DateText(uint32_t stamp);

}  // namespace kavo
