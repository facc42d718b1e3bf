// The monitor listener's ingest rate beside a bare receive loop on the same
// loopback traffic in one run, and the share of reports it takes at a gaming
// mouse's top polling rate (8000 per second) for 10 seconds.
#include <arpa/inet.h>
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

#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "boxlink/monitor.h"
#include "platform/socket.h"
#include "substitute_box/substitute_box.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBurst = 64;  // well inside a socket's default receive buffer

SubstituteBox& box() {
    static SubstituteBox instance;
    return instance;
}

uint16_t freePort() {
    platform::Socket s = platform::udpOpen();
    platform::bindTo(s, htonl(INADDR_ANY), 0);
    uint16_t port = platform::localPort(s);
    platform::closeSocket(s);
    return port;
}

// A report whose bytes 2 to 5 (x and y) carry a running tag.
struct Sender {
    explicit Sender(uint16_t port) {
        socket = platform::udpOpen();
        platform::bindTo(socket, htonl(INADDR_LOOPBACK), 0);
        sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(port));
        ::connect(socket, reinterpret_cast<sockaddr*>(&to), sizeof to);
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
    uint32_t tag = 0;
};

uint32_t tagOf(uint64_t head) { return static_cast<uint32_t>(head >> 16); }

// A bare receive loop on its own port: receive, keep bytes 0 to 7.
struct BareReceiver {
    BareReceiver() {
        port = freePort();
        socket = platform::udpOpen();
        platform::bindTo(socket, htonl(INADDR_ANY), port);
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

// One burst, timed until its last report has been taken; negative if lost.
template <class LastTag>
double timedBurst(Sender& sender, LastTag lastTag) {
    const auto start = Clock::now();
    uint32_t last = sender.sendBurst();
    const auto deadline = start + std::chrono::seconds(2);
    while (lastTag() != last)
        if (Clock::now() > deadline) return -1;
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

bool connectBox() {
    boxResetForTest();
    return boxConnect(htonl(INADDR_LOOPBACK), box().port(), SubstituteBoxOptions{}.uuid) == boxOk;
}

// Bursts to the listener and to a bare loop in turn, so that both meet the
// same machine load; the time per report of each is a counter.
void BM_ListenerBesideBareLoop(benchmark::State& state) {
    uint16_t port = freePort();
    if (!connectBox() || boxMonitor(port) != boxOk || monitorState.load() != 2) {
        state.SkipWithError("monitor did not start");
        return;
    }
    {
        BareReceiver bare;
        Sender toListener(port);
        Sender toBare(bare.port);
        double listenerNs = 0;
        double bareNs = 0;
        for (auto _ : state) {
            double b = timedBurst(
                toBare, [&] { return tagOf(bare.latest.load(std::memory_order_acquire)); });
            double l = timedBurst(toListener, [] {
                return tagOf(monitorReport.head.load(std::memory_order_acquire));
            });
            if (b < 0 || l < 0) {
                state.SkipWithError("a report was lost");
                break;
            }
            bareNs += b;
            listenerNs += l;
        }
        double reports = static_cast<double>(state.iterations()) * kBurst;
        state.SetItemsProcessed(state.iterations() * kBurst * 2);
        state.counters["bare_ns_per_report"] = bareNs / reports;
        state.counters["listener_ns_per_report"] = listenerNs / reports;
        state.counters["rate_ratio"] = listenerNs > 0 ? bareNs / listenerNs : 0;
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

void BM_MonitorAt8000PerSecond(benchmark::State& state) {
    constexpr int kRate = 8000;
    constexpr int kSeconds = 10;
    uint16_t port = freePort();
    if (!connectBox() || boxMonitor(port) != boxOk || monitorState.load() != 2) {
        state.SkipWithError("monitor did not start");
        return;
    }
    Sender sender(port);
    long sent = 0;
    long drops = 0;
    bool lastSeen = false;
    for (auto _ : state) {
        long dropsBefore = udpDrops(port);
        const auto start = Clock::now();
        const auto period = std::chrono::nanoseconds(1000000000 / kRate);
        uint32_t last = 0;
        for (long i = 0; i < static_cast<long>(kRate) * kSeconds; ++i) {
            std::this_thread::sleep_until(start + i * period);
            last = sender.send();
            ++sent;
        }
        auto deadline = Clock::now() + std::chrono::seconds(2);
        while (tagOf(monitorReport.head.load()) != last && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lastSeen = tagOf(monitorReport.head.load()) == last;
        drops = udpDrops(port) - dropsBefore;
    }
    boxMonitor(0);
    boxResetForTest();
    state.counters["sent"] = static_cast<double>(sent);
    state.counters["dropped"] = static_cast<double>(drops);
    state.counters["share_seen"] =
        sent > 0 && lastSeen ? static_cast<double>(sent - drops) / static_cast<double>(sent) : 0.0;
}

BENCHMARK(BM_ListenerBesideBareLoop)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_MonitorAt8000PerSecond)->UseRealTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
    bench::CollectingReporter reporter;
    // Both figures come from counters of single benchmarks, not time ratios.
    int rc = bench::runWithRatios(argc, argv, {}, &reporter);
    double rate = bench::counterOf(reporter, "BM_ListenerBesideBareLoop", "rate_ratio");
    if (rate >= 0)
        std::printf("%-55s ratio %.3f (goal >= 0.95) %s\n",
                    "monitor listener ingest rate / bare receive loop", rate,
                    rate >= 0.95 ? "met" : "NOT MET");
    double share = bench::counterOf(reporter, "BM_MonitorAt8000PerSecond", "share_seen");
    if (share >= 0)
        std::printf("%-55s share %.4f (goal 1.0000) %s\n", "reports taken at 8000/s for 10 s",
                    share, share >= 1.0 ? "met" : "NOT MET");
    return rc;
}
