// Receives the status lines of a build run elsewhere (a child process, the build service or
// an elevated build_server). The main window shows them in its status bar; the console
// build command prints them.
#pragma once

#include <string>

namespace kavo {

class IStatusInfoListener {
  public:
    virtual ~IStatusInfoListener() = default;
    // One status line, without its line end. `source_tag` names where it came from ("BUILD"
    // for build output). Called on the thread that runs the build launcher.
    virtual void OnStatusInfo(const std::u16string& text, const std::u16string& source_tag) = 0;
};

}  // namespace kavo
