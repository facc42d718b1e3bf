// The box's monitor stream on the PC's side: boxMonitor starts the stream to
// a local port (and the listener thread that receives it) or stops both; the
// listener keeps the first 20 bytes of the box's latest datagram in
// monitorReport; five accessors read the physical mouse buttons from it.
// The user-interface thread owns the listener's thread: boxMonitor joins it
// on every stop or restart, monitorShutdown at program exit.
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
// How long boxMonitor waits for a new listener to bind (or to fail): a bind
// takes microseconds, so this only bounds the wait on a machine that has
// stalled; boxMonitor returns then all the same.
extern int monitorSettleLimitMs;

// Non-zero port: starts the stream to that local port and (re)starts the
// listener; 0: stops both. Returns a box link result code (the reply check).
// On return any older listener has ended and its thread has been joined, and
// the new listener is receiving (monitorState 2), or it has ended, or it
// could not be started (no thread to spare): then, as when its port cannot
// be bound, it simply does not run and the accessors return -1.
int32_t boxMonitor(uint16_t port);

// The listener's thread procedure; started by boxMonitor only, on a thread
// that boxMonitor (or monitorShutdown) joins.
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
// One pass of the listener's loop, without sockets: `datagram` holds what
// the receive put into the listener's scratch storage (kMonitorBufferSize
// bytes, of which the first `received` are this datagram's), `kept` the
// listener's own 20-byte report. Only an accepted datagram changes `kept`,
// and only by its own bytes: a short one keeps the rest from the box's
// earlier datagrams, and a skipped one leaves no trace for later ones.
MonitorVerdict monitorStep(const uint8_t* datagram, long received, bool hasSource,
                           uint32_t sourceAddress, uint32_t boxAddressNetworkOrder,
                           uint8_t (&kept)[sizeof(MonitorReport)]);

// Listener threads whose procedure has not returned yet; for tests.
int monitorListenerCount();
// Ends a running listener and waits for its thread, without a box command:
// at program exit (the box may go on sending; nothing listens any more).
// UI thread only.
void monitorShutdown();
