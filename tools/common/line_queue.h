// Lines a server makes for whoever shows them, waiting to be taken. At most
// a bound of them wait: the rest are dropped and counted, so that an output
// that falls behind costs lines, never memory or the serving. A descriptor
// is readable while lines wait, so that the taker wakes as they come.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class LineQueue {
public:
    explicit LineQueue(size_t capacity);
    ~LineQueue();
    LineQueue(const LineQueue&) = delete;
    LineQueue& operator=(const LineQueue&) = delete;

    void add(std::string line);
    // The lines since the last take, in order, then one that says how many
    // were dropped after them, if any.
    std::vector<std::string> take();
    // Lines dropped since the start.
    uint64_t dropped() const;
    // Readable while take() has something to give; -1 if none could be made.
    int readyFd() const { return ready_; }

private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
    size_t droppedSinceTake_ = 0;
    uint64_t dropped_ = 0;
    int ready_ = -1;  // an eventfd
    bool signalled_ = false;
};
