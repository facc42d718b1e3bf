// A port of 127.0.0.1 that refuses TCP connections while the object lives:
// it is bound (so nobody else takes it) but not listening. For tests of a
// client whose server is down.
#pragma once

#include <arpa/inet.h>

#include <cstdint>

#include "platform/socket.h"
#include "platform/tcp.h"

namespace test_support {

class ClosedPort {
public:
    ClosedPort() : socket_(platform::tcpOpen()) {
        platform::bindTo(socket_, htonl(INADDR_LOOPBACK), 0);
        port_ = platform::localPort(socket_);
    }
    ~ClosedPort() { platform::tcpClose(socket_); }
    ClosedPort(const ClosedPort&) = delete;
    ClosedPort& operator=(const ClosedPort&) = delete;
    uint16_t port() const { return port_; }

private:
    platform::Socket socket_;
    uint16_t port_ = 0;
};

}  // namespace test_support
