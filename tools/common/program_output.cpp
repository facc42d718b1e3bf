#include "common/program_output.h"

#include <limits.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>

#include "platform/runtime.h"

namespace program_output {

namespace {
// How often lines are taken where their queue has no descriptor to wake us.
constexpr int kTakeMs = 100;
// After a stop, how long the output gets to take the last lines, and then
// the end of a line cut short and the closing line: a stop ends within a
// second whatever the output does.
constexpr int kLastLinesMs = 500;
constexpr int kClosingMs = 250;
// How long a write to a polled output may wait before it is cut: only when
// the room poll saw was less than the write, or was taken by another writer.
constexpr long kWriteCutNs = 10L * 1000 * 1000;

std::string closingLine(uint64_t dropped) {
    if (dropped == 0) return "stopped";
    return "stopped; " + std::to_string(dropped) + " lines dropped: the output did not take them";
}

// The cut is all the timer's signal has to do: it comes without
// SA_RESTART, so the write returns what it wrote so far.
void cutWrite(int) {}

// Writes what the output takes for up to `ms` milliseconds.
void writeFor(LineOutput& out, int ms) {
    const uint64_t deadline = platform::monotonicMs() + static_cast<uint64_t>(ms);
    for (uint64_t now = platform::monotonicMs(); !out.empty() && now < deadline;
         now = platform::monotonicMs()) {
        pollfd p{out.pollFd(), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(deadline - now)) > 0) out.writeSome();
    }
}
}  // namespace

StopSignals::StopSignals() {
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    fd_ = ::signalfd(-1, &stops, SFD_CLOEXEC);
}

StopSignals::~StopSignals() {
    if (fd_ >= 0) ::close(fd_);
}

LineOutput::LineOutput(int fd) : fd_(fd) {
    ::signal(SIGPIPE, SIG_IGN);
    ::signal(SIGTTOU, SIG_IGN);
    struct stat about {};
    if (::fstat(fd, &about) != 0) {
        gone_ = true;  // closed before we started: nothing will take a line
        return;
    }
    if (S_ISREG(about.st_mode) || S_ISBLK(about.st_mode)) {
        kind_ = Kind::file;  // takes all at once
        return;
    }
    if (S_ISSOCK(about.st_mode)) {
        kind_ = Kind::socket;
        return;
    }
    struct sigaction cut {};
    cut.sa_handler = cutWrite;
    sigemptyset(&cut.sa_mask);
    ::sigaction(SIGALRM, &cut, nullptr);
    sigevent toThisThread{};
    toThisThread.sigev_notify = SIGEV_THREAD_ID;
    toThisThread.sigev_signo = SIGALRM;
    toThisThread._sigev_un._tid = ::gettid();
    timed_ = ::timer_create(CLOCK_MONOTONIC, &toThisThread, &timer_) == 0;
}

LineOutput::~LineOutput() {
    if (timed_) ::timer_delete(timer_);
}

void LineOutput::add(const std::vector<std::string>& lines) {
    if (gone_) {
        dropped_ += lines.size();
        return;
    }
    for (const std::string& line : lines) text_ += line + '\n';
}

void LineOutput::writeSome() {
    while (!empty()) {
        const long n = writeChunk();
        if (n == 0) break;  // full: the rest waits for room
        if (n < 0) {
            lose();
        } else {
            written_ += static_cast<size_t>(n);
        }
    }
    if (empty()) {
        text_.clear();
        written_ = 0;
    }
}

long LineOutput::writeChunk() {
    const char* from = text_.data() + written_;
    ssize_t n = 0;
    switch (kind_) {
        case Kind::file:
            do {
                n = ::write(fd_, from, text_.size() - written_);
            } while (n < 0 && errno == EINTR);
            break;
        case Kind::socket:
            do {
                n = ::send(fd_, from, text_.size() - written_, MSG_DONTWAIT | MSG_NOSIGNAL);
            } while (n < 0 && errno == EINTR);
            break;
        case Kind::polled: {
            pollfd p{fd_, POLLOUT, 0};
            if (::poll(&p, 1, 0) != 1) return 0;
            // Room, or an error that the write will tell. A pipe takes up to
            // PIPE_BUF bytes at once or waits: it never ends mid-line.
            const itimerspec cut{{0, 0}, {0, kWriteCutNs}}, off{};
            if (timed_) ::timer_settime(timer_, 0, &cut, nullptr);
            n = ::write(fd_, from, chunkSize());
            const int error = errno;
            if (timed_) ::timer_settime(timer_, 0, &off, nullptr);
            errno = error;
            if (n < 0 && errno == EINTR) return 0;  // cut before a byte went
            break;
        }
    }
    if (n > 0) return n;
    // The description may be non-blocking by someone else's choice.
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    return -1;
}

size_t LineOutput::chunkSize() const {
    const size_t size = std::min<size_t>(text_.size() - written_, PIPE_BUF);
    if (written_ + size == text_.size()) return size;
    const size_t lastEnd = text_.rfind('\n', written_ + size - 1);
    return lastEnd != std::string::npos && lastEnd >= written_ ? lastEnd + 1 - written_ : size;
}

void LineOutput::lose() {
    // The lines not written yet, with the one cut short, if any.
    dropped_ += static_cast<uint64_t>(
        std::count(text_.begin() + static_cast<long>(written_), text_.end(), '\n'));
    written_ = text_.size();
    gone_ = true;
}

void LineOutput::dropWaiting() {
    if (empty()) return;
    // A line the output took in part is finished, so that what follows
    // starts a line of its own.
    size_t keep = 0;
    if (written_ > 0 && text_[written_ - 1] != '\n')
        keep = text_.find('\n', written_) + 1 - written_;
    dropped_ += static_cast<uint64_t>(
        std::count(text_.begin() + static_cast<long>(written_ + keep), text_.end(), '\n'));
    text_.erase(written_ + keep);
}

void runUntilStopped(const StopSignals& stops, LineOutput& out,
                     const std::vector<std::string>& first, LineQueue& lines,
                     const std::function<void()>& stopServing) {
    out.add(first);
    // While the output keeps up, lines are taken as they come; while it
    // falls behind, the source keeps the next and counts what falls beyond
    // its bounds.
    for (;;) {
        if (out.empty()) out.add(lines.take());
        pollfd p[3] = {{stops.fd(), POLLIN, 0},
                       {out.pollFd(), POLLOUT, 0},
                       {out.empty() ? lines.readyFd() : -1, POLLIN, 0}};
        // Lines that cannot say when they come are taken on a tick.
        if (::poll(p, 3, lines.readyFd() >= 0 ? -1 : kTakeMs) > 0 && p[0].revents != 0) break;
        if (p[1].revents != 0) out.writeSome();
    }
    // Nothing is made after the last take, so every line made is either
    // written or counted in the closing line.
    stopServing();
    out.add(lines.take());
    writeFor(out, kLastLinesMs);
    out.dropWaiting();
    out.add({closingLine(lines.dropped() + out.dropped())});
    writeFor(out, kClosingMs);
}

}  // namespace program_output
