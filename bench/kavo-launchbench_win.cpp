// The build launcher's costs, measured as the 32-bit program under Wine (Windows only):
//   time from a build request to its first status line, by route (child, service,
//   build_server), and the relay's throughput: a child printing 10,000 lines read directly
//   from its pipe against the same child through the launcher to a listener.
//
//   kavo-launchbench KAVO_EXE DBFOLDER DRIVE [--service] [--runs N]
//   kavo-launchbench --print N      (the child: prints N status-like lines)
// Prints key=value lines; bench/kavo-launchbench.sh prepares the drive and the service.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "base/text.h"
#include "indexer/build_launcher.h"
#include "indexer/command_line.h"
#include "platform/system.h"
#include "platform/unique_handle_win.h"
#include "platform/wide_win.h"

namespace {

using namespace kavo;
using Clock = std::chrono::steady_clock;

// Turns a steady_clock duration into fractional milliseconds, so 1,500,000 ns of ticks gives 1.5.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// Routes of the system, narrowed to the one being measured.
class OneRoute : public IBuildRoutes {
  public:
    // system_ holds the real routes for `program`, and the overrides below pass calls to it only
    // for the measured route. A non-empty child_line replaces whatever line the launcher hands to
    // RunChild, which lets ThroughLauncher run this program's --print child in place of a build.
    OneRoute(BuildRoute route, std::u16string program, std::u16string child_line = u"")
        : route_(route),
          system_(SystemBuildRoutesFor(program)),
          program_(std::move(program)),
          child_line_(std::move(child_line)) {}
    uint32_t DriveType(char16_t) override { return 3; }  // fixed
    // Elevation is reported only when the child route is measured; for every other route the
    // launcher sees an unelevated process.
    bool Elevated() override { return route_ == BuildRoute::kChild; }
    bool NetworkDrivesNeedIndexing() override { return false; }
    std::u16string ProgramPath() override { return program_; }
    RouteResult RunChild(const std::u16string& line, StatusRelay& relay) override {
        return system_->RunChild(child_line_.empty() ? line : child_line_, relay);
    }
    // The agent route is never offered, so it is never measured.
    RouteResult RunAgent(const std::u16string&, StatusRelay&) override {
        return RouteOutcome::kUnavailable;
    }
    // Service and build server are forwarded only when they are the measured route; otherwise they
    // answer kUnavailable, and FirstLine counts a run that ends on another route as failed.
    RouteResult RunService(const BuildRequest& r, StatusRelay& relay) override {
        return route_ == BuildRoute::kService ? system_->RunService(r, relay)
                                              : RouteResult(RouteOutcome::kUnavailable);
    }
    RouteResult RunBuildServer(const std::u16string& p, StatusRelay& relay) override {
        return route_ == BuildRoute::kBuildServer ? system_->RunBuildServer(p, relay)
                                                  : RouteResult(RouteOutcome::kUnavailable);
    }
    // Stop requests always go to the real routes, whichever route is measured.
    bool RequestStop(const std::u16string& folder) override { return system_->RequestStop(folder); }

  private:
    BuildRoute route_;
    std::unique_ptr<IBuildRoutes> system_;
    std::u16string program_;
    std::u16string child_line_;
};

// Records when the first status line arrives, measured from start_, and counts all lines. first_ms
// stays -1 if none arrive, and callers read the public fields directly.
class Timing : public IStatusInfoListener {
  public:
    explicit Timing(Clock::time_point start) : start_(start) {}
    void OnStatusInfo(const std::u16string&, const std::u16string&) override {
        if (lines == 0) {
            first_ms = Ms(Clock::now() - start_);
        }
        ++lines;
    }
    Clock::time_point start_;
    double first_ms = -1;
    size_t lines = 0;
};

// Takes the vector by value so sorting leaves the caller's copy in order. For even sizes it picks
// the upper middle: {1,2,3,4} gives index 2, so 3. An empty vector gives -1.
double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

// Each run gets a fresh OneRoute and launcher, timed from just before Run to the first status line
// and to Run's return. The first failing run prints only `name.failed=1` and stops. The printed
// line count is the last run's.
void FirstLine(const char* name,
               BuildRoute route,
               const std::u16string& kavo,
               const BuildRequest& request,
               int runs) {
    std::vector<double> first;
    std::vector<double> total;
    size_t lines = 0;
    for (int i = 0; i < runs; ++i) {
        OneRoute routes(route, kavo);
        const Clock::time_point start = Clock::now();
        Timing t(start);
        const LaunchResult r = BuildLauncher(t, routes).Run(request);
        total.push_back(Ms(Clock::now() - start));
        // A run fails if the launcher settled on a different route or produced no status line at
        // all.
        if (r.route != route || t.lines == 0) {
            std::printf("%s.failed=1\n", name);
            return;
        }
        first.push_back(t.first_ms);
        lines = t.lines;
    }
    std::printf("%s.first_line_ms.median=%.1f\n%s.first_line_ms.max=%.1f\n", name, Median(first),
                name, *std::max_element(first.begin(), first.end()));
    std::printf("%s.build_ms.median=%.1f\n%s.lines=%zu\n", name, Median(total), name, lines);
}

// Reads the child's output straight from its pipe, counting line feeds.
double Direct(const std::u16string& line, size_t* lines) {
    // The handles are created inheritable so the child can receive the write end as its stdout and
    // stderr.
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE r = nullptr;
    HANDLE w = nullptr;
    ::CreatePipe(&r, &w, &sa, 0);
    win::FileHandle read_end(r);
    win::FileHandle write_end(w);
    ::SetHandleInformation(r, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = w;
    si.hStdError = w;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    std::u16string cmd = line;
    // The clock starts before CreateProcessW, so process start-up is included, as it is in the
    // launcher measurements.
    const Clock::time_point start = Clock::now();
    // Started as the launcher starts its child, without a console of its own.
    if (!::CreateProcessW(nullptr, win::W(cmd.data()), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                          nullptr, nullptr, &si, &pi)) {
        // Returns -1 ms when the child cannot start, leaving *lines as it was.
        return -1;
    }
    win::KernelHandle process(pi.hProcess);
    win::KernelHandle thread(pi.hThread);
    // The parent's copy of the write end must close here. Otherwise ReadFile would never see the
    // pipe end when the child exits, and the loop below would block forever.
    write_end.Reset();
    char buf[4096];
    DWORD got = 0;
    *lines = 0;
    // Counts line-feed bytes in each chunk of up to 4096 bytes read, so a `--print 10000` child
    // yields 10,000.
    while (::ReadFile(r, buf, sizeof buf, &got, nullptr) && got > 0) {
        *lines += static_cast<size_t>(std::count(buf, buf + got, '\n'));
    }
    ::WaitForSingleObject(process.Get(), INFINITE);
    // The time covers the wait for the child to exit, not only the pipe reaching its end.
    return Ms(Clock::now() - start);
}

// The child route alone on this thread, its lines delivered after it has ended: the cost of
// reading, converting and splitting without the hand-over between threads.
double RouteAlone(const std::u16string& self, const std::u16string& line, size_t* lines) {
    std::unique_ptr<IBuildRoutes> routes = SystemBuildRoutesFor(self);
    const Clock::time_point start = Clock::now();
    StatusRelay relay;
    routes->RunChild(line, relay);
    // RunChild only queues the lines in the relay. After Close, Deliver hands them all over at
    // once, so first_ms here falls after the child has already ended.
    relay.Close();
    Timing t(start);
    relay.Deliver(t);
    *lines = t.lines;
    return Ms(Clock::now() - start);
}

// `pace` goes to BuildLauncher unchanged. main measures it at 0 ms as "console" and at 20 ms as
// "window".
double ThroughLauncher(const std::u16string& self,
                       const std::u16string& line,
                       std::chrono::milliseconds pace,
                       size_t* lines) {
    OneRoute routes(BuildRoute::kChild, self, line);
    BuildRequest request;
    // Only fills the request: OneRoute's child line replaces whatever line the launcher passes to
    // RunChild.
    request.database_folder = u"C:\\unused\\";
    const Clock::time_point start = Clock::now();
    Timing t(start);
    BuildLauncher(t, routes, pace).Run(request);
    *lines = t.lines;
    return Ms(Clock::now() - start);
}

}  // namespace

int main() {
    int argc = 0;
    // Arguments are taken as UTF-16 from the Windows command line. The array must be freed with
    // LocalFree once copied.
    LPWSTR* wargv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
    std::vector<std::u16string> args;
    for (int i = 0; i < argc; ++i) {
        args.emplace_back(win::U(wargv[i]));
    }
    ::LocalFree(wargv);
    // This is the child mode the relay measurements start; it writes n lines to stdout and exits.
    if (args.size() == 3 && args[1] == u"--print") {
        const int64_t n = ParseLeadingInt64(args[2]);
        for (int64_t i = 0; i < n; ++i) {
            std::printf("Building kavo status line %lld of the benchmark ...\n",
                        static_cast<long long>(i));
        }
        return 0;
    }
    if (args.size() < 4) {
        std::fprintf(stderr,
                     "usage: kavo-launchbench KAVO_EXE DBFOLDER DRIVE [--service] [--runs N]\n");
        return 2;
    }
    bool service = false;
    int runs = 5;
    // Options are read from the fourth argument on, and unknown ones are ignored. `--runs` takes
    // the leading integer of its value.
    for (size_t i = 4; i < args.size(); ++i) {
        if (args[i] == u"--service") {
            service = true;
        } else if (args[i] == u"--runs" && i + 1 < args.size()) {
            runs = static_cast<int>(ParseLeadingInt64(args[++i]));
        }
    }
    const std::u16string kavo = args[1];
    BuildRequest request;
    request.database_folder = args[2];
    // The drive is the first UTF-16 unit of the third argument, so "E:" gives 'E'.
    request.drive = args[3][0];
    // The child and build-server routes are always measured; the service route only with
    // --service.
    FirstLine("child", BuildRoute::kChild, kavo, request, runs);
    if (service) {
        FirstLine("service", BuildRoute::kService, kavo, request, runs);
    }
    FirstLine("build_server", BuildRoute::kBuildServer, kavo, request, runs);

    // This executable's own path, so the relay children run its --print mode.
    const std::u16string self = platform::ProgramPath(32768);
    const std::u16string line = *BuildCommandLine(self, {u"--print", u"10000"});
    std::vector<double> direct;
    std::vector<double> console;
    std::vector<double> window;
    std::vector<double> alone;
    size_t alone_lines = 0;
    size_t direct_lines = 0;
    size_t console_lines = 0;
    size_t window_lines = 0;
    // The four measurements alternate within each round so they share the same machine load.
    for (int i = 0; i < runs; ++i) {
        direct.push_back(Direct(line, &direct_lines));
        console.push_back(
            ThroughLauncher(self, line, std::chrono::milliseconds(0), &console_lines));
        window.push_back(ThroughLauncher(self, line, std::chrono::milliseconds(20), &window_lines));
        alone.push_back(RouteAlone(self, line, &alone_lines));
    }
    // Prints the median and the fastest time for each measurement, with the line count from its
    // last run.
    auto report = [](const char* key, const std::vector<double>& v, size_t lines) {
        std::printf("relay.%s_ms.median=%.1f\nrelay.%s_ms.min=%.1f\nrelay.%s_lines=%zu\n", key,
                    Median(v), key, *std::min_element(v.begin(), v.end()), key, lines);
    };
    report("direct", direct, direct_lines);
    report("launcher_console", console, console_lines);
    report("launcher_window", window, window_lines);
    report("route_alone", alone, alone_lines);
    // On a loaded machine the fastest run of each is the fairer comparison.
    auto min = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    // A ratio above 1 means the launcher is slower than reading the pipe directly. For example, a
    // console median of 120 ms against a direct median of 100 ms prints 1.200.
    std::printf("relay.console_vs_direct.median=%.3f\nrelay.console_vs_direct.min=%.3f\n",
                Median(console) / Median(direct), min(console) / min(direct));
    std::printf("relay.window_vs_direct.median=%.3f\nrelay.window_vs_direct.min=%.3f\n",
                Median(window) / Median(direct), min(window) / min(direct));
    return 0;
}
