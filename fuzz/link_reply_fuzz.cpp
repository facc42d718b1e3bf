// Feeds arbitrary datagrams, as a box might send them, to the link's reply
// check and to the external-device read, through real loopback sockets.
#include <arpa/inet.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "boxlink/boxlink.h"

namespace {

platform::Socket peer = platform::kNoSocket;
sockaddr_in linkAddress{};

void setUp() {
    peer = platform::udpOpen();
    if (!platform::bindTo(peer, htonl(INADDR_LOOPBACK), 0)) std::abort();
    boxReceiveTimeoutMs = 50;
    // Nobody answers the connect: the link holds its socket all the same.
    boxConnect(htonl(INADDR_LOOPBACK), platform::localPort(peer), 0x12345678);
    if (boxSocket == platform::kNoSocket) std::abort();
    linkAddress =
        platform::makeAddress(htonl(INADDR_LOOPBACK), htons(platform::localPort(boxSocket)));
    uint8_t drain[2048];
    while (platform::receiveFrom(peer, drain, sizeof drain, nullptr, 0) >= 0) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (peer == platform::kNoSocket) setUp();
    if (size > 65507) size = 65507;  // the largest UDP payload
    const bool read = size > 0 && (data[0] & 1);
    platform::sendTo(peer, data, size, linkAddress);

    int32_t result;
    if (read) {
        ExtDeviceParams record{};
        result = boxExtDeviceParams(0, &record);
    } else {
        result = boxHardwareCurve(0);
    }
    if (result != boxOk && result != boxErrRecv && result != boxErrCode && result != boxErrCounter)
        std::abort();
    // The reply was queued before the command, so the receive must have got it.
    if (result == boxErrRecv) std::abort();

    uint8_t drain[2048];
    while (platform::receiveFrom(peer, drain, sizeof drain, nullptr, 0) >= 0) {
    }
    return 0;
}
