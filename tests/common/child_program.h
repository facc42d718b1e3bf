// A program of ours started as a user would start it, for tests: its
// standard output (a pipe, or a terminal) read with time limits, line by
// line or to the end, left unread, or closed, and its exit status. Whatever
// happens in the test, the program does not outlive the object, and no wait
// for it is endless: a program that has not ended within the limit is
// killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_support {

// A terminal (a pseudo-terminal that passes bytes as they are) as a pair
// like a pipe's: [0] the side the test reads, [1] the side the program
// writes.
inline bool openTerminal(int out[2]) {
    out[0] = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (out[0] < 0) return false;
    const char* name =
        ::grantpt(out[0]) == 0 && ::unlockpt(out[0]) == 0 ? ::ptsname(out[0]) : nullptr;
    out[1] = name != nullptr ? ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
    termios raw{};
    if (out[1] < 0 || ::tcgetattr(out[1], &raw) != 0) {
        ::close(out[0]);
        if (out[1] >= 0) ::close(out[1]);
        return false;
    }
    ::cfmakeraw(&raw);
    ::tcsetattr(out[1], TCSANOW, &raw);
    return true;
}

class ChildProgram {
public:
    // What its standard output is: a pipe, or a terminal (a pseudo-terminal
    // that passes bytes as they are) whose other side the test holds.
    enum class Output { pipe, terminal };
    static const char* nameOf(Output output) {
        return output == Output::pipe ? "pipe" : "terminal";
    }

    // Runs `path` with `args`; argv[0] is `name`.
    ChildProgram(const char* path, const char* name, const std::vector<std::string>& args = {},
                 Output output = Output::pipe) {
        int out[2];
        if (!(output == Output::pipe ? ::pipe2(out, O_CLOEXEC) == 0 : openTerminal(out))) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            std::vector<char*> argv{const_cast<char*>(name)};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::dup2(out[1], STDOUT_FILENO);
            ::execv(path, argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        out_ = out[0];
    }
    ~ChildProgram() {
        if (pid_ > 0 && status_ == kRunning) stop();
        if (out_ >= 0) ::close(out_);
    }

    // A generous limit on waiting for it to end: a loaded machine makes it,
    // a program that hangs does not hold the test for long.
    static constexpr int kEndLimitMs = 10000;
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line that contains `part`, skipping others; empty if none
    // came within timeoutMs or the program has closed its output.
    std::string findLine(const std::string& part, int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            for (size_t end; (end = text_.find('\n')) != std::string::npos;) {
                std::string line = text_.substr(0, end);
                text_.erase(0, end + 1);
                if (line.find(part) != std::string::npos) return line;
            }
            if (!readSome(deadline)) return {};
        }
    }

    // All that it prints from here until it closes its output, or what came
    // within timeoutMs.
    std::string rest(int timeoutMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (readSome(deadline)) {
        }
        return std::exchange(text_, {});
    }

    pid_t pid() const { return pid_; }

    // Bytes it wrote that nobody has read yet.
    int unread() const {
        int n = 0;
        return out_ >= 0 && ::ioctl(out_, FIONREAD, &n) == 0 ? n : 0;
    }
    // The reader of its output goes away.
    void closeOutput() {
        if (out_ >= 0) ::close(out_);
        out_ = -1;
    }

    // Asks it to stop, as a kill (SIGTERM) or Ctrl+C (SIGINT) would.
    void terminate(int signal = SIGTERM) {
        if (pid_ > 0 && status_ == kRunning) ::kill(pid_, signal);
    }
    // Asks it to stop and waits: its exit status, or -1 when it did not
    // exit normally.
    int stop() {
        terminate();
        return wait();
    }

    // Waits for it to end, killing it after timeoutMs: its exit status, or
    // -1 when it did not exit normally (killed, too).
    int wait(int timeoutMs = kEndLimitMs) {
        if (pid_ <= 0) return -1;
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (status_ == kRunning) {
            int status = 0;
            const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
            if (ended < 0 && errno == EINTR) continue;
            if (ended == 0 && Clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                continue;
            }
            if (ended == 0) {
                ::kill(pid_, SIGKILL);
                ::waitpid(pid_, &status, 0);
            }
            status_ = ended == pid_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return status_;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr int kRunning = -2;

    // Appends what came before `deadline`; false when nothing more will.
    bool readSome(Clock::time_point deadline) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (out_ < 0 || left.count() <= 0) return false;
        pollfd p{out_, POLLIN, 0};
        const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
        if (ready <= 0) return ready < 0 && errno == EINTR;  // a signal: wait the rest
        char chunk[512];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return false;  // the program has closed its output
        text_.append(chunk, static_cast<size_t>(n));
        return true;
    }

    pid_t pid_ = -1;
    int out_ = -1;
    int status_ = kRunning;
    std::string text_;
};

}  // namespace test_support
