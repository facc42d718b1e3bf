/*
 * add() stores a line, or counts it once the bound is reached, and makes the eventfd readable;
 * take() swaps out all waiting lines, appends a drop notice and reads the eventfd back to
 * unreadable.
 */
#include "common/line_queue.h"

#include <sys/eventfd.h>
#include <unistd.h>

LineQueue::LineQueue(size_t capacity)
    : capacity_(capacity), ready_(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

LineQueue::~LineQueue() {
    if (ready_ >= 0) ::close(ready_);
}

void LineQueue::add(std::string line) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (lines_.size() < capacity_) {
        lines_.push_back(std::move(line));
    } else {
        ++droppedSinceTake_;
        ++dropped_;
    }
    // Once per take: a flood costs one write, not one per line.
    if (!signalled_ && ready_ >= 0) {
        const uint64_t one = 1;
        signalled_ = ::write(ready_, &one, sizeof one) == sizeof one;
    }
}

std::vector<std::string> LineQueue::take() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> taken;
    taken.swap(lines_);
    if (droppedSinceTake_ > 0) {
        taken.push_back("(" + std::to_string(droppedSinceTake_) +
                        " more lines dropped: nobody took them in time)");
        droppedSinceTake_ = 0;
    }
    if (signalled_) {
        uint64_t count = 0;
        // Reading an eventfd resets its counter to zero; a failed read leaves signalled_ set, so
        // add() does not write again.
        signalled_ = ::read(ready_, &count, sizeof count) != sizeof count;
    }
    return taken;
}

uint64_t LineQueue::dropped() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return dropped_;
}
