// IPv4 sockets over POSIX: what the box link, the monitor listener and the
// adaptation client need. A socket is a descriptor; kNoSocket marks "none
// held" and kInvalidSocket a creation that failed (every call on it fails,
// as on the original platform).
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
Socket tcpOpen();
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
// One blocking receive that ends at the socket's own time limit: a single
// system call, for the hot paths. Same result as receiveFrom.
long receiveWithLimit(Socket s, void* buffer, size_t capacity, sockaddr_in* from);

// TCP: connect with a time limit; send all; receive what comes within the limit.
bool connectTo(Socket s, const sockaddr_in& to, int timeoutMs);
long sendAll(Socket s, const void* data, size_t length);
long receiveSome(Socket s, void* buffer, size_t capacity, int timeoutMs);

// Wakes any thread blocked in a receive on the socket, then closes it.
void closeSocket(Socket s);

}  // namespace platform
