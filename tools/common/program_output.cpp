#include "common/program_output.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csignal>

#include "platform/runtime.h"

namespace program_output {

namespace {
// How often the source's lines are taken while the output keeps up.
constexpr int kTakeMs = 100;
// After a stop, how long the output gets to take the last lines.
constexpr int kLastLinesMs = 500;

std::string closingLine(uint64_t dropped) {
    if (dropped == 0) return "stopped";
    return "stopped; " + std::to_string(dropped) + " lines dropped: the output did not take them";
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

LineOutput::LineOutput(int fd) : fd_(fd), writeFd_(fd) {
    std::signal(SIGPIPE, SIG_IGN);
    struct stat about {};
    if (::fstat(fd, &about) != 0) {
        gone_ = true;  // closed before we started: nothing will take a line
        return;
    }
    if (S_ISREG(about.st_mode) || S_ISBLK(about.st_mode)) return;  // takes all at once
    if (S_ISSOCK(about.st_mode)) {
        socket_ = true;
        return;
    }
    // A pipe or a terminal: opening it again gives a description of our own
    // to make non-blocking.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    const int own = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (own >= 0) {
        writeFd_ = own;
        return;
    }
    // Not to be opened again (a pipe with no reader left, say): the shared
    // description does without waiting while we run.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        restoreFlags_ = flags;
}

LineOutput::~LineOutput() {
    if (writeFd_ != fd_) ::close(writeFd_);
    if (restoreFlags_ >= 0) ::fcntl(fd_, F_SETFL, restoreFlags_);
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
        const char* from = text_.data() + written_;
        const size_t size = text_.size() - written_;
        const ssize_t n = socket_ ? ::send(writeFd_, from, size, MSG_DONTWAIT | MSG_NOSIGNAL)
                                  : ::write(writeFd_, from, size);
        if (n > 0) {
            written_ += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;  // full: the rest waits for room
        } else {
            lose();
        }
    }
    if (empty()) {
        text_.clear();
        written_ = 0;
    }
}

void LineOutput::lose() {
    // The lines not written yet, with the one cut short, if any.
    dropped_ += static_cast<uint64_t>(
        std::count(text_.begin() + static_cast<long>(written_), text_.end(), '\n'));
    written_ = text_.size();
    gone_ = true;
}

void runUntilStopped(const StopSignals& stops, const std::vector<std::string>& first,
                     const LineSource& source) {
    LineOutput out;
    out.add(first);
    // While the output has not taken the last lines, the source keeps the
    // next and counts what falls beyond its bounds.
    for (;;) {
        if (out.empty()) out.add(source.take());
        pollfd p[2] = {{stops.fd(), POLLIN, 0}, {out.pollFd(), POLLOUT, 0}};
        if (::poll(p, 2, kTakeMs) > 0 && p[0].revents != 0) break;
        if (p[1].revents != 0) out.writeSome();
    }
    // Nothing is made after the last take, so every line made is either
    // written or counted in the closing line.
    if (source.stop) source.stop();
    out.add(source.take());
    const uint64_t deadline = platform::monotonicMs() + kLastLinesMs;
    bool closed = false;
    for (uint64_t now = platform::monotonicMs(); now < deadline; now = platform::monotonicMs()) {
        if (out.empty() && closed) break;
        if (out.empty()) {
            out.add({closingLine(source.dropped() + out.dropped())});
            closed = true;
        }
        pollfd p{out.pollFd(), POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(deadline - now)) > 0) out.writeSome();
    }
}

}  // namespace program_output
