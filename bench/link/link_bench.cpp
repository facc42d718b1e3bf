// The box command link's round trip beside a bare sendto/recvfrom round trip
// to the same substitute box, in one run.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>

#include "bench/common/ratio_main.h"
#include "boxlink/boxlink.h"
#include "substitute_box/substitute_box.h"

namespace {

SubstituteBox& box() {
    static SubstituteBox instance;
    return instance;
}

void BM_BoxMouseMove(benchmark::State& state) {
    boxResetForTest();
    if (boxConnect(htonl(INADDR_LOOPBACK), box().port(), SubstituteBoxOptions{}.uuid) != boxOk) {
        state.SkipWithError("connect failed");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(boxMouseMove(1, -1));
    boxResetForTest();
}

void BM_BareRoundTrip(benchmark::State& state) {
    platform::Socket s = platform::udpOpen();
    sockaddr_in to = platform::makeAddress(htonl(INADDR_LOOPBACK), htons(box().port()));
    TxPacket packet{};
    packet.header.uuid = SubstituteBoxOptions{}.uuid;
    packet.header.code = cmdMouseMove;
    uint8_t reply[1024];
    timeval limit{0, 300000};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (auto _ : state) {
        packet.header.counter++;
        sendto(s, &packet, sizeof packet, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        benchmark::DoNotOptimize(
            recvfrom(s, reply, sizeof reply, 0, reinterpret_cast<sockaddr*>(&from), &fromLength));
    }
    platform::closeSocket(s);
}

BENCHMARK(BM_BareRoundTrip)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_BoxMouseMove)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    return bench::runWithRatios(argc, argv,
                                {{"BM_BoxMouseMove", "BM_BareRoundTrip", 1.05, false,
                                  "boxMouseMove round trip / bare sendto+recvfrom"}});
}
