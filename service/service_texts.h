// The texts of Kavo_Srv, by key with their English defaults, looked up through the current
// language. Kavo_Srv chooses no language (it runs as a service or a console menu), so they
// are English; its refusals reach the main window inside a translated sentence. Console
// texts are Format() patterns.
#pragma once

#include <string>

#include "lang/ui_text.h"

namespace kavo::service {

enum class Txt {
    // Printed when /sc is followed by a word other than install or uninstall.
    kUnsupported,
    // Printed on its own when the program runs neither as the service nor for a console action. A
    // non-administrator started from explorer sees it before the key prompt.
    kBanner,
    kPressKey,
    // The ...Failed console texts each take one number, the GetLastError value, for their %d.
    kOpenScmFailed,
    kNotInstalled,
    kInstallQuestion,
    // The menu counts a stop-pending service as not running, so it prints kNotRunning for that
    // state.
    kRunning,
    kNotRunning,
    // Menu item texts: the first item is Stop or Start depending on the state, and the second is
    // always Remove.
    kStopItem,
    kStartItem,
    kRemoveItem,
    kPleaseSelect,
    // kBadInput and kInputHint are printed together each time a rejected answer brings the menu
    // back.
    kBadInput,
    kInputHint,
    kInstalled,
    kCreateServiceFailed,
    kCannotInstall,
    kQueryFailed,
    kStarting,
    kAlreadyRunning,
    kStopWaitTimeout,
    kStartFailed,
    kStartPending,
    kStarted,
    kNotStarted,
    // Printed one per line, with the matching status fields, when a start ends in any state other
    // than running.
    kState,
    kExitCode,
    kCheckPoint,
    kWaitHint,
    kAlreadyStopped,
    kStopPending,
    kStoppedDot,
    kStopTimedOut,
    kControlFailed,
    kWaitTimedOut,
    kStopped,
    kRemoved,
    kRemoveFailed,
    // These go to the debugger output when SetServiceStatus fails. The first is used from
    // ServiceMain and its stop-progress callback, the second from the control handler.
    kSetStatusMainFailed,
    kSetStatusHandlerFailed,
    // Debugger-output patterns of the pipe server: the refusal reason, the pipe-creation error
    // with its back-off delay in ms, and the command line of a started build.
    kLogRefused,
    kLogPipeFailed,
    kLogStarted,
    // Refusal reasons sent back to a client inside a refusal reply. Those with %s name the folder,
    // file or program concerned; kRefuseLinked takes the requested folder, then the path it
    // resolves to.
    kRefuseTooLong,
    kRefuseIdentify,
    kRefuseFolderOpen,
    kRefuseNotFolder,
    kRefuseReparse,
    kRefuseLinked,
    kRefuseNoWrite,
    kRefuseFileLinked,
    kRefuseCommandLine,
    // Takes the error code of whichever of CreatePipe or CreateProcessW failed.
    kRefuseStart,
    // Sent when all build slots are taken; the connection then closes.
    kRefuseBusy,
    kRefuseInstall,
};

// Pairs an id with its key and default text, so each entry records which id it claims and the
// table order can be checked at compile time.
struct ServiceTextEntry {
    Txt id;
    TextEntry text;
};

// Every text at the place of its id.
inline constexpr ServiceTextEntry kServiceTexts[] = {
    {Txt::kUnsupported, {u"SRV.UNSUPPORTED", u"Unsupported argument"}},
    {Txt::kBanner, {u"SRV.BANNER", u"Kavo service v1.0.0\n"}},
    {Txt::kPressKey, {u"SRV.PRESS_KEY", u"Press any key to close."}},
    {Txt::kOpenScmFailed, {u"SRV.OPEN_SCM_FAILED", u"OpenSCManager failed (%d)\n"}},
    {Txt::kNotInstalled, {u"SRV.NOT_INSTALLED", u"Service not installed\n\n"}},
    {Txt::kInstallQuestion, {u"SRV.INSTALL_QUESTION", u"install service?"}},
    {Txt::kRunning, {u"SRV.RUNNING", u"Service running.\n\n"}},
    {Txt::kNotRunning, {u"SRV.NOT_RUNNING", u"Service not running.\n\n"}},
    {Txt::kStopItem, {u"SRV.ITEM_STOP", u"Stop service"}},
    {Txt::kStartItem, {u"SRV.ITEM_START", u"Start service"}},
    {Txt::kRemoveItem, {u"SRV.ITEM_REMOVE", u"Remove service"}},
    {Txt::kPleaseSelect, {u"SRV.PLEASE_SELECT", u"Please select: "}},
    {Txt::kBadInput, {u"SRV.BAD_INPUT", u"\nbad input\n\n"}},
    {Txt::kInputHint, {u"SRV.INPUT_HINT", u"please input item number and press enter.\n"}},
    {Txt::kInstalled, {u"SRV.INSTALLED", u"Service installed successfully\n"}},
    {Txt::kCreateServiceFailed, {u"SRV.CREATE_FAILED", u"CreateService failed (%d)\n"}},
    {Txt::kCannotInstall, {u"SRV.CANNOT_INSTALL", u"Cannot install service (%d)\n"}},
    {Txt::kQueryFailed, {u"SRV.QUERY_FAILED", u"QueryServiceStatusEx failed (%d)\n"}},
    {Txt::kStarting, {u"SRV.STARTING", u"Starting service..\n"}},
    {Txt::kAlreadyRunning,
     {u"SRV.ALREADY_RUNNING", u"Cannot start the service because it is already running\n"}},
    {Txt::kStopWaitTimeout, {u"SRV.STOP_WAIT_TIMEOUT", u"Timeout waiting for service to stop\n"}},
    {Txt::kStartFailed, {u"SRV.START_FAILED", u"StartService failed (%d)\n"}},
    {Txt::kStartPending, {u"SRV.START_PENDING", u"Service start pending...\n"}},
    {Txt::kStarted, {u"SRV.STARTED", u"Service started successfully.\n"}},
    {Txt::kNotStarted, {u"SRV.NOT_STARTED", u"Service not started. \n"}},
    {Txt::kState, {u"SRV.STATE", u"  Current State: %d\n"}},
    {Txt::kExitCode, {u"SRV.EXIT_CODE", u"  Exit Code: %d\n"}},
    {Txt::kCheckPoint, {u"SRV.CHECK_POINT", u"  Check Point: %d\n"}},
    {Txt::kWaitHint, {u"SRV.WAIT_HINT", u"  Wait Hint: %d\n"}},
    {Txt::kAlreadyStopped, {u"SRV.ALREADY_STOPPED", u"Service is already stopped.\n"}},
    {Txt::kStopPending, {u"SRV.STOP_PENDING", u"Service stop pending...\n"}},
    {Txt::kStoppedDot, {u"SRV.STOPPED_DOT", u"Service stopped successfully.\n"}},
    {Txt::kStopTimedOut, {u"SRV.STOP_TIMED_OUT", u"Service stop timed out.\n"}},
    {Txt::kControlFailed, {u"SRV.CONTROL_FAILED", u"ControlService failed (%d)\n"}},
    {Txt::kWaitTimedOut, {u"SRV.WAIT_TIMED_OUT", u"Wait timed out\n"}},
    {Txt::kStopped, {u"SRV.STOPPED", u"Service stopped successfully\n"}},
    {Txt::kRemoved, {u"SRV.REMOVED", u"Service removed successfully\n"}},
    {Txt::kRemoveFailed, {u"SRV.REMOVE_FAILED", u"RemoveService failed (%d)\n"}},
    {Txt::kSetStatusMainFailed,
     {u"SRV.LOG_STATUS_MAIN", u"My Sample Service: ServiceMain: SetServiceStatus returned error"}},
    {Txt::kSetStatusHandlerFailed,
     {u"SRV.LOG_STATUS_HANDLER",
      u"My Sample Service: ServiceCtrlHandler: SetServiceStatus returned error"}},
    {Txt::kLogRefused, {u"SRV.LOG_REFUSED", u"Kavo_Service: request refused: %s\n"}},
    {Txt::kLogPipeFailed,
     {u"SRV.LOG_PIPE_FAILED",
      u"Kavo_Service: CreateNamedPipe failed, GLE=%d; trying again in %d ms\n"}},
    {Txt::kLogStarted, {u"SRV.LOG_STARTED", u"Kavo_Service: build started: %s\n"}},
    {Txt::kRefuseTooLong, {u"SRV.REFUSE_TOO_LONG", u"the request is longer than 1,024 bytes"}},
    {Txt::kRefuseIdentify, {u"SRV.REFUSE_IDENTIFY", u"the client could not be identified"}},
    {Txt::kRefuseFolderOpen,
     {u"SRV.REFUSE_FOLDER_OPEN", u"the database folder %s does not exist or cannot be opened"}},
    {Txt::kRefuseNotFolder, {u"SRV.REFUSE_NOT_FOLDER", u"%s is not a folder"}},
    {Txt::kRefuseReparse,
     {u"SRV.REFUSE_REPARSE", u"the database folder %s is a reparse point (a link or junction)"}},
    {Txt::kRefuseLinked,
     {u"SRV.REFUSE_LINKED",
      u"the path of the database folder %s passes through a link or junction (it leads to %s)"}},
    {Txt::kRefuseNoWrite,
     {u"SRV.REFUSE_NO_WRITE", u"the requesting user may not write to the database folder %s"}},
    {Txt::kRefuseFileLinked,
     {u"SRV.REFUSE_FILE_LINKED",
      u"the database file %s is a link, has other names, or may not be written by the "
      u"requesting user"}},
    {Txt::kRefuseCommandLine,
     {u"SRV.REFUSE_COMMAND_LINE", u"the build's command line cannot be written"}},
    {Txt::kRefuseStart, {u"SRV.REFUSE_START", u"the build could not be started (error %d)"}},
    {Txt::kRefuseBusy,
     {u"SRV.REFUSE_BUSY", u"the service runs as many builds as it may at once; try again later"}},
    {Txt::kRefuseInstall,
     {u"SRV.REFUSE_INSTALL",
      u"the build program %s, or its folder, may be changed by the requesting user; install "
      u"the service in a folder only administrators can write"}},
};

// The text of `id` in the current language (English without one).
std::u16string T(Txt id);
// Returns the key of the text, not its translation. The pointer refers into the constant table and
// stays valid for the life of the program.
const char16_t* Key(Txt id);

}  // namespace kavo::service
