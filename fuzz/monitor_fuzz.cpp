// Fuzz target: the monitor listener's loop body (monitorStep) over a run of
// datagrams, without sockets, with the property that skipped datagrams
// never affect a later report: the report kept must always equal the one
// made from the box's accepted datagrams alone.
//
// Input: records of one receive each: a byte (bit 0: from the box's address,
// bit 1: the receive failed, bit 2: a wake-up without a sender), the
// datagram's length as received (2 bytes, little-endian; beyond the buffer
// stands for an oversized datagram) and as many of its bytes as the input
// still holds (the rest are zero).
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
    // The listener's scratch storage keeps whatever earlier receives of the
    // same listener left in it, a stranger's bytes included.
    static uint8_t scratch[kMonitorBufferSize];
    std::memset(scratch, 0x5a, sizeof scratch);
    uint8_t kept[sizeof(MonitorReport)] = {};       // a new listener's report
    uint8_t reference[sizeof(MonitorReport)] = {};  // from the box's datagrams only
    for (size_t at = 0; at + 3 <= size;) {
        const uint8_t how = data[at];
        const long length = static_cast<long>(data[at + 1] | data[at + 2] << 8);
        at += 3;
        const bool fromBox = (how & 1) != 0;
        const bool failed = (how & 2) != 0;
        const bool hasSource = (how & 4) == 0;
        const long received = failed ? -1 : hasSource ? length : 0;

        uint8_t datagram[kMonitorBufferSize] = {};
        size_t held = 0;
        if (received > 0) {
            held = static_cast<size_t>(received) < sizeof scratch ? static_cast<size_t>(received)
                                                                  : sizeof scratch;
            const size_t given = held < size - at ? held : size - at;
            std::memcpy(datagram, data + at, given);
            at += given;
            std::memcpy(scratch, datagram, held);
        }

        const MonitorVerdict v =
            monitorStep(scratch, received, hasSource, fromBox ? kBox : kStranger, kBox, kept);
        const bool ends =
            received < 0 || !hasSource ||
            (fromBox && (received == 0 || received > static_cast<long>(kMonitorBufferSize)));
        const MonitorVerdict expected = ends      ? MonitorVerdict::End
                                        : fromBox ? MonitorVerdict::Accept
                                                  : MonitorVerdict::Skip;
        check(v == expected);
        if (v == MonitorVerdict::End) break;
        if (v == MonitorVerdict::Accept) {
            std::memcpy(reference, datagram, held < sizeof reference ? held : sizeof reference);
            monitorReport.store(kept);
            MonitorReport shared = monitorReport.load();
            check(std::memcmp(&shared, kept, sizeof kept) == 0);
        }
        check(std::memcmp(kept, reference, sizeof kept) == 0);
    }
    return 0;
}
