/*
 * Starts host programs with captured output and a time limit, and uses that to run the win32 build
 * through the wine-run script in one shared prefix, map its drive letters, send X input and save
 * screenshots. RunHost forks, wires two pipes to standard output and error, runs the command under
 * timeout and reads until the child ends. WinePrefix records each dosdevices symlink it makes and
 * removes them all at destruction. BackgroundProgram keeps a child pid that becomes -1 once Exited
 * or Kill reaps it, so its destructor then does nothing.
 */
#include "tests/e2e/wine_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "base/text.h"

namespace kavo::e2e {
namespace fs = std::filesystem;

// Only a CR directly followed by LF is dropped; a lone CR stays, so "a\r\nb\r" becomes "a\nb\r".
std::string Unix(std::string s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
            continue;
        }
        out.push_back(s[i]);
    }
    return out;
}

std::string WinePath(const std::string& host_path) {
    // fs::absolute resolves a relative path against the test process's working directory, so "x"
    // run from /tmp gives "Z:\tmp\x".
    std::string p = "Z:" + fs::absolute(host_path).string();
    for (char& c : p) {
        if (c == '/')
            c = '\\';
    }
    return p;
}

RunResult RunHost(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env,
                  int timeout_s) {
    int out_pipe[2];
    int err_pipe[2];
    // O_CLOEXEC closes the original pipe ends at exec, so in the child only descriptors 1 and 2,
    // made by dup2 without that flag, keep the write ends open.
    if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    // coreutils timeout sends TERM after timeout_s seconds and KILL 5 seconds later if the command
    // still runs.
    std::vector<std::string> full = {"timeout", "-k", "5", std::to_string(timeout_s)};
    full.insert(full.end(), argv.begin(), argv.end());
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out_pipe[1], 1);
        ::dup2(err_pipe[1], 2);
        // Reading from /dev/null gives end of file at once, so a program that reads input does not
        // wait.
        const int devnull = ::open("/dev/null", O_RDONLY);
        ::dup2(devnull, 0);
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        for (const auto& [k, v] : env) {
            ::setenv(k.c_str(), v.c_str(), 1);
        }
        std::vector<char*> cargv;
        for (auto& a : full)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        ::execvp(cargv[0], cargv.data());
        ::_exit(127);
    }
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    RunResult r;
    // Read until the program has ended, not until end of file: a helper process that the
    // program started may keep the write ends open for much longer.
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    char buf[65536];
    // Polls both pipes for up to wait_ms and reads one 64 KiB chunk from each ready one; POLLHUP
    // counts too, so a pipe whose writers all closed reads 0 bytes, is closed and set to -1, which
    // poll then skips. True only when bytes were appended.
    auto read_ready = [&](int wait_ms) {
        if (::poll(fds, 2, wait_ms) <= 0) {
            return false;
        }
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd >= 0 && (fds[i].revents & (POLLIN | POLLHUP))) {
                const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
                if (n <= 0) {
                    ::close(fds[i].fd);
                    fds[i].fd = -1;
                } else {
                    (i == 0 ? r.out : r.err).append(buf, static_cast<size_t>(n));
                    got = true;
                }
            }
        }
        return got;
    };
    int status = 0;
    bool ended = false;
    // Each pass waits up to 100 ms for output, then checks the child without blocking; once it is
    // reaped, what is already buffered is drained with zero-timeout polls and the loop stops even
    // if the pipes are still open.
    while (!ended && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        read_ready(100);
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            ended = true;
            while (read_ready(0)) {
            }
        }
    }
    // Both pipes reached end of file before waitpid saw the exit, so a blocking wait reaps the
    // child here.
    if (!ended) {
        ::waitpid(pid, &status, 0);
    }
    for (const pollfd& f : fds) {
        if (f.fd >= 0) {
            ::close(f.fd);
        }
    }
    // The waited child is timeout itself; a death by signal maps to 128 plus the signal number, so
    // SIGKILL gives 137.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

WinePrefix::WinePrefix() = default;

WinePrefix::~WinePrefix() {
    for (const std::string& l : links_) {
        std::error_code ec;
        fs::remove(l, ec);
    }
}

std::string WinePrefix::Prefix() {
    return KAVO_WINEPREFIX_DIR;
}

std::string WinePrefix::Win32Bin(const std::string& program) {
    return std::string(KAVO_WIN32_BIN) + "/" + program;
}

// Wine reads drive letters from the prefix's dosdevices folder, "c:" for the folder shown as the
// drive and "c::" for its raw device; the letter is lowercased, so 'K' and 'k' name the same link.
static std::string Link(char letter, const char* suffix) {
    return WinePrefix::Prefix() + "/dosdevices/" +
           std::string(1, static_cast<char>(std::tolower(letter))) + suffix;
}

// An existing link is removed first because create_symlink fails when the name exists;
// create_symlink throws on failure, and then the link is not recorded in links_.
void WinePrefix::MapDrive(char letter, const std::string& folder) {
    const std::string l = Link(letter, ":");
    std::error_code ec;
    fs::remove(l, ec);
    fs::create_symlink(fs::absolute(folder), l);
    links_.push_back(l);
}

void WinePrefix::MapRawDevice(char letter, const std::string& image) {
    const std::string l = Link(letter, "::");
    std::error_code ec;
    fs::remove(l, ec);
    fs::create_symlink(fs::absolute(image), l);
    links_.push_back(l);
}

bool WinePrefix::MapWalkedDrive(char letter, const std::string& folder, const std::string& device) {
    // make-fat-device.py is looked up beside the wine-run script; the device is made before any
    // link changes, so a failure leaves the prefix as it was.
    const std::string tools = fs::path(KAVO_WINE_RUN).parent_path().string();
    if (RunHost({tools + "/make-fat-device.py", device}).exit_code != 0) {
        return false;
    }
    MapDrive(letter, folder);
    MapRawDevice(letter, device);
    return true;
}

// Builds 26 letter-and-digit pairs from A to Z; the comparison is exact, so a lowercase letter
// switches on no drive.
std::u16string OnlyDriveBuilt(char16_t letter) {
    std::u16string states;
    for (char16_t c = u'A'; c <= u'Z'; ++c) {
        states += c;
        states += c == letter ? u'1' : u'0';
    }
    return states;
}

RunResult WinePrefix::Run(const std::string& program,
                          const std::vector<std::string>& args,
                          const std::map<std::string, std::string>& env,
                          int timeout_s) {
    std::vector<std::string> argv = {KAVO_WINE_RUN, Win32Bin(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    // The copy lets KAVO_WINEPREFIX override any value the caller passed; only standard output
    // gets LF line ends, standard error stays as read.
    std::map<std::string, std::string> e = env;
    e["KAVO_WINEPREFIX"] = Prefix();
    RunResult r = RunHost(argv, e, timeout_s);
    r.out = Unix(r.out);
    return r;
}

RunResult WinePrefix::RunInTerminal(const std::string& program,
                                    const std::vector<std::string>& args,
                                    int timeout_s) {
    // Each argument is wrapped in single quotes for the shell that script starts, with every '
    // written as '\'' so "it's" becomes 'it'\''s'.
    std::string cmd = "'" + std::string(KAVO_WINE_RUN) + "' '" + Win32Bin(program) + "'";
    for (const std::string& a : args) {
        std::string q;
        for (char c : a) {
            if (c == '\'')
                q += "'\\''";
            else
                q.push_back(c);
        }
        cmd += " '" + q + "'";
    }
    // script -q suppresses its own messages, -e returns the command's exit status, -f flushes
    // output as it comes, -c runs cmd, and /dev/null takes the typescript so nothing is kept on
    // disk.
    RunResult r =
        RunHost({"script", "-qefc", cmd, "/dev/null"}, {{"KAVO_WINEPREFIX", Prefix()}}, timeout_s);
    r.out = Unix(r.out);
    return r;
}

std::string HostPath(const test::TempFolder& dir) {
    std::string p = Utf16ToUtf8(dir.Path());
    for (char& c : p) {
        if (c == '\\')
            c = '/';
    }
    return p;
}

std::string XDisplay() {
    // An empty DISPLAY counts as unset; the fallback is ":" plus KAVO_XVFB_DISPLAY, or ":97" when
    // that is unset or empty.
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
        return d;
    }
    const char* n = std::getenv("KAVO_XVFB_DISPLAY");
    return std::string(":") + (n && *n ? n : "97");
}

void XKeys(const std::string& target, const std::vector<std::string>& args) {
    // Missing fields stay empty: an empty or "0" XID skips the focus step, the pointer moves only
    // when both X and Y are present, and xdotool's exit status is ignored.
    std::istringstream in(target);
    std::string xid, x, y;
    in >> xid >> x >> y;
    std::vector<std::string> cmd = {"xdotool"};
    if (!xid.empty() && xid != "0") {
        cmd.insert(cmd.end(), {"windowfocus", xid, "sleep", "0.1"});
    }
    if (!x.empty() && !y.empty()) {
        cmd.insert(cmd.end(), {"mousemove", x, y, "sleep", "0.05"});
    }
    cmd.insert(cmd.end(), args.begin(), args.end());
    RunHost(cmd, {{"DISPLAY", XDisplay()}});
}

void SetPrefixDpi(int dpi) {
    RunHost({KAVO_WINE_RUN, "reg", "add", "HKCU\\Control Panel\\Desktop", "/v", "LogPixels", "/t",
             "REG_DWORD", "/d", std::to_string(dpi), "/f"},
            {{"KAVO_WINEPREFIX", WinePrefix::Prefix()}});
}

std::string ArtifactsDir() {
    const std::string dir = std::string(KAVO_NATIVE_BIN) + "/../artifacts";
    std::filesystem::create_directories(dir);
    return dir;
}

void SaveScreenshot(const std::string& name) {
    RunHost({"import", "-display", XDisplay(), "-window", "root",
             ArtifactsDir() + "/" + name + ".png"});
}

// On fork failure pid_ stays -1, so Exited then reports true and Kill does nothing.
BackgroundProgram::BackgroundProgram(const std::vector<std::string>& args) {
    pid_ = ::fork();
    if (pid_ == 0) {
        ::setenv("KAVO_WINEPREFIX", WinePrefix::Prefix().c_str(), 1);
        std::vector<std::string> copy = {KAVO_WINE_RUN};
        copy.insert(copy.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        // Standard input, output and error all go to /dev/null; execv does not search PATH, so
        // KAVO_WINE_RUN has to be a path.
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
}

BackgroundProgram::~BackgroundProgram() {
    Kill();
}

bool BackgroundProgram::Exited(int timeout_ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// SIGKILL is followed by a blocking waitpid so the child is reaped; pid_ = -1 makes later calls
// and the destructor no-ops.
void BackgroundProgram::Kill() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
}

}  // namespace kavo::e2e
