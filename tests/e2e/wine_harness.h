// Runs the real Windows programs under Wine for the end-to-end tests, and the native kavo
// for the same checks without Wine.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace kavo::e2e {

struct RunResult {
    int exit_code = -1;
    std::string out;  // standard output, CR LF turned into LF
    std::string err;
};

// The prefix's drive letters mapped for one test; every mapping is undone at destruction.
class WinePrefix {
  public:
    WinePrefix();
    ~WinePrefix();
    WinePrefix(const WinePrefix&) = delete;
    WinePrefix& operator=(const WinePrefix&) = delete;

    // Drive `letter` (a-z) shows the host folder `folder`.
    void MapDrive(char letter, const std::string& folder);
    // The raw device of drive `letter` (\\.\X:) reads the image file `image`.
    void MapRawDevice(char letter, const std::string& image);
    // Drive `letter` shows `folder` and a build walks it: Wine answers a drive's serial number
    // from its raw device, so a small FAT device is made at `device` (a host file path) and
    // put behind it. False when the device could not be made.
    bool MapWalkedDrive(char letter, const std::string& folder, const std::string& device);

    // Runs `program` (a file of the win32 build's bin folder, "kavo.exe") with `args`; the
    // environment gets `env` added. Gives up after `timeout_s` seconds (exit code 124).
    RunResult Run(const std::string& program,
                  const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {},
                  int timeout_s = 120);
    // Runs the program under a pseudo-terminal (script), so that console writes are seen.
    RunResult RunInTerminal(const std::string& program,
                            const std::vector<std::string>& args,
                            int timeout_s = 120);

    static std::string Win32Bin(const std::string& program);
    static std::string Prefix();

  private:
    std::vector<std::string> links_;
};

// Runs a host program with arguments; standard output and error captured.
RunResult RunHost(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env = {},
                  int timeout_s = 120);

// The host path of a test folder, with forward slashes ("/tmp/kavo-test-1/").
std::string HostPath(const test::TempFolder& dir);

// Turns CR LF into LF.
std::string Unix(std::string s);

// The host path of a folder seen from Wine as a Windows path ("/tmp/x" -> "Z:\tmp\x").
std::string WinePath(const std::string& host_path);

// The X display Wine's programs use (the private Xvfb of wine-run.sh when DISPLAY is unset).
std::string XDisplay();
// The VolumeStates value that switches on drive `letter` only ("A0B0...K1...Z0").
std::u16string OnlyDriveBuilt(char16_t letter);

// Keyboard input through the X server into a window of the prefix. `target` is what the
// driver's "x-focus-target" printed ("XID X Y"): the window gets the X keyboard focus (there is
// no window manager to give it) and the pointer rests over (X, Y) before `args` run, e.g.
// {"type", "--delay", "40", "readme"} or {"key", "Tab"}.
void XKeys(const std::string& target, const std::vector<std::string>& args);
// The folder the end-to-end tests keep their screenshots in (made when missing).
std::string ArtifactsDir();
// Saves the whole X screen as ArtifactsDir()/NAME.png.
void SaveScreenshot(const std::string& name);

// The prefix's screen scaling (HKCU\Control Panel\Desktop\LogPixels: 96, 144, 192) for the
// programs started from now on; DpiScope puts 96 back when it ends.
void SetPrefixDpi(int dpi);
struct DpiScope {
    DpiScope() = default;
    DpiScope(const DpiScope&) = delete;
    DpiScope& operator=(const DpiScope&) = delete;
    ~DpiScope() { SetPrefixDpi(96); }
};

// A program of the prefix run in the background (a window runs until it is closed); it is
// killed at destruction when it still runs.
class BackgroundProgram {
  public:
    // `args`: the program (WinePrefix::Win32Bin) and its arguments.
    explicit BackgroundProgram(const std::vector<std::string>& args);
    ~BackgroundProgram();
    BackgroundProgram(const BackgroundProgram&) = delete;
    BackgroundProgram& operator=(const BackgroundProgram&) = delete;
    // True once the program has ended (waiting at most `timeout_ms`).
    bool Exited(int timeout_ms);
    void Kill();

  private:
    int pid_ = -1;
};

}  // namespace kavo::e2e
