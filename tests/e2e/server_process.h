// A console program run in the background by the end-to-end tests (the web server): its
// standard input is a pipe and its standard output is read as it comes.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace kavo::e2e {

// A server process in the background: its standard input is a pipe (a byte stops it, as a
// key does on the console) and its standard output is read as it comes.
class ServerProcess {
  public:
    ServerProcess(const std::vector<std::string>& argv,
                  const std::map<std::string, std::string>& env) {
        int in[2];
        int out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) {
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(out[1], 2);
            ::close(in[1]);
            ::close(out[0]);
            for (const auto& [k, v] : env) {
                ::setenv(k.c_str(), v.c_str(), 1);
            }
            std::vector<char*> args;
            std::vector<std::string> copy = argv;
            for (auto& a : copy)
                args.push_back(a.data());
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~ServerProcess() { Stop(); }

    // Reads the output until the server says it listens; the port it listens on, 0 when it
    // did not start within `timeout_s`.
    uint16_t WaitStarted(int timeout_s = 90) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        const std::regex started("Web server started at [0-9.]*:([0-9]+)\\.\r?\n");
        while (std::chrono::steady_clock::now() < deadline && stdout_ >= 0) {
            std::smatch m;
            if (std::regex_search(output_, m, started) &&
                output_.find("Press any key to exit.") != std::string::npos) {
                return static_cast<uint16_t>(std::stoi(m[1]));
            }
            if (!ReadSome(200))
                break;
        }
        return 0;
    }

    // Sends Ctrl-C (SIGINT) instead of a key; Stop then waits for the end.
    void Interrupt() {
        if (pid_ > 0) {
            ::kill(pid_, SIGINT);
        }
    }
    // The exit status once the process has ended (-1 before).
    int ExitStatus() const { return exit_status_; }

    // Waits up to `timeout_s` for the process to end by itself, reading its output; true
    // when it ended.
    bool WaitExit(int timeout_s) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
        int status = 0;
        while (pid_ > 0 && std::chrono::steady_clock::now() < deadline) {
            ReadSome(100);
            if (::waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
        }
        return pid_ <= 0;
    }

    // Presses a key, waits for the process to end and returns its whole output.
    std::string Stop() {
        if (pid_ <= 0) {
            return output_;
        }
        if (stdin_ >= 0) {
            [[maybe_unused]] const ssize_t n = ::write(stdin_, "x\n", 2);
        }
        WaitExit(20);
        int status = 0;
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
            pid_ = -1;
        }
        // Whatever is left; a wineserver started by the program may hold the pipe open.
        for (int i = 0; i < 20 && stdout_ >= 0; ++i) {
            pollfd p{stdout_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0 || !ReadSome(0))
                break;
        }
        if (stdin_ >= 0)
            ::close(stdin_);
        if (stdout_ >= 0)
            ::close(stdout_);
        stdin_ = stdout_ = -1;
        return output_;
    }

  private:
    bool ReadSome(int wait_ms) {
        if (stdout_ < 0)
            return false;
        pollfd p{stdout_, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0)
            return true;
        char buf[4096];
        const ssize_t n = ::read(stdout_, buf, sizeof buf);
        if (n <= 0) {
            ::close(stdout_);
            stdout_ = -1;
            return false;
        }
        output_.append(buf, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int exit_status_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string output_;
};

}  // namespace kavo::e2e
