// A substitute for the input box, for tests and for trying the tool by hand:
// a UDP peer on 127.0.0.1 that answers the box commands, keeps an external
// device record and streams monitor reports. It can misbehave on request so
// that the link's failure paths meet a real peer. Every datagram it gets is
// untrusted: any length or content is handled.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "common/line_queue.h"
#include "platform/socket.h"

// A datagram as the box received it, and its little-endian 32-bit word at
// byte `at` (which must lie inside it): what tests compare.
using Datagram = std::vector<uint8_t>;
inline uint32_t wordAt(const Datagram& d, size_t at) {
    uint32_t v;
    std::memcpy(&v, d.data() + at, sizeof v);
    return v;
}
// The 20 bytes of a monitor report, as the box sends them.
inline Datagram datagramOf(const MonitorReport& r) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(&r);
    return Datagram(bytes, bytes + sizeof r);
}

// What the substitute-box program answers as unless told otherwise: the
// main dialog's own defaults, so that connecting works at the first try.
constexpr uint16_t kSubstituteBoxDialogPort = 16660;
constexpr uint32_t kSubstituteBoxDialogUuid = 0x3E1B9A07;

// One line on a datagram the box got: its length and, when it holds a
// header, the header's code, counter and random.
std::string describeDatagram(const uint8_t* data, size_t size);
inline std::string describeDatagram(const Datagram& d) {
    return describeDatagram(d.data(), d.size());
}

struct SubstituteBoxOptions {
    uint16_t port = 0;  // 0: an ephemeral port
    uint32_t uuid = 0x12345678;
    ExtDeviceParams device{};
    int reportsPerSecond = 0;  // 0: reports only through sendReport()
    // A line (describeDatagram) for every datagram it gets, for lines():
    // what the program shows.
    bool lines = false;
};

class SubstituteBox {
public:
    enum class Misbehave {
        None,
        NoReply,
        OtherCode,
        OtherCounter,
        LateReply,
        OtherPort,
        OtherAddress,  // from 127.0.0.2, as a stranger on the network would
        ShortReply
    };

    explicit SubstituteBox(SubstituteBoxOptions options = {});
    ~SubstituteBox();
    SubstituteBox(const SubstituteBox&) = delete;
    SubstituteBox& operator=(const SubstituteBox&) = delete;

    bool ok() const { return socket_ >= 0; }  // false when it could not bind
    // Stops answering and streaming: nothing is answered, and no line made,
    // after it returns. The destructor stops it too.
    void stop();
    uint16_t port() const { return port_; }

    // How the following commands are answered. LateReply answers after lateMs.
    void setMisbehave(Misbehave m, int lateMs = 0);

    // The box keeps the latest kHistory datagrams it got, oldest first, so
    // that a flood cannot grow it without bound; receivedCount() counts
    // every datagram ever received.
    static constexpr size_t kHistory = 256;
    std::vector<std::vector<uint8_t>> received() const;
    // The kept datagrams from the count-th one received (0: the first) on;
    // *total, when given, is receivedCount() at the same moment.
    std::vector<std::vector<uint8_t>> receivedFrom(size_t count, size_t* total = nullptr) const;
    size_t receivedCount() const;
    bool waitForReceived(size_t count, int timeoutMs) const;

    bool monitorActive() const;
    uint16_t monitorPort() const;
    bool waitForMonitor(bool active, int timeoutMs) const;
    // One datagram to the monitor destination now, from the box's own socket.
    // False when no monitor command has named a destination yet.
    bool sendReport(const void* data, size_t length);
    // Reports sent in order, one per tick while the monitor runs; with no
    // script a gentle random walk is sent.
    void setReportScript(std::vector<std::vector<uint8_t>> reports);
    void setReportsPerSecond(int rate);
    uint64_t reportsSent() const { return reportsSent_.load(); }
    // Command replies sent so far (a late one counts once it has gone out).
    uint64_t repliesSent() const { return repliesSent_.load(); }

    ExtDeviceParams device() const;

    // With the lines option, a line per datagram, in order: at most
    // kPendingLines wait to be taken, the rest are dropped and counted.
    static constexpr size_t kPendingLines = 10000;
    LineQueue& lines() { return lines_; }

private:
    void serve();
    void stream();
    void handle(const uint8_t* data, long length, const sockaddr_in& from);
    void reply(const uint8_t* data, size_t length, const sockaddr_in& to);

    SubstituteBoxOptions options_;
    platform::Socket socket_ = platform::kInvalidSocket;
    platform::Socket otherSocket_ = platform::kInvalidSocket;     // for replies from another port
    platform::Socket strangerSocket_ = platform::kInvalidSocket;  // ... and another address
    uint16_t port_ = 0;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::deque<std::vector<uint8_t>> received_;  // the latest kHistory
    size_t receivedTotal_ = 0;
    Misbehave misbehave_ = Misbehave::None;
    int lateMs_ = 0;
    ExtDeviceParams device_{};
    bool monitorActive_ = false;
    bool monitorKnown_ = false;
    sockaddr_in monitorTo_{};
    std::vector<std::vector<uint8_t>> script_;
    size_t scriptNext_ = 0;
    int reportsPerSecond_ = 0;
    std::atomic<uint64_t> reportsSent_{0};
    std::atomic<uint64_t> repliesSent_{0};
    LineQueue lines_{kPendingLines};

    std::atomic<bool> stopping_{false};
    std::thread server_;
    std::thread streamer_;
};
