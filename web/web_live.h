// `kavo web` follows the disk live (the LiveUpdates setting): each database its search
// service loads from the files gets a live feed, and the databases the feed hands over are
// served from the next request on.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "live/live_feed.h"
#include "web/web_search.h"

namespace kavo::web {

class WebLiveUpdates {
  public:
    // `service` must outlive this object. Lost drives are reported with `report` (any thread).
    WebLiveUpdates(WebSearchService& service,
                   std::u16string settings_path,
                   std::function<void(const std::u16string&)> report);
    ~WebLiveUpdates();
    WebLiveUpdates(const WebLiveUpdates&) = delete;
    WebLiveUpdates& operator=(const WebLiveUpdates&) = delete;

  private:
    void Run();

    WebSearchService& service_;
    const std::u16string settings_path_;
    const std::function<void(const std::u16string&)> report_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::shared_ptr<LoadedDatabase> next_;  // guarded by lock_
    bool stop_ = false;                     // guarded by lock_
    std::thread thread_;
};

}  // namespace kavo::web
