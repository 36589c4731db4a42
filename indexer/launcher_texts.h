// The user-visible texts of the build launcher and build_server, by key with their English
// defaults, in one table so that they can move into the language packs.
#pragma once

#include <string>

namespace kavo {

enum class LauncherText {
    kCreateFailed,
    kExitCode,
    kDriveTypeRefused,
    kCommandLineTooLong,
    kAgentTooLong,
    kAgentNoBuild,
    kAgentBroken,
    kAgentSilent,
    kAgentStoppedAnswering,
    kOutcomeUnknown,
    kServiceNotGenuine,
    kServiceRefused,
    kServiceBroken,
    kServiceBadReply,
    kServerNotGenuine,
    kServerNoConnection,
    kNoRoute,
    kStopped,
    kCannotDelegateAgain,
    kServerPipeFailed,
    kServerClientTimeout,
};

struct LauncherTextEntry {
    LauncherText id;
    const char16_t* key;
    const char16_t* text;  // a Format() pattern
};

// The English text of `id` (the language lookup replaces it by key once it exists).
const char16_t* Text(LauncherText id);
const char16_t* TextKey(LauncherText id);

}  // namespace kavo
