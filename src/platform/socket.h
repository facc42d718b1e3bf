// IPv4 sockets over POSIX: what the box link and the monitor listener need,
// and what the TCP exchanges of platform/tcp.h build on. A socket is a
// descriptor; kNoSocket marks "none held" and kInvalidSocket a creation that
// failed (every call on it fails, as on the original platform).
#pragma once

#include <netinet/in.h>

#include <cstddef>
#include <cstdint>

namespace platform {

using Socket = int;
constexpr Socket kNoSocket = -1;
constexpr Socket kInvalidSocket = -2;

// Dotted IPv4 text to an address in network byte order; INADDR_NONE when the
// text is not a dotted address.
uint32_t inetAddr(const char* text);
// An IPv4 socket address; address and port given in network byte order.
sockaddr_in makeAddress(uint32_t addressNetworkOrder, uint16_t portNetworkOrder);
// "a.b.c.d" for an address in network byte order.
const char* addressText(uint32_t addressNetworkOrder, char (&buffer)[16]);

Socket udpOpen();
// Binds to `address` (network order) and `port` (host order). False on failure.
bool bindTo(Socket s, uint32_t addressNetworkOrder, uint16_t port);
// The bound local port in host order, 0 on failure.
uint16_t localPort(Socket s);

// Bytes sent, or -1.
long sendTo(Socket s, const void* data, size_t length, const sockaddr_in& to);
// Waits at most timeoutMs (< 0: without limit) for one datagram and receives
// up to `capacity` bytes of it. Returns the datagram's full length (which may
// exceed capacity), or -1 when the wait ran out or the receive failed.
// `from` may be null.
long receiveFrom(Socket s, void* buffer, size_t capacity, sockaddr_in* from, int timeoutMs);

// Sets the time limit of every later receiveWithLimit on the socket.
bool setReceiveTimeout(Socket s, int timeoutMs);
// One blocking receive that ends at the socket's own time limit (none unless
// set) or when the socket is woken: a single system call, for the hot paths.
// Returns the datagram's full length (which may exceed capacity), 0 for an
// empty datagram or a wake-up, -1 on failure or time-out. *hasSource, when
// given, tells whether a datagram (with its sender in *from) was read: false
// for a wake-up.
long receiveWithLimit(Socket s, void* buffer, size_t capacity, sockaddr_in* from,
                      bool* hasSource = nullptr);

// One receive of a datagram that ends by deadlineMs (on monotonicMs()) at
// the latest; a signal, or a caller that skips what came and receives again,
// waits only the time left. The wait is the socket's own time limit, so the
// usual receive is a single system call: it is set to the time left whenever
// that differs from *appliedLimitMs, the caller's record of the limit last
// set on this socket (-1: none yet). Returns the datagram's full length
// (which may exceed capacity) with its sender in *from (may be null), or -1
// when the deadline passed or the receive failed.
long receiveUntil(Socket s, void* buffer, size_t capacity, sockaddr_in* from, uint64_t deadlineMs,
                  int* appliedLimitMs);

// Makes a receive blocked on `s`, and every later one, return at once; the
// descriptor stays open for its owner to close. Closing a descriptor on Linux
// does not wake a thread blocked on it, and the number may be reused at once,
// so an owner shared with a receiving thread wakes it, lets it finish with
// the descriptor, then closes.
void wakeReceivers(Socket s);

// Waits for `events` on `s` until monotonicMs() reaches deadlineMs: the
// events that came (errors and hang-ups among them), 0 on time-out or when
// the wait fails. A signal waits only the time left.
short pollUntil(Socket s, short events, uint64_t deadlineMs);

// Wakes any thread blocked in a receive on the socket, then closes it.
void closeSocket(Socket s);

}  // namespace platform
