// The monitor listener's ingest rate against a bare receive loop on the same
// loopback traffic, in alternating bursts, and the share of reports it takes
// at a gaming mouse's top polling rate (8000 per second) in three streams of
// 10 seconds. The listener binds the usual port 6688 in a network namespace
// of the benchmark's own, where nothing else holds it.
#include <arpa/inet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "platform/socket.h"
#include "private_network.h"
#include "substitute_box/substitute_box.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBurst = 64;  // well inside a socket's default receive buffer

SubstituteBox& box() {
    static SubstituteBox instance;
    return instance;
}

// A report whose bytes 2 to 5 (x and y) carry a running tag.
struct Sender {
    explicit Sender(uint16_t port) {
        socket = platform::udpOpen();
        // Connected to 127.0.0.1, it sends from 127.0.0.1, the box's address.
        sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port));
        ok = ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0;
    }
    ~Sender() { platform::closeSocket(socket); }
    uint32_t send() {
        ++tag;
        MonitorReport r{};
        r.buttons = 1;
        std::memcpy(&r.x, &tag, sizeof tag);
        ::send(socket, &r, sizeof r, 0);
        return tag;
    }
    // A burst in one call, so that the receiver, not the sender, sets the pace.
    uint32_t sendBurst() {
        MonitorReport reports[kBurst]{};
        iovec parts[kBurst];
        mmsghdr messages[kBurst]{};
        for (int i = 0; i < kBurst; ++i) {
            ++tag;
            reports[i].buttons = 1;
            std::memcpy(&reports[i].x, &tag, sizeof tag);
            parts[i] = {&reports[i], sizeof reports[i]};
            messages[i].msg_hdr.msg_iov = &parts[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        for (int done = 0; done < kBurst;) {
            int n = ::sendmmsg(socket, messages + done, static_cast<unsigned>(kBurst - done), 0);
            if (n <= 0) break;
            done += n;
        }
        return tag;
    }
    platform::Socket socket;
    bool ok = false;  // false: it cannot send, and a figure would mean nothing
    uint32_t tag = 0;
};

uint32_t tagOf(uint64_t head) { return static_cast<uint32_t>(head >> 16); }

// A bare receive loop on its own port: receive, keep bytes 0 to 7.
struct BareReceiver {
    BareReceiver() {
        socket = platform::udpOpen();
        platform::bindTo(socket, htonl(INADDR_LOOPBACK), 0);
        port = platform::localPort(socket);
        thread = std::thread([this] {
            uint8_t buffer[kMonitorBufferSize];
            for (;;) {
                sockaddr_in from{};
                bool hasSource = false;
                long n =
                    platform::receiveWithLimit(socket, buffer, sizeof buffer, &from, &hasSource);
                if (n <= 0 || !hasSource) break;
                uint64_t head;
                std::memcpy(&head, buffer, sizeof head);
                latest.store(head, std::memory_order_release);
            }
        });
    }
    ~BareReceiver() {
        platform::wakeReceivers(socket);
        thread.join();
        platform::closeSocket(socket);
    }
    uint16_t port;
    platform::Socket socket;
    std::atomic<uint64_t> latest{0};
    std::thread thread;
};

// One burst, timed by the caller, until its last report has been taken (or
// two seconds have passed: a lost report shows as a slow burst).
template <class LastTag>
void burst(Sender& sender, LastTag lastTag) {
    uint32_t last = sender.sendBurst();
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    // Yielding, so that a receiver that shares this CPU is not kept waiting.
    while (lastTag() != last && Clock::now() < deadline) std::this_thread::yield();
}

// Where the threads of the ingest figure run. A burst is a few microseconds
// of work per report behind one wake-up, so where the scheduler happened to
// put each receiving thread moved the figure between 0.7 and 1.6 from run to
// run. Threads started while this is made inherit its one CPU, so both
// receivers share it; senderApart() then moves the caller, which sends and
// waits, to another. The caller's CPUs are given back at the end.
class Placement {
public:
    Placement() {
        if (::sched_getaffinity(0, sizeof before_, &before_) != 0) return;
        for (int cpu = 0; cpu < CPU_SETSIZE && cpus_.size() < 2; ++cpu)
            if (CPU_ISSET(cpu, &before_)) cpus_.push_back(cpu);
        if (cpus_.size() == 2) pinTo(cpus_[1]);
    }
    ~Placement() {
        if (cpus_.size() == 2) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    Placement(const Placement&) = delete;
    Placement& operator=(const Placement&) = delete;
    void senderApart() const {
        if (cpus_.size() == 2) pinTo(cpus_[0]);
    }

private:
    static void pinTo(int cpu) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
    cpu_set_t before_{};
    std::vector<int> cpus_;
};

bool connectBox() {
    boxResetForTest();
    return boxConnect(htonl(INADDR_LOOPBACK), box().port(), SubstituteBoxOptions{}.uuid) == boxOk;
}

void listenerBesideBareLoop() {
    const Placement placement;  // before boxMonitor starts the listener's thread
    const uint16_t port = kMonitorDefaultPort;
    if (!connectBox() || boxMonitor(port) != boxOk || monitorState.load() != 2) {
        std::printf("monitor did not start\n");
        return;
    }
    {
        BareReceiver bare;
        Sender toListener(port);
        Sender toBare(bare.port);
        if (!toListener.ok || !toBare.ok) {
            std::printf("monitor_bench: cannot send to the receivers\n");
            return;
        }
        placement.senderApart();
        bench::runFigure(
            {"monitor listener ingest rate / bare receive loop",
             [&] {
                 burst(toListener,
                       [] { return tagOf(monitorReport.head.load(std::memory_order_acquire)); });
             },
             [&] {
                 burst(toBare, [&] { return tagOf(bare.latest.load(std::memory_order_acquire)); });
             },
             kBurst, 0.95, true},
            201);
    }
    boxMonitor(0);
    boxResetForTest();
}

// Datagrams the kernel dropped for want of room at the UDP socket bound to
// `port` on every address, from the last column of /proc/net/udp.
long udpDrops(uint16_t port) {
    std::ifstream in("/proc/net/udp");
    std::string line;
    char local[32];
    std::snprintf(local, sizeof local, "00000000:%04X", port);
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, address, last, field;
        fields >> slot >> address;
        if (address != local) continue;
        while (fields >> field) last = field;
        return std::stol(last);
    }
    return -1;
}

// One 10-second stream at 8000 per second: the share of its reports the
// listener took, or -1 when the listener or the sender could not start.
double shareAt8000PerSecond() {
    constexpr int kRate = 8000;
    constexpr int kSeconds = 10;
    const uint16_t port = kMonitorDefaultPort;
    if (!connectBox() || boxMonitor(port) != boxOk || monitorState.load() != 2) return -1;
    Sender sender(port);
    if (!sender.ok) return -1;
    const long dropsBefore = udpDrops(port);
    const auto start = Clock::now();
    const auto period = std::chrono::nanoseconds(1000000000 / kRate);
    const long sent = static_cast<long>(kRate) * kSeconds;
    uint32_t last = 0;
    for (long i = 0; i < sent; ++i) {
        std::this_thread::sleep_until(start + i * period);
        last = sender.send();
    }
    const auto deadline = Clock::now() + std::chrono::seconds(2);
    while (tagOf(monitorReport.head.load()) != last && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const bool lastSeen = tagOf(monitorReport.head.load()) == last;
    const long drops = udpDrops(port) - dropsBefore;
    boxMonitor(0);
    boxResetForTest();
    return lastSeen ? static_cast<double>(sent - drops) / static_cast<double>(sent) : 0.0;
}

// Three streams rather than kRepetitions: each takes ten seconds.
void monitorAt8000PerSecond() {
    if (!bench::printRepeated("reports taken at 8000/s for 10 s", "share", 3, shareAt8000PerSecond,
                              1.0, true, 4))
        std::printf("monitor_bench: the listener or its sender did not start\n");
}

}  // namespace

int main() {
    // Before any thread: a namespace is a thread's own.
    const std::string isolation = probe_test::enterPrivateNetwork();
    if (!isolation.empty()) {
        std::printf("monitor_bench needs a network namespace of its own for port 6688: %s\n",
                    isolation.c_str());
        return 0;
    }
    listenerBesideBareLoop();
    monitorAt8000PerSecond();
    return 0;
}
