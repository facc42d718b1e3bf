// TCP pieces with one deadline per wait, for short request/reply exchanges
// such as the adaptation client's: a connect that gives up at its own limit,
// a single send that never blocks, and a single receive that waits at most
// its limit. A signal during a wait only waits out the time left. Sockets
// are closed with closeSocket, or with tcpClose by their only user.
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

#include "platform/socket.h"

namespace platform {

// An IPv4 TCP socket that blocks, for listeners. kInvalidSocket when it
// cannot be created.
Socket tcpOpen();

// An IPv4 TCP socket that never blocks: every wait below is a poll with its
// own deadline. kInvalidSocket when it cannot be created.
Socket tcpOpenNonBlocking();

// Connects a socket of tcpOpenNonBlocking within limitMs. On failure or
// time-out any attempt still under way is dissolved, so later sends and
// receives on `s` fail at once instead of waiting for the kernel to give up.
bool tcpConnectWithin(Socket s, const sockaddr_in& to, int limitMs);

// One send call that never waits for room; bytes sent or -1.
long tcpSendOnce(Socket s, const void* data, size_t length);

// Sends all `length` bytes, waiting for room until limitMs has passed:
// `length`, or -1 when the time ran out or a send failed. For test peers
// that write more than one call may take.
long tcpSendAll(Socket s, const void* data, size_t length, int limitMs);

// One receive of at most `capacity` bytes, waiting at most limitMs for the
// first of them: bytes received, 0 when the peer closed, -1 on failure or
// time-out.
long tcpReceiveOnce(Socket s, void* buffer, size_t capacity, int limitMs);

// Closes a socket that no other thread waits on, such as one exchange's own:
// the close alone ends the connection, with none of closeSocket's shutdown
// for waking waiters. kInvalidSocket is ignored.
void tcpClose(Socket s);

}  // namespace platform
