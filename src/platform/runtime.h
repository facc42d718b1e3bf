// Kernel and run-time services the tool relies on: millisecond sleep,
// monotonic and wall clocks, and the run-time library's pseudo-random
// generator (values 0 to 32767, seeded with srand), reproduced here so that
// the values are the ones the box has always been sent.
#pragma once

#include <cstdint>

namespace platform {

void sleepMs(int milliseconds);
// Milliseconds of a monotonic clock; for intervals and round trips only.
uint64_t monotonicMs();
// Seconds since 1970-01-01 UTC.
int64_t wallSeconds();

// The run-time library's decimal conversion with its 32-bit long: leading
// blanks and a sign, digits up to the first other character, 0 for no
// number; a value beyond the 32-bit range gives the nearest end of it.
int32_t atol(const char* text);

void srand(uint32_t seed);
int rand();  // 0 to 32767

}  // namespace platform
