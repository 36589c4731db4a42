// Following a drive's change journal through the build service, for a process that may not
// open the volume itself (a window run by a standard user): the service, which may, runs a
// journal follower for the client and streams what it reads over the service's pipe
// (live/follow_wire.h); the client turns the stream back into a source of the live index.
//
// Both ends talk through IMessageChannel: the service's pipe on Windows, a pair of queues in
// the tests, so the same two ends run over the recorded journals of the tests.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "live/follow_wire.h"
#include "live/journal_follower.h"
#include "live/live_index.h"

namespace kavo::live {

// One end of a message connection.
class IMessageChannel {
  public:
    enum class Got { kMessage, kQuiet, kClosed };
    static constexpr std::chrono::milliseconds kNoLimit{-1};

    virtual ~IMessageChannel() = default;
    // One whole message; false when the other end is gone.
    virtual bool Send(std::string_view message) = 0;
    // The next message, waiting at most `wait` (kNoLimit: until one comes). kQuiet: none
    // came in that time; kClosed: the other end went, a message was too long, or Interrupt
    // was called.
    virtual Got Receive(std::string* message, std::chrono::milliseconds wait) = 0;
    // Ends a Receive that waits, and every later one, with kClosed; any thread.
    virtual void Interrupt() = 0;
};

struct FollowServeOptions {
    std::chrono::milliseconds poll{200};
};

// The service's end of one follow request, on the connection's thread: opens the volume
// through `open` (as the service), answers 'A', then reads the journal every poll and sends
// what it finds until the journal cannot be followed (the loss is sent), a send fails (the
// client went), or anything arrives from the client or the channel closes (the client ended
// the follow, or the service stops).
void ServeFollow(const FollowRequest& request,
                 IMessageChannel& client,
                 const JournalFollower::Opener& open,
                 FollowServeOptions options = {});

// The client's end: a source of the live index that connects, sends the follow request and
// pushes the batches that arrive, on a thread of its own. A service that cannot be reached,
// refuses the request or cannot open the volume: kNotStarted (the drive is watched instead).
// A connection that breaks after the service began to follow, or a reply that cannot be
// read: kServiceGone (the drive is built again). A loss the service reports is passed on.
class ServiceJournalSource final : public ILiveSource {
  public:
    // Null with `*error` set when the service cannot be reached.
    using Connector = std::function<std::unique_ptr<IMessageChannel>(std::u16string* error)>;

    ServiceJournalSource(char16_t drive,
                         JournalState start,
                         scan::IgnoreOptions ignore,
                         Connector connect);
    ~ServiceJournalSource() override;

    char16_t Drive() const override { return drive_; }
    void Start(ILiveSink& sink) override;
    void Stop() override;

  private:
    void Run(ILiveSink& sink);
    void Follow(IMessageChannel& channel, ILiveSink& sink);

    const char16_t drive_;
    const JournalState start_;
    const scan::IgnoreOptions ignore_;
    Connector connect_;
    std::mutex lock_;
    bool stop_ = false;                   // guarded by lock_
    IMessageChannel* channel_ = nullptr;  // guarded by lock_: the open connection
    std::thread thread_;
};

// The service's pipe as a Connector (Windows; elsewhere it reaches nothing).
ServiceJournalSource::Connector ServicePipeConnector();

}  // namespace kavo::live
