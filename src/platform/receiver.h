// A blocking datagram receive for a listener thread, and the wake-up that
// ends it from another thread. Closing a descriptor on Linux does not wake a
// thread blocked on it, and the number may be reused at once; so the owner
// first wakes the receiver, lets it finish with the descriptor, then closes.
#pragma once

#include <netinet/in.h>

#include <cstddef>

#include "platform/socket.h"

namespace platform {

// Blocks until one datagram comes or the socket is woken. Receives up to
// `capacity` bytes and returns the datagram's full length (which may exceed
// capacity), 0 for an empty datagram or a wake-up, -1 on failure.
// *hasSource tells whether a datagram (with its sender in *from) was read:
// false for a wake-up.
long receiveBlocking(Socket s, void* buffer, size_t capacity, sockaddr_in* from, bool* hasSource);

// Makes a receive blocked on `s`, and every later one, return at once. The
// descriptor stays open for its owner to close.
void wakeReceivers(Socket s);

}  // namespace platform
