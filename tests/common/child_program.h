// A program of ours started as a user would start it, for tests: its
// standard output (a pipe, a terminal, a file, closed, or the terminal of a
// shell that runs it as a background job) read with time limits, line by
// line or to the end, fast or slowly, left unread, or closed, and its exit
// status. Whatever happens in the test, the program does not outlive the
// object, and no wait for it is endless: a program that has not ended
// within the limit is killed.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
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

// A file as a pair like a pipe's: [0] to read it from the start, [1] to
// write it. It has no name left.
inline bool openFile(int out[2]) {
    char path[] = "/tmp/child_program_XXXXXX";
    out[1] = ::mkostemp(path, O_CLOEXEC);
    if (out[1] < 0) return false;
    out[0] = ::open(path, O_RDONLY | O_CLOEXEC);
    ::unlink(path);
    if (out[0] >= 0) return true;
    ::close(out[1]);
    return false;
}

namespace child {

// The job of the shell below, to hand it the stops the shell gets.
inline volatile sig_atomic_t job = 0;
inline void forwardToJob(int signal) { ::kill(job, signal); }

// In a child: the shell of a session on `terminal` that stops background
// jobs at their output (stty tostop) runs `argv` as a background job and
// ends as it ends, handing it SIGTERM and SIGINT. The job dies with it.
[[noreturn]] inline void runAsBackgroundJob(int terminal, char** argv) {
    ::setsid();
    termios settings{};
    if (::ioctl(terminal, TIOCSCTTY, 0) != 0 || ::tcgetattr(terminal, &settings) != 0) ::_exit(126);
    settings.c_lflag |= TOSTOP;
    ::tcsetattr(terminal, TCSANOW, &settings);
    sigset_t stops, before;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    ::sigprocmask(SIG_BLOCK, &stops, &before);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setpgid(0, 0);  // a process group of its own, not the terminal's
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::dup2(terminal, STDOUT_FILENO);
        ::execv(argv[0], argv);
        ::_exit(127);
    }
    ::setpgid(pid, pid);
    job = pid;
    struct sigaction forward {};
    forward.sa_handler = forwardToJob;
    ::sigaction(SIGTERM, &forward, nullptr);
    ::sigaction(SIGINT, &forward, nullptr);
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

// In a child: hides its own /proc/PID/fd, which the program keeps once it
// runs, so that it cannot open its output again, as with a terminal of
// another user. False when the machine refuses a mount namespace.
inline bool hideOwnDescriptors(const char* ownFolder) {
    return ::unshare(CLONE_NEWNS) == 0 &&
           ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           ::mount("none", ownFolder, "tmpfs", MS_RDONLY, nullptr) == 0;
}

}  // namespace child

// How a program's output (a pipe or a terminal) is shared.
struct OutputSharing {
    // The test keeps the program's side open too, as a shell would:
    // ChildProgram::sharedFlags() reads the flags of that shared description.
    bool withTest = false;
    // The program cannot open its output again through /proc/self/fd. When
    // the machine refuses this, the program is not run.
    bool noReopen = false;
};

class ChildProgram {
public:
    // What its standard output is.
    enum class Output {
        pipe,
        terminal,  // a pseudo-terminal that passes bytes as they are
        file,
        closed,  // before it starts
        // The controlling terminal of a shell that runs it as a background
        // job and stops such jobs at their output (stty tostop); pid() is
        // the shell's, and the shell hands the program its stops.
        backgroundJob,
    };
    static const char* nameOf(Output output) {
        switch (output) {
            case Output::pipe:
                return "pipe";
            case Output::terminal:
                return "terminal";
            case Output::file:
                return "file";
            case Output::closed:
                return "closed";
            case Output::backgroundJob:
                return "background job";
        }
        return "";
    }
    using Sharing = OutputSharing;
    // wait() gives it when the machine refused Sharing::noReopen.
    static constexpr int kCannotHide = 125;

    // Runs `path` with `args`; argv[0] is `name`.
    ChildProgram(const char* path, const char* name, const std::vector<std::string>& args = {},
                 Output output = Output::pipe, Sharing sharing = {})
        : output_(output) {
        int out[2] = {-1, -1};
        bool opened = true;
        if (output == Output::pipe) opened = ::pipe2(out, O_CLOEXEC) == 0;
        if (output == Output::terminal || output == Output::backgroundJob)
            opened = openTerminal(out);
        if (output == Output::file) opened = openFile(out);
        if (!opened) return;
        std::vector<char*> argv{const_cast<char*>(name)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            if (out[0] >= 0) ::close(out[0]);
            if (output == Output::backgroundJob) {
                argv[0] = const_cast<char*>(path);
                child::runAsBackgroundJob(out[1], argv.data());
            }
            char own[32];
            std::snprintf(own, sizeof own, "/proc/%d/fd", static_cast<int>(::getpid()));
            if (sharing.noReopen && !child::hideOwnDescriptors(own)) ::_exit(kCannotHide);
            if (output == Output::closed) ::close(STDOUT_FILENO);
            if (out[1] >= 0) ::dup2(out[1], STDOUT_FILENO);
            ::execv(path, argv.data());
            ::_exit(127);
        }
        if (sharing.withTest) {
            shared_ = out[1];
        } else if (out[1] >= 0) {
            ::close(out[1]);
        }
        out_ = out[0];
    }
    ~ChildProgram() {
        if (pid_ > 0 && status_ == kRunning) stop();
        if (out_ >= 0) ::close(out_);
        if (shared_ >= 0) ::close(shared_);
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
            if (!readSome(deadline, kFastChunk)) return {};
        }
    }

    // How a reader takes the output: as fast as it comes, or 4 KiB every
    // 20 ms, as a slow terminal or a busy pager might.
    enum class Pace { fast, slow };
    // All that it prints from here until it closes its output (a file: until
    // it has ended), or what came within timeoutMs.
    std::string rest(int timeoutMs, Pace pace = Pace::fast) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (readSome(deadline, pace == Pace::fast ? kFastChunk : kSlowChunk)) {
            if (pace == Pace::slow) std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
    // The flags of the description it shares with the test (Sharing::withTest).
    int sharedFlags() const { return ::fcntl(shared_, F_GETFL); }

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
    static constexpr size_t kFastChunk = 512;
    static constexpr size_t kSlowChunk = 4096;

    // Whether it has ended, without waiting for it.
    bool ended() const {
        siginfo_t info{};
        if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
            return errno == ECHILD;  // waited for already
        return info.si_pid == pid_;
    }

    // Appends up to `chunk` bytes that came before `deadline`; false when
    // nothing more will.
    bool readSome(Clock::time_point deadline, size_t chunk) {
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (out_ < 0 || left.count() <= 0) return false;
            pollfd p{out_, POLLIN, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
            if (ready <= 0) return ready < 0 && errno == EINTR;  // a signal: wait the rest
            char bytes[kSlowChunk];
            const ssize_t n = ::read(out_, bytes, std::min(chunk, sizeof bytes));
            if (n > 0) {
                text_.append(bytes, static_cast<size_t>(n));
                return true;
            }
            // A file's end only means the program has not written more yet,
            // unless it had ended before the read.
            if (n < 0 || output_ != Output::file || fileComplete_) return false;
            fileComplete_ = ended();
            if (!fileComplete_) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    Output output_;
    pid_t pid_ = -1;
    int out_ = -1;
    int shared_ = -1;
    int status_ = kRunning;
    bool fileComplete_ = false;  // the program had ended: what the file holds is all
    std::string text_;
};

}  // namespace test_support
