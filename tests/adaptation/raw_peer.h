// Helpers of the adaptation tests: a bare TCP client that sends any bytes to
// a server on 127.0.0.1 and reads what comes back, a port where nothing
// listens (closed_port.h), the expected bytes of a request, and the count of open descriptors.
#pragma once

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "closed_port.h"
#include "platform/runtime.h"
#include "platform/socket.h"
#include "platform/tcp.h"
#include "process_watch.h"

namespace adaptation_test {

using Bytes = std::vector<uint8_t>;
using test_support::openDescriptors;

constexpr int kGenerousMs = 10000;

// Connects to 127.0.0.1:port; kInvalidSocket when it cannot.
inline platform::Socket rawConnect(uint16_t port) {
    platform::Socket s = platform::tcpOpenNonBlocking();
    if (!platform::tcpConnectWithin(s, platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port)),
                                    kGenerousMs)) {
        platform::closeSocket(s);
        return platform::kInvalidSocket;
    }
    return s;
}

// Sends `request` and closes the sending side, then reads until the server closes (or limitMs
// passes).
inline Bytes rawExchange(uint16_t port, const Bytes& request, int limitMs = kGenerousMs) {
    Bytes reply;
    platform::Socket s = rawConnect(port);
    if (s < 0) return reply;
    platform::tcpSendAll(s, request.data(), request.size(), kGenerousMs);
    ::shutdown(s, SHUT_WR);  // the request ends here
    const uint64_t deadline = platform::monotonicMs() + static_cast<uint64_t>(limitMs);
    uint8_t chunk[256];
    for (;;) {
        const uint64_t now = platform::monotonicMs();
        if (now >= deadline) break;
        long n = platform::tcpReceiveOnce(s, chunk, sizeof chunk, static_cast<int>(deadline - now));
        if (n <= 0) break;
        reply.insert(reply.end(), chunk, chunk + n);
    }
    platform::closeSocket(s);
    return reply;
}

using test_support::ClosedPort;

inline void putWord(Bytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, sizeof v); }
inline int32_t wordOf(const Bytes& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, sizeof v);
    return v;
}

// The 40 bytes a request must have, laid out by hand.
inline Bytes expectedRequest(uint8_t op, const char* vidPid, const char* hidDid, int32_t mouse,
                             int32_t keyboard, int32_t count) {
    Bytes b(40, 0);
    b[0] = op;
    std::memcpy(&b[1], vidPid, 8);
    std::memcpy(&b[10], hidDid, 8);
    putWord(b, 20, mouse);
    putWord(b, 24, keyboard);
    putWord(b, 32, count);
    return b;
}

}  // namespace adaptation_test
