#include "base/free_elsewhere.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kavo {
namespace {

// Records which owner was freed, in which order and on which thread.
struct FreeLog {
    std::mutex lock;
    std::vector<std::string> order;
    std::vector<std::thread::id> threads;
    std::atomic<int> count{0};

    std::shared_ptr<int> Owner(const std::string& name) {
        return std::shared_ptr<int>(new int(0), [this, name](int* p) {
            delete p;
            {
                std::lock_guard<std::mutex> l(lock);
                order.push_back(name);
                threads.push_back(std::this_thread::get_id());
            }
            ++count;  // last: a waiter may let the log go then
        });
    }
    bool WaitFor(int n) {
        for (int i = 0; i < 5000 && count.load() < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return count.load() >= n;
    }
};

TEST(DisposerTest, FreesOnItsOwnThreadInTheOrderGiven) {
    FreeLog log;
    Disposer disposer;
    std::shared_ptr<int> a = log.Owner("a");
    std::unique_ptr<int> none;
    disposer.Give(std::move(a), std::move(none), log.Owner("b"));
    disposer.Give(log.Owner("c"));
    EXPECT_EQ(a, nullptr);  // taken
    ASSERT_TRUE(log.WaitFor(3));
    std::lock_guard<std::mutex> l(log.lock);
    EXPECT_EQ(log.order, (std::vector<std::string>{"a", "b", "c"}));
    for (const std::thread::id& t : log.threads) {
        EXPECT_NE(t, std::this_thread::get_id());
    }
}

TEST(DisposerTest, OwnersGivenJustBeforeTheEndAreStillFreed) {
    FreeLog log;
    {
        // The disposer ends while its owners wait: they go as its thread ends.
        Disposer disposer(std::chrono::milliseconds(50));
        disposer.Give(std::shared_ptr<int>(), std::unique_ptr<int>());  // nothing: no work
        for (int i = 0; i < 100; ++i) {
            disposer.Give(log.Owner(std::to_string(i)));
        }
    }
    EXPECT_TRUE(log.WaitFor(100));
}

}  // namespace
}  // namespace kavo
