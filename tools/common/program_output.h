// What the substitute programs share around their servers: a stop (Ctrl+C,
// a kill) read from a descriptor by the main loop, and an output written
// only as far as it takes lines at once. Serving the tool is their job and
// their lines come second: an output that nobody reads (a full pipe, a
// terminal whose reader stopped) never holds them up nor keeps a stop from
// ending them, and an output whose reader went away costs only its lines,
// which are counted.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace program_output {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it
// starts from then on, and hands them to whoever reads fd(): make it before
// the program's first thread, so that a stop never lands in a thread that
// cannot act on it.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;
    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

// Lines for an output descriptor, written without ever waiting on it: a pipe
// or a terminal gets a non-blocking description of its own (the one it
// shares, with a shell say, keeps its flags), a socket is sent to without
// waiting, and a file takes what it is given. Once a write fails for any
// other reason than a full output (the reader went away, say), the output
// is gone: its lines are counted from then on, not written. Writing to a
// pipe whose reader went away fails instead of ending the program: SIGPIPE
// is ignored from the first LineOutput on.
class LineOutput {
public:
    explicit LineOutput(int fd = STDOUT_FILENO);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    void add(const std::vector<std::string>& lines);
    // Nothing waits to be written.
    bool empty() const { return written_ == text_.size(); }
    // The descriptor to poll for room, -1 while nothing waits: an output in
    // error would wake every poll at once.
    int pollFd() const { return empty() ? -1 : writeFd_; }
    // Writes what the output takes now.
    void writeSome();
    // Lines that were not written because the output is gone.
    uint64_t dropped() const { return dropped_; }

private:
    void lose();  // the output is gone: what waits is counted

    int fd_;
    int writeFd_;            // fd_, or a description of our own
    bool socket_ = false;    // sent to with MSG_DONTWAIT
    int restoreFlags_ = -1;  // the shared description's flags, where we changed them
    bool gone_ = false;
    std::string text_;
    size_t written_ = 0;
    uint64_t dropped_ = 0;
};

// Where a program's lines come from.
struct LineSource {
    // The lines since the last take.
    std::function<std::vector<std::string>()> take;
    // Stops what makes lines, so that the last take holds the last of them.
    std::function<void()> stop;
    // Lines it dropped since the start because nobody took them in time.
    std::function<uint64_t()> dropped;
};

// Writes `first`, then the source's lines as the output takes them, to
// standard output until a stop comes. Then stops the source, and writes its
// last lines and the closing line ("stopped", with the number of lines
// dropped, if any) as far as the output takes them within half a second.
void runUntilStopped(const StopSignals& stops, const std::vector<std::string>& first,
                     const LineSource& source);

}  // namespace program_output
