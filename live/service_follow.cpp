/*
 * Follows a drive's journal across a message channel, for both of its ends. On the service's side,
 * ServeFollow opens the volume, sends a following reply and then calls a JournalFollower's
 * ReadOnce each poll. It sends batches and losses as encoded replies through a ChannelSink until a
 * loss, a failed send or any message from the client ends it. On the client's side,
 * ServiceJournalSource connects on its own thread, sends the request and turns the replies back
 * into pushes and losses on its sink. Its Stop interrupts the channel under the lock, so a receive
 * that waits without limit ends.
 */
#include "live/service_follow.h"

#include <utility>
#include <vector>

namespace kavo::live {

namespace {

// Where the follower on the service's side hands what it reads: onto the channel.
class ChannelSink final : public ILiveSink {
  public:
    explicit ChannelSink(IMessageChannel& client) : client_(client) {}
    // One batch may be encoded as several messages. The first send that fails skips the rest,
    // because the channel is then broken.
    void Push(std::vector<ChangeRecord> batch) override {
        for (const std::string& m : EncodeChangeReplies(batch)) {
            if (!Send(m)) {
                return;
            }
        }
    }
    void Lost(char16_t, SourceLoss why, const std::u16string& detail) override {
        Send(EncodeLossReply(why, detail));
    }
    bool Broken() const { return broken_; }

  private:
    // Once broken_ is set, the short-circuit keeps any later message from being sent, and
    // ServeFollow sees Broken and ends its loop.
    bool Send(const std::string& m) {
        broken_ = broken_ || !client_.Send(m);
        return !broken_;
    }
    IMessageChannel& client_;
    bool broken_ = false;
};

}  // namespace

void ServeFollow(const FollowRequest& request,
                 IMessageChannel& client,
                 const JournalFollower::Opener& open,
                 FollowServeOptions options) {
    // The follower keeps a reference to these rules. They are declared before it, so they outlive
    // it until the function returns.
    const scan::IgnoreRules rules(request.ignore);
    NtfsVolumeTarget target;
    target.drive_letter = request.drive;
    // The follower is never started and only its ReadOnce is called, so it needs no opener, and
    // its destructor's Stop finds no thread to join.
    JournalFollower follower(nullptr, target, request.start, rules);
    std::u16string error;
    std::unique_ptr<platform::IRawVolume> volume = open(&error);
    // An unopenable volume gets a not-started loss, which the client's source passes on so that
    // the feed moves the drive to watching.
    if (!volume) {
        client.Send(EncodeLossReply(SourceLoss::kNotStarted, error));
        return;
    }
    if (!client.Send(EncodeFollowingReply())) {
        return;
    }
    ChannelSink sink(client);
    for (;;) {
        // When ReadOnce fails, the sink has already sent the loss. When the channel is broken,
        // nothing more can be sent.
        if (!follower.ReadOnce(*volume, sink) || sink.Broken()) {
            return;
        }
        // The wait between two reads: the client sends nothing while it follows, so
        // anything that arrives, or a closed channel, ends the follow.
        std::string message;
        if (client.Receive(&message, options.poll) != IMessageChannel::Got::kQuiet) {
            return;
        }
    }
}

ServiceJournalSource::ServiceJournalSource(char16_t drive,
                                           JournalState start,
                                           scan::IgnoreOptions ignore,
                                           Connector connect)
    : drive_(drive), start_(start), ignore_(std::move(ignore)), connect_(std::move(connect)) {}

ServiceJournalSource::~ServiceJournalSource() {
    Stop();
}

void ServiceJournalSource::Start(ILiveSink& sink) {
    thread_ = std::thread([this, &sink] { Run(sink); });
}

void ServiceJournalSource::Stop() {
    {
        std::lock_guard<std::mutex> l(lock_);
        stop_ = true;
        // Interrupt ends the Receive in Follow, which has no time limit. With channel_ still null,
        // the thread has not connected yet, and it checks stop_ right after connecting.
        if (channel_ != nullptr) {
            channel_->Interrupt();
        }
    }
    if (thread_.joinable()) {
        thread_.join();
    }
}

void ServiceJournalSource::Run(ILiveSink& sink) {
    std::u16string error;
    // A missing connector is treated like a service that cannot be reached.
    std::unique_ptr<IMessageChannel> channel = connect_ ? connect_(&error) : nullptr;
    if (!channel) {
        sink.Lost(drive_, SourceLoss::kNotStarted,
                  error.empty() ? u"the build service cannot be reached" : error);
        return;
    }
    {
        std::lock_guard<std::mutex> l(lock_);
        // A Stop that came during the connect is seen here, and the thread ends without sending
        // anything. Once channel_ is set, Stop can interrupt it.
        if (stop_) {
            return;
        }
        channel_ = channel.get();
    }
    Follow(*channel, sink);
    std::lock_guard<std::mutex> l(lock_);
    // The lock guard is released before the channel is destroyed, so a Stop that takes the lock
    // afterwards finds channel_ null and does not touch a freed channel.
    channel_ = nullptr;
}

void ServiceJournalSource::Follow(IMessageChannel& channel, ILiveSink& sink) {
    FollowRequest request;
    request.drive = drive_;
    request.start = start_;
    request.ignore = ignore_;
    const std::optional<std::string> bytes = EncodeFollowRequest(request);
    if (!bytes) {
        sink.Lost(drive_, SourceLoss::kNotStarted,
                  u"the excluded names are too long to send to the build service");
        return;
    }
    if (!channel.Send(*bytes)) {
        sink.Lost(drive_, SourceLoss::kNotStarted, u"the build service did not take the request");
        return;
    }
    // This flag tells a break after the service accepted the request (service gone) from a break
    // before it (not started, which lets the feed move on to watching).
    bool following = false;
    for (;;) {
        std::string message;
        const IMessageChannel::Got got = channel.Receive(&message, IMessageChannel::kNoLimit);
        // A quiet result only ends one wait; receiving goes on.
        if (got == IMessageChannel::Got::kQuiet) {
            continue;
        }
        if (got == IMessageChannel::Got::kClosed) {
            // A close caused by Stop's Interrupt is no loss, so nothing is reported while
            // stopping.
            bool stopping = false;
            {
                std::lock_guard<std::mutex> l(lock_);
                stopping = stop_;
            }
            if (!stopping) {
                sink.Lost(drive_, following ? SourceLoss::kServiceGone : SourceLoss::kNotStarted,
                          u"the build service ended the connection");
            }
            return;
        }
        FollowReply reply = ParseFollowReply(message);
        switch (reply.kind) {
            case FollowReplyKind::kFollowing:
                following = true;
                break;
            case FollowReplyKind::kChanges:
                // Each change reply becomes its own push, in the order the replies arrive.
                sink.Push(std::move(reply.changes));
                break;
            case FollowReplyKind::kLost:
                sink.Lost(drive_, reply.loss, reply.text);
                return;
            // A refusal ends the follow as not started, so the feed falls back to watching the
            // drive.
            case FollowReplyKind::kRefused:
                sink.Lost(drive_, SourceLoss::kNotStarted, reply.text);
                return;
            case FollowReplyKind::kMalformed:
                sink.Lost(drive_, following ? SourceLoss::kServiceGone : SourceLoss::kNotStarted,
                          u"the build service sent a reply that cannot be read");
                return;
        }
    }
}

}  // namespace kavo::live
