// The web search service's request handler: the search page at "/", the JSON results at
// "/query.json", the indexed files under "/X:/...", thumbnails at "/thumb.png?file=<path>"
// and a fixed reply for anything else.
//
// Searches (the page and the JSON results) run on worker threads, never on the server's
// poll thread, so that pages, downloads and cheap searches are served while a slow search
// runs: searches with a sort order on one worker, all others on two more. Each connection
// has at most one search at a time (its later requests wait in its buffer), each client
// (address) at most kMaxSearchesPerClient, all together at most kMaxQueuedSearches; past
// that a search is answered 503. A search whose connection closes is dropped from the queue,
// or stopped when it runs.
//
// The database is loaded from the database folder on first use, under Lock(); after
// UnloadDatabase() (the files changed) the next request loads them again. A running search
// keeps the database it began with until it ends.
//
// Files are sent only when their path is a record of the loaded database that is not
// hidden, by the record's own stored name, and never from inside the database folder
// (which holds kavo.ini with the web password) under any spelling; anything else is
// answered 404. Thumbnails follow the same rule, and besides refuse network and device
// paths ("\\server\share", "\\?\...") and cut paths before any lookup. A thumbnail is made
// in memory by the renderer (ThumbnailSize pixels) on a thread of its own, so that a slow
// shell never holds up a search, and sent as image/png; without a renderer, or when it
// makes nothing, the answer is 404.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "database/loaded_database.h"
#include "platform/file.h"
#include "search/search_engine.h"
#include "search/search_index.h"
#include "web/http_server_core.h"
#include "web/thumbnail_renderer.h"

namespace kavo::web {

// At most this many results go out per request.
constexpr int32_t kResultWindow = 50;
// The longest search text read from a request, in UTF-8 bytes.
constexpr size_t kMaxQueryBytes = 16 * 1024;
// Bounds of the search queue (see above).
constexpr int kMaxSearchesPerClient = 32;
constexpr size_t kMaxQueuedSearches = 256;
// The longest file= value of a thumbnail request, in UTF-8 bytes; a longer one is 404.
constexpr size_t kMaxThumbnailPathBytes = 4096;

struct WebItem {
    bool is_folder = false;
    std::u16string name;
    std::u16string folder_path;  // backslashes, no trailing one; empty for a drive root
    std::u16string size_text;    // "1,234 KB" for files when sizes are shown
};

struct WebSearchResult {
    std::u16string query;
    bool show_size = false;
    int32_t found = 0;
    int32_t first = 0;  // index of items[0]
    int32_t last = -1;  // last index delivered (first - 1 when none)
    std::vector<WebItem> items;
    int64_t milliseconds = 0;
};

// The parameters of the search step, read from a request.
struct WebSearchParams {
    std::u16string query;
    int64_t from = 0;
    int64_t to = 0;
    bool show_size = false;
};

// "1,234 KB": bytes / 1024 rounded up, groups of three digits.
std::u16string WebSizeText(int64_t bytes);
// The JSON array of the results ("C:/Windows/", "C:/Windows/notepad.exe|213 KB").
std::string ResultsJson(const WebSearchResult& r);
// The whole search page.
std::string SearchPage(const WebSearchResult& r);

class WebSearchService {
  public:
    // `database_folder` ends with a backslash; `settings_path` is its kavo.ini. With
    // `search_threads` false every search runs inline in the handler (for tests).
    WebSearchService(std::u16string database_folder,
                     std::u16string settings_path,
                     bool search_threads = true);
    ~WebSearchService();  // stops the workers (running searches are stopped)
    WebSearchService(const WebSearchService&) = delete;
    WebSearchService& operator=(const WebSearchService&) = delete;

    // The renderer of "/thumb.png" (none by default: 404). Set it before the first request;
    // with search threads it gets a thread of its own.
    void SetThumbnailRenderer(std::unique_ptr<IThumbnailRenderer> renderer);

    // The request handler of the server core.
    int Handle(HttpRequest& request, HttpEvent event);

    // Held for every request; the database's owner takes it to replace the database.
    std::mutex& Lock() { return lock_; }
    // The database files changed: the next request drops the database it has and loads
    // them again. Returns at once (it takes no lock), from any thread.
    void UnloadDatabase();
    // Serves `db` from the next request on (a database the live index brought up to date),
    // with its name filters when they were made with it;
    // a running search keeps the one it began with. Any thread.
    void ReplaceDatabase(std::shared_ptr<LoadedDatabase> db,
                         std::shared_ptr<const SearchIndex> index = nullptr);
    // Called with each database loaded from the files (on the request's thread, with the
    // service's lock held: it must not call back into the service).
    void SetDatabaseLoadedHook(std::function<void(std::shared_ptr<LoadedDatabase>)> hook);

    // The search step: parameters q, from, to, showSize from the request.
    static WebSearchParams ReadParams(const HttpRequest& request);
    WebSearchResult Search(const HttpRequest& request);

    // Searches and thumbnails queued or running (for tests and the benchmark).
    size_t SearchesInFlight();

  private:
    struct Database;
    struct Job;
    struct Worker;
    // A record that may be sent: its own path (no final backslash; "C:" for a root).
    struct ServedPath {
        std::u16string path;
        bool is_folder = false;
    };
    static constexpr int kLanes = 3;
    static constexpr int kThumbnailLane = 2;

    std::shared_ptr<Database> CurrentDatabase();
    static WebSearchResult RunSearch(SearchEngine& engine,
                                     const LoadedDatabase& db,
                                     const WebSearchParams& params);
    std::unique_ptr<SearchEngine> MakeEngine(const std::shared_ptr<Database>& db);
    // The record that `path` (backslashes) names, when it may be sent: see above.
    std::optional<ServedPath> ServablePath(std::u16string_view path);
    void SendDriveFile(HttpRequest& request);
    bool StartWorker(int lane);
    bool LaneHasWorker(int lane) const;
    int StartSearchRequest(HttpRequest& request, bool page);
    int StartThumbnailRequest(HttpRequest& request);
    std::optional<std::vector<uint8_t>> RenderThumbnail(const std::u16string& path);
    int Enqueue(HttpRequest& request, const std::shared_ptr<Job>& job);
    int PollSearch(HttpRequest& request);
    void DropSearch(uint64_t connection);
    void WorkerLoop(Worker& w);
    void RunJob(Worker& w, Job& job);

    std::u16string database_folder_;
    // The database folder as a file identity, so that no other spelling of its path (short
    // names, a relative --dbdir, a mount folder) reaches its files; taken on first use and
    // asked again while it cannot be had.
    std::optional<platform::FileIdentity> database_folder_id_;  // guarded by folder_id_mutex_
    std::mutex folder_id_mutex_;
    std::u16string settings_path_;
    bool search_threads_ = true;
    std::unique_ptr<IThumbnailRenderer> renderer_;
    std::function<void(std::shared_ptr<LoadedDatabase>)> loaded_hook_;
    std::mutex lock_;
    std::shared_ptr<Database> db_;
    std::atomic<bool> database_changed_{false};
    NopFileListSourceChangeListener nop_;
    // The engine of inline searches (no worker threads), kept with the database it serves.
    std::shared_ptr<Database> inline_db_;
    std::unique_ptr<SearchEngine> inline_engine_;

    // The queue: lane 0 for searches with a sort order, lane 1 for the rest, lane 2 for
    // thumbnails.
    std::mutex jobs_mutex_;
    std::condition_variable jobs_ready_;
    std::deque<std::shared_ptr<Job>> lanes_[kLanes];
    std::map<uint64_t, std::shared_ptr<Job>> jobs_;  // by connection
    std::map<std::string, int> per_client_;
    bool stopping_ = false;
    std::vector<std::unique_ptr<Worker>> workers_;
};

}  // namespace kavo::web
