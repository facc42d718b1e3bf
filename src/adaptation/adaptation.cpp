/*
 * Sends one fixed-size request to the adaptation server over TCP and reads one reply, then
 * interprets that reply. Every public call goes through exchange, which zeroes the request and the
 * reply, starts Winsock 1.1, connects within a timeout, fills the request, sends once and receives
 * once. Only the query needs the connect to succeed and hands its reply back; report, confirm and
 * reject pause around the send and throw their reply away. adaptReadReply then turns the reply's
 * result into found, unknown or unusable.
 */
#include "adaptation/adaptation.h"

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>

#include "platform/runtime.h"
#include "platform/socket.h"
#include "platform/tcp.h"
#include "platform/winsock.h"

// exchange reads these four values on every call, so setting them beforehand changes where and how
// long the next exchange connects and waits.
uint32_t adaptServerAddress = htonl(INADDR_LOOPBACK);
uint16_t adaptServerPort = kAdaptServerPort;
int adaptConnectTimeoutMs = 3000;
int adaptReceiveTimeoutMs = 2000;

namespace {

constexpr int kPauseMs = 500;

struct Exchange {
    uint8_t op;
    int32_t mouseMode;
    int32_t keyboardMode;
    int32_t count;
    bool pauses;              // report, confirm and reject pause before and after the send
    bool connectMustSucceed;  // the query alone looks at the connect
};

// Made once Winsock 1.1 is granted: closes the socket, then ends this
// exchange's own start-up, on every path. Other start-ups (the box link's)
// stay in force, so their sockets stay usable.
struct ExchangeGuard {
    platform::Socket socket = platform::kInvalidSocket;
    ~ExchangeGuard() {
        platform::tcpClose(socket);
        platform::WSACleanup();
    }
};

// The reply is zeroed before anything can fail, so a false return still leaves a zeroed reply
// behind.
bool exchange(const Exchange& e, const char* vidPidText, const char* hidDidText,
              AdaptReply* reply) {
    AdaptRequest request;
    std::memset(&request, 0, sizeof request);
    std::memset(reply, 0, sizeof *reply);

    platform::WSAData data;
    if (platform::WSAStartup(platform::MAKEWORD(1, 1), &data) != 0) return false;
    // The guard exists only after a successful start-up, so cleanup runs only when there is a
    // start-up to end, even when the version check rejects it.
    ExchangeGuard guard;
    if (platform::LOBYTE(data.wVersion) != 1 || platform::HIBYTE(data.wVersion) != 1) return false;

    guard.socket = platform::tcpOpenNonBlocking();
    const sockaddr_in server = platform::makeAddress(adaptServerAddress, htons(adaptServerPort));
    const bool connected = platform::tcpConnectWithin(guard.socket, server, adaptConnectTimeoutMs);
    // The other operations still send and receive on a socket that never connected, and they
    // return true either way.
    if (!connected && e.connectMustSucceed) return false;

    request.op = e.op;
    // Copies the field's full size, so the caller's text must hold at least that many bytes; no
    // terminator is needed.
    std::memcpy(request.vidPidText, vidPidText, sizeof request.vidPidText);
    std::memcpy(request.hidDidText, hidDidText, sizeof request.hidDidText);
    request.mouseMode = e.mouseMode;
    request.keyboardMode = e.keyboardMode;
    request.result = 0;
    request.count = e.count;

    if (e.pauses) platform::sleepMs(kPauseMs);
    platform::tcpSendOnce(guard.socket, &request, sizeof request);
    if (e.pauses) platform::sleepMs(kPauseMs);
    // Whatever did not arrive stays 0; a failed receive leaves all 40 at 0.
    platform::tcpReceiveOnce(guard.socket, reply, sizeof *reply, adaptReceiveTimeoutMs);
    return true;
}

}  // namespace

// Both inputs are 16-bit, so the result is always eight hex digits and a terminator; for example
// 0x1a2b and 0x00ff give "1a2b00ff".
void adaptKeyText(uint16_t first, uint16_t second, char (&text)[9]) {
    std::snprintf(text, sizeof text, "%04x%04x", static_cast<unsigned>(first),
                  static_cast<unsigned>(second));
}

void adaptServerReport(const char* vidPidText, const char* hidDidText, int32_t mouseMode,
                       int32_t keyboardMode) {
    AdaptReply discarded;
    exchange({adaptOpManual, mouseMode, keyboardMode, 0, true, false}, vidPidText, hidDidText,
             &discarded);
}

bool adaptServerQuery(const char* vidPidText, const char* hidDidText, AdaptReply* reply) {
    return exchange({adaptOpQuery, 0, 0, 0, false, true}, vidPidText, hidDidText, reply);
}

void adaptServerSend(const char* vidPidText, const char* hidDidText, int32_t mouseMode,
                     int32_t keyboardMode, int32_t count) {
    AdaptReply discarded;
    exchange({adaptOpConfirm, mouseMode, keyboardMode, count, true, false}, vidPidText, hidDidText,
             &discarded);
}

void adaptServerReject(const char* vidPidText, const char* hidDidText, int32_t mouseMode,
                       int32_t keyboardMode, int32_t count) {
    AdaptReply discarded;
    exchange({adaptOpReject, mouseMode, keyboardMode, count, true, false}, vidPidText, hidDidText,
             &discarded);
}

QueryAnswer adaptReadReply(const AdaptReply& reply, StoredSetting* setting) {
    // Any result other than unknown or found is unusable, and in that case the setting is left
    // untouched.
    if (reply.result == adaptUnknown) return QueryAnswer::unknown;
    if (reply.result != adaptFound) return QueryAnswer::unusable;
    setting->mouseMode = reply.mouseMode;
    setting->keyboardMode = reply.keyboardMode;
    setting->likes = reply.likes;
    setting->dislikes = reply.dislikes;
    return QueryAnswer::found;
}

int32_t adaptNextCount(int32_t count) {
    // Uses unsigned arithmetic, so 2147483647 wraps to -2147483648 instead of overflowing a signed
    // value.
    return static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
}
