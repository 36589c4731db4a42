/*
 * Wraps a Windows message pipe as an IMessageChannel and connects a client to the build service's
 * pipe. PipeChannel sends and receives whole messages through the win pipe helpers, handing each
 * call its cancel event, and checks that event before every read so an interrupt ends all later
 * calls. OwnedPipeChannel owns the pipe handle and forwards to a PipeChannel made without an
 * outside event, so Interrupt always reaches it. ServicePipeConnector opens a fresh client end for
 * each call and wraps it in an OwnedPipeChannel.
 */
#include <windows.h>

#include "live/pipe_channel_win.h"
#include "live/service_follow.h"
#include "platform/named_pipe_win.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"

namespace kavo::live {

namespace {

// The build service's pipe (service/service_logic.h names it for the service's side).
constexpr wchar_t kServicePipe[] = L"\\\\.\\pipe\\Kavo_Service_3.5.1";

class PipeChannel final : public IMessageChannel {
  public:
    // Without an outside event the channel makes its own, which Interrupt signals.
    PipeChannel(HANDLE pipe, HANDLE cancel) : pipe_(pipe), cancel_(cancel) {
        // A manual-reset event, not yet signalled; if it cannot be made, cancel_ stays null and
        // every Send fails and every Receive returns kClosed.
        if (cancel_ == nullptr) {
            own_.Reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
            cancel_ = own_.Get();
        }
    }

    bool Send(std::string_view message) override {
        return cancel_ != nullptr && win::WritePipeMessage(pipe_, cancel_, message.data(),
                                                           message.size()) == win::PipeIo::kOk;
    }

    Got Receive(std::string* message, std::chrono::milliseconds wait) override {
        // A zero wait only polls the event: while it is signalled, the call returns kClosed
        // without touching the pipe.
        if (cancel_ == nullptr || ::WaitForSingleObject(cancel_, 0) == WAIT_OBJECT_0) {
            return Got::kClosed;
        }
        // A negative wait (kNoLimit is -1) becomes INFINITE; the default 200 ms poll passes as
        // 200.
        const DWORD ms = wait.count() < 0 ? INFINITE : static_cast<DWORD>(wait.count());
        switch (win::ReadPipeMessage(pipe_, cancel_, *message, kMaxFollowReplyBytes, ms)) {
            case win::PipeIo::kOk:
                return Got::kMessage;
            case win::PipeIo::kTimedOut:
                return Got::kQuiet;
            // Any other result of the read ends as kClosed.
            default:
                return Got::kClosed;
        }
    }

    // Only a channel without an outside event is interrupted (the outside event's owner
    // ends the waits then).
    void Interrupt() override {
        if (own_) {
            ::SetEvent(own_.Get());
        }
    }

  private:
    // Never closed here; whoever made the channel keeps it open for the channel's life.
    HANDLE pipe_;
    // The outside event, or own_'s; null when neither exists.
    HANDLE cancel_;
    // Empty when an outside event was given, which is also what Interrupt tests.
    win::KernelHandle own_;
};

// pipe_ is declared before channel_, so it is initialised first and channel_ gets a valid handle,
// and it is closed only after channel_ is gone.
class OwnedPipeChannel final : public IMessageChannel {
  public:
    explicit OwnedPipeChannel(win::FileHandle pipe)
        : pipe_(std::move(pipe)), channel_(pipe_.Get(), nullptr) {}
    bool Send(std::string_view message) override { return channel_.Send(message); }
    Got Receive(std::string* message, std::chrono::milliseconds wait) override {
        return channel_.Receive(message, wait);
    }
    void Interrupt() override { channel_.Interrupt(); }

  private:
    win::FileHandle pipe_;
    PipeChannel channel_;
};

}  // namespace

// The caller keeps the pipe; a null cancel makes the channel create its own event.
std::unique_ptr<IMessageChannel> MakePipeChannel(HANDLE pipe, HANDLE cancel) {
    return std::make_unique<PipeChannel>(pipe, cancel);
}

ServiceJournalSource::Connector ServicePipeConnector() {
    return [](std::u16string* error) -> std::unique_ptr<IMessageChannel> {
        bool busy = false;
        // On failure the busy flag chooses a fixed reason; any other failure reports the system's
        // last error text.
        win::FileHandle pipe = win::OpenClientPipe(kServicePipe, 3000, &busy);
        if (!pipe) {
            *error = busy ? u"the build service is busy" : platform::LastErrorText();
            return nullptr;
        }
        return std::make_unique<OwnedPipeChannel>(std::move(pipe));
    };
}

}  // namespace kavo::live
