// What the substitute programs share around their servers: a stop (Ctrl+C,
// a kill) read from a descriptor by the main loop, and an output written
// only as far as it takes lines at once. Serving the tool is their job and
// their lines come second: an output that nobody reads (a full pipe, a
// terminal whose reader stopped) never holds them up nor keeps a stop from
// ending them, and a line that does not reach the output is counted.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/line_queue.h"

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

// Lines for an output descriptor, written without ever waiting on it and
// without changing the description it shares with others (a shell on the
// same terminal, say), whose flags are theirs: a pipe or a terminal is
// written only while poll says it has room, whole lines and no more than a
// pipe takes at once, under a short timer that cuts a write that would wait
// all the same; a socket is sent to without waiting; a file takes what it is
// given. Once a write fails for any other reason than a full output (the
// reader went away; EIO from a terminal that hung up), the output is gone:
// its lines are counted from then on, not written. From the first
// LineOutput on, SIGPIPE is ignored, so that writing to a pipe whose reader
// went away fails instead of ending the program, and so is SIGTTOU, so that
// a background job on a terminal set to stop such jobs at their output
// (stty tostop) writes on instead of being stopped where no stop request
// could end it.
class LineOutput {
public:
    // Made before the program opens anything, so that a standard output
    // closed at the start is not taken for what then gets its number.
    explicit LineOutput(int fd = STDOUT_FILENO);
    ~LineOutput();
    LineOutput(const LineOutput&) = delete;
    LineOutput& operator=(const LineOutput&) = delete;

    void add(const std::vector<std::string>& lines);
    // Nothing waits to be written.
    bool empty() const { return written_ == text_.size(); }
    // The descriptor to poll for room, -1 while nothing waits: an output in
    // error would wake every poll at once.
    int pollFd() const { return empty() ? -1 : fd_; }
    // Writes what the output takes now. Only from the thread that made the
    // output: the timer that cuts a write is that thread's.
    void writeSome();
    // When time runs short: the lines that wait are counted instead of
    // written, all but the rest of a line the output has taken in part.
    void dropWaiting();
    // Lines that were not written: the output was gone, or time ran short.
    uint64_t dropped() const { return dropped_; }

private:
    enum class Kind { file, socket, polled };
    // Bytes written from written_ on; 0 when the output is full; -1 when
    // it is gone.
    long writeChunk();
    size_t chunkSize() const;  // whole lines, at most PIPE_BUF bytes
    void lose();               // the output is gone: what waits is counted

    int fd_;
    Kind kind_ = Kind::polled;
    bool gone_ = false;
    bool timed_ = false;  // timer_ cuts a write of a polled output
    timer_t timer_{};
    std::string text_;
    size_t written_ = 0;
    uint64_t dropped_ = 0;
};

// Writes `first` to `out`, then the lines of `lines` as they come while the
// output takes them, until a stop comes. Then calls `stopServing`, which
// stops whatever makes lines so that the last take holds the last of them,
// writes those as far as the output takes them within half a second, and
// then, what did not go counted, the end of a line cut short and the
// closing line ("stopped", with the number of lines dropped, if any) within
// a quarter of a second more. An output that is gone ends it at once.
void runUntilStopped(const StopSignals& stops, LineOutput& out,
                     const std::vector<std::string>& first, LineQueue& lines,
                     const std::function<void()>& stopServing);

}  // namespace program_output
