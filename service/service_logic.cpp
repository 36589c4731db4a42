/*
 * Decides, in portable code, what the program does from its arguments and its parent process,
 * where the build program lies and how its command line is built. It also accepts console menu
 * answers, paces status polls and decides whether a drive's journal may be followed. RequestSlots
 * is a mutex-guarded counter: the pipe server takes a slot before serving a request and gives it
 * back after, so the count in use never passes its limit.
 */
#include "service/service_logic.h"

#include "base/format.h"
#include "indexer/command_line.h"
#include "service/service_texts.h"

namespace kavo::service {

// The bare words install and uninstall act only when they stand alone. Any first word other than
// /sc falls back to the parent's choice, while /sc with an unknown or extra word is refused; e.g.
// {"/sc", "install", "x"} has size 3 and gives kUnsupported.
Action ParseArguments(const std::vector<std::u16string>& args) {
    if (args.empty()) {
        return Action::kByParent;
    }
    if (args[0] == u"install" && args.size() == 1) {
        return Action::kInstall;
    }
    if (args[0] == u"uninstall" && args.size() == 1) {
        return Action::kUninstall;
    }
    if (args[0] != u"/sc") {
        return Action::kByParent;
    }
    if (args.size() == 1) {
        return Action::kMenu;
    }
    if (args.size() == 2 && args[1] == u"install") {
        return Action::kInstall;
    }
    if (args.size() == 2 && args[1] == u"uninstall") {
        return Action::kUninstall;
    }
    return Action::kUnsupported;
}

// Only the service manager's process yields service mode. A launch from explorer.exe that carries
// arguments, or a launch by any other parent, only prints the banner.
ParentMode ModeForParent(std::u16string_view parent_name, bool has_arguments) {
    if (parent_name == u"services.exe") {
        return ParentMode::kService;
    }
    if (parent_name == u"devenv.exe") {
        return ParentMode::kPipeServerOnConsole;
    }
    if (parent_name == u"explorer.exe" && !has_arguments) {
        return ParentMode::kMenuOrBanner;
    }
    return ParentMode::kBanner;
}

// The folder keeps its backslash by taking slash + 1 characters; e.g. C:\Tools\srv.exe gives
// C:\Tools\kavo.exe. With no backslash at all the result is the bare name kavo.exe.
std::u16string KavoBeside(std::u16string_view service_path) {
    const size_t slash = service_path.rfind(u'\\');
    const std::u16string_view folder = slash == std::u16string_view::npos
                                           ? std::u16string_view()
                                           : service_path.substr(0, slash + 1);
    return std::u16string(folder) + u"kavo.exe";
}

std::optional<std::u16string> BuildCommandLineFor(std::u16string_view kavo,
                                                  const BuildRequest& request) {
    return BuildCommandLine(kavo, ServiceBuildArguments(request));
}

namespace {
// Exactly one character followed by a line end.
bool OneCharacter(std::string_view line) {
    // One character plus \n is 2 bytes, or 3 bytes with \r\n; anything longer, such as an answer
    // with spaces, is rejected.
    return (line.size() == 2 && line[1] == '\n') ||
           (line.size() == 3 && line[1] == '\r' && line[2] == '\n');
}
}  // namespace

char16_t AcceptChoice(std::string_view line, std::u16string_view choices) {
    if (!OneCharacter(line)) {
        return 0;
    }
    // Only ASCII lower-case letters are folded, so `choices` must be given in upper case; e.g.
    // "y\r\n" with choices YN yields 'Y'. The cast through unsigned char keeps a byte above 127
    // from sign-extending into another char16_t.
    char c = line[0];
    if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
    }
    for (char16_t k : choices) {
        if (k == static_cast<char16_t>(static_cast<unsigned char>(c))) {
            return k;
        }
    }
    return 0;
}

int AcceptItem(std::string_view line, int count) {
    // Only a single digit from 1 to 9 is read, so an item above 9 can never be chosen. For
    // example, "3\n" with count 2 gives 0.
    if (!OneCharacter(line) || line[0] < '1' || line[0] > '9') {
        return 0;
    }
    const int n = line[0] - '0';
    return n <= count ? n : 0;
}

uint32_t PollSleepMs(uint32_t wait_hint_ms) {
    // E.g. a hint of 3000 ms gives 300, raised to 1000; a hint of 200000 gives 20000, capped to
    // 10000; a hint of 0 gives 1000.
    uint32_t ms = wait_hint_ms / 10;
    if (ms < 1000) {
        ms = 1000;
    }
    if (ms > 10000) {
        ms = 10000;
    }
    return ms;
}

const std::vector<std::u16string>& DatabaseFileNames() {
    // A function-local static, built once on the first call and shared by every later caller.
    static const std::vector<std::u16string> names = {
        u"kavo.frs",       u"kavo.nrs",     u"kavo.hid",     u"kavo.ini",
        u"kavo.build.log", u"kavo.frs.tmp", u"kavo.nrs.tmp", u"kavo.hid.tmp",
        u"kavo.frs.old",   u"kavo.nrs.old", u"kavo.ini.tmp"};
    return names;
}

std::u16string FollowDriveRefusal(char16_t drive, bool local, std::u16string_view file_system) {
    const std::u16string letter(1, drive);
    // Letters outside A..Z, lower case included, and non-local drives get the same refusal. The
    // file-system test runs only after that, so an empty `file_system` is refused as not NTFS.
    if (!(drive >= u'A' && drive <= u'Z') || !local) {
        return Format(T(Txt::kRefuseFollowDrive), letter);
    }
    if (file_system != u"NTFS") {
        return Format(T(Txt::kRefuseFollowNotNtfs), letter, std::u16string(file_system));
    }
    return u"";
}

bool RequestSlots::TryTake() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Refusing at the limit, instead of waiting, lets the caller answer busy at once.
    if (used_ >= limit_) {
        return false;
    }
    ++used_;
    return true;
}

void RequestSlots::Give() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Guarded so that an extra Give cannot wrap the unsigned count below zero.
    if (used_ > 0) {
        --used_;
    }
}

uint32_t RequestSlots::InUse() {
    std::lock_guard<std::mutex> lock(mutex_);
    return used_;
}

}  // namespace kavo::service
