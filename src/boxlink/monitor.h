// The box's monitor stream on the PC's side: boxMonitor starts the stream to
// a local port (and the listener thread that receives it) or stops both; the
// listener keeps the first 20 bytes of the box's latest datagram in
// monitorReport; five accessors read the physical mouse buttons from it.
// Shared between threads without locks: every shared value is an atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "boxlink/boxlink.h"

#pragma pack(push, 1)
struct MonitorReport {
    uint8_t byte0;    // not interpreted
    uint8_t buttons;  // bit 0 left, 1 right, 2 middle, 3 side 1, 4 side 2
    int16_t x;
    int16_t y;
    int16_t wheel;
    uint8_t rest[12];  // not interpreted
};
#pragma pack(pop)
static_assert(sizeof(MonitorReport) == 20);

// The copy of the latest accepted datagram. Bytes 0 to 7 (buttons and
// movement) form one 64-bit unit, so no field is ever seen half-written;
// the rest follows in three 32-bit words.
struct MonitorReportCopy {
    std::atomic<uint64_t> head{0};
    std::atomic<uint32_t> tail[3] = {};

    void store(const uint8_t* bytes20);
    MonitorReport load() const;
};

constexpr size_t kMonitorBufferSize = 1024;
constexpr uint16_t kMonitorDefaultPort = 6688;

extern MonitorReportCopy monitorReport;
extern std::atomic<int32_t> monitorState;  // 2 while a listener receives, else 0
extern uint16_t monitorPort;               // the port the next listener binds
// The running listener's socket; platform::kNoSocket while none holds one.
extern std::atomic<platform::Socket> monitorSocket;
// The pause after ending a listener; tests lower it.
extern int monitorRestartPauseMs;

// Non-zero port: starts the stream to that local port and (re)starts the
// listener; 0: stops both. Returns a box link result code. On return the new
// listener is receiving (monitorState 2) or has already ended, and any older
// listener has ended.
int32_t boxMonitor(uint16_t port);

// The listener's thread procedure; started by boxMonitor only.
int monitorListenThread();

// -1 unless monitorState is 2; else the button's bit (1 = down).
int32_t monitorMouseLeft();
int32_t monitorMouseRight();
int32_t monitorMouseMiddle();
int32_t monitorMouseSide1();
int32_t monitorMouseSide2();

// What the listener does with one receive.
enum class MonitorVerdict { Accept, Skip, End };
// received: the receive's result (the datagram's full length, or -1);
// hasSource: whether a datagram with a sender was read. Datagrams from other
// addresses than the box's are skipped whatever their length; a failed
// receive, an empty datagram and one longer than the buffer end the listener.
MonitorVerdict monitorJudge(long received, bool hasSource, uint32_t sourceAddress,
                            uint32_t boxAddressNetworkOrder);
// Copies bytes 0 to 19 of the listener's buffer into monitorReport.
void monitorAccept(const uint8_t* buffer);

// Listener threads alive, counting one that is starting or ending.
int monitorListenerCount();
// Ends a running listener without a box command; for tests.
void monitorStopForTest();
