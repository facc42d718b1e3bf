// The loopback guard that every test and benchmark program links
// (loopback_only.cpp): its sendto, sendmsg, sendmmsg and connect end the
// program before anything leaves for an address off the loopback.
#pragma once

namespace loopback_only {

// The definition of `name` that the guard's own stands before: a
// sanitizer's interceptor or the C library's. Ends the program with a
// message when there is none, as in a static link, rather than let a call
// go to nothing.
void* nextDefinition(const char* name);

}  // namespace loopback_only
