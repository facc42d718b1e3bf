// Linked into every test and benchmark program. Its sendto, sendmsg,
// sendmmsg and connect stand before the C library's and let an IPv4 or IPv6
// destination through only on the loopback (127.0.0.0/8, ::1). Any other
// destination ends the program with a message before anything is sent: a
// test that leaves the box's factory address in the dialog's IP field fails
// instead of reaching the network. Tests that need an address that does not
// answer take one on a loopback of their own network namespace.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool onLoopback(const sockaddr* to, socklen_t length) {
    if (to == nullptr) return true;  // a connected socket's own peer
    if (to->sa_family == AF_INET) {
        if (length < sizeof(sockaddr_in)) return true;  // the kernel refuses it
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(to);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (to->sa_family == AF_INET6) {
        if (length < sizeof(sockaddr_in6)) return true;
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(to)->sin6_addr;
        return IN6_IS_ADDR_LOOPBACK(&a) || (IN6_IS_ADDR_V4MAPPED(&a) && a.s6_addr[12] == 127);
    }
    return true;  // not an internet address: a local socket, netlink, a disconnect
}

[[noreturn]] void refuse(const char* call, const sockaddr* to) {
    char text[INET6_ADDRSTRLEN] = "?";
    if (to->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(to)->sin_addr, text, sizeof text);
    else
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(to)->sin6_addr, text,
                  sizeof text);
    std::fprintf(stderr, "%s to %s refused: tests and benchmarks send only to the loopback\n", call,
                 text);
    std::abort();
}

void check(const char* call, const sockaddr* to, socklen_t length) {
    if (!onLoopback(to, length)) refuse(call, to);
}

// The definition this file stands before: a sanitizer's interceptor or the
// C library's own.
template <class Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* to,
               socklen_t length) {
    check("sendto", to, length);
    static const auto real = next<decltype(&sendto)>("sendto");
    return real(fd, data, size, flags, to, length);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
    check("sendmsg", static_cast<const sockaddr*>(message->msg_name), message->msg_namelen);
    static const auto real = next<decltype(&sendmsg)>("sendmsg");
    return real(fd, message, flags);
}

int sendmmsg(int fd, mmsghdr* messages, unsigned int count, int flags) {
    for (unsigned int i = 0; i < count; ++i)
        check("sendmmsg", static_cast<const sockaddr*>(messages[i].msg_hdr.msg_name),
              messages[i].msg_hdr.msg_namelen);
    static const auto real = next<decltype(&sendmmsg)>("sendmmsg");
    return real(fd, messages, count, flags);
}

int connect(int fd, const sockaddr* to, socklen_t length) {
    check("connect", to, length);
    static const auto real = next<decltype(&connect)>("connect");
    return real(fd, to, length);
}

}  // extern "C"
