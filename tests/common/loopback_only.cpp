// Linked into every test and benchmark program. Its sendto, sendmsg,
// sendmmsg and connect stand before the C library's and let an IPv4 or IPv6
// destination through only on the loopback (127.0.0.0/8, ::1). Any other
// destination ends the program with a message before anything is sent: a
// test that leaves the box's factory address in the dialog's IP field fails
// instead of reaching the network. Tests that need an address that does not
// answer take one on a loopback of their own network namespace.
//
// A destination is read as the kernel reads it, which is by the socket's
// family more than by the family the address claims: an IPv4 socket sends to
// an address marked AF_UNSPEC as IPv4, an IPv6 datagram socket sends to one
// marked AF_INET as IPv4, and an IPv6 address needs only the 24 bytes up to
// its end, not the whole sockaddr_in6. One case is read more strictly than
// the kernel does: an address marked AF_UNSPEC on a connected IPv6 datagram
// socket is read as IPv6 and refused unless it holds a loopback address,
// while the kernel sends it to the connected peer, which the guard checked
// at the connect. Harmless: no test sends that way.
#include "loopback_only.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// How many bytes an address must give to hold the IPv4 or IPv6 address: up
// to the end of sin_addr (8) or of sin6_addr (24). A shorter one cannot name
// a destination. The kernel itself refuses an IPv4 address shorter than
// sockaddr_in (16) and an IPv6 one shorter than 24, so the guard also
// judges IPv4 addresses of 8 to 15 bytes, which the kernel refuses anyway:
// stricter than needed, and harmless.
constexpr socklen_t kIPv4End = offsetof(sockaddr_in, sin_addr) + sizeof(in_addr);
constexpr socklen_t kIPv6End = offsetof(sockaddr_in6, sin6_addr) + sizeof(in6_addr);

// An internet destination as the kernel will use it; family AF_UNSPEC when
// the call names none (the connected peer, a local socket, a disconnect, or
// an address the kernel refuses).
struct Destination {
    int family = AF_UNSPEC;
    in_addr v4{};
    in6_addr v6{};
};

int socketFamily(int fd) {
    int family = AF_UNSPEC;
    socklen_t size = sizeof family;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &family, &size) != 0) return AF_UNSPEC;
    return family;
}

Destination destinationOf(int fd, const sockaddr* to, socklen_t length, bool connecting) {
    Destination d;
    if (to == nullptr || length < sizeof(sa_family_t)) return d;
    const auto* bytes = reinterpret_cast<const unsigned char*>(to);
    sa_family_t marked = AF_UNSPEC;
    std::memcpy(&marked, bytes + offsetof(sockaddr, sa_family), sizeof marked);
    // Connecting to AF_UNSPEC dissolves the connection, whatever follows.
    if (connecting && marked == AF_UNSPEC) return d;
    // A socket that takes an address marked AF_INET at all reads it as
    // IPv4, so only other marks cost the question to the kernel.
    const int family = marked == AF_INET ? AF_INET : socketFamily(fd);
    if (family != AF_INET && family != AF_INET6) return d;
    if (family == AF_INET) {
        if (length < kIPv4End) return d;
        d.family = AF_INET;
        std::memcpy(&d.v4, bytes + offsetof(sockaddr_in, sin_addr), sizeof d.v4);
    } else {
        if (length < kIPv6End) return d;
        d.family = AF_INET6;
        std::memcpy(&d.v6, bytes + offsetof(sockaddr_in6, sin6_addr), sizeof d.v6);
    }
    return d;
}

bool onLoopback(const Destination& d) {
    if (d.family == AF_INET) return (ntohl(d.v4.s_addr) >> 24) == 127;
    if (d.family == AF_INET6)
        return IN6_IS_ADDR_LOOPBACK(&d.v6) ||
               (IN6_IS_ADDR_V4MAPPED(&d.v6) && d.v6.s6_addr[12] == 127);
    return true;
}

void check(const char* call, int fd, const sockaddr* to, socklen_t length,
           bool connecting = false) {
    const Destination d = destinationOf(fd, to, length, connecting);
    if (onLoopback(d)) return;
    char text[INET6_ADDRSTRLEN] = "?";
    if (d.family == AF_INET)
        inet_ntop(AF_INET, &d.v4, text, sizeof text);
    else
        inet_ntop(AF_INET6, &d.v6, text, sizeof text);
    std::fprintf(stderr, "%s to %s refused: tests and benchmarks send only to the loopback\n", call,
                 text);
    std::abort();
}

template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(loopback_only::nextDefinition(name));
}

}  // namespace

namespace loopback_only {

void* nextDefinition(const char* name) {
    void* found = dlsym(RTLD_NEXT, name);
    if (found != nullptr) return found;
    const char* why = dlerror();
    std::fprintf(stderr,
                 "loopback guard: no %s to pass calls on to (%s); test and benchmark programs "
                 "must be linked dynamically\n",
                 name, why != nullptr ? why : "not found");
    std::abort();
}

}  // namespace loopback_only

extern "C" {

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to,
               socklen_t length) {
    check("sendto", fd, to, length);
    static const auto real = next<decltype(&sendto)>("sendto");
    return real(fd, data, size, flags, to, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    if (message != nullptr)
        check("sendmsg", fd, static_cast<const sockaddr*>(message->msg_name), message->msg_namelen);
    static const auto real = next<decltype(&sendmsg)>("sendmsg");
    return real(fd, message, flags);
}

int sendmmsg(int fd, mmsghdr* messages, unsigned int count, int flags) {
    for (unsigned int i = 0; messages != nullptr && i < count; ++i)
        check("sendmmsg", fd, static_cast<const sockaddr*>(messages[i].msg_hdr.msg_name),
              messages[i].msg_hdr.msg_namelen);
    static const auto real = next<decltype(&sendmmsg)>("sendmmsg");
    return real(fd, messages, count, flags);
}

int connect(int fd, const sockaddr* to, socklen_t length) {
    check("connect", fd, to, length, true);
    static const auto real = next<decltype(&connect)>("connect");
    return real(fd, to, length);
}

}  // extern "C"
