// Makes starting a thread fail, as at the process's thread limit, so that a
// test can show what a start without a thread to spare leaves behind.
#pragma once

#include <pthread.h>

#include <cstddef>

namespace test_support {

// While alive, every thread the process starts asks for a stack larger than
// the address space, so that starting one fails as at the thread limit.
class NoThreadToSpare {
public:
    NoThreadToSpare() {
        pthread_attr_t a;
        ok_ = pthread_getattr_default_np(&a) == 0 && pthread_attr_getstacksize(&a, &saved_) == 0;
        pthread_attr_destroy(&a);
        ok_ = ok_ && setStackSize(size_t{1} << 50);
    }
    ~NoThreadToSpare() {
        if (ok_) setStackSize(saved_);
    }
    NoThreadToSpare(const NoThreadToSpare&) = delete;
    NoThreadToSpare& operator=(const NoThreadToSpare&) = delete;
    bool ok() const { return ok_; }

private:
    static bool setStackSize(size_t size) {
        pthread_attr_t a;
        pthread_attr_init(&a);
        bool set = pthread_attr_setstacksize(&a, size) == 0 && pthread_setattr_default_np(&a) == 0;
        pthread_attr_destroy(&a);
        return set;
    }
    bool ok_ = false;
    size_t saved_ = 0;
};

}  // namespace test_support
