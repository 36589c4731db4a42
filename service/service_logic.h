// The portable rules of the build service Kavo_Srv: its command line, the command line of
// the builds it starts, the drives whose journal it follows for clients, the console menu's
// answers, the polling rule of start and stop, and the cap on requests served at once.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indexer/build_request.h"

namespace kavo::service {

inline constexpr char16_t kServiceName[] = u"Kavo_Service";
inline constexpr char16_t kDisplayName[] = u"Kavo Build Service";
inline constexpr char16_t kPipeName[] = u"\\\\.\\pipe\\Kavo_Service_3.5.1";
// Builds served at once; further clients wait for a pipe instance.
inline constexpr uint32_t kMaxConcurrentRequests = 4;
// Journals followed for clients at once (one connection each).
inline constexpr uint32_t kMaxFollows = 26;
// Pipe instances at once: a connection each for the builds and the follows.
inline constexpr uint32_t kMaxPipeInstances = kMaxConcurrentRequests + kMaxFollows;

enum class Action {
    kMenu,         // /sc
    kInstall,      // /sc install (or install): install, then start
    kUninstall,    // /sc uninstall (or uninstall): stop, then remove
    kUnsupported,  // /sc with anything else
    kByParent,     // decided by the parent process
};
// The switch words are compared exactly. `args` holds the arguments after the program.
Action ParseArguments(const std::vector<std::u16string>& args);

// What the program does when its action is kByParent, by the parent's file name.
enum class ParentMode { kService, kPipeServerOnConsole, kMenuOrBanner, kBanner };
ParentMode ModeForParent(std::u16string_view parent_name, bool has_arguments);

// The main program beside the service's own file: the service's folder + "kavo.exe".
std::u16string KavoBeside(std::u16string_view service_path);

// The command line of the build for `request`, of the program `kavo`, every argument
// quoted; nullopt when it cannot be written (a program path with a quote, too long).
std::optional<std::u16string> BuildCommandLineFor(std::u16string_view kavo,
                                                  const BuildRequest& request);

// A menu answer: exactly one character and a line feed (a carriage return before it is
// allowed). The choice letter upper-cased, when it is among `choices`; 0 otherwise.
char16_t AcceptChoice(std::string_view line, std::u16string_view choices);
// The item number 1..count, or 0.
int AcceptItem(std::string_view line, int count);

// The pause between status polls: a tenth of the wait hint, within 1 to 10 seconds.
uint32_t PollSleepMs(uint32_t wait_hint_ms);

// The names the build writes in its database folder, checked before a build as the system.
const std::vector<std::u16string>& DatabaseFileNames();

// Why the change journal of a drive may not be followed for a client, or "" when it may: the
// service follows only what it would build from the volume's MFT, a local (fixed or
// removable) volume that reads as NTFS. `file_system` is the volume's file system name.
std::u16string FollowDriveRefusal(char16_t drive, bool local, std::u16string_view file_system);

// A counter of requests in progress, at most `limit`.
class RequestSlots {
  public:
    explicit RequestSlots(uint32_t limit) : limit_(limit) {}
    bool TryTake();
    void Give();
    uint32_t InUse();

  private:
    std::mutex mutex_;
    uint32_t limit_;
    uint32_t used_ = 0;
};

}  // namespace kavo::service
