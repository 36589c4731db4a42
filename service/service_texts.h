// The texts of Kavo_Srv, by key with their English defaults, in one table so that they can
// move into the language packs. Console texts are Format() patterns.
#pragma once

namespace kavo::service {

enum class Txt {
    kUnsupported,
    kBanner,
    kPressKey,
    kOpenScmFailed,
    kNotInstalled,
    kInstallQuestion,
    kRunning,
    kNotRunning,
    kStopItem,
    kStartItem,
    kRemoveItem,
    kPleaseSelect,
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
    kSetStatusMainFailed,
    kSetStatusHandlerFailed,
    kLogRefused,
    kLogPipeFailed,
    kLogStarted,
    kRefuseTooLong,
    kRefuseIdentify,
    kRefuseFolderOpen,
    kRefuseNotFolder,
    kRefuseReparse,
    kRefuseLinked,
    kRefuseNoWrite,
    kRefuseFileLinked,
    kRefuseCommandLine,
    kRefuseStart,
    kRefuseBusy,
    kRefuseInstall,
};

const char16_t* T(Txt id);
const char16_t* Key(Txt id);

}  // namespace kavo::service
