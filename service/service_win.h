// The Win32 side of Kavo_Srv: the service entry points, the service control manager
// operations of the console, and the pipe server that runs builds for its clients.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/raw_volume.h"

namespace kavo::service {

// Opens the volume of a drive whose change journal a client asks to follow; null with
// `*error` set when it cannot.
using FollowVolumeOpener =
    std::function<std::unique_ptr<platform::IRawVolume>(char16_t drive, std::u16string* error)>;

// Runs as the service (StartServiceCtrlDispatcherW); false when that is refused.
bool RunAsService();
// Serves the pipe on this thread until `stop` is signalled (the service, or the console
// mode of a development environment); then ends the running builds and returns when every
// connection has closed, calling `still_stopping` (may be empty) each second meanwhile.
// `open_volume` (empty: the drive's own volume, "\\.\X:") serves the follow requests; the
// tests give volumes whose journal is a recorded one.
void ServePipe(HANDLE stop,
               std::function<void()> still_stopping = {},
               FollowVolumeOpener open_volume = {});

// Console operations, printing the texts of service_texts.h.
void InstallAndStart();
void StopAndRemove();
void InteractiveMenu();

// Why the client on `pipe` may not have the build program `kavo` run in `folder` as the
// system account, or "" when it may; on success `held` keeps the folder open (so that it
// cannot be renamed or replaced) until the build has ended.
std::u16string CheckClientFolder(HANDLE pipe,
                                 const std::u16string& folder,
                                 const std::u16string& kavo,
                                 HANDLE* held);

}  // namespace kavo::service
