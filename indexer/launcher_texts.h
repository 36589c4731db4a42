// The user-visible texts of the build launcher, the build command's hand-over and
// build_server, by key with their English defaults, looked up through the current language.
// The main window runs the launcher, so what it says there is translated; the `build` child
// and build_server choose no language, so their own texts are English.
#pragma once

#include <string>

#include "lang/ui_text.h"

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
    TextEntry text;  // the English text is a Format() pattern
    // False for a text that only a process without a language shows (the `build` child,
    // build_server): no language file needs it.
    bool translated = true;
};

// Every text at the place of its id.
inline constexpr LauncherTextEntry kLauncherTexts[] = {
    {LauncherText::kCreateFailed, {u"MSG.BUILD_CREATE_FAILED", u"Failed to create build process"}},
    {LauncherText::kExitCode,
     {u"MSG.BUILD_EXIT_CODE",
      u"The build process ended with exit code %s; the build did not finish."}},
    {LauncherText::kDriveTypeRefused,
     {u"MSG.BUILD_DRIVE_TYPE",
      u"Drive %c: is not a fixed, removable, network or CD-ROM drive; it is not built."}},
    {LauncherText::kCommandLineTooLong,
     {u"MSG.BUILD_COMMAND_TOO_LONG",
      u"The build's command line would be too long (database folder %s); the build was not "
      u"started."}},
    {LauncherText::kAgentTooLong,
     {u"MSG.BUILD_AGENT_TOO_LONG",
      u"The build's command line does not fit in a request to the elevation agent; the agent "
      u"was not asked."}},
    {LauncherText::kAgentNoBuild,
     {u"MSG.BUILD_AGENT_NO_BUILD", u"The elevation agent answered without running the build."}},
    {LauncherText::kAgentBroken,
     {u"MSG.BUILD_AGENT_BROKEN",
      u"The elevation agent ended the connection before the build had finished."}},
    {LauncherText::kAgentSilent,
     {u"MSG.BUILD_AGENT_SILENT",
      u"The elevation agent did not answer; the build was not handed to it."}},
    {LauncherText::kAgentStoppedAnswering,
     {u"MSG.BUILD_AGENT_STOPPED_ANSWERING",
      u"The elevation agent stopped answering before the build had finished; its outcome is "
      u"not known."}},
    // The console `build` says it; the main window says the same under the same key.
    {LauncherText::kOutcomeUnknown,
     {u"MSG.BUILD_OUTCOME_UNKNOWN",
      u"The build ended without telling whether it succeeded, and the database did not "
      u"change."},
     /*translated=*/false},
    {LauncherText::kServiceNotGenuine,
     {u"MSG.BUILD_SERVICE_NOT_GENUINE",
      u"The build service's pipe is served by another program; it was not used."}},
    {LauncherText::kServiceRefused,
     {u"MSG.BUILD_SERVICE_REFUSED", u"The build service refused the build: %s."}},
    {LauncherText::kServiceBroken,
     {u"MSG.BUILD_SERVICE_BROKEN",
      u"The build service ended the connection without the build's result."}},
    {LauncherText::kServiceBadReply,
     {u"MSG.BUILD_SERVICE_BAD_REPLY",
      u"The build service sent a reply that is not understood; the connection was ended."}},
    {LauncherText::kServerNotGenuine,
     {u"MSG.BUILD_SERVER_NOT_GENUINE",
      u"The build server's pipe is served by another process; it was not used."}},
    {LauncherText::kServerNoConnection,
     {u"MSG.BUILD_SERVER_NO_CONNECTION",
      u"The elevated build could not be reached; nothing was built."}},
    {LauncherText::kNoRoute,
     {u"MSG.BUILD_NO_ROUTE",
      u"The build needs administrator rights: no elevation agent or build service ran it, "
      u"and elevation was refused. Nothing was built."}},
    {LauncherText::kStopped, {u"MSG.BUILD_STOPPED", u"The build was stopped."}},
    {LauncherText::kCannotDelegateAgain,
     {u"MSG.BUILD_NO_SECOND_HANDOVER",
      u"This build was handed over by another and runs without administrator rights; it does "
      u"not hand itself over again. Nothing was built."},
     /*translated=*/false},
    {LauncherText::kServerPipeFailed,
     {u"MSG.BUILD_SERVER_PIPE", u"CreateNamedPipe failed, GLE=%s.\n"},
     /*translated=*/false},
    {LauncherText::kServerClientTimeout,
     {u"MSG.BUILD_SERVER_TIMEOUT", u"Client connect timeout..\n"},
     /*translated=*/false},
};

// The text of `id` in the current language (English without one).
std::u16string Text(LauncherText id);
const char16_t* TextKey(LauncherText id);

}  // namespace kavo
