// Fuzz target: the monitor listener's handling of a run of datagrams, without
// sockets. Each record of the input: one byte whose bit 0 says whether the
// box sent it, a 16-bit little-endian length as the receive reports it
// (lengths beyond the buffer stand for an oversized datagram), then as many
// bytes as the input still holds, up to that length.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "boxlink/monitor.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr uint32_t kBox = 0x0100007f;       // 127.0.0.1
constexpr uint32_t kStranger = 0x0200007f;  // 127.0.0.2

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A new listener: zero buffer; the shared copy keeps what it had.
    static uint8_t buffer[kMonitorBufferSize];
    std::memset(buffer, 0, sizeof buffer);
    size_t at = 0;
    while (at + 3 <= size) {
        const bool fromBox = (data[at] & 1) != 0;
        const long received = static_cast<long>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        size_t available = size - at;
        size_t take = static_cast<size_t>(received);
        if (take > available) take = available;
        if (take > sizeof buffer) take = sizeof buffer;  // the receive's capacity
        MonitorReport before = monitorReport.load();
        std::memcpy(buffer, data + at, take);
        at += take;

        MonitorVerdict v = monitorJudge(received, true, fromBox ? kBox : kStranger, kBox);
        if (!fromBox) check(v == MonitorVerdict::Skip);
        if (v == MonitorVerdict::End) {
            check(received == 0 || received > static_cast<long>(kMonitorBufferSize));
            break;
        }
        if (v == MonitorVerdict::Skip) {
            MonitorReport after = monitorReport.load();
            check(std::memcmp(&before, &after, sizeof before) == 0);
            continue;
        }
        monitorAccept(buffer);
        MonitorReport after = monitorReport.load();
        check(std::memcmp(&after, buffer, sizeof after) == 0);
    }
    // A failed receive and a wake-up without a datagram end the listener.
    check(monitorJudge(-1, true, kBox, kBox) == MonitorVerdict::End);
    check(monitorJudge(20, false, kBox, kBox) == MonitorVerdict::End);
    return 0;
}
